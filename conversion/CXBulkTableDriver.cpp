/*
 * Fills the rows of BIT, BINARY, DECIMAL and BIGINT sources, whose listed cells build driver
 * functors.
 */
#include "conversion/CXBulkTableFill.h"

namespace Simba {
namespace Caldrix {

void FillDriverRows(CXSqlToCBulkBuilder::Factory* table)
{
    using namespace Support;
    BulkTable::FillRows<TDW_SQL_BIT, TDW_SQL_BINARY, TDW_SQL_DECIMAL, TDW_SQL_SBIGINT>(table);
}

} // namespace Caldrix
} // namespace Simba
