// The statement functions through the ODBC entry points, over the fake driver: what reaches the
// executor, parameter arrays, data at execution, results in turn, cancel from another thread,
// statement attributes and the standard errors of each.
#include "Support/simba_wstring.h"
#include "TypeSystem/TDWValues.h"
#include "support/FakeStatementDriver.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using cxtest::Backend;
using cxtest::RecordedValue;

// The ODBC input functions take non-const SQLCHAR*, so const is cast away here to pass string
// literals.
SQLCHAR* Sql(const char* text)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}

// Copies exactly size bytes, including any zeros. For example, "\x01\x00\xff" with size 3 keeps
// its middle zero.
std::string Bytes(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}

template <typename T>
std::string BytesOf(const T& value)
{
    return Bytes(&value, sizeof(T));
}

// Each test gets a fresh FakeSession with its statement and connection handles. Backend() is the
// fake driver's recorded state, which tests set up and inspect.
class StatementApi : public ::testing::Test {
protected:
    // The default text has one placeholder, and SQL_NTS makes its length taken up to the
    // terminator.
    SQLRETURN Prepare(const char* text = "INSERT INTO t VALUES (?)") { return SQLPrepare(s.stmt, Sql(text), SQL_NTS); }
    // Returns the SQLSTATE of the statement's diagnostic record, the first record by default.
    std::string State(SQLSMALLINT record = 1) const { return s.StatementState(record); }

    cxtest::FakeSession s;
};

// ---- values of each common C type reach the executor converted to the bound SQL type --------

struct ValueCase {
    const char* name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    std::string buffer;     // the application's bytes
    SQLLEN indicator;       // the length/indicator cell
    std::string expected;   // the executor's bytes
    // The encoding the executor's value is expected to carry. Only the wide-text case expects 1.
    int32_t encoding;
};

std::vector<ValueCase> ValueCases()
{
    // The same values are built as ODBC structs for the application side and as kit structs for
    // the bytes the executor is expected to see.
    const SQL_DATE_STRUCT date{2024, 2, 29};
    const SQL_TIMESTAMP_STRUCT timestamp{2020, 1, 5, 3, 4, 5, 7};
    const Simba::Support::TDWDate kitDate{2024, 2, 29};
    const Simba::Support::TDWTimestamp kitTimestamp{2020, 1, 5, 3, 4, 5, 7};
    const std::u16string wide = u"\u00e9t\u00e9";
    // Notable rows: a length of 2 sends only "ab", text into INTEGER is converted to int32, and
    // the wide row's 6 bytes are three UTF-16 units.
    return {
        {"long to integer", SQL_C_SLONG, SQL_INTEGER, BytesOf<int32_t>(-42), 0, BytesOf<int32_t>(-42), 0},
        {"bigint", SQL_C_SBIGINT, SQL_BIGINT, BytesOf<int64_t>(1LL << 40), 0, BytesOf<int64_t>(1LL << 40), 0},
        {"short", SQL_C_SSHORT, SQL_SMALLINT, BytesOf<int16_t>(-7), 0, BytesOf<int16_t>(-7), 0},
        {"double", SQL_C_DOUBLE, SQL_DOUBLE, BytesOf(1.5), 0, BytesOf(1.5), 0},
        {"float to real", SQL_C_FLOAT, SQL_REAL, BytesOf(0.25f), 0, BytesOf(0.25f), 0},
        {"text, null-terminated", SQL_C_CHAR, SQL_VARCHAR, std::string("abc\0", 4), SQL_NTS, "abc", 0},
        {"text with a length", SQL_C_CHAR, SQL_VARCHAR, "abcdef", 2, "ab", 0},
        {"text to integer", SQL_C_CHAR, SQL_INTEGER, std::string("123\0", 4), SQL_NTS, BytesOf<int32_t>(123), 0},
        {"wide text", SQL_C_WCHAR, SQL_WVARCHAR, Bytes(wide.data(), wide.size() * 2), 6,
         Bytes(wide.data(), wide.size() * 2), 1},
        {"binary", SQL_C_BINARY, SQL_VARBINARY, std::string("\x01\x00\xff", 3), 3, std::string("\x01\x00\xff", 3), 0},
        {"bit", SQL_C_BIT, SQL_BIT, std::string("\x01", 1), 0, std::string("\x01", 1), 0},
        {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, BytesOf(date), 0, BytesOf(kitDate), 0},
        {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, BytesOf(timestamp), 0, BytesOf(kitTimestamp), 0},
    };
}

TEST_F(StatementApi, ParametersOfEachCommonTypeReachTheExecutorConverted)
{
    // The fake driver reports one placeholder for each prepared statement.
    Backend().numParams = 1;
    for (const ValueCase& c : ValueCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Prepare(), SQL_SUCCESS);
        std::string buffer = c.buffer;
        SQLLEN indicator = c.indicator;
        // Column size 20 and 9 decimal digits are passed for every case.
        ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 20, 9, buffer.data(),
                                   static_cast<SQLLEN>(buffer.size()), &indicator),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State();
        // The last execution, then its first parameter set, then that set's first parameter.
        const RecordedValue& value = Backend().executions.back().at(0).at(0);
        EXPECT_EQ(value.sqlType, c.sqlType);
        EXPECT_FALSE(value.isNull);
        EXPECT_FALSE(value.isPushed);
        EXPECT_EQ(value.encoding, c.encoding);
        EXPECT_EQ(value.bytes, c.expected);
        // Unbinding lets the next case bind parameter 1 with a different type.
        ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    }
}

TEST_F(StatementApi, NullDefaultAndNamedParameters)
{
    Backend().numParams = 2;
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    SQLINTEGER number = 5;
    // Parameter 1 sends NULL through SQL_NULL_DATA, and parameter 2 asks for the default through
    // SQL_DEFAULT_PARAM.
    SQLLEN isNull = SQL_NULL_DATA, isDefault = SQL_DEFAULT_PARAM;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &isNull),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &isDefault),
              SQL_SUCCESS);
    // Name the second parameter through the IPD.
    SQLHDESC ipd = nullptr;
    // A parameter name is set on the implementation parameter descriptor, field SQL_DESC_NAME,
    // record 2.
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ipd, 2, SQL_DESC_NAME, Sql("limit"), SQL_NTS), SQL_SUCCESS);

    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State();
    const auto& set = Backend().executions.back().at(0);
    EXPECT_TRUE(set.at(0).isNull);
    EXPECT_TRUE(set.at(0).name.empty());
    EXPECT_TRUE(set.at(1).isDefault);
    EXPECT_EQ(set.at(1).name, "limit");
    // One execution gives one finalize call and one clear-cancel call on the fake driver.
    EXPECT_EQ(Backend().finalizeCalls, 1);
    EXPECT_EQ(Backend().clearCancelCalls, 1);
}

TEST_F(StatementApi, TooFewBoundParametersAndBadBindings)
{
    Backend().numParams = 2;
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    SQLINTEGER number = 5;
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &length),
              SQL_SUCCESS);
    // Only one of the two parameters is bound, so execution fails with 07002 before anything
    // reaches the executor.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(State(), "07002");
    EXPECT_TRUE(Backend().executions.empty());

    struct BadBinding {
        SQLUSMALLINT number;
        SQLSMALLINT ioType, cType, sqlType;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLPOINTER value;
        SQLLEN bufferLength;
        SQLLEN* indicator;
        const char* state;
    };
    // One bad argument per row: parameter number 0, an unknown direction, output direction, an
    // unknown C type, an unknown SQL type, a negative buffer length, a null value and indicator,
    // and 12 decimal digits on a DECIMAL of size 10.
    const BadBinding cases[] = {
        {0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &length, "07009"},
        {1, 99, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &length, "HY105"},
        {1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &length, "HYC00"},
        {1, SQL_PARAM_INPUT, 1234, SQL_INTEGER, 0, 0, &number, 0, &length, "HY003"},
        {1, SQL_PARAM_INPUT, SQL_C_SLONG, 1234, 0, 0, &number, 0, &length, "HY004"},
        {1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &number, -5, &length, "HY090"},
        {1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr, "HY009"},
        {1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 12, &number, 0, &length, "HY104"},
    };
    for (const BadBinding& c : cases) {
        EXPECT_EQ(SQLBindParameter(s.stmt, c.number, c.ioType, c.cType, c.sqlType, c.size, c.digits, c.value,
                                   c.bufferLength, c.indicator),
                  SQL_ERROR)
            << c.state;
        EXPECT_EQ(State(), c.state);
    }
}

// ---- parameter arrays ----------------------------------------------------------------------

TEST_F(StatementApi, ColumnWiseParameterArrayWithStatusesAndProcessedCount)
{
    Backend().numParams = 2;
    // The fake reports these per-set outcomes. The test expects the second set to fail and the
    // ignored third set to be marked unused.
    Backend().statuses = {Simba::DSI::PARAM_SET_SUCCESS, Simba::DSI::PARAM_SET_ERROR, Simba::DSI::PARAM_SET_SUCCESS,
                          Simba::DSI::PARAM_SET_SUCCESS};
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    SQLINTEGER ids[4] = {10, 20, 30, 40};
    // The third id is null, but that set is ignored anyway.
    SQLLEN idLengths[4] = {0, 0, SQL_NULL_DATA, 0};
    char names[4][8] = {"a", "bb", "x", "dddd"};
    // The fourth name has an explicit length of 3, so "dddd" is sent as "ddd".
    SQLLEN nameLengths[4] = {SQL_NTS, SQL_NTS, SQL_NTS, 3};
    SQLUSMALLINT operations[4] = {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    // Starts every status at 99, so an entry the driver never wrote would show.
    SQLUSMALLINT statuses[4] = {99, 99, 99, 99};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_OPERATION_PTR, operations, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idLengths),
              SQL_SUCCESS);
    // Column-wise binding steps each column by its own element size: 8 bytes for names and
    // sizeof(SQLINTEGER) for ids.
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, names, 8, nameLengths),
              SQL_SUCCESS);

    // One failed set makes the whole call return success with info.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS_WITH_INFO);
    const auto& sets = Backend().executions.back();
    ASSERT_EQ(sets.size(), 3u);   // the ignored set is not sent
    EXPECT_EQ(sets[0][0].As<int32_t>(), 10);
    EXPECT_EQ(sets[1][1].bytes, "bb");
    EXPECT_EQ(sets[2][0].As<int32_t>(), 40);
    EXPECT_EQ(sets[2][1].bytes, "ddd");
    // The processed count is 3, the sets actually sent, not the parameter set size of 4.
    EXPECT_EQ(processed, 3u);
    const SQLUSMALLINT expected[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(statuses[i], expected[i]) << i;
}

TEST_F(StatementApi, RowWiseParameterArrayWithABindOffset)
{
    struct Row {
        SQLINTEGER id;
        SQLLEN idLength;
        SQLWCHAR name[6];
        SQLLEN nameLength;
    };
    Row rows[4] = {};
    for (int i = 0; i < 4; ++i) {
        rows[i].id = 100 + i;
        rows[i].name[0] = static_cast<SQLWCHAR>(u'a' + i);
        rows[i].nameLength = SQL_NTS;
    }
    Backend().numParams = 2;
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    // The offset is added to every bound address, so the sets start at rows[1]. Ids are 101 to 103
    // and names are "b" to "d".
    SQLLEN offset = sizeof(Row);   // the sets start at the second row
    SQLUSMALLINT statuses[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    // A bind type equal to sizeof(Row) turns on row-wise binding, with sizeof(Row) as the stride
    // between sets.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                               &rows[0].idLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 5, 0, rows[0].name,
                               sizeof(rows[0].name), &rows[0].nameLength),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State();
    const auto& sets = Backend().executions.back();
    ASSERT_EQ(sets.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sets[i][0].As<int32_t>(), 101 + i);
        const char16_t letter = static_cast<char16_t>(u'b' + i);
        // Each name is one letter followed by a zero from rows[] = {}, so the executor gets a
        // single two-byte unit.
        EXPECT_EQ(sets[i][1].bytes, Bytes(&letter, 2));
        EXPECT_EQ(statuses[i], SQL_PARAM_SUCCESS);
    }
}

TEST_F(StatementApi, ASetThatCannotBeConvertedFailsAloneAndTheOthersRun)
{
    Backend().numParams = 1;
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    // "x1" is not an integer, so the second set fails with 22018 and the other two still run.
    char values[3][4] = {"1", "x1", "3"};
    SQLLEN lengths[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT statuses[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, values, 4, lengths),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "22018");
    // The diagnostic's row number is 2, the 1-based position of the failing set.
    EXPECT_EQ(s.DiagRow(), 2);
    ASSERT_EQ(Backend().executions.back().size(), 2u);
    EXPECT_EQ(statuses[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(statuses[1], SQL_PARAM_ERROR);
    EXPECT_EQ(statuses[2], SQL_PARAM_SUCCESS);

    // With one set the conversion error is the statement's error, and nothing runs.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    // Length 2 makes the single set read "zz", which also fails to convert, and no execution is
    // recorded.
    lengths[0] = 2;
    std::memcpy(values[0], "zz", 3);
    const size_t before = Backend().executions.size();
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(State(), "22018");
    EXPECT_EQ(Backend().executions.size(), before);
    EXPECT_EQ(statuses[0], SQL_PARAM_ERROR);
}

TEST_F(StatementApi, AFailedExecutionDoesNotReportSetsAsSucceeded)
{
    Backend().numParams = 1;
    // failWith makes the fake execution fail with that SQLSTATE.
    Backend().failWith = "42000";
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    SQLINTEGER ids[2] = {1, 2};
    SQLUSMALLINT statuses[2] = {};
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(State(), "42000");
    // When the whole execution fails, no set's outcome is known, so every status is
    // SQL_PARAM_DIAG_UNAVAILABLE.
    EXPECT_EQ(statuses[0], SQL_PARAM_DIAG_UNAVAILABLE);
    EXPECT_EQ(statuses[1], SQL_PARAM_DIAG_UNAVAILABLE);
    // Still prepared: it may run again.
    Backend().failWith.clear();
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State();
    // After a successful run the statuses are rewritten per set.
    EXPECT_EQ(statuses[1], SQL_PARAM_SUCCESS);
}

// ---- data at execution ---------------------------------------------------------------------

TEST_F(StatementApi, DataAtExecutionInPieces)
{
    Backend().numParams = 2;
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    // Both length forms request data at execution. The value pointers are only tokens, which
    // SQLParamData hands back to say which parameter it wants.
    SQLLEN atExec1 = SQL_LEN_DATA_AT_EXEC(0), atExec2 = SQL_DATA_AT_EXEC;
    int token1 = 0, token2 = 0;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, &token1, 0, &atExec1),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 100, 0, &token2, 0,
                               &atExec2),
              SQL_SUCCESS);

    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    // SQLPutData before SQLParamData has named a parameter is out of sequence (HY010).
    EXPECT_EQ(SQLPutData(s.stmt, Sql("x"), 1), SQL_ERROR);   // no parameter named yet
    EXPECT_EQ(State(), "HY010");
    SQLPOINTER which = nullptr;
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, &token1);
    EXPECT_EQ(SQLPutData(s.stmt, Sql("abc"), SQL_NTS), SQL_SUCCESS);
    // Pieces are appended in order: "abc" then the first 2 bytes of "defgh", giving "abcde".
    EXPECT_EQ(SQLPutData(s.stmt, Sql("defgh"), 2), SQL_SUCCESS);
    // Other functions wait until the sequence ends.
    SQLSMALLINT count = 0;
    // While data-at-execution is in progress, other statement functions fail with HY010.
    EXPECT_EQ(SQLNumParams(s.stmt, &count), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_NEED_DATA);
    EXPECT_EQ(which, &token2);
    EXPECT_EQ(SQLPutData(s.stmt, Sql("\x01\x02"), 2), SQL_SUCCESS);
    // Nothing runs until the last SQLParamData, after all parameters have been sent.
    EXPECT_TRUE(Backend().executions.empty());
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_SUCCESS) << State();

    const auto& set = Backend().executions.at(0).at(0);
    EXPECT_EQ(set.at(0).bytes, "abcde");
    EXPECT_TRUE(set.at(0).isPushed);
    EXPECT_EQ(set.at(1).bytes, "\x01\x02");
    // Once the sequence has ended, SQLParamData is out of sequence again.
    EXPECT_EQ(SQLParamData(s.stmt, &which), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
}

TEST_F(StatementApi, DataAtExecutionRulesForNullFixedValuesAndCancel)
{
    Backend().numParams = 1;
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    SQLINTEGER token = 0;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &token, 0, &atExec),
              SQL_SUCCESS);
    SQLPOINTER which = nullptr;

    // A fixed-size value comes in one piece.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_NEED_DATA);
    SQLINTEGER value = 77;
    EXPECT_EQ(SQLPutData(s.stmt, &value, sizeof(value)), SQL_SUCCESS);
    // A fixed-size type accepts exactly one piece. A second piece fails with HY019.
    EXPECT_EQ(SQLPutData(s.stmt, &value, sizeof(value)), SQL_ERROR);
    EXPECT_EQ(State(), "HY019");
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_SUCCESS);
    EXPECT_EQ(Backend().executions.back()[0][0].As<int32_t>(), 77);

    // A NULL sent at execution.
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_NEED_DATA);
    // A NULL is sent at execution with SQL_NULL_DATA as the length and no data.
    EXPECT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_SUCCESS);
    EXPECT_TRUE(Backend().executions.back()[0][0].isNull);

    // SQLCancel ends the sequence; the statement stays prepared.
    const size_t executions = Backend().executions.size();
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(s.stmt, &which), SQL_NEED_DATA);
    // Cancel ends the sequence, so the following SQLPutData is out of sequence.
    EXPECT_EQ(SQLCancel(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLPutData(s.stmt, &value, sizeof(value)), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    // The statement stays prepared, and a new SQLExecute starts a new sequence. The cancelled one
    // never reached the executor, so the execution count is unchanged.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    EXPECT_EQ(Backend().executions.size(), executions);
}

// ---- function sequence and results ---------------------------------------------------------

TEST_F(StatementApi, FunctionSequenceErrors)
{
    SQLLEN rows = 0;
    SQLSMALLINT count = 0;
    SQLPOINTER which = nullptr;
    // On a statement with nothing prepared, each of these calls is out of sequence.
    const std::pair<const char*, std::function<SQLRETURN()>> calls[] = {
        {"SQLExecute", [&] { return SQLExecute(s.stmt); }},
        {"SQLRowCount", [&] { return SQLRowCount(s.stmt, &rows); }},
        {"SQLMoreResults", [&] { return SQLMoreResults(s.stmt); }},
        {"SQLNumParams", [&] { return SQLNumParams(s.stmt, &count); }},
        {"SQLParamData", [&] { return SQLParamData(s.stmt, &which); }},
        {"SQLPutData", [&] { return SQLPutData(s.stmt, Sql("x"), 1); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), SQL_ERROR) << name;
        EXPECT_EQ(State(), "HY010") << name;
    }
    // Closing with no open cursor fails with 24000.
    EXPECT_EQ(SQLCloseCursor(s.stmt), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    EXPECT_EQ(SQLPrepare(s.stmt, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    // A text length of 0 is an invalid length (HY090).
    EXPECT_EQ(SQLPrepare(s.stmt, Sql("SELECT 1"), 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    // An unknown SQLFreeStmt option is reported as not supported.
    EXPECT_EQ(SQLFreeStmt(s.stmt, 42), SQL_ERROR);
    EXPECT_EQ(State(), "HYC00");

    // An open cursor: a new prepare or execute waits for SQLCloseCursor.
    Backend().columns = {"a"};
    // Giving the fake columns and rows makes SQLExecDirect open a cursor.
    Backend().rows = {{"1"}};
    ASSERT_EQ(SQLExecDirect(s.stmt, Sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(s.stmt, Sql("SELECT a FROM t"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    ASSERT_EQ(SQLCloseCursor(s.stmt), SQL_SUCCESS);
    // SQLExecDirect leaves nothing prepared, so a later SQLExecute after the close is out of
    // sequence.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);   // an SQLExecDirect leaves nothing prepared
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(SQLExecDirect(s.stmt, Sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_SUCCESS);
    // SQL_CLOSE with no cursor open still succeeds, unlike SQLCloseCursor.
    EXPECT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_SUCCESS);   // nothing open is fine too
}

TEST_F(StatementApi, RowCountsAndMoreResults)
{
    // The fake returns one result per row count, in order: first 3, then -1.
    Backend().rowCounts = {3, -1};
    ASSERT_EQ(Prepare("UPDATE t SET a = 1"), SQL_SUCCESS);
    // Running two rounds shows that every SQLExecute restarts the results from the first count.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State();
        SQLLEN rows = 0;
        ASSERT_EQ(SQLRowCount(s.stmt, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, 3);
        ASSERT_EQ(SQLMoreResults(s.stmt), SQL_SUCCESS);
        ASSERT_EQ(SQLRowCount(s.stmt, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, -1);
        EXPECT_EQ(SQLMoreResults(s.stmt), SQL_NO_DATA);
    }
    // A result set reports no row count.
    Backend().columns = {"a"};
    // With columns set, the first result is a row set, whose row count is -1. SQLMoreResults then
    // moves on to the first count, 3.
    ASSERT_EQ(SQLExecDirect(s.stmt, Sql("SELECT a FROM t"), SQL_NTS), SQL_SUCCESS);
    SQLLEN rows = 0;
    ASSERT_EQ(SQLRowCount(s.stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, -1);
    ASSERT_EQ(SQLMoreResults(s.stmt), SQL_SUCCESS);   // the row count after the set
    ASSERT_EQ(SQLRowCount(s.stmt, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 3);
    // Each text is prepared only once, so re-executing does not prepare again.
    EXPECT_EQ(Backend().prepared, (std::vector<std::string>{"UPDATE t SET a = 1", "SELECT a FROM t"}));
}

TEST_F(StatementApi, NumParamsAndDescribeParam)
{
    Backend().numParams = 2;
    Simba::DSI::ParameterDescription described;
    described.sqlType = SQL_TYPE_TIMESTAMP;
    described.length = 29;
    described.decimalDigits = 9;
    described.nullable = false;
    // The first parameter gets a default description. The second is described with a timestamp
    // type, size, digits and no nulls.
    Backend().descriptions = {Simba::DSI::ParameterDescription{}, described};
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumParams(s.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeParam(s.stmt, 2, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(size, 29u);
    EXPECT_EQ(digits, 9);
    EXPECT_EQ(nullable, SQL_NO_NULLS);
    ASSERT_EQ(SQLDescribeParam(s.stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
    // An undescribed parameter is reported as SQL_VARCHAR.
    EXPECT_EQ(type, SQL_VARCHAR);   // not described by the driver
    // With two parameters, 0 and 3 are out of range (07009).
    for (SQLUSMALLINT number : {0, 3}) {
        EXPECT_EQ(SQLDescribeParam(s.stmt, number, &type, &size, &digits, &nullable), SQL_ERROR);
        EXPECT_EQ(State(), "07009") << number;
    }
}

// A session at ODBC 2 gets SQL_DATE instead of SQL_TYPE_DATE, and null output pointers are
// accepted.
TEST(StatementApiOdbc2, DescribeParamAnswersInTheApplicationsVersion)
{
    cxtest::FakeSession s(SQL_OV_ODBC2);
    Backend().numParams = 1;
    Simba::DSI::ParameterDescription described;
    described.sqlType = SQL_TYPE_DATE;
    Backend().descriptions = {described};
    ASSERT_EQ(SQLPrepare(s.stmt, Sql("SELECT ?"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeParam(s.stmt, 1, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DATE);
}

TEST_F(StatementApi, ConnectionWarningsOfAStatementCallAreWrittenUnderTheConnectionsLock)
{
    // One thread executes, and the driver posts warnings to the connection meanwhile; another
    // reads the connection's diagnostics and clears them through a connection call.
    Backend().connectionWarnings = 20;
    // During each execution the fake posts 20 warnings to the connection. The reader thread
    // meanwhile reads the connection's diagnostics and makes a connection call, which clears them.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            SQLINTEGER count = 0;   // SQL_DIAG_NUMBER is an SQLINTEGER
            SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
            SQLCHAR state[6];
            SQLGetDiagRec(SQL_HANDLE_DBC, s.dbc, 1, state, nullptr, nullptr, 0, nullptr);
            SQLUINTEGER timeout = 0;
            SQLGetConnectAttr(s.dbc, SQL_ATTR_LOGIN_TIMEOUT, &timeout, 0, nullptr);
        }
    });
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(SQLExecDirect(s.stmt, Sql("DELETE FROM t"), SQL_NTS), SQL_SUCCESS) << State();
        // Closing between runs keeps each SQLExecDirect from finding an open cursor.
        SQLFreeStmt(s.stmt, SQL_CLOSE);
    }
    done = true;
    reader.join();
    // A connection call starts the connection's diagnostics afresh; a statement call adds to them.
    SQLUINTEGER timeout = 0;
    // This connection call clears the connection's diagnostics, so after one execution the count
    // must be exactly the 20 that execution posted.
    SQLGetConnectAttr(s.dbc, SQL_ATTR_LOGIN_TIMEOUT, &timeout, 0, nullptr);
    ASSERT_EQ(SQLExecDirect(s.stmt, Sql("DELETE FROM t"), SQL_NTS), SQL_SUCCESS) << State();
    SQLINTEGER count = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 20);
}

// ---- cancel --------------------------------------------------------------------------------

TEST_F(StatementApi, CancelFromAnotherThreadEndsAWaitingExecute)
{
    // With blockUntilCancel set, the fake execution waits until it is cancelled.
    Backend().blockUntilCancel = true;
    ASSERT_EQ(Prepare("SELECT SLEEP(1000)"), SQL_SUCCESS);
    SQLRETURN executed = SQL_SUCCESS;
    std::thread worker([&] { executed = SQLExecute(s.stmt); });
    // Waits until the executor is running, so the cancel reaches a running execution and not an
    // idle statement.
    Backend().WaitUntilExecuting();
    EXPECT_EQ(SQLCancel(s.stmt), SQL_SUCCESS);
    worker.join();
    EXPECT_EQ(executed, SQL_ERROR);
    EXPECT_EQ(State(), "HY008");
    // cancelCalls counts cancels that reached the driver.
    EXPECT_EQ(Backend().cancelCalls, 1);
    // The statement is usable again, and a cancel with nothing running changes nothing.
    Backend().blockUntilCancel = false;
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State();
    // A cancel with nothing running still succeeds, and the driver's cancel count stays at 1.
    EXPECT_EQ(SQLCancel(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(Backend().cancelCalls, 1);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(s.stmt, &rows), SQL_SUCCESS);
}

TEST_F(StatementApi, CancelBeforeTheExecutorStartsStillCancelsIt)
{
    // SQLCancel comes while SQLExecute holds the statement but has not reached its executor.
    Backend().blockUntilCancel = true;
    // The fake pauses before its executor, so the cancel arrives while SQLExecute holds the
    // statement. The cancel must be remembered until the executor starts.
    Backend().pauseBeforeExecute = true;
    ASSERT_EQ(Prepare("SELECT SLEEP(1000)"), SQL_SUCCESS);
    std::atomic<bool> done{false};
    SQLRETURN executed = SQL_SUCCESS;
    std::thread worker([&] {
        executed = SQLExecute(s.stmt);
        done = true;
    });
    Backend().WaitUntilPaused();
    EXPECT_EQ(SQLCancel(s.stmt), SQL_SUCCESS);
    Backend().Resume();
    // Polls for up to 20 seconds in 1 ms steps, so a lost cancel fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done) << "the cancel was lost";
    if (!done)
        SQLCancel(s.stmt);   // unblock the worker so the test ends
    worker.join();
    EXPECT_EQ(executed, SQL_ERROR);
    EXPECT_EQ(State(), "HY008");
    // The cancel was for that call only: the next execution runs to its end.
    Backend().blockUntilCancel = false;
    Backend().pauseBeforeExecute = false;
    // A fresh execution is not cancelled by the earlier, already consumed cancel.
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << State();
}

// ---- attributes ----------------------------------------------------------------------------

TEST_F(StatementApi, ArrayAttributesAreTheDescriptorsHeaderFields)
{
    struct Case {
        SQLINTEGER attribute;
        SQLINTEGER descriptorAttribute;
        SQLSMALLINT field;
    };
    const Case cases[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_APP_ROW_DESC, SQL_DESC_ARRAY_SIZE},
        {SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_APP_ROW_DESC, SQL_DESC_BIND_TYPE},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, SQL_ATTR_APP_ROW_DESC, SQL_DESC_BIND_OFFSET_PTR},
        {SQL_ATTR_ROW_STATUS_PTR, SQL_ATTR_IMP_ROW_DESC, SQL_DESC_ARRAY_STATUS_PTR},
        {SQL_ATTR_ROWS_FETCHED_PTR, SQL_ATTR_IMP_ROW_DESC, SQL_DESC_ROWS_PROCESSED_PTR},
        {SQL_ATTR_PARAMSET_SIZE, SQL_ATTR_APP_PARAM_DESC, SQL_DESC_ARRAY_SIZE},
        {SQL_ATTR_PARAM_BIND_TYPE, SQL_ATTR_APP_PARAM_DESC, SQL_DESC_BIND_TYPE},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_ATTR_APP_PARAM_DESC, SQL_DESC_BIND_OFFSET_PTR},
        {SQL_ATTR_PARAM_OPERATION_PTR, SQL_ATTR_APP_PARAM_DESC, SQL_DESC_ARRAY_STATUS_PTR},
        {SQL_ATTR_PARAM_STATUS_PTR, SQL_ATTR_IMP_PARAM_DESC, SQL_DESC_ARRAY_STATUS_PTR},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, SQL_ATTR_IMP_PARAM_DESC, SQL_DESC_ROWS_PROCESSED_PTR},
    };
    // Every attribute gets its own value (0x1240, 0x1250, ...), so a read that landed in another
    // attribute's field would show.
    SQLULEN value = 0x1230;
    for (const Case& c : cases) {
        value += 0x10;
        ASSERT_EQ(SQLSetStmtAttr(s.stmt, c.attribute, reinterpret_cast<SQLPOINTER>(value), 0), SQL_SUCCESS)
            << c.attribute;
        SQLULEN read = 0;
        ASSERT_EQ(SQLGetStmtAttr(s.stmt, c.attribute, &read, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(read, value) << c.attribute;
        SQLHDESC descriptor = nullptr;
        ASSERT_EQ(SQLGetStmtAttr(s.stmt, c.descriptorAttribute, &descriptor, 0, nullptr), SQL_SUCCESS);
        SQLULEN field = 0;
        ASSERT_EQ(SQLGetDescField(descriptor, 0, c.field, &field, 0, nullptr), SQL_SUCCESS) << c.attribute;
        // SQL_DESC_BIND_TYPE is compared only in its low 32 bits.
        if (c.field == SQL_DESC_BIND_TYPE)
            EXPECT_EQ(static_cast<SQLUINTEGER>(field), static_cast<SQLUINTEGER>(value)) << c.attribute;
        else
            EXPECT_EQ(field, value) << c.attribute;
    }
    // A row array size of 0 is refused with HY024.
    EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY024");
}

TEST_F(StatementApi, AttributesTheLayerKeepsOrRefuses)
{
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
        SQLRETURN result;
        const char* state;
        SQLULEN readBack;
    };
    // An unsupported value that has a substitute succeeds with info (01S02) and reads back the
    // substitute. A refused one (HYC00) keeps the default. SQL_ATTR_IMP_ROW_DESC cannot be set
    // (HY017).
    const Case cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, "", SQL_CURSOR_FORWARD_ONLY},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_READ_ONLY},
        {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, SQL_ERROR, "HYC00", SQL_ASYNC_ENABLE_OFF},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_ERROR, "HYC00", SQL_NONSCROLLABLE},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_ERROR, "HYC00", SQL_UB_OFF},
        {SQL_ATTR_METADATA_ID, SQL_TRUE, SQL_SUCCESS, "", SQL_TRUE},
        {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_SUCCESS, "", SQL_NOSCAN_ON},
        {SQL_ATTR_MAX_LENGTH, 100, SQL_SUCCESS_WITH_INFO, "01S02", 0},
        {SQL_ATTR_MAX_ROWS, 25, SQL_SUCCESS, "", 25},
        {SQL_ROWSET_SIZE, 4, SQL_SUCCESS, "", 4},
        {SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS, "", 30},
        {SQL_ATTR_ROW_NUMBER, 1, SQL_ERROR, "HY092", 0},
        {SQL_ATTR_IMP_ROW_DESC, 0, SQL_ERROR, "HY017", 0},
        {12345, 1, SQL_ERROR, "HY092", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(SQLSetStmtAttr(s.stmt, c.attribute, reinterpret_cast<SQLPOINTER>(c.value), 0), c.result);
        EXPECT_EQ(State(), c.state);
        // Reads back after every success, and after an error whose row names a value that must
        // still be in place.
        if (c.result != SQL_ERROR || c.readBack != 0) {
            SQLULEN read = 99;
            ASSERT_EQ(SQLGetStmtAttr(s.stmt, c.attribute, &read, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(read, c.readBack);
        }
    }
    // The query timeout reaches the next prepared query.
    ASSERT_EQ(Prepare("SELECT 1"), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS);
    // The earlier SQL_ATTR_QUERY_TIMEOUT of 30 reached the executor of the next prepared query.
    EXPECT_EQ(Backend().lastQueryTimeout, 30u);
    // Cursor kinds are fixed once a statement is prepared.
    EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0),
              SQL_ERROR);
    // Once prepared, the cursor type can no longer be set, even to the value it already has
    // (HY011).
    EXPECT_EQ(State(), "HY011");
}

TEST_F(StatementApi, CustomAttributesGoToTheDriversStatement)
{
    // Attribute numbers the layer does not know are passed to the fake driver's statement.
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, cxtest::FAKE_CUSTOM_NUMBER_ATTRIBUTE, reinterpret_cast<SQLPOINTER>(7), 0),
              SQL_SUCCESS);
    SQLUINTEGER number = 0;
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, cxtest::FAKE_CUSTOM_NUMBER_ATTRIBUTE, &number, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(number, 7u);

    const std::u16string text = u"query-\u00e9";
    std::vector<SQLWCHAR> wide(text.begin(), text.end());
    // The text is set through the wide entry point with a length in bytes, then read back through
    // the narrow one.
    ASSERT_EQ(SQLSetStmtAttrW(s.stmt, cxtest::FAKE_CUSTOM_TEXT_ATTRIBUTE, wide.data(),
                              static_cast<SQLINTEGER>(wide.size() * sizeof(SQLWCHAR))),
              SQL_SUCCESS);
    char narrow[32] = {};
    SQLINTEGER length = 0;
    ASSERT_EQ(SQLGetStmtAttr(s.stmt, cxtest::FAKE_CUSTOM_TEXT_ATTRIBUTE, narrow, sizeof(narrow), &length), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "query-\xc3\xa9");
    // The length is 8 because é takes two bytes in UTF-8 after the six bytes of "query-".
    EXPECT_EQ(length, 8);
    // A 4-byte buffer truncates the text, which gives 01004.
    char small[4] = {};
    EXPECT_EQ(SQLGetStmtAttr(s.stmt, cxtest::FAKE_CUSTOM_TEXT_ATTRIBUTE, small, sizeof(small), &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
}

// ---- handles -------------------------------------------------------------------------------

TEST_F(StatementApi, FreedStatementsAndTheirDescriptorsAreInvalidHandles)
{
    SQLHSTMT other = s.NewStatement();
    SQLHDESC ard = nullptr;
    // The row descriptor is obtained before the free, so the test can show that it becomes invalid
    // along with its statement.
    ASSERT_EQ(SQLGetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    SQLINTEGER value = 0;
    SQLSMALLINT count = 0;
    EXPECT_EQ(SQLPrepare(other, Sql("SELECT 1"), SQL_NTS), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLExecute(other), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLCancel(other), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLNumParams(other, &count), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLBindParameter(other, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLSetStmtAttr(other, SQL_ATTR_MAX_ROWS, nullptr, 0), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeStmt(other, SQL_CLOSE), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_INVALID_HANDLE);
    // Null handles give SQL_INVALID_HANDLE, just as freed ones do.
    EXPECT_EQ(SQLCancel(nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLParamData(nullptr, nullptr), SQL_INVALID_HANDLE);
}

TEST_F(StatementApi, AValueThatLosesPrecisionWarns)
{
    Backend().numParams = 1;
    ASSERT_EQ(Prepare(), SQL_SUCCESS);
    SQL_TIMESTAMP_STRUCT timestamp{2020, 1, 5, 3, 4, 5, 7};
    // Column size 19 with 0 digits leaves no room for a fraction. The fraction 7 is dropped with
    // 01S07, and the executor receives 0.
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &timestamp,
                               0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S07");
    EXPECT_EQ(Backend().executions.back()[0][0].As<Simba::Support::TDWTimestamp>().fraction, 0u);
}

TEST_F(StatementApi, TheDriverManagerLearnsTheStatementFunctionsAreThere)
{
    for (SQLUSMALLINT function : {SQL_API_SQLPREPARE, SQL_API_SQLEXECUTE, SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLPARAMDATA,
                                  SQL_API_SQLPUTDATA, SQL_API_SQLMORERESULTS, SQL_API_SQLGETDESCFIELD,
                                  SQL_API_SQLSETDESCREC, SQL_API_SQLCOPYDESC}) {
        SQLUSMALLINT supported = SQL_FALSE;
        // Each statement function must be reported as supported through SQLGetFunctions on the
        // connection.
        ASSERT_EQ(SQLGetFunctions(s.dbc, function, &supported), SQL_SUCCESS);
        EXPECT_EQ(supported, SQL_TRUE) << function;
    }
}

} // namespace
