/*
 * Fills the rows of the thirteen interval source types in a unit of their own.
 */
#include "conversion/CXBulkTableFill.h"

namespace Simba {
namespace Caldrix {

void FillIntervalRows(CXSqlToCBulkBuilder::Factory* table)
{
    using namespace Support;
    // None of these is a driver-functor, character or result-text row, so each filled cell wraps
    // the kit's per-value cell functor; a target outside the listed ranges, or one the kit cannot
    // convert, keeps a null factory.
    BulkTable::FillRows<TDW_SQL_INTERVAL_DAY, TDW_SQL_INTERVAL_DAY_TO_HOUR, TDW_SQL_INTERVAL_DAY_TO_MINUTE,
                        TDW_SQL_INTERVAL_DAY_TO_SECOND, TDW_SQL_INTERVAL_HOUR, TDW_SQL_INTERVAL_HOUR_TO_MINUTE,
                        TDW_SQL_INTERVAL_HOUR_TO_SECOND, TDW_SQL_INTERVAL_MINUTE, TDW_SQL_INTERVAL_MINUTE_TO_SECOND,
                        TDW_SQL_INTERVAL_MONTH, TDW_SQL_INTERVAL_SECOND, TDW_SQL_INTERVAL_YEAR,
                        TDW_SQL_INTERVAL_YEAR_TO_MONTH>(table);
}

} // namespace Caldrix
} // namespace Simba
