/*
 * Fills the table's row for the fixed-width character source, with one factory per target C type
 * code.
 */
#include "conversion/CXBulkTableFill.h"

namespace Simba {
namespace Caldrix {

void FillCharacterRows(CXSqlToCBulkBuilder::Factory* table)
{
    using namespace Support;
    BulkTable::FillRows<TDW_SQL_CHAR>(table);
}

} // namespace Caldrix
} // namespace Simba
