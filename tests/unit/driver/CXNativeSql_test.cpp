// Native-SQL translation: one table of statement texts, each through the connection's
// ToNativeSQL and through SQLNativeSql(W) (which also rewrites the escapes a translation left),
// with TRANSLATE off and on, against connections logged in to the emulator.
#include "Core/CXConnection.h"
#include "Core/CXDriver.h"
#include "support/DiagState.h"
#include "support/Emulator.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

using namespace Simba;

namespace {

// The user registered with the emulator and used by every connection below.
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "Alice-Pw-1";

struct Row {
    const char* sql;
    const char* off;          // SQLNativeSql with TRANSLATE off: the escapes rewritten by the ODBC layer
    const char* on;           // SQLNativeSql with TRANSLATE on; null: as with it off
    // When false, ToNativeSQL with TRANSLATE on returns the text unchanged.
    bool regenerated;         // ToNativeSQL with TRANSLATE on changes the text (into `on`)
};

// With TRANSLATE on, a regenerated text has upper-case keywords and unquoted table names, while
// column names, function names and literals keep their letters. For example, "t" becomes "T" while
// "name" stays. Texts with comments, INSERT ... VALUES, INSERT with a column list, UPDATE, WITH
// and :: are not regenerated. An INSERT ... SELECT keeps its head as written, and leading
// whitespace stays.
const Row kRows[] = {
    // Each escape kind, nested escapes, table names.
    {"SELECT {fn UCASE(name)} FROM t", "SELECT UCASE(name) FROM t", "SELECT UCASE(name) FROM T", true},
    {"select {fn ucase({fn ltrim(name)})}, {fn now()} from s.t", "select ucase(ltrim(name)), now() from s.t",
     "SELECT ucase(ltrim(name)), now() FROM S.T", true},
    {"select * from t where d = {d '2024-01-31'} and s < {ts '2024-01-31 10:00:00'} and m = {t '10:00:00'}",
     "select * from t where d = DATE '2024-01-31' and s < TIMESTAMP '2024-01-31 10:00:00' and m = TIME '10:00:00'",
     "SELECT * FROM T WHERE d = DATE '2024-01-31' AND s < TIMESTAMP '2024-01-31 10:00:00' AND m = TIME '10:00:00'",
     true},
    {"select a.x from {oj a left outer join db..b on a.id = b.id}",
     "select a.x from a left outer join db..b on a.id = b.id", "SELECT a.x FROM A LEFT OUTER JOIN DB..B ON a.id = b.id",
     true},
    {"select n from t where n like 'a!%' {escape '!'}", "select n from t where n like 'a!%' ESCAPE '!'",
     "SELECT n FROM T WHERE n LIKE 'a!%' ESCAPE '!'", true},
    // Escapes inside string literals and comments stay; quoted names keep their letters.
    {"select '{fn UCASE(x)}', 'It''s {d ''x''}' from t", "select '{fn UCASE(x)}', 'It''s {d ''x''}' from t",
     "SELECT '{fn UCASE(x)}', 'It''s {d ''x''}' FROM T", true},
    {"select a /* {fn UCASE(a)} */ from t -- {d 'x'}", "select a /* {fn UCASE(a)} */ from t -- {d 'x'}", nullptr, false},
    {"select \"Col\" from \"MyDb\"..\"My Tab\", Db.\"s\".t", "select \"Col\" from \"MyDb\"..\"My Tab\", Db.\"s\".t",
     "SELECT \"Col\" FROM \"MyDb\"..\"My Tab\", DB.\"s\".T", true},
    // INSERT: VALUES stays, the SELECT is regenerated after the head, a column list is not cut.
    {"insert into t values ({d '2024-01-31'}, {fn UCASE('a')})", "insert into t values (DATE '2024-01-31', UCASE('a'))",
     nullptr, false},
    {"insert into t select {fn UCASE(name)}, 'Ab' from u", "insert into t select UCASE(name), 'Ab' from u",
     "insert into t SELECT UCASE(name), 'Ab' FROM U", true},
    {" \tINSERT INTO t (select x from u)", " \tINSERT INTO t (select x from u)", " \tINSERT INTO t (SELECT x FROM U)", true},
    {"insert into t (a) select {fn UCASE(b)} from u", "insert into t (a) select UCASE(b) from u", nullptr, false},
    {"/* c */ insert into t select 1 from u", "/* c */ insert into t select 1 from u", nullptr, false},
    {"update t set a = {fn UCASE(a)}", "update t set a = UCASE(a)", nullptr, false},
    // What the parser does not take stays as written.
    {"with x as (select 1) select {fn UCASE(a)} from x", "with x as (select 1) select UCASE(a) from x", nullptr, false},
    {"select a::int from t", "select a::int from t", nullptr, false},
    // Text beyond ASCII.
    {"select {fn UCASE('\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80')} as \"\xE5\x88\x97\" from t",
     "select UCASE('\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80') as \"\xE5\x88\x97\" from t",
     "SELECT UCASE('\xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80') AS \"\xE5\x88\x97\" FROM T", true},
};

// One CONVERT target: the type name as written in the escape, and the expected cast type with
// TRANSLATE off and on.
struct ConvertRow {
    const char* type;
    const char* off;
    const char* on;
};

// Type names match in any case, as sql_tinyint shows. With it off, wide and long character types
// map to VARCHAR or CHAR and SQL_BIT maps to BOOLEAN. With it on, BIGINT, SMALLINT and TINYINT
// become DECIMAL with 38, 4 and 2 digits, and DATETIME becomes TIMESTAMP.
const ConvertRow kConvertRows[] = {
    {"SQL_BIGINT", "BIGINT", "DECIMAL(38, 0)"},   {"SQL_SMALLINT", "SMALLINT", "DECIMAL(4, 0)"},
    {"sql_tinyint", "TINYINT", "DECIMAL(2, 0)"},  {"SQL_INTEGER", "INTEGER", "INTEGER"},
    {"SQL_DATE", "DATE", "DATE"},                 {"SQL_TIME", "TIME", "TIME"},
    {"SQL_TIMESTAMP", "TIMESTAMP", "TIMESTAMP"},  {"SQL_DATETIME", "DATETIME", "TIMESTAMP"},
    {"SQL_VARCHAR", "VARCHAR", "VARCHAR"},        {"SQL_CHAR", "CHAR", "CHAR"},
    {"SQL_WVARCHAR", "VARCHAR", "VARCHAR"},       {"SQL_WCHAR", "CHAR", "CHAR"},
    {"SQL_LONGVARCHAR", "VARCHAR", "VARCHAR"},    {"SQL_DOUBLE", "DOUBLE", "DOUBLE"},
    {"SQL_FLOAT", "FLOAT", "FLOAT"},              {"SQL_REAL", "REAL", "REAL"},
    {"SQL_DECIMAL", "DECIMAL", "DECIMAL"},        {"SQL_NUMERIC", "NUMERIC", "NUMERIC"},
    {"SQL_BIT", "BOOLEAN", "BOOLEAN"},            {"SQL_BINARY", "BINARY", "BINARY"},
    {"SQL_VARBINARY", "VARBINARY", "VARBINARY"},  {"SQL_INTERVAL_DAY_TO_SECOND", "INTERVAL DAY TO SECOND",
                                                   "INTERVAL DAY TO SECOND"},
};

// One emulator serves the whole suite. Each test gets two connections built directly on the kit
// classes and two ODBC handles opened through SQLDriverConnect, one of each with TRANSLATE off and
// one with it on.
class NativeSql : public ::testing::Test {
protected:
    // Created once per suite and deleted in TearDownTestSuite; the user is registered once for all
    // tests.
    static void SetUpTestSuite()
    {
        cxtest::Emulator::Options options;
        options.plainHttp = true;
        s_emulator = new cxtest::Emulator(options);
        s_emulator->control("POST", "users",
                            std::string(R"({"account": "testacct", "user": ")") + kUser + R"(", "password": ")" +
                                kPassword + R"("})");
    }
    static void TearDownTestSuite()
    {
        delete s_emulator;
        s_emulator = nullptr;
    }

    // Members are built in declaration order, so the driver exists before the environment takes
    // its address, and the environment exists before both connections.
    NativeSql() : m_environment(&m_driver), m_off(&m_environment), m_on(&m_environment)
    {
        // These connect from settings maps, with no connection string parsed; their outcome is not
        // checked here.
        m_off.Connect(Settings(false));
        m_on.Connect(Settings(true));
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
        SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        m_dbcOff = Open(false);
        m_dbcOn = Open(true);
    }
    ~NativeSql() override
    {
        for (SQLHDBC dbc : {m_dbcOff, m_dbcOn}) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    }

    static std::string Port() { return std::to_string(s_emulator->port()); }

    // TRANSLATE is given as "On" or "off" here and as "on" or "OFF" in Open, so both paths must
    // read the value in any case.
    static DSI::DSIConnSettingsMap Settings(bool translate)
    {
        DSI::DSIConnSettingsMap map;
        const std::pair<const char*, std::string> values[] = {
            {"SERVER", "127.0.0.1"}, {"PORT", Port()}, {"SSL", "off"}, {"ACCOUNT", "testacct"},
            {"UID", kUser},          {"PWD", kPassword}, {"TRANSLATE", translate ? "On" : "off"}};
        for (const auto& [key, value] : values)
            map[simba_wstring(key)] = Support::Variant(value);
        return map;
    }

    SQLHDBC Open(bool translate)
    {
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_DBC, m_env, &dbc);
        // Every key is given and NOPROMPT is used, so no dialog can open and a missing key would
        // fail the connect.
        const std::string text = "DRIVER=Caldrix;SERVER=127.0.0.1;SSL=off;ACCOUNT=testacct;UID=" + std::string(kUser) +
                                 ";PWD=" + kPassword + ";PORT=" + Port() + ";TRANSLATE=" + (translate ? "on" : "OFF");
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; the handle is returned even when the connect fails.
        EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS)
            << cxtest::DiagState(SQL_HANDLE_DBC, dbc);
        return dbc;
    }

    // Only the text left in out is compared; nothing else from ToNativeSQL is read.
    static std::string ToNative(Caldrix::CXConnection& connection, const std::string& sql)
    {
        simba_wstring out;
        connection.ToNativeSQL(simba_wstring(sql), out);
        return out.GetAsUTF8();
    }

    /// SQLNativeSql and SQLNativeSqlW, which must agree; "error STATE" when they fail.
    static std::string Native(SQLHDBC dbc, const std::string& sql)
    {
        // The ANSI call takes its input with SQL_NTS and stores the output length in length.
        SQLCHAR out[4096] = {0};
        SQLINTEGER length = -1;
        const SQLRETURN rc = SQLNativeSql(dbc, (SQLCHAR*)sql.c_str(), SQL_NTS, out, sizeof(out), &length);
        // On success the string is built from the reported length rather than from the terminator.
        const std::string ansi = rc == SQL_SUCCESS ? std::string(reinterpret_cast<char*>(out), length)
                                                   : "error " + cxtest::DiagState(SQL_HANDLE_DBC, dbc);
        // The wide call takes UTF-16 input with an explicit length in code units, and its buffer
        // size of 4096 counts characters, not bytes.
        const std::u16string in = simba_wstring(sql).Str();
        SQLWCHAR wide[4096] = {0};
        const SQLRETURN wrc = SQLNativeSqlW(dbc, (SQLWCHAR*)in.c_str(), static_cast<SQLINTEGER>(in.size()), wide, 4096,
                                            &length);
        // length now holds the wide call's result, which overwrote the ANSI one.
        const std::string fromWide =
            wrc == SQL_SUCCESS ? simba_wstring(std::u16string(wide, wide + length)).GetAsUTF8()
                               : "error " + cxtest::DiagState(SQL_HANDLE_DBC, dbc);
        // The two results are compared even in their "error STATE" form, so both calls must also
        // fail with the same state.
        EXPECT_EQ(ansi, fromWide) << sql;
        return ansi;
    }

    static cxtest::Emulator* s_emulator;
    cxtest::ScopedSettings m_settings;
    Caldrix::CXDriver m_driver;
    Caldrix::CXEnvironment m_environment;
    Caldrix::CXConnection m_off, m_on;
    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbcOff = SQL_NULL_HDBC, m_dbcOn = SQL_NULL_HDBC;
};

cxtest::Emulator* NativeSql::s_emulator = nullptr;

// For each row: ToNativeSQL with it off returns the input, and with it on returns `on` only for
// regenerated rows. SQLNativeSql always rewrites escapes, so for rows that are not regenerated the
// on handle still gives `off`.
TEST_F(NativeSql, TextsWithTranslationOffAndOn)
{
    for (const Row& row : kRows) {
        // A null `on` falls back to `off`.
        const std::string on = row.on ? row.on : row.off;
        EXPECT_EQ(ToNative(m_off, row.sql), row.sql);   // off: nothing is translated
        EXPECT_EQ(ToNative(m_on, row.sql), row.regenerated ? on : row.sql);
        EXPECT_EQ(Native(m_dbcOff, row.sql), row.off);
        EXPECT_EQ(Native(m_dbcOn, row.sql), on);
    }
}

TEST_F(NativeSql, ConvertToEachType)
{
    for (const ConvertRow& row : kConvertRows) {
        // For SQL_BIGINT this builds "select {fn CONVERT(a, SQL_BIGINT)} from t", which comes back
        // as "select CAST(a AS BIGINT) from t" with it off and "SELECT CAST(a AS DECIMAL(38, 0))
        // FROM T" with it on.
        const std::string sql = std::string("select {fn CONVERT(a, ") + row.type + ")} from t";
        EXPECT_EQ(Native(m_dbcOff, sql), std::string("select CAST(a AS ") + row.off + ") from t") << row.type;
        // The translated cast is checked through ToNativeSQL only.
        EXPECT_EQ(ToNative(m_on, sql), std::string("SELECT CAST(a AS ") + row.on + ") FROM T") << row.type;
    }
    // Nested in another escape, and in the query of an INSERT.
    EXPECT_EQ(ToNative(m_on, "insert into t select {fn UCASE({fn CONVERT(n, SQL_BIGINT)})} from u"),
              "insert into t SELECT UCASE(CAST(n AS DECIMAL(38, 0))) FROM U");
}

TEST_F(NativeSql, MalformedEscapesAreErrorsWhicheverTheSetting)
{
    struct Case {
        const char* sql;
        const char* state;
    };
    // An unclosed brace, or a CONVERT with a missing or quoted type, is a syntax error (42000); a
    // date not on the calendar or a timestamp that is not a timestamp gives 22007.
    const Case cases[] = {
        {"select {fn UCASE(a) from t", "42000"},
        {"select {fn CONVERT(a)} from t", "42000"},
        {"select {fn CONVERT(a, 'SQL_INTEGER')} from t", "42000"},
        {"select {d '2024-01-31' from t", "42000"},
        {"select {d '2024-02-30'} from t", "22007"},
        {"insert into t values ({ts 'tomorrow'})", "22007"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToNative(m_on, c.sql), c.sql);   // the translation never fails
        // Both handles report the same state, so rejection does not depend on TRANSLATE.
        for (SQLHDBC dbc : {m_dbcOff, m_dbcOn})
            EXPECT_EQ(Native(dbc, c.sql), std::string("error ") + c.state) << c.sql;
    }
}

TEST_F(NativeSql, NativeSqlReportsTheFullLengthWhenTheBufferIsShort)
{
    // Eight bytes hold seven characters plus the terminator.
    SQLCHAR out[8] = {0};
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(m_dbcOn, (SQLCHAR*)"select {fn UCASE(a)} from t", SQL_NTS, out, sizeof(out), &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cxtest::DiagState(SQL_HANDLE_DBC, m_dbcOn), "01004");
    // The translated text "SELECT UCASE(a) FROM T" has 22 characters, and length reports all 22
    // while out holds only "SELECT " with 01004.
    EXPECT_EQ(length, static_cast<SQLINTEGER>(std::string("SELECT UCASE(a) FROM T").size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "SELECT ");
}

} // namespace
