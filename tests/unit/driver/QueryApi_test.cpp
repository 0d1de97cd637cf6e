// Statements of the real driver through the ODBC functions against the service emulator: a
// SELECT of every service type, DML row counts, prepared statements described once and run with
// parameters of several C types and arrays of parameter sets, SQLGetTypeInfo, the query id
// attribute, the service's errors, cancel from another thread and the query time-out.
#include "Platform/values/Json.h"
#include "support/DiagState.h"
#include "support/EmulatorSuite.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A single emulator, s_emulator, is shared by the whole suite. Each test resets it, registers the
// user that Connect logs in as, opens its own environment and connection, and allocates one
// statement. TearDown undoes this in reverse, ignoring return codes so a failed test still
// releases its handles.
class QueryApi : public cxtest::EmulatorSuite {
protected:
    static void SetUpTestSuite()
    {
        setenv("TZ", "UTC", 1);   // the emulator's session time zone: local times read back unchanged
        // tzset makes the C library reread TZ. Without it the zone loaded earlier would stay in
        // force.
        tzset();
        EmulatorSuite::SetUpTestSuite();
    }

    void SetUp() override
    {
        // The reset is followed by the one user account; Connect's ACCOUNT, UID and PWD must match
        // it.
        s_emulator->reset();
        s_emulator->control("POST", "users", R"({"account": "testacct", "user": "alice", "password": "secret",
                                                 "database": "DB", "schema": "PUBLIC"})");
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        Connect(dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }

    // Static so a test can open extra connections to the same emulator. An ASSERT inside this void
    // helper returns only from the helper, so a failed connect is reported but the caller goes on.
    static void Connect(SQLHDBC connection)
    {
        // The port and CA file come from the emulator, so the driver reaches it over TLS and
        // checks its certificate against that bundle.
        const std::string text = "DRIVER=Caldrix;SERVER=127.0.0.1;PORT=" + std::to_string(s_emulator->port()) +
                                 ";ACCOUNT=testacct;UID=alice;PWD=secret;CABundleFile=" + s_emulator->caFile();
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        ASSERT_EQ(SQLDriverConnect(connection, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out),
                                   &outLength, SQL_DRIVER_NOPROMPT),
                  SQL_SUCCESS)
            << cxtest::DiagState(SQL_HANDLE_DBC, connection);
    }

    void TearDown() override
    {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // Runs on `on` if given, otherwise on the fixture's statement.
    SQLRETURN Exec(const std::string& sql, SQLHSTMT on = nullptr)
    {
        return SQLExecDirect(on ? on : stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }
    // For setup statements. It fails the test with the diagnostic and closes the cursor, so the
    // statement can take the next SQL.
    void Run(const std::string& sql)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(sql))) << sql << ": " << Diag();
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    /// "STATE|native|message" of the statement's first record.
    std::string Diag(SQLHSTMT on = nullptr)
    {
        SQLCHAR state[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {0};
        SQLSMALLINT length = 0;
        // With no record it returns an empty string, so it can be streamed after any call.
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, on ? on : stmt, 1, state, &native, message, sizeof(message),
                                         &length)))
            return "";
        return std::string(reinterpret_cast<char*>(state)) + "|" + std::to_string(native) + "|" +
               reinterpret_cast<char*>(message);
    }
    std::string State() { return cxtest::DiagState(SQL_HANDLE_STMT, stmt); }
    // Reads one column of the current row as SQL_C_CHAR into 512 bytes. A failure becomes "error"
    // plus the diagnostic, so a mismatch shows why. NULL becomes "<null>", which keeps it apart
    // from an empty string.
    std::string Text(SQLUSMALLINT column)
    {
        char buffer[512] = {0};
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof(buffer), &length);
        if (!SQL_SUCCEEDED(rc))
            return "error " + Diag();
        return length == SQL_NULL_DATA ? "<null>" : std::string(buffer);
    }
    SQLLEN RowCount()
    {
        // -2 is neither -1 (count unknown) nor a real count, so a count the driver never wrote
        // shows up in the comparison.
        SQLLEN count = -2;
        EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
        return count;
    }

    /// The bodies of the query requests the emulator received, in order.
    static std::vector<picojson::value> QueryBodies()
    {
        picojson::value all;
        // parse returns an error text, empty on success. Each recorded body is itself JSON text
        // and is parsed a second time below.
        EXPECT_EQ(cx::json::parse(s_emulator->requests("/queries/v1/query-request"), all), "");
        std::vector<picojson::value> bodies;
        for (const picojson::value& request : all.get("requests").get<picojson::array>()) {
            picojson::value body;
            EXPECT_EQ(cx::json::parse(request.get("body").get<std::string>(), body), "");
            bodies.push_back(body);
        }
        return bodies;
    }
    /// The requests the emulator received whose path starts with `path`.
    static size_t Requests(const std::string& path)
    {
        picojson::value all;
        EXPECT_EQ(cx::json::parse(s_emulator->requests(), all), "");
        size_t count = 0;
        for (const picojson::value& request : all.get("requests").get<picojson::array>())
            count += request.get("path").get<std::string>().rfind(path, 0) == 0 ? 1 : 0;
        return count;
    }

    cxtest::ScopedSettings m_settings{{{"DisableOCSPCheck", "true"}}};
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};


// One expected column: the name and SQL type from SQLDescribeCol, and the first row's value as
// read by Text.
struct ColumnExpectation {
    const char* name;
    SQLSMALLINT type;
    const char* first;    // the first row's value as text
};

TEST_F(QueryApi, SelectOfEveryServiceTypeWithNullsAndEdgeValues)
{
    // (38-digit decimals: CXQueryResult's tests; the emulator keeps decimals as doubles.)
    Run("create table all_types (i integer, d decimal(12,2), r double, t varchar(20), b binary(4), f boolean, "
        "dt date, tm time(3), ntz timestamp_ntz(9), ltz timestamp_ltz(9), tz timestamp_tz(3), v variant)");
    // One row of edge values: the smallest 32-bit integer, a large negative decimal and double,
    // UTF-8 text with a four-byte sequence, binary with a non-ASCII byte, and the extreme dates
    // and timestamps.
    Run("insert into all_types values (-2147483648, -1234567890.50, -1.5e300, "
        "'gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80', X'DEADBEEF', true, '0001-01-01', '23:59:59.999', "
        "'9999-12-31 23:59:59.999999999', '1970-01-01 00:00:00', '2024-01-02 03:04:05 -02:30', parse_json('[1]'))");
    // The second row is NULL everywhere except t, which holds an empty string.
    Run("insert into all_types values (null, null, null, '', null, null, null, null, null, null, null, null)");
    // With `order by i desc` the full row is expected first and the row with a NULL i second.
    ASSERT_EQ(Exec("select * from all_types order by i desc"), SQL_SUCCESS) << Diag();
    const ColumnExpectation columns[] = {
        {"i", SQL_DECIMAL, "-2147483648"},
        {"d", SQL_DECIMAL, "-1234567890.50"},
        {"r", SQL_DOUBLE, "-1.5e+300"},
        {"t", SQL_VARCHAR, "gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80"},
        {"b", SQL_BINARY, "DEADBEEF"},
        {"f", SQL_BIT, "1"},
        // Dates, times and timestamps as text: in the session's output formats (the emulator's).
        {"dt", SQL_TYPE_DATE, "0001-01-01"},
        {"tm", SQL_TYPE_TIME, "23:59:59"},
        {"ntz", SQL_TYPE_TIMESTAMP, "9999-12-31 23:59:59.999"},
        {"ltz", SQL_TYPE_TIMESTAMP, "1970-01-01 00:00:00.000 Z"},
        {"tz", SQL_TYPE_TIMESTAMP, "2024-01-02 03:04:05.000 -0230"},
        {"v", SQL_VARCHAR, "[\n  1\n]"},
    };
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 12);
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
        char name[32] = {0};
        SQLSMALLINT type = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, c, (SQLCHAR*)name, sizeof(name), nullptr, &type, nullptr, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_STREQ(name, columns[c - 1].name);
        EXPECT_EQ(type, columns[c - 1].type) << name;
    }
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Diag();
    for (SQLUSMALLINT c = 1; c <= count; ++c)
        EXPECT_EQ(Text(c), columns[c - 1].first) << columns[c - 1].name;
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // The indicator for an empty string is 0, not SQL_NULL_DATA, so Text returns "" here.
    EXPECT_EQ(Text(4), "") << "empty text is not NULL";
    for (SQLUSMALLINT c : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12})
        EXPECT_EQ(Text(c), "<null>") << columns[c - 1].name;
    // Two rows were inserted, so the third fetch ends the result.
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(QueryApi, DmlReportsItsRowCountsAndDdlNone)
{
    Run("create table t (id integer, name varchar(10))");
    ASSERT_EQ(Exec("create table u (id integer)"), SQL_SUCCESS);
    // DDL has no row count, so SQLRowCount gives -1. The cursor is closed before the next
    // statement on the handle.
    EXPECT_EQ(RowCount(), -1);
    SQLFreeStmt(stmt, SQL_CLOSE);
    // The DML statements run one after another without SQLFreeStmt, since they leave no result to
    // close.
    ASSERT_EQ(Exec("insert into t values (1, 'a'), (2, 'b'), (3, 'c')"), SQL_SUCCESS) << Diag();
    EXPECT_EQ(RowCount(), 3);
    ASSERT_EQ(Exec("update t set name = 'x' where id >= 2"), SQL_SUCCESS) << Diag();
    EXPECT_EQ(RowCount(), 2);
    ASSERT_EQ(Exec("delete from t where id = 1"), SQL_SUCCESS) << Diag();
    EXPECT_EQ(RowCount(), 1);
    // A delete that matches nothing still succeeds, with count 0.
    ASSERT_EQ(Exec("delete from t where id = 99"), SQL_SUCCESS) << Diag();
    EXPECT_EQ(RowCount(), 0);
}

TEST_F(QueryApi, APreparedSelectIsDescribedOnceAndRunsAtEachExecution)
{
    Run("create table t (id integer, name varchar(10))");
    Run("insert into t values (1, 'one'), (2, 'two')");
    // Requests from earlier setup are counted, so each check below looks only at the growth.
    const size_t before = QueryBodies().size();
    // Preparing sends one request flagged describeOnly. That single request gives the columns, the
    // parameters and a query id before anything executes.
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"select name, id from t where id = ?", SQL_NTS), SQL_SUCCESS) << Diag();
    std::vector<picojson::value> bodies = QueryBodies();
    ASSERT_EQ(bodies.size(), before + 1) << "one describe-only request";
    EXPECT_TRUE(bodies.back().get("describeOnly").get<bool>());
    char describedId[64] = {0};
    // Attribute 16647 is read here as the id of the describe request. The last execution must name
    // this id.
    ASSERT_EQ(SQLGetStmtAttr(stmt, 16647, describedId, sizeof(describedId), nullptr), SQL_SUCCESS);
    SQLSMALLINT columns = 0, parameters = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2) << "columns before execution";
    char name[16] = {0};
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, 1, (SQLCHAR*)name, sizeof(name), nullptr, &type, nullptr, nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(type, SQL_VARCHAR);
    ASSERT_EQ(SQLNumParams(stmt, &parameters), SQL_SUCCESS);
    EXPECT_EQ(parameters, 1);
    SQLSMALLINT paramType = 0, nullable = 0, digits = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(stmt, 1, &paramType, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(paramType, SQL_VARCHAR);
    // The parameter is described as VARCHAR of size 16777216, whatever C type is bound to it
    // later.
    EXPECT_EQ(size, 16777216u);

    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // The last pass binds 1, so the last request body carries the value "1". Each execution is a
    // new request: before + 1 describe + 2 runs = before + 3.
    for (SQLINTEGER wanted : {2, 1}) {
        id = wanted;
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
        EXPECT_EQ(Text(1), wanted == 1 ? "one" : "two");
        EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
        // The cursor must be closed before the same prepared statement executes again.
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    bodies = QueryBodies();
    ASSERT_EQ(bodies.size(), before + 3) << "one request per execution";
    EXPECT_FALSE(bodies.back().get("describeOnly").get<bool>());
    EXPECT_EQ(bodies.back().get("bindings").serialize(), R"({"1":{"type":"FIXED","value":"1"}})");
    EXPECT_EQ(bodies.back().get("describedJobId").get<std::string>(), describedId) << "names the describe request";
}

TEST_F(QueryApi, ParametersOfSeveralCTypesRoundTrip)
{
    Run("create table p (i integer, r double, t varchar(40), w varchar(40), b binary(3), f boolean, dt date, "
        "ts timestamp_ntz(9), d decimal(10,2), n integer)");
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"insert into p values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS)
        << Diag();
    // -9000000000 does not fit in 32 bits, so SQL_C_SBIGINT must carry the full 64-bit value.
    SQLBIGINT i = -9000000000LL;
    double r = 0.1;
    char t[] = "caf\xc3\xa9";
    // One unit from the basic plane, then a surrogate pair. The expected text below has a
    // four-byte UTF-8 sequence for the pair, so the pair must be joined when converting.
    SQLWCHAR w[] = {u'\u4e2d', 0xd83d, 0xde00, 0};
    unsigned char b[] = {0x00, 0x7f, 0xff};
    // An explicit length of 3, because the data starts with a zero byte that SQL_NTS would treat
    // as the end.
    SQLLEN bLength = sizeof(b);
    unsigned char f = 1;
    SQL_DATE_STRUCT dt{2024, 2, 29};
    // 123456789 nanoseconds. Bound with size 29 and 9 digits: 19 characters up to the seconds, a
    // dot, and 9 fraction digits.
    SQL_TIMESTAMP_STRUCT ts{1999, 12, 31, 23, 59, 59, 123456789};
    char d[] = "-12.50";
    SQLINTEGER n = 0;
    // SQL_NULL_DATA makes parameter 10 NULL whatever n holds.
    SQLLEN nullIndicator = SQL_NULL_DATA;
    SQLLEN nts = SQL_NTS;
    // ASSERT inside this void lambda returns from the lambda only, so a failed bind is reported
    // and the test goes on with the other parameters.
    auto bind = [&](SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT digits,
                    void* value, SQLLEN* indicator) {
        ASSERT_EQ(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, cType, sqlType, size, digits, value, 0, indicator),
                  SQL_SUCCESS)
            << number << " " << Diag();
    };
    bind(1, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &i, nullptr);
    bind(2, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &r, nullptr);
    bind(3, SQL_C_CHAR, SQL_VARCHAR, 40, 0, t, &nts);
    bind(4, SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, w, &nts);
    bind(5, SQL_C_BINARY, SQL_VARBINARY, 3, 0, b, &bLength);
    bind(6, SQL_C_BIT, SQL_BIT, 0, 0, &f, nullptr);
    bind(7, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, &dt, nullptr);
    bind(8, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 29, 9, &ts, nullptr);
    // The decimal comes as text with SQL type SQL_DECIMAL and is sent as FIXED, like the integers.
    bind(9, SQL_C_CHAR, SQL_DECIMAL, 10, 2, d, &nts);
    bind(10, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, &nullIndicator);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag();
    EXPECT_EQ(RowCount(), 1);
    const picojson::value bindings = QueryBodies().back().get("bindings");
    const char* types[] = {"FIXED", "REAL", "TEXT", "TEXT", "BINARY", "BOOLEAN", "DATE", "TIMESTAMP", "FIXED", "FIXED"};
    for (int p = 1; p <= 10; ++p)
        EXPECT_EQ(bindings.get(std::to_string(p)).get("type").get<std::string>(), types[p - 1]) << p;
    EXPECT_TRUE(bindings.get("10").get("value").is<picojson::null>());

    // Drops the ten bindings before the same handle runs statements without parameter markers.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    // Every fractional digit arrived: the session shows all nine.
    Run("alter session set TIMESTAMP_NTZ_OUTPUT_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF9'");
    ASSERT_EQ(Exec("select * from p"), SQL_SUCCESS) << Diag();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    // The binary reads back as hex text, 007FFF, and the timestamp with all nine digits under the
    // session format set above.
    const std::vector<std::string> expected = {"-9000000000", "0.1", "caf\xc3\xa9", "\xe4\xb8\xad\xf0\x9f\x98\x80",
                                               "007FFF", "1", "2024-02-29", "1999-12-31 23:59:59.123456789",
                                               "-12.50", "<null>"};
    for (SQLUSMALLINT c = 1; c <= 10; ++c)
        EXPECT_EQ(Text(c), expected[c - 1]) << c;
}

// Each case uses its own connection in manual-commit mode. Only a DML statement left uncommitted
// makes SQLDisconnect fail with 25000. A SELECT, a COMMIT or ROLLBACK statement, SQLEndTran, or
// switching auto-commit back on all leave nothing open.
TEST_F(QueryApi, DisconnectInAnOpenTransactionIs25000AndLeavesTheConnectionAsItIs)
{
    Run("create table tx (i integer)");
    // (what runs in manual-commit mode, then what ends it, whether SQLDisconnect is refused)
    const struct {
        std::vector<std::string> statements;
        const char* ending;   // "commit"/"rollback" by SQLEndTran, "autocommit" on, or nothing
        bool refused;
    } cases[] = {
        {{"select count(*) from tx"}, "", false},
        {{"insert into tx values (1)"}, "", true},
        {{"insert into tx values (1)", "commit"}, "", false},
        {{"delete from tx", "ROLLBACK"}, "", false},
        {{"update tx set i = 2"}, "commit", false},
        {{"update tx set i = 3"}, "rollback", false},
        {{"update tx set i = 4"}, "autocommit", false},
    };
    for (const auto& c : cases) {
        // Labels any failure with the case's last statement and its ending.
        SCOPED_TRACE(c.statements.back() + " " + c.ending);
        SQLHDBC connection = SQL_NULL_HDBC;
        SQLHSTMT statement = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &connection), SQL_SUCCESS);
        Connect(connection);
        ASSERT_EQ(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                    0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
        for (const std::string& sql : c.statements) {
            ASSERT_TRUE(SQL_SUCCEEDED(Exec(sql, statement))) << sql << ": " << Diag(statement);
            SQLFreeStmt(statement, SQL_CLOSE);
        }
        const std::string ending = c.ending;
        if (ending == "commit" || ending == "rollback") {
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection, ending == "commit" ? SQL_COMMIT : SQL_ROLLBACK),
                      SQL_SUCCESS);
        } else if (ending == "autocommit") {
            // Turning auto-commit back on ends the open transaction, so the later disconnect
            // succeeds.
            ASSERT_EQ(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                      SQL_SUCCESS);
        }
        if (c.refused) {
            EXPECT_EQ(SQLDisconnect(connection), SQL_ERROR);
            EXPECT_EQ(cxtest::DiagState(SQL_HANDLE_DBC, connection), "25000");
            // Still connected, with its statement handle and its transaction.
            EXPECT_EQ(Exec("select count(*) from tx", statement), SQL_SUCCESS) << Diag(statement);
            SQLFreeStmt(statement, SQL_CLOSE);
            // Rolling back removes the open transaction, so the SQLDisconnect below succeeds.
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection, SQL_ROLLBACK), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLDisconnect(connection), SQL_SUCCESS) << cxtest::DiagState(SQL_HANDLE_DBC, connection);
        // SQLDisconnect already released the statement allocated on this connection, so only the
        // connection handle is freed.
        SQLFreeHandle(SQL_HANDLE_DBC, connection);
    }
}

// Three parameter sets in column-wise arrays. The status entries start at 99, so any entry the
// driver does not write fails the check.
TEST_F(QueryApi, AnArrayOfParameterSetsIsOneRequest)
{
    Run("create table a (id integer, name varchar(10))");
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"insert into a values (?, ?)", SQL_NTS), SQL_SUCCESS) << Diag();
    SQLINTEGER ids[3] = {1, 2, 3};
    char names[3][8] = {"x", "", "z"};
    SQLLEN lengths[3] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
    SQLUSMALLINT statuses[3] = {99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    // The buffer length sizeof(names[0]) = 8 is the stride between names. The second set's
    // indicator is SQL_NULL_DATA, so its empty text is sent as null.
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, names, sizeof(names[0]), lengths),
              SQL_SUCCESS);
    const size_t before = QueryBodies().size();
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Diag();
    // The row count is the sum over all sets: 1 + 1 + 1 = 3.
    EXPECT_EQ(RowCount(), 3) << "the counts of every set";
    EXPECT_EQ(processed, 3u);
    for (SQLUSMALLINT status : statuses)
        EXPECT_EQ(status, SQL_PARAM_SUCCESS);
    const std::vector<picojson::value> bodies = QueryBodies();
    // All three sets travel in one request, with one JSON array per parameter.
    ASSERT_EQ(bodies.size(), before + 1);
    EXPECT_EQ(bodies.back().get("bindings").serialize(),
              R"({"1":{"type":"FIXED","value":["1","2","3"]},"2":{"type":"TEXT","value":["x",null,"z"]}})");
}

TEST_F(QueryApi, TheServicesErrorsReachTheApplication)
{
    EXPECT_EQ(Exec("select * from nowhere"), SQL_ERROR);
    const std::string diag = Diag();
    // The service's SQLSTATE and native code pass through to the first record as "42S02|2003|".
    EXPECT_EQ(diag.rfind("42S02|2003|", 0), 0u) << diag;
    EXPECT_NE(diag.find("does not exist"), std::string::npos) << diag;
    EXPECT_EQ(Exec("selec 1"), SQL_ERROR);
    EXPECT_EQ(State(), "42000");
    // A failed prepare leaves nothing behind: the next statement runs.
    ASSERT_EQ(Exec("select 1"), SQL_SUCCESS) << Diag();
}

// Attribute 16647 is empty (length 0) before any query. After a query it holds an id starting with
// "q-". Setting it is refused with HY000.
TEST_F(QueryApi, QueryIdAttributeFollowsTheLatestQuery)
{
    SQLWCHAR id[64] = {0};
    SQLINTEGER length = -1;
    ASSERT_EQ(SQLGetStmtAttrW(stmt, 16647, id, sizeof(id), &length), SQL_SUCCESS) << Diag();
    EXPECT_EQ(length, 0);
    ASSERT_EQ(Exec("select 1"), SQL_SUCCESS);
    char narrow[64] = {0};
    ASSERT_EQ(SQLGetStmtAttr(stmt, 16647, narrow, sizeof(narrow), &length), SQL_SUCCESS);
    picojson::value all;
    ASSERT_EQ(cx::json::parse(s_emulator->requests("/queries/v1/query-request"), all), "");
    EXPECT_GT(length, 0);
    EXPECT_EQ(std::string(narrow).rfind("q-", 0), 0u) << narrow;
    EXPECT_EQ(SQLSetStmtAttr(stmt, 16647, (SQLPOINTER) "x", SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), "HY000");
}

// The rows come from the driver itself, which sends no query request. Column 3 is the column size
// and column 6 the create parameters. SQL_VARCHAR gives exactly one row, and SQL_ALL_TYPES gives
// 23.
TEST_F(QueryApi, TypeInfoOfOneTypeAndOfAll)
{
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_VARCHAR), SQL_SUCCESS) << Diag();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "VARCHAR");
    EXPECT_EQ(Text(3), "16777216");
    EXPECT_EQ(Text(6), "max length");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << "the wide VARCHAR has its own type";
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    int rows = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS)
        ++rows;
    EXPECT_EQ(rows, 23);
    EXPECT_EQ(Requests("/queries/v1/query-request"), 0u) << "no request to the service";
}

TEST_F(QueryApi, CancelFromAnotherThreadEndsTheRunningQuery)
{
    // The query runs on the fixture's statement in another thread. The 500 ms sleep gives it time
    // to reach the service before SQLCancel is called on the same handle from this thread.
    auto running = std::async(std::launch::async, [this] {
        const Clock::time_point start = Clock::now();
        const SQLRETURN rc = Exec("select system$wait(30)");
        return std::make_pair(rc, Clock::now() - start);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Clock::time_point canceled = Clock::now();
    ASSERT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    // get() waits for the worker to finish, so the statement's diagnostics are read only after its
    // thread is done.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto outcome = running.get();
    EXPECT_EQ(outcome.first, SQL_ERROR);
    EXPECT_EQ(State(), "HY008");
    EXPECT_LT(Clock::now() - canceled, std::chrono::seconds(1)) << "ended within a second of the cancel";
    // The cancel sends exactly one abort request to the service.
    EXPECT_EQ(Requests("/queries/v1/abort-request"), 1u);
    // The statement runs again afterwards.
    ASSERT_EQ(Exec("select 1"), SQL_SUCCESS) << Diag();
}

TEST_F(QueryApi, TheQueryTimeOutEndsAWaitWithHYT00)
{
    // A one-second time-out on a 30-second wait must end the call with HYT00 in under two seconds.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Exec("select system$wait(30)"), SQL_ERROR);
    EXPECT_EQ(State(), "HYT00") << Diag();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "within the time-out and a second";
}

TEST_F(QueryApi, DataAtExecutionIsSentWhole)
{
    Run("create table d (id integer, body varchar(100))");
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"insert into d values (?, ?)", SQL_NTS), SQL_SUCCESS) << Diag();
    SQLINTEGER id = 7;
    // SQL_LEN_DATA_AT_EXEC(0) marks parameter 2 as supplied later. Its value pointer, 2, is never
    // read as data; SQLParamData hands it back as the token that names the parameter.
    SQLLEN atExecution = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0,
                               reinterpret_cast<SQLPOINTER>(2), 0, &atExecution),
              SQL_SUCCESS);
    // Execute stops at SQL_NEED_DATA. SQLParamData then names the parameter, each SQLPutData
    // appends to it, and the final SQLParamData sends the statement.
    ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(2));
    ASSERT_EQ(SQLPutData(stmt, (SQLPOINTER) "first part, ", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(stmt, (SQLPOINTER) "second part", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << Diag();
    EXPECT_EQ(QueryBodies().back().get("bindings").get("2").get("value").get<std::string>(),
              "first part, second part");
}

// 5000 rows; the sum 5000 * 5001 / 2 = 12502500 shows that no row is lost or repeated. The first
// thousand arrive with the result, and the rest take four /chunks/ requests.
TEST_F(QueryApi, AResultOfManyChunksIsReadWholeRowByRowAndInRowArrays)
{
    const std::string rows = "with recursive c(x) as (select 1 union all select x + 1 from c where x < 5000) "
                             "select x, 'row ' || x as name from c";
    ASSERT_EQ(Exec(rows), SQL_SUCCESS) << Diag();
    int64_t sum = 0, count = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        SQLBIGINT x = 0;
        ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_SBIGINT, &x, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(Text(2), "row " + std::to_string(x));
        sum += x;
        ++count;
    }
    EXPECT_EQ(count, 5000);
    EXPECT_EQ(sum, 5000 * 5001 / 2);
    EXPECT_EQ(Requests("/chunks/"), 4u) << "the rows after the first thousand came in chunks";
    SQLFreeStmt(stmt, SQL_CLOSE);

    // Bound row arrays of 1000 over the same rows.
    constexpr SQLULEN kArray = 1000;
    std::vector<SQLBIGINT> xs(kArray);
    std::vector<SQLLEN> indicators(kArray);
    SQLULEN fetched = 0;
    // With an array size of 1000, each SQLFetch fills up to 1000 entries of xs and sets `fetched`:
    // five fetches of 1000 rows, then SQL_NO_DATA.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kArray), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SBIGINT, xs.data(), 0, indicators.data()), SQL_SUCCESS);
    ASSERT_EQ(Exec(rows), SQL_SUCCESS) << Diag();
    sum = count = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
        for (SQLULEN row = 0; row < fetched; ++row)
            sum += xs[row];
        count += static_cast<int64_t>(fetched);
    }
    EXPECT_EQ(count, 5000);
    EXPECT_EQ(sum, 5000 * 5001 / 2);
}

// Every function listed must be set in the SQLGetFunctions bitmap and must answer on a real
// statement without IM001. The calls run in order on one statement: each works on the state the
// previous one left behind.
TEST_F(QueryApi, TheStatementFunctionsGetFunctionsReportsAnswerOnTheDriversStatements)
{
    SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE] = {0};
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bits), SQL_SUCCESS);
    char buffer[64];
    SQLLEN length = 0;
    SQLSMALLINT count = 0;
    SQLULEN size = 0;
    const std::vector<std::pair<SQLUSMALLINT, std::function<SQLRETURN()>>> calls = {
        {SQL_API_SQLPREPARE, [&] { return SQLPrepare(stmt, (SQLCHAR*)"select 1 as n where 1 = ?", SQL_NTS); }},
        {SQL_API_SQLNUMPARAMS, [&] { return SQLNumParams(stmt, &count); }},
        {SQL_API_SQLDESCRIBEPARAM, [&] { return SQLDescribeParam(stmt, 1, &count, &size, &count, &count); }},
        {SQL_API_SQLBINDPARAMETER, [&] {
             // Static so the bound address stays valid after the lambda returns, until SQLExecute
             // reads it.
             static SQLINTEGER one = 1;
             return SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &one, 0, nullptr);
         }},
        {SQL_API_SQLEXECUTE, [&] { return SQLExecute(stmt); }},
        {SQL_API_SQLNUMRESULTCOLS, [&] { return SQLNumResultCols(stmt, &count); }},
        {SQL_API_SQLDESCRIBECOL, [&] { return SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &count, &size, &count, &count); }},
        {SQL_API_SQLCOLATTRIBUTE, [&] { return SQLColAttribute(stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &length); }},
        {SQL_API_SQLFETCH, [&] { return SQLFetch(stmt); }},
        {SQL_API_SQLGETDATA, [&] { return SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof(buffer), &length); }},
        {SQL_API_SQLROWCOUNT, [&] { return SQLRowCount(stmt, &length); }},
        {SQL_API_SQLMORERESULTS, [&] { return SQLMoreResults(stmt); }},
        {SQL_API_SQLEXECDIRECT, [&] { return SQLExecDirect(stmt, (SQLCHAR*)"select 2", SQL_NTS); }},
        {SQL_API_SQLBINDCOL, [&] { return SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof(buffer), &length); }},
        {SQL_API_SQLFETCHSCROLL, [&] { return SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0); }},
        {SQL_API_SQLCLOSECURSOR, [&] { return SQLCloseCursor(stmt); }},
        {SQL_API_SQLCANCEL, [&] { return SQLCancel(stmt); }},
        {SQL_API_SQLGETTYPEINFO, [&] { return SQLGetTypeInfo(stmt, SQL_ALL_TYPES); }},
        {SQL_API_SQLEXTENDEDFETCH, [&] { return SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &size, nullptr); }},
        {SQL_API_SQLTABLES, [&] {
             // Closes the type-info cursor that SQLExtendedFetch was reading, so SQLTables can
             // open a new result.
             SQLFreeStmt(stmt, SQL_CLOSE);
             return SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
         }},
    };
    for (const auto& call : calls) {
        EXPECT_TRUE(SQL_FUNC_EXISTS(bits, call.first)) << call.first;
        const SQLRETURN rc = call.second();
        // SQL_NO_DATA is accepted, since fetch-type calls may find no row left at that point in
        // the sequence.
        EXPECT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << call.first << ": " << Diag();
        EXPECT_NE(State(), "IM001") << call.first;
    }
}

} // namespace
