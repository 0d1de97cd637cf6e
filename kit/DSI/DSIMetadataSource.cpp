/*
 * Gives catalog sources their defaults: no custom columns, no filter passdown and forward-only
 * movement. It also supplies the errors for a missing column or no current row, and OutputWString
 * for chunked UTF-16 values. DSIEmptyMetadataSource yields no rows. DSITableTypeOnlyMetadataSource
 * steps m_row through three fixed table-type names.
 */
#include "DSI/DSIMetadataSource.h"

#include "DSI/DSIConnection.h"
#include "Support/Exceptions.h"

#include <array>
#include <string>

namespace Simba {
namespace DSI {

bool DSIMetadataSource::GetCustomMetadata(uint16_t, Support::SqlData&, int64_t, int64_t)
{
    throw FunctionNotSupported("GetCustomMetadata");
}

// Taking over no filters leaves all of them for the kit to apply.
void DSIMetadataSource::PassdownFilters(std::vector<DSIMetadataFilter*>&) {}

void DSIMetadataSource::RequireNext(MetadataDirection direction)
{
    if (direction != DSI_DIR_NEXT)
        throw Support::DSIException(u"ResultSetTraverseDirNotSupported",
                                    {simba_wstring(std::to_string(static_cast<int>(direction)))},
                                    Support::DIAG_FETCH_TYPE_OUT_OF_RANGE);
}

void DSIMetadataSource::ThrowColumnNotFound(MetadataColumnTag tag)
{
    throw Support::DSIException(u"MetadataColumnNotFound", {simba_wstring(std::to_string(static_cast<int>(tag)))});
}

Support::ErrorException NoCurrentRowError()
{
    return Support::ErrorException(Support::DIAG_INVALID_CURSOR_STATE, Support::KIT_COMPONENT_ID,
                                   u"InvalidCursorState");
}

// Example: "VIEW" is 8 bytes. Offset 0 with maxSize 6 writes 6 bytes and returns true; offset 6
// with -1 writes the last 2 and returns false.
bool OutputWString(const simba_wstring& text, Support::SqlData& data, int64_t offset, int64_t maxSize)
{
    const int64_t total = static_cast<int64_t>(text.GetLength() * sizeof(char16_t));
    const char* bytes = reinterpret_cast<const char*>(text.GetBuffer());
    if (offset < 0 || offset >= total) {
        data.SetBytes(bytes, 0);
        return false;
    }
    int64_t count = total - offset;
    // A negative maxSize means no limit.
    if (maxSize >= 0 && count > maxSize)
        count = maxSize;
    data.SetBytes(bytes + offset, static_cast<size_t>(count));
    return offset + count < total;
}

bool DSIEmptyMetadataSource::GetMetadata(MetadataColumnTag tag, Support::SqlData&, int64_t, int64_t)
{
    ThrowColumnNotFound(tag);
}

bool DSIEmptyMetadataSource::Move(MetadataDirection direction, int64_t)
{
    RequireNext(direction);
    return false;
}

namespace {

const std::array<const char16_t*, 3> kTableTypes = {u"TABLE", u"SYSTEM TABLE", u"VIEW"};

} // namespace

bool DSITableTypeOnlyMetadataSource::GetMetadata(MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                                 int64_t maxSize)
{
    if (tag != DSI_TABLE_TYPE_COLUMN_TAG)
        ThrowColumnNotFound(tag);
    // m_row is 0 before the first Move and 4 once the rows are exhausted, and neither value names
    // a row.
    if (m_row == 0 || m_row > kTableTypes.size())
        throw NoCurrentRowError();
    return OutputWString(simba_wstring(kTableTypes[m_row - 1]), data, offset, maxSize);
}

bool DSITableTypeOnlyMetadataSource::Move(MetadataDirection direction, int64_t)
{
    RequireNext(direction);
    // m_row stops at size+1, so Moves past the end keep returning false. Successive Moves return
    // true three times, then false.
    if (m_row <= kTableTypes.size())
        ++m_row;
    return m_row <= kTableTypes.size();
}

} // namespace DSI
} // namespace Simba
