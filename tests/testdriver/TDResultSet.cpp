/*
 * A forward-only cursor over a RowSource, whose ColumnSpecs are turned into result-set columns at
 * construction. m_next is always one past the current row, so RetrieveData reads row m_next - 1.
 * Once DoCloseCursor sets m_closed, moves return false and reads throw 24000.
 */
#include "TDResultSet.h"

#include "TDErrors.h"

namespace Simba {
namespace TestDriver {

TDResultSet::TDResultSet(std::shared_ptr<const RowSource> source) : m_source(std::move(source))
{
    for (const auto& column : m_source->Columns())
        m_columns.Add(std::make_unique<DSI::DSIResultSetColumn>(simba_wstring(column.name), column.Metadata()));
}

bool TDResultSet::MoveToNextRow()
{
    // Past the last row m_onRow turns false and m_next stays put, so further moves keep returning
    // false.
    m_onRow = !m_closed && m_next < m_source->RowCount();
    if (m_onRow)
        ++m_next;
    return m_onRow;
}

bool TDResultSet::RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize)
{
    if (!m_onRow || m_closed)
        throw DriverError(Support::DIAG_INVALID_CURSOR_STATE, u"TDNoCurrentRow");
    if (column >= m_columns.GetColumnCount())
        throw DriverError(Support::DIAG_INVALID_DESC_INDEX, u"TDColumnOutOfRange",
                          {simba_wstring(std::to_string(column + 1))});
    return m_source->Read(m_next - 1, column, data, offset, maxSize);
}

} // namespace TestDriver
} // namespace Simba
