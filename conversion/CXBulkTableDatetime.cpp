/*
 * Fills the rows of DOUBLE, DATE, TIME and TIMESTAMP sources, whose listed cells build driver
 * functors.
 */
#include "conversion/CXBulkTableFill.h"

namespace Simba {
namespace Caldrix {

void FillDatetimeRows(CXSqlToCBulkBuilder::Factory* table)
{
    using namespace Support;
    BulkTable::FillRows<TDW_SQL_DOUBLE, TDW_SQL_TYPE_DATE, TDW_SQL_TYPE_TIME, TDW_SQL_TYPE_TIMESTAMP>(table);
}

} // namespace Caldrix
} // namespace Simba
