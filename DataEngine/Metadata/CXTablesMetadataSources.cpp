/*
 * Backs the three shapes of SQLTables with SHOW-based platform sources: a catalog list, a schema
 * list scoped by a catalog restriction, and the table list. Each constructor logs its arguments
 * and copies the catalog and schema restrictions into its platform source. The tables source
 * narrows further in PassdownFilters, turning exact names, the table pattern and the type list
 * into command settings and falling back to the session's current database and schema. Each
 * GetMetadata reads the current row's field from the platform source and writes it as text,
 * raising an incident for any other column.
 */
#include "DataEngine/Metadata/CXTablesMetadataSources.h"

#include "Platform/support/Logger.h"
#include "Platform/values/StringUtils.h"

namespace Simba {
namespace Caldrix {

namespace {

const char* const NS = "Simba::Caldrix";

using MetadataSupport::OutputText;

/// The exact name an SQLTables pattern argument stands for, or none when it holds a wildcard.
std::optional<std::string> ExactName(const simba_wstring& pattern)
{
    std::string name;
    // When unescapePattern returns true the argument is not used as a name, so the command is not
    // narrowed by it and the filter, left in the list, does the matching.
    if (cx::StringUtils::unescapePattern(pattern.GetAsUTF8(), name))
        return std::nullopt;
    return name;
}

std::string Trimmed(std::string text)
{
    // Each character is stripped from both ends in turn, blanks before quotes. So " 'X' " becomes
    // X, but "' X'" keeps its inner blank as " X", because the quote shielded it during the blank
    // pass.
    for (const char c : {' ', '\'', '"'}) {
        cx::StringUtils::trimLeft(text, c);
        cx::StringUtils::trimRight(text, c);
    }
    return text;
}

} // namespace

CXCatalogOnlyMetadataSource::CXCatalogOnlyMetadataSource(const DSI::MetadataRestrictions& restrictions,
                                                         CXConnection& connection, const simba_wstring& escapeChar,
                                                         const simba_wstring& quoteChar, bool filterAsIdentifier)
    : CXShowMetadataSource(restrictions, connection)
{
    MetadataSupport::LogConstruction("CXCatalogOnlyMetadataSource", restrictions, escapeChar, quoteChar,
                                     filterAsIdentifier);
}

bool CXCatalogOnlyMetadataSource::GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                              int64_t maxSize)
{
    if (tag != DSI::DSI_CATALOG_NAME_COLUMN_TAG)
        MetadataSupport::ColumnNotFound("CXCatalogOnlyMetadataSource", tag);
    return OutputText(m_source.getCatalogName(), data, offset, maxSize);
}

CXSchemaOnlyMetadataSource::CXSchemaOnlyMetadataSource(const DSI::MetadataRestrictions& restrictions,
                                                       CXConnection& connection, const simba_wstring& escapeChar,
                                                       const simba_wstring& quoteChar, bool filterAsIdentifier)
    : CXShowMetadataSource(restrictions, connection)
{
    MetadataSupport::LogConstruction("CXSchemaOnlyMetadataSource", restrictions, escapeChar, quoteChar,
                                     filterAsIdentifier);
    // Only a non-null catalog restriction calls setCatalogName; otherwise the platform source is
    // left as constructed.
    if (const auto catalog = MetadataSupport::Restriction(restrictions, DSI::DSI_CATALOG_NAME_COLUMN_TAG)) {
        CX_LOG_TRACE(NS, "CXSchemaMetadataSource", "CXSchemaMetadataSource",
                     "Catalog restriction for schema metadata source: %s", catalog->c_str());
        m_source.setCatalogName(*catalog);
    }
}

bool CXSchemaOnlyMetadataSource::GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                             int64_t maxSize)
{
    if (tag != DSI::DSI_SCHEMA_NAME_COLUMN_TAG)
        MetadataSupport::ColumnNotFound("CXSchemaOnlyMetadataSource", tag);
    return OutputText(m_source.getSchemaName(), data, offset, maxSize);
}

CXTablesMetadataSource::CXTablesMetadataSource(const DSI::MetadataRestrictions& restrictions,
                                               CXConnection& connection, const simba_wstring& escapeChar,
                                               const simba_wstring& quoteChar, bool filterAsIdentifier)
    : CXShowMetadataSource(restrictions, connection)
{
    const char* const cls = "CXTablesMetadataSource";
    MetadataSupport::LogConstruction(cls, restrictions, escapeChar, quoteChar, filterAsIdentifier);
    // These restrictions are set first; exact names or connection-context names set later in
    // PassdownFilters replace them.
    if (const auto catalog = MetadataSupport::Restriction(restrictions, DSI::DSI_CATALOG_NAME_COLUMN_TAG)) {
        CX_LOG_TRACE(NS, cls, cls, "Catalog restriction for tables metadata source: %s", catalog->c_str());
        m_source.setCatalogName(*catalog);
    }
    if (const auto schema = MetadataSupport::Restriction(restrictions, DSI::DSI_SCHEMA_NAME_COLUMN_TAG)) {
        CX_LOG_TRACE(NS, cls, cls, "Schema restriction for tables metadata source: %s", schema->c_str());
        m_source.setSchemaName(*schema);
    }
}

std::unordered_set<std::string> CXTablesMetadataSource::ParseTableTypes(const simba_wstring& list)
{
    // The "%" test is on the raw text, so " %" with a blank is parsed as a list holding the single
    // type "%".
    if (list.IsNull() || list.GetAsUTF8() == "%")
        return {"TABLE", "VIEW"};
    std::string text = list.GetAsUTF8();
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Blanks, tabs and line breaks are cut from both ends; an all-blank list becomes empty and
    // yields an empty set.
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    // Only one trailing comma is dropped, so "TABLE," gives just TABLE with no empty piece.
    if (!text.empty() && text.back() == ',')
        text.pop_back();
    std::unordered_set<std::string> types;
    if (text.empty())
        return types;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        // For " 'TABLE', \"VIEW\" " the pieces are "'TABLE'" and " \"VIEW\"", trimmed to TABLE and
        // VIEW. The set keeps one copy of a repeated type such as "TABLE,TABLE".
        const std::string type = Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        CX_LOG_TRACE(NS, "CXTablesMetadataSource", "PassdownFilters", "Table type: %s is passed down", type.c_str());
        types.insert(type);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return types;
}

void CXTablesMetadataSource::PassdownFilters(std::vector<DSI::DSIMetadataFilter*>& filters)
{
    const char* const cls = "CXTablesMetadataSource";
    // Records whether the catalog and schema arguments were null while the loop runs, so the
    // session's names are applied once, after every filter has been seen.
    MetadataSupport::ConnectionContext context;
    for (auto it = filters.begin(); it != filters.end();) {
        DSI::DSIMetadataFilter* filter = *it;
        // Null entries are skipped and left in place.
        if (filter == nullptr) {
            ++it;
            continue;
        }
        const simba_wstring& value = filter->GetFilterValue();
        switch (filter->GetColumnTag()) {
        case DSI::DSI_CATALOG_NAME_COLUMN_TAG:
            if (value.IsNull()) {
                context.catalogNull = true;
            } else if (const auto name = ExactName(value)) {
                CX_LOG_TRACE(NS, cls, "PassdownFilters", "Stripped the catalog argument to %s and pass it down.",
                             name->c_str());
                m_source.setCatalogName(*name);
            }
            break;
        case DSI::DSI_SCHEMA_NAME_COLUMN_TAG:
            if (value.IsNull()) {
                context.schemaNull = true;
            } else if (const auto name = ExactName(value)) {
                CX_LOG_TRACE(NS, cls, "PassdownFilters", "Stripped the schema argument to %s and pass it down.",
                             name->c_str());
                m_source.setSchemaName(*name);
            }
            break;
        case DSI::DSI_TABLE_NAME_COLUMN_TAG:
            if (value.IsNull()) {
                // A null table argument is sent as "%", which matches every table name.
                m_source.setTablePattern("%");
            } else {
                CX_LOG_TRACE(NS, cls, "PassdownFilters", "Table pattern: %s is passed down.",
                             value.GetAsUTF8().c_str());
                // The pattern goes to the command as written, escapes included, and the filter
                // also stays in the list.
                m_source.setTablePattern(value.GetAsUTF8());
            }
            break;
        case DSI::DSI_TABLE_TYPE_COLUMN_TAG:
            // The type list is consumed here. The filter is deleted and erased, so it is no longer
            // applied afterwards. erase yields the next element, hence the continue instead of the
            // shared ++it below.
            m_source.setTableTypes(ParseTableTypes(value));
            delete filter;
            it = filters.erase(it);
            continue;
        default: break;
        }
        ++it;
    }
    // Does anything only when the connection-context setting is on and the catalog argument was
    // null. Then the current database, and also the current schema when the schema argument was
    // null, replace any constructor restriction.
    context.Apply(
        m_session, [this](const std::string& database) { m_source.setCatalogName(database); },
        [this](const std::string& schema) { m_source.setSchemaName(schema); });
}

bool CXTablesMetadataSource::GetMetadata(DSI::MetadataColumnTag tag, Support::SqlData& data, int64_t offset,
                                         int64_t maxSize)
{
    const char* const cls = "CXTablesMetadataSource";
    std::string value;
    // ColumnNotFound never returns, so value is written out only for the five listed columns.
    switch (tag) {
    case DSI::DSI_CATALOG_NAME_COLUMN_TAG:
        value = m_source.getCatalogName();
        CX_LOG_TRACE(NS, cls, "Get catalog name", "Catalog name: %s", value.c_str());
        break;
    case DSI::DSI_SCHEMA_NAME_COLUMN_TAG:
        value = m_source.getSchemaName();
        CX_LOG_TRACE(NS, cls, "Get schema name", "Schema name: %s", value.c_str());
        break;
    case DSI::DSI_TABLE_NAME_COLUMN_TAG:
        value = m_source.getTableName();
        CX_LOG_TRACE(NS, cls, "Get table name", "table name: %s", value.c_str());
        break;
    case DSI::DSI_TABLE_TYPE_COLUMN_TAG:
        value = m_source.getTableType();
        CX_LOG_TRACE(NS, cls, "Get table type", "Table type: %s", value.c_str());
        break;
    case DSI::DSI_REMARKS_COLUMN_TAG:
        value = m_source.getRemarks();
        CX_LOG_TRACE(NS, cls, "Get comment", "comment: %s", value.c_str());
        break;
    default: MetadataSupport::ColumnNotFound(cls, tag);
    }
    // All five columns go out through the same UTF-8 to wide-string path.
    return OutputText(value, data, offset, maxSize);
}

} // namespace Caldrix
} // namespace Simba
