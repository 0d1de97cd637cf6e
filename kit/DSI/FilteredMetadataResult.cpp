/*
 * Serves a driver's metadata source as a forward-only result set. The first move hands the filters
 * to the source. Each move then advances the source until a row passes every filter that does not
 * let all rows through. Cells are read from the source by the column's tag. m_onRow tracks whether
 * a row is current, and m_atEnd whether the source has run out.
 */
#include "DSI/FilteredMetadataResult.h"

#include "Support/Exceptions.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <sql.h>
#include <cstring>
#include <sqlucode.h>

namespace Simba {
namespace DSI {

namespace {

simba_wstring TextOf(const Support::SqlData& data)
{
    if (data.IsNull())
        return simba_wstring();
    // GetLength is in bytes and the text is UTF-16, so 10 bytes give 5 code units; an odd trailing
    // byte is dropped.
    std::u16string text(static_cast<size_t>(data.GetLength()) / sizeof(char16_t), u'\0');
    std::memcpy(&text[0], data.GetBuffer(), text.size() * sizeof(char16_t));
    return simba_wstring(std::move(text));
}

} // namespace

FilteredMetadataResult::FilteredMetadataResult(MetadataSourceId id, std::unique_ptr<DSIMetadataSource> source,
                                               MetadataFilterList filters, bool isOdbc3)
    : m_id(id), m_source(std::move(source)), m_filters(std::move(filters)), m_schema(StandardColumns(id)),
      m_columns(MakeResultColumns(id, isOdbc3))
{
    if (!m_source)
        throw Support::InvalidArgumentException({simba_wstring(u"metadata source")});
}

bool FilteredMetadataResult::Delivers(MetadataColumnTag tag) const
{
    switch (m_id) {
    case DSI_CATALOGONLY_METADATA: return tag == DSI_CATALOG_NAME_COLUMN_TAG;
    case DSI_SCHEMAONLY_METADATA: return tag == DSI_SCHEMA_NAME_COLUMN_TAG;
    case DSI_TABLETYPEONLY_METADATA: return tag == DSI_TABLE_TYPE_COLUMN_TAG;
    default: return true;
    }
}

bool FilteredMetadataResult::RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize)
{
    // This call is made only for its check: an out-of-range column throws here, before m_schema is
    // indexed with it.
    m_columns->GetColumn(column);   // 07009 outside the columns
    if (!m_onRow)
        throw NoCurrentRowError();
    const MetadataColumnTag tag = m_schema[column].tag;
    if (!Delivers(tag)) {
        data.SetNull();
        return false;
    }
    return m_source->GetMetadata(tag, data, offset, maxSize);
}

bool FilteredMetadataResult::MoveToNextRow()
{
    // Filters are passed down only once, before the source's first Move, and not again after
    // DoCloseCursor resets m_atEnd.
    if (!m_filtersPassedDown) {
        m_filtersPassedDown = true;
        m_source->PassdownFilters(m_filters.Raw());
    }
    m_onRow = false;
    // Once the source has run out, it is not moved again until the cursor is closed.
    if (m_atEnd)
        return false;
    while (m_source->Move(DSI_DIR_NEXT, 0)) {
        // A row that fails a filter is skipped with m_onRow cleared, so leaving the loop leaves no
        // current row.
        m_onRow = true;
        if (RowPasses())
            return true;
        m_onRow = false;
    }
    m_atEnd = true;
    return false;
}

void FilteredMetadataResult::DoCloseCursor()
{
    m_source->CloseCursor();
    m_onRow = false;
    m_atEnd = false;
}

bool FilteredMetadataResult::RowPasses()
{
    for (const DSIMetadataFilter* filter : m_filters.Raw()) {
        if (filter && !filter->LetsEveryRowPass() && !FilterPasses(*filter))
            return false;
    }
    return true;
}

bool FilteredMetadataResult::FilterPasses(const DSIMetadataFilter& filter)
{
    // Number filters read the cell as SMALLINT, and a NULL cell fails them. Every other filter
    // reads the cell as wide text, where NULL becomes an empty string that Matches then judges.
    if (filter.GetMatch() == FilterMatch::Number) {
        Support::SqlData cell(*Support::SqlTypeMetadataFactory::CreateStandard(SQL_SMALLINT, false));
        m_source->GetMetadata(filter.GetColumnTag(), cell, 0, -1);
        return !cell.IsNull() && filter.Matches(cell.GetFixed<int16_t>());
    }
    Support::SqlData cell(*Support::SqlTypeMetadataFactory::CreateStandard(SQL_WVARCHAR, false));
    m_source->GetMetadata(filter.GetColumnTag(), cell, 0, -1);
    return filter.Matches(TextOf(cell));
}

} // namespace DSI
} // namespace Simba
