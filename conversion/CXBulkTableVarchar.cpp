/*
 * Fills the rows of VARCHAR, LONGVARCHAR and the wide character sources.
 */
#include "conversion/CXBulkTableFill.h"

namespace Simba {
namespace Caldrix {

void FillVarcharRows(CXSqlToCBulkBuilder::Factory* table)
{
    using namespace Support;
    // Their SQL_C_CHAR and SQL_C_WCHAR cells get the character-to-character functor; VARCHAR's
    // other cells get the kit's pair functor.
    BulkTable::FillRows<TDW_SQL_VARCHAR, TDW_SQL_LONGVARCHAR, TDW_SQL_WCHAR, TDW_SQL_WVARCHAR,
                        TDW_SQL_WLONGVARCHAR>(table);
}

} // namespace Caldrix
} // namespace Simba
