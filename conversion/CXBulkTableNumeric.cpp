/*
 * Fills the rows of the remaining binary, numeric and GUID sources.
 */
#include "conversion/CXBulkTableFill.h"

namespace Simba {
namespace Caldrix {

void FillNumericRows(CXSqlToCBulkBuilder::Factory* table)
{
    using namespace Support;
    // None of these rows is a driver-functor or character row, so every filled cell wraps the
    // kit's per-value cell functor.
    BulkTable::FillRows<TDW_SQL_VARBINARY, TDW_SQL_LONGVARBINARY, TDW_SQL_NUMERIC, TDW_SQL_STINYINT,
                        TDW_SQL_UTINYINT, TDW_SQL_SSMALLINT, TDW_SQL_USMALLINT, TDW_SQL_SINTEGER, TDW_SQL_UINTEGER,
                        TDW_SQL_UBIGINT, TDW_SQL_REAL, TDW_SQL_FLOAT, TDW_SQL_GUID>(table);
}

} // namespace Caldrix
} // namespace Simba
