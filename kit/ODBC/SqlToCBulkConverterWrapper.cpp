/*
 * Runs one bound column's bulk conversion segment by segment. Convert hands the converter the
 * application buffer at the first row not yet delivered, then writes each converted row's length
 * or indicator from the converter's 32-bit cells, skipping rows that drew an error. The Listener
 * gathers posted results and errors, tagged with rowset rows. StartRowset must run before each new
 * rowset to reset the row count and those lists.
 */
#include "ODBC/SqlToCBulkConverterWrapper.h"

#include "KitCodes.h"

namespace Simba {
namespace ODBC {

using Support::CELL_NULL;
using Support::CELL_REFUSED_FIRST;
using Support::CELL_REFUSED_LAST;

namespace {

/// The application's length for a converter's cell.
int64_t LengthOfCell(int32_t cell)
{
    // Compared unsigned so the null and refused markers are caught before any negation; any other
    // negative cell gives its magnitude, e.g. -5 gives 5.
    const auto marker = static_cast<uint32_t>(cell);
    if (marker == CELL_NULL)
        return SQL_NULL_DATA;
    if (marker >= CELL_REFUSED_FIRST && marker <= CELL_REFUSED_LAST)
        return 0;
    return cell < 0 ? -static_cast<int64_t>(cell) : cell;
}

} // namespace

SqlToCBulkConverterWrapper::SqlToCBulkConverterWrapper(const ColumnBinding& binding,
                                                       std::unique_ptr<Support::ISqlToCBulkConverter> converter)
    : m_binding(binding), m_converter(std::move(converter))
{
}

void SqlToCBulkConverterWrapper::StartRowset(const ColumnBinding& binding)
{
    // Row numbers start again at 0, so entries from the last rowset are dropped.
    m_binding = binding;
    m_delivered = 0;
    m_listener.posted.clear();
    m_listener.failed.clear();
}

bool SqlToCBulkConverterWrapper::Listener::HasError(uint32_t row, size_t postedFrom, size_t failedFrom) const
{
    for (size_t i = postedFrom; i < posted.size(); ++i)
        if (posted[i].row == row && Support::IsConversionError(posted[i].result))
            return true;
    for (size_t i = failedFrom; i < failed.size(); ++i)
        if (failed[i].row == row)
            return true;
    return false;
}

uint32_t SqlToCBulkConverterWrapper::Convert(const void* segment)
{
    const uint32_t rows = static_cast<const Support::SegmentHeader*>(segment)->rows;
    if (rows == 0)
        return 0;
    if (m_cells.size() < rows)
        m_cells.resize(rows);
    // Errors the converter posts are tagged from this row, the first one this segment fills.
    m_listener.CurrentRow() = static_cast<int32_t>(m_delivered);
    // Only entries added by this call are searched when skipping failed rows.
    const size_t postedBefore = m_listener.posted.size();
    const size_t failedBefore = m_listener.failed.size();
    const int32_t converted = m_converter->Convert(segment, m_binding.DataAt(m_delivered), m_binding.capacity,
                                                   m_binding.dataStride, m_cells.data(), sizeof(int32_t), m_listener);
    // A zero or negative count means no row was delivered.
    const uint32_t done = converted > 0 ? static_cast<uint32_t>(converted) : 0;
    const bool anyPosted = m_listener.posted.size() != postedBefore || m_listener.failed.size() != failedBefore;
    // With 10 rows already delivered and 3 converted, rows 10 to 12 get lengths and m_delivered
    // becomes 13.
    for (uint32_t i = 0; i < done && i < rows; ++i) {
        const uint32_t row = m_delivered + i;
        // A row whose value failed keeps its length cell as it was, as value by value.
        if (anyPosted && m_listener.HasError(row, postedBefore, failedBefore))
            continue;
        // A row whose length cannot be stored is reported as needing a null indicator.
        if (!m_binding.StoreLength(row, LengthOfCell(m_cells[i])))
            m_listener.posted.push_back({row, Support::CONV_NULL_INDICATOR_REQUIRED});
    }
    m_delivered += done;
    return done;
}

} // namespace ODBC
} // namespace Simba
