// The SHOW commands of the catalog sources: the text each filter combination builds (names
// and patterns never leave their quotes), the "nothing found" states of each kind, the ordinal
// positions of SHOW COLUMNS rows, and the rule and deferrability codes of exported keys.
#include "Platform/result/MetadataSources.h"

#include "Support/ErrorException.h"
#include "support/EmulatorRecords.h"
#include "support/SessionFixtures.h"
#include "tests/support/Emulator.h"

#include "support/EmulatorSuite.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using Simba::Support::ErrorException;

// quoteName doubles double quotes and leaves backslashes alone. quotePattern doubles single quotes
// and also doubles backslashes, so a backslash written just before a quote cannot escape the
// closing quote. For example, x\' becomes 'x\\'' and the rest stays inside the literal.
TEST(ShowText, NamesAndPatternsStayInsideTheirQuotes)
{
    EXPECT_EQ(cx::ShowText::quoteName("a\"b\\c"), "\"a\"\"b\\c\"");
    EXPECT_EQ(cx::ShowText::quotePattern("it's\\"), "'it''s\\\\'");
    EXPECT_EQ(cx::ShowText::quotePattern("MY\\_T%"), "'MY\\\\_T%'");
    EXPECT_EQ(cx::ShowText::quotePattern("x\\' or 1=1 --"), "'x\\\\'' or 1=1 --'");
}

struct TableCase {
    std::string database, schema, pattern;
    std::unordered_set<std::string> types;
    // A nullopt command means the requested types select nothing, so no SHOW text is built at all.
    std::optional<std::string> command;
};

TEST(ShowText, TableCommands)
{
    const std::string objects = "show objects /* ODBC:TableMetadataSource */ ";
    // The rows show these rules. The scope falls back to the account when the database is empty,
    // even if a schema is given. An empty or lone "%" pattern adds no LIKE clause. TABLE with VIEW
    // uses show objects, VIEW alone uses show views and TABLE alone uses show tables. A set
    // holding neither, or only lowercase "table", builds no command.
    const std::vector<TableCase> cases = {
        {"", "", "", {"TABLE", "VIEW"}, objects + "in account"},
        {"", "S", "%", {"TABLE", "VIEW"}, objects + "in account"},
        {"D", "", "T%", {"TABLE", "VIEW"}, objects + "like 'T%' in database \"D\""},
        {"D", "S", "a'b", {"TABLE", "VIEW", "SYSTEM TABLE"}, objects + "like 'a''b' in schema \"D\".\"S\""},
        {"D\"x", "S", "", {"VIEW"}, std::string("show views /* ODBC:TableMetadataSource */ in schema \"D\"\"x\".\"S\"")},
        {"", "", "", {"TABLE"}, std::string("show tables /* ODBC:TableMetadataSource */ in account")},
        {"", "", "", {"SYSTEM TABLE", "table"}, std::nullopt},
        {"", "", "", {}, std::nullopt},
    };
    for (const TableCase& c : cases) {
        cx::TableMetadataSource source(nullptr);
        source.setCatalogName(c.database);
        source.setSchemaName(c.schema);
        source.setTablePattern(c.pattern);
        source.setTableTypes(c.types);
        EXPECT_EQ(source.command(), c.command) << c.database << "/" << c.schema << "/" << c.pattern;
    }
}

TEST(ShowText, ColumnScopesWidenAtAWildcardNameAndCarryNoPattern)
{
    const std::string show = "show /* ODBC:ColumnMetadataSource */ columns in ";
    // The scope widens to the next level up whenever a name is empty or exactly "%". The column
    // pattern never appears in the text, even A% or a quote. A quote inside the table name is
    // doubled within its quotes.
    const std::vector<std::vector<std::string>> cases = {
        // database, schema, table, column pattern, command
        {"", "S", "T", "", show + "account"},
        {"%", "S", "T", "", show + "account"},
        {"D", "", "T", "A%", show + "database \"D\""},
        {"D", "%", "T", "", show + "database \"D\""},
        {"D", "S", "%", "", show + "schema \"D\".\"S\""},
        {"D", "S", "", "", show + "schema \"D\".\"S\""},
        {"D", "S", "T\"", "x'", show + "table \"D\".\"S\".\"T\"\"\""},
    };
    for (const auto& c : cases) {
        cx::ColumnsMetadataSource source(nullptr);
        source.setCatalogName(c[0]);
        source.setSchemaName(c[1]);
        source.setTableName(c[2]);
        source.setColumnPattern(c[3]);
        EXPECT_EQ(source.command(), c[4]);
    }
}

TEST(ShowText, KeyScopesTakeNamesAsTheyStand)
{
    // Key scopes widen only on empty names. "%" is quoted as a literal name, so all three of
    // "%"."%"."%" still make a table scope.
    const std::vector<std::vector<std::string>> cases = {
        {"", "S", "T", "account"},
        {"D", "", "T", "database \"D\""},
        {"D", "S", "", "schema \"D\".\"S\""},
        {"%", "%", "%", "table \"%\".\"%\".\"%\""},
    };
    for (const auto& c : cases) {
        cx::PrimaryKeysMetadataSource primary(nullptr);
        primary.scope() = {c[0], c[1], c[2]};
        EXPECT_EQ(primary.command(), "show primary keys /* ODBC:PrimaryKeysMetadataSource */ in " + c[3]);
        cx::ForeignKeysMetadataSource foreign(nullptr);
        foreign.scope() = {c[0], c[1], c[2]};
        EXPECT_EQ(foreign.command(), "show exported keys /* ODBC:ForeignKeysMetadataSource */ in " + c[3]);
    }
    // A schema listing is scoped to the account until a catalog name is set.
    cx::SchemaMetadataSource schemas(nullptr);
    EXPECT_EQ(schemas.command(), "show schemas in account");
    schemas.setCatalogName("SALES");
    EXPECT_EQ(schemas.command(), "show schemas in database \"SALES\"");
}

TEST(ForeignKeyCodes, KnownTextsOnlyAndExactly)
{
    using F = cx::ForeignKeysMetadataSource;
    EXPECT_EQ(F::toRuleCode("CASCADE"), 0);
    EXPECT_EQ(F::toRuleCode("RESTRICT"), 1);
    EXPECT_EQ(F::toRuleCode("SET NULL"), 2);
    EXPECT_EQ(F::toRuleCode("NO ACTION"), 3);
    EXPECT_EQ(F::toRuleCode("SET DEFAULT"), 4);
    EXPECT_EQ(F::toRuleCode("set null"), std::nullopt);
    EXPECT_EQ(F::toRuleCode(""), std::nullopt);
    EXPECT_EQ(F::toDeferrabilityCode("INITIALLY DEFERRED"), 5);
    EXPECT_EQ(F::toDeferrabilityCode("INITIALLY IMMEDIATE"), 6);
    EXPECT_EQ(F::toDeferrabilityCode("NOT DEFERRABLE"), 7);
    EXPECT_EQ(F::toDeferrabilityCode("DEFERRABLE"), std::nullopt);
}

class MetadataSourcesOnEmulator : public cxtest::EmulatorSuite {
protected:
    // Each test starts from a reset emulator with one registered user. It connects a fresh session
    // to the emulator's port, trusts the emulator's CA file, uses insecure OCSP mode and allows a
    // 10-second login timeout.
    void SetUp() override
    {
        s_emulator->reset();
        cx::SessionSettings settings = cxtest::PasswordSettings();
        s_emulator->control("POST", "users",
                            R"({"account": "testacct", "user": "alice", "password": ")" + settings.password + R"("})");
        settings.port = std::to_string(s_emulator->port());
        settings.caBundleFile = s_emulator->caFile();
        settings.ocspMode = cx::INSECURE;
        settings.loginTimeout = 10;
        m_session = std::make_unique<cx::Connection>(settings);
        m_session->connect();
    }

    /// The next query with exactly `sql` fails with `state`.
    static void Fail(const std::string& sql, const std::string& state)
    {
        // The SQL and state are spliced into a JSON string without escaping, so callers pass text
        // already run through Escaped when it may hold quotes or backslashes.
        s_emulator->control("POST", "query-error",
                            R"({"sql": ")" + sql + R"(", "code": "2003", "sqlState": ")" + state + R"("})");
    }

    /// The query with exactly `sql` answers these rows of text cells.
    static void Answer(const std::string& sql, const std::string& rowsJson, int columns)
    {
        // Builds one rowtype entry per column, all text of length 10. rowsJson is inserted as raw
        // JSON, so it must already be a valid array of rows.
        std::string rowtype = "[";
        for (int i = 0; i < columns; ++i)
            rowtype += std::string(i ? "," : "") + R"({"name": "c", "type": "text", "length": 10, "byteLength": 40})";
        s_emulator->control("POST", "results",
                            R"({"sql": ")" + sql + R"(", "rowtype": )" + rowtype + R"(], "rowset": )" + rowsJson + "}");
    }

    // Puts a backslash before each double quote and backslash, so a command can sit inside a JSON
    // string. For example, "D" becomes \"D\".
    static std::string Escaped(const std::string& text)
    {
        std::string out;
        for (const char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out;
    }

    std::unique_ptr<cx::Connection> m_session;
};

TEST_F(MetadataSourcesOnEmulator, NothingFoundStatesGiveNoRowsOthersRaise)
{
    struct Case {
        std::string state;
        bool catalogRaises, othersRaise;
    };
    // State 02000 gives no rows for both sources. 42000 and 42S02 make the catalog source raise
    // but give the key source no rows, and 22000 makes both raise.
    const std::vector<Case> cases = {{"02000", false, false}, {"42000", true, false}, {"42S02", true, false},
                                     {"22000", true, true}};
    for (const Case& c : cases) {
        cx::CatalogMetadataSource catalogs(m_session.get());
        Fail(*catalogs.command(), c.state);
        if (c.catalogRaises)
            EXPECT_THROW(catalogs.next(), ErrorException) << c.state;
        else
            EXPECT_FALSE(catalogs.next()) << c.state;

        cx::PrimaryKeysMetadataSource keys(m_session.get());
        keys.scope() = {"D", "S", "T"};
        // The key command quotes its names, so it is escaped before being embedded in the
        // emulator's JSON.
        Fail(Escaped(*keys.command()), c.state);
        if (c.othersRaise)
            EXPECT_THROW(keys.next(), ErrorException) << c.state;
        else
            EXPECT_FALSE(keys.next()) << c.state;
    }
}

TEST_F(MetadataSourcesOnEmulator, OrdinalPositionsRestartPerTableAndAfterReset)
{
    cx::ColumnsMetadataSource columns(m_session.get());
    // The data type arrives as a JSON text inside a string cell, so its quotes are escaped for the
    // rowset.
    const std::string type = R"({\"type\": \"fixed\", \"precision\": 10, \"scale\": 2})";
    auto row = [&](const std::string& table, const std::string& column) {
        return "[\"" + table + "\", \"S\", \"" + column + "\", \"" + type + "\", \"\", \"\", \"\", \"\", \"c\", \"D\"]";
    };
    Answer(Escaped(*columns.command()),
           "[" + row("T1", "A") + "," + row("T1", "B") + "," + row("T2", "A") + "," + row("T1", "C") + "]", 10);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::pair<std::string, int32_t>> seen;
        while (columns.next())
            seen.emplace_back(columns.getTableName() + "." + columns.getColumnName(), columns.getOrdinalPosition());
        const std::vector<std::pair<std::string, int32_t>> expected = {{"T1.A", 1}, {"T1.B", 2}, {"T2.A", 1}, {"T1.C", 1}};
        EXPECT_EQ(seen, expected);
        // A fixed type with precision 10 and scale 2 is expected to surface as DECIMAL with a
        // column size of 10.
        EXPECT_EQ(columns.column().typeName, "DECIMAL");
        EXPECT_EQ(columns.column().columnSize, 10);
        columns.reset();
    }
    // Two recorded query requests show that reset makes the next pass query again rather than
    // replay the rows already read.
    EXPECT_EQ(cxtest::recordedRequests(*s_emulator, "/queries/v1/query-request").size(), 2u);
}

TEST_F(MetadataSourcesOnEmulator, KeySequenceThatIsNoNumberFails)
{
    cx::PrimaryKeysMetadataSource keys(m_session.get());
    // The key-sequence cell holds text rather than digits in the first row, and 2 in the second.
    Answer(*keys.command(), R"([["x", "D", "S", "T", "C", "one", "PK"], ["x", "D", "S", "T", "C", "2", "PK"]])", 7);
    ASSERT_TRUE(keys.next());
    // The failure appears only when the key sequence is read. next() succeeds on the bad row, and
    // the following row still reads normally.
    EXPECT_THROW(keys.getKeySequence(), std::invalid_argument);
    ASSERT_TRUE(keys.next());
    EXPECT_EQ(keys.getKeySequence(), 2);
    EXPECT_FALSE(keys.next());
}

} // namespace
