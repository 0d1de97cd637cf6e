#pragma once
// The service's SHOW commands behind the ODBC catalog functions: one source per kind of catalog
// result. A source builds its command from the filter texts it was given, runs it on the session
// at the first next() and hands out the cells of the SHOW rows by position. A command that the
// service answers with "nothing found" gives a source without rows.
//
// Application text never changes a command: names go inside double quotes with their quotes
// doubled, patterns inside single quotes with their quotes and backslashes doubled (the
// service reads a backslash in a string literal as an escape).

#include "Platform/result/ResultSet.h"
#include "Platform/result/ResultSetMetadata.h"
#include "Platform/session/Connection.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace cx {

namespace ShowText {
/// "name", each double quote of the name written twice.
std::string quoteName(const std::string& name);
/// 'pattern', each single quote and each backslash of the pattern written twice, so that the
/// service's literal holds the pattern exactly (its backslash escapes of '_' and '%' included).
std::string quotePattern(const std::string& pattern);
/// "account", "database \"D\"", "schema \"D\".\"S\"" or "table \"D\".\"S\".\"T\"": the widest
/// scope the given names allow; an empty name ends the path.
std::string scope(const std::string& database, const std::string& schema, const std::string& table);
} // namespace ShowText

/// What every source shares: the session, the lazily run command and its rows.
class ShowCommandSource {
public:
    virtual ~ShowCommandSource() = default;
    ShowCommandSource(const ShowCommandSource&) = delete;
    ShowCommandSource& operator=(const ShowCommandSource&) = delete;

    /// Runs the command on the first call after construction or reset, then moves to the next
    /// row; false when there is none. Errors other than "nothing found" propagate, and the
    /// next call runs the command again.
    virtual bool next();
    /// Back to before the first row: the next next() runs the command again.
    virtual void reset() { m_started = false; m_onRow = false; }

    /// The command text the filters give; none when nothing can match (no request is sent).
    virtual std::optional<std::string> command() const = 0;

protected:
    ShowCommandSource(Connection* session, bool catalogStates) : m_session(session), m_catalogStates(catalogStates) {}

    /// Cell `column` of the current row as text; a NULL cell is the empty text.
    std::string cell(uint32_t column) const;
    /// Cell `column` as a decimal int32 ("invalid stoi argument" / "stoi argument out of range").
    int32_t integerCell(uint32_t column) const;
    Connection* session() const { return m_session; }

private:
    void execute();

    Connection* m_session;
    bool m_catalogStates;           // only "02000" means nothing found (the catalog list)
    bool m_started = false;
    bool m_onRow = false;
    std::unique_ptr<IResultSet> m_result;
};

class CatalogMetadataSource : public ShowCommandSource {
public:
    explicit CatalogMetadataSource(Connection* session) : ShowCommandSource(session, true) {}
    std::optional<std::string> command() const override;
    std::string getCatalogName() const { return cell(1); }
};

class SchemaMetadataSource : public ShowCommandSource {
public:
    explicit SchemaMetadataSource(Connection* session) : ShowCommandSource(session, false) {}
    void setCatalogName(std::string database) { m_database = std::move(database); }
    std::optional<std::string> command() const override;
    std::string getSchemaName() const { return cell(1); }

private:
    std::string m_database;
};

class TableMetadataSource : public ShowCommandSource {
public:
    explicit TableMetadataSource(Connection* session) : ShowCommandSource(session, false) {}
    void setCatalogName(std::string database) { m_database = std::move(database); }
    void setSchemaName(std::string schema) { m_schema = std::move(schema); }
    void setTablePattern(std::string pattern) { m_pattern = std::move(pattern); }
    void setTableTypes(std::unordered_set<std::string> types) { m_types = std::move(types); }
    const std::string& catalogName() const { return m_database; }
    const std::string& schemaName() const { return m_schema; }
    const std::string& tablePattern() const { return m_pattern; }
    const std::unordered_set<std::string>& tableTypes() const { return m_types; }

    std::optional<std::string> command() const override;

    std::string getTableName() const { return cell(1); }
    std::string getCatalogName() const { return cell(viewsOnly() ? 3 : 2); }
    std::string getSchemaName() const { return cell(viewsOnly() ? 4 : 3); }
    std::string getTableType() const { return viewsOnly() ? "VIEW" : cell(4); }
    std::string getRemarks() const { return cell(viewsOnly() ? 6 : 5); }

private:
    bool listsTables() const { return m_types.count("TABLE") != 0; }
    bool listsViews() const { return m_types.count("VIEW") != 0; }
    bool viewsOnly() const { return listsViews() && !listsTables(); }

    std::string m_database, m_schema, m_pattern;
    std::unordered_set<std::string> m_types;
};

/// SHOW COLUMNS. The command carries no LIKE clause: the ordinal positions are counted over
/// every column of a table, and the driver front's filter picks the columns a pattern names.
class ColumnsMetadataSource : public ShowCommandSource {
public:
    explicit ColumnsMetadataSource(Connection* session) : ShowCommandSource(session, false) {}
    void setCatalogName(std::string database) { m_database = std::move(database); }
    void setSchemaName(std::string schema) { m_schema = std::move(schema); }
    void setTableName(std::string table) { m_table = std::move(table); }
    void setColumnPattern(std::string pattern) { m_pattern = std::move(pattern); }
    const std::string& catalogName() const { return m_database; }
    const std::string& schemaName() const { return m_schema; }
    const std::string& tableName() const { return m_table; }
    const std::string& columnPattern() const { return m_pattern; }

    std::optional<std::string> command() const override;
    /// Also parses the row's type description and numbers the columns of each table from 1.
    bool next() override;
    void reset() override;

    std::string getTableName() const { return cell(0); }
    std::string getSchemaName() const { return cell(1); }
    std::string getColumnName() const { return cell(2); }
    std::string getRemarks() const { return cell(8); }
    std::string getCatalogName() const { return cell(9); }
    const ColumnMetadata& column() const { return m_column; }
    int32_t getOrdinalPosition() const { return m_ordinal; }

private:
    std::string m_database, m_schema, m_table, m_pattern;
    ColumnMetadata m_column;
    std::string m_lastDatabase, m_lastSchema, m_lastTable;
    int32_t m_ordinal = 0;
};

/// The names that narrow SHOW PRIMARY KEYS and SHOW EXPORTED KEYS: account, database, schema
/// or table, as far as the names go from the database down. "%" is a name like any other.
struct KeyScope {
    std::string database, schema, table;
    std::string text() const { return ShowText::scope(database, schema, table); }
};

class PrimaryKeysMetadataSource : public ShowCommandSource {
public:
    explicit PrimaryKeysMetadataSource(Connection* session) : ShowCommandSource(session, false) {}
    KeyScope& scope() { return m_scope; }
    std::optional<std::string> command() const override;

    std::string getCatalogName() const { return cell(1); }
    std::string getSchemaName() const { return cell(2); }
    std::string getTableName() const { return cell(3); }
    std::string getColumnName() const { return cell(4); }
    int32_t getKeySequence() const { return integerCell(5); }
    std::string getPKName() const { return cell(6); }

private:
    KeyScope m_scope;
};

/// SHOW EXPORTED KEYS of the primary-key side's scope.
class ForeignKeysMetadataSource : public ShowCommandSource {
public:
    explicit ForeignKeysMetadataSource(Connection* session) : ShowCommandSource(session, false) {}
    KeyScope& scope() { return m_scope; }
    std::optional<std::string> command() const override;
    bool next() override;

    std::string getPKCatalogName() const { return cell(1); }
    std::string getPKSchemaName() const { return cell(2); }
    std::string getPKTableName() const { return cell(3); }
    std::string getPKColumnName() const { return cell(4); }
    std::string getFKCatalogName() const { return cell(5); }
    std::string getFKSchemaName() const { return cell(6); }
    std::string getFKTableName() const { return cell(7); }
    std::string getFKColumnName() const { return cell(8); }
    int32_t getKeySequence() const { return integerCell(9); }
    std::optional<int16_t> getUpdateRule() const { return toRuleCode(cell(10)); }
    std::optional<int16_t> getDeleteRule() const { return toRuleCode(cell(11)); }
    std::string getFKName() const { return cell(12); }
    std::string getPKName() const { return cell(13); }
    std::optional<int16_t> getDeferrability() const { return toDeferrabilityCode(cell(14)); }

    /// The ODBC rule code of "CASCADE", "RESTRICT", "SET NULL", "NO ACTION" or "SET DEFAULT"
    /// (exact); none for any other text, which the driver front reports as NULL.
    static std::optional<int16_t> toRuleCode(const std::string& rule);
    /// The ODBC code of "INITIALLY DEFERRED", "INITIALLY IMMEDIATE" or "NOT DEFERRABLE"; none
    /// for any other text.
    static std::optional<int16_t> toDeferrabilityCode(const std::string& deferrability);

private:
    KeyScope m_scope;
};

} // namespace cx
