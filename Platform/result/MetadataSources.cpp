/*
 * Builds the SHOW commands behind the ODBC catalog functions and serves their rows. Each source
 * supplies its text through command(). ShowCommandSource runs that text lazily on the first next()
 * through a fresh Statement on the session, turns "nothing found" errors into an empty result and
 * hands out cells of the current row. ShowText quotes names and builds scopes. The columns source
 * adds an ordinal position per table, and the foreign keys source maps rule texts to ODBC codes.
 */
#include "Platform/result/MetadataSources.h"

#include "Platform/result/Statement.h"
#include "Platform/support/Logger.h"
#include "Support/ErrorException.h"

#include <sqlext.h>

namespace cx {

namespace {

const char* const NS = "cx";

// Writes each character found in special twice: doubled("a'b", "'") gives "a''b".
std::string doubled(const std::string& text, const std::string& special)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        out += c;
        if (special.find(c) != std::string::npos)
            out += c;
    }
    return out;
}

bool isNothingFound(const std::string& sqlState, bool catalogStates)
{
    if (sqlState == "02000")
        return true;
    // 02000 always means no rows; 42000 and 42S02 mean no rows only when catalogStates is false.
    return !catalogStates && (sqlState == "42000" || sqlState == "42S02");
}

/// A name that stands for "any": empty, or "%" where the columns source widens its scope.
std::string unlessAny(const std::string& name)
{
    return name == "%" ? std::string() : name;
}

} // namespace

namespace ShowText {

std::string quoteName(const std::string& name)
{
    return "\"" + doubled(name, "\"") + "\"";
}

// Both quotes and backslashes are doubled, so O'Brien\x becomes 'O''Brien\\x'.
std::string quotePattern(const std::string& pattern)
{
    return "'" + doubled(pattern, "'\\") + "'";
}

// Gives the narrowest scope whose parts are all set. An empty schema drops the table, so
// scope("D", "", "T") is database "D".
std::string scope(const std::string& database, const std::string& schema, const std::string& table)
{
    if (database.empty())
        return "account";
    if (schema.empty())
        return "database " + quoteName(database);
    if (table.empty())
        return "schema " + quoteName(database) + "." + quoteName(schema);
    return "table " + quoteName(database) + "." + quoteName(schema) + "." + quoteName(table);
}

} // namespace ShowText

// --- the shared run ------------------------------------------------------------------------------

bool ShowCommandSource::next()
{
    // m_started is set only at the end of execute, so a run that threw is tried again on the next
    // call.
    if (!m_started)
        execute();
    m_onRow = m_result->next();
    return m_onRow;
}

void ShowCommandSource::execute()
{
    m_onRow = false;
    m_result.reset();
    const std::optional<std::string> text = command();
    if (!text) {
        // A source with no command, such as a table source listing neither tables nor views,
        // yields an empty result without a round trip.
        m_result = std::make_unique<EmptyResultSet>();
    } else {
        try {
            Statement statement(*m_session);
            m_result = statement.executeWithoutBindings(*text, false, true);
        } catch (const Simba::Support::ErrorException& error) {
            if (!isNothingFound(error.GetSqlState(), m_catalogStates))
                throw;
            CX_LOG_TRACE(NS, "ShowCommandSource", "execute", "nothing found: %s", error.GetSqlState().c_str());
            m_result = std::make_unique<EmptyResultSet>();
        }
    }
    m_started = true;
}

std::string ShowCommandSource::cell(uint32_t column) const
{
    if (!m_onRow)
        CX_THROW_INCIDENT("CXAssertionFailure", "no_current_metadata_row");
    // Outside a row (before the first next or after the last) the call throws; a null cell reads
    // as an empty string.
    return m_result->isNull(column) ? std::string() : m_result->getString(column);
}

int32_t ShowCommandSource::integerCell(uint32_t column) const
{
    // A null cell becomes "", on which std::stoi throws invalid_argument.
    return std::stoi(cell(column));
}

// --- commands ------------------------------------------------------------------------------------

std::optional<std::string> CatalogMetadataSource::command() const
{
    return std::string("show databases in account");
}

std::optional<std::string> SchemaMetadataSource::command() const
{
    return "show schemas in " + ShowText::scope(m_database, {}, {});
}

std::optional<std::string> TableMetadataSource::command() const
{
    std::string text;
    if (listsTables() && listsViews())
        text = "show objects /* ODBC:TableMetadataSource */ ";
    else if (listsViews())
        text = "show views /* ODBC:TableMetadataSource */ ";
    else if (listsTables())
        text = "show tables /* ODBC:TableMetadataSource */ ";
    else
        return std::nullopt;
    // An empty or "%" pattern adds no clause. Example: tables only, pattern "T%", database D and
    // schema S give show tables ... like 'T%' in schema "D"."S".
    if (!m_pattern.empty() && m_pattern != "%")
        text += "like " + ShowText::quotePattern(m_pattern) + " ";
    return text + "in " + ShowText::scope(m_database, m_schema, {});
}

std::optional<std::string> ColumnsMetadataSource::command() const
{
    // Each level is used only when the level above it is set: database "D", schema "%" and table
    // "T" give scope database "D".
    const std::string database = unlessAny(m_database);
    const std::string schema = database.empty() ? std::string() : unlessAny(m_schema);
    const std::string table = schema.empty() ? std::string() : unlessAny(m_table);
    return "show /* ODBC:ColumnMetadataSource */ columns in " + ShowText::scope(database, schema, table);
}

bool ColumnsMetadataSource::next()
{
    if (!ShowCommandSource::next())
        return false;
    m_column.parseFromJsonText(cell(3), session()->getTypeMappingFlags());
    std::string database = getCatalogName(), schema = getSchemaName(), table = getTableName();
    // Ordinals count consecutive rows of one table: 1 for the first row after a change of
    // database, schema or table, then 2, 3 and so on.
    if (database == m_lastDatabase && schema == m_lastSchema && table == m_lastTable) {
        ++m_ordinal;
    } else {
        CX_LOG_TRACE(NS, "ColumnsMetadataSource", "next", "initializing ordinal position to 1%s", "");
        m_ordinal = 1;
        m_lastDatabase = std::move(database);
        m_lastSchema = std::move(schema);
        m_lastTable = std::move(table);
    }
    return true;
}

void ColumnsMetadataSource::reset()
{
    ShowCommandSource::reset();
    m_ordinal = 0;
    // Clearing the last names makes the next pass start at ordinal 1, even for the same table.
    m_lastDatabase.clear();
    m_lastSchema.clear();
    m_lastTable.clear();
}

std::optional<std::string> PrimaryKeysMetadataSource::command() const
{
    return "show primary keys /* ODBC:PrimaryKeysMetadataSource */ in " + m_scope.text();
}

std::optional<std::string> ForeignKeysMetadataSource::command() const
{
    return "show exported keys /* ODBC:ForeignKeysMetadataSource */ in " + m_scope.text();
}

bool ForeignKeysMetadataSource::next()
{
    CX_LOG_TRACE(NS, "ForeignKeysMetadataSource", "next", "started: %d", 0);
    return ShowCommandSource::next();
}

std::optional<int16_t> ForeignKeysMetadataSource::toRuleCode(const std::string& rule)
{
    if (rule == "CASCADE")
        return SQL_CASCADE;
    if (rule == "RESTRICT")
        return SQL_RESTRICT;
    if (rule == "SET NULL")
        return SQL_SET_NULL;
    if (rule == "NO ACTION")
        return SQL_NO_ACTION;
    if (rule == "SET DEFAULT")
        return SQL_SET_DEFAULT;
    // Any other text, an empty one included, gives no code.
    return std::nullopt;
}

std::optional<int16_t> ForeignKeysMetadataSource::toDeferrabilityCode(const std::string& deferrability)
{
    if (deferrability == "INITIALLY DEFERRED")
        return SQL_INITIALLY_DEFERRED;
    if (deferrability == "INITIALLY IMMEDIATE")
        return SQL_INITIALLY_IMMEDIATE;
    if (deferrability == "NOT DEFERRABLE")
        return SQL_NOT_DEFERRABLE;
    return std::nullopt;
}

} // namespace cx
