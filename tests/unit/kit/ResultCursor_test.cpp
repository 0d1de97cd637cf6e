// The result cursor through the ODBC functions: values of every column type by SQLGetData and
// by bound columns, long values in parts, row arrays in both binding orientations with a bind
// offset and a row-status array, per-row truncation and errors, max rows, and the bulk path
// (through a builder's converters over segments of each layout) against value-by-value fetch.
#include "support/FakeResultSet.h"

#include "ODBC/ResultCursor.h"

#include "TypeSystem/TDWExactNumericType.h"
#include "TypeSystem/TDWValues.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using cxtest::CursorHarness;
using cxtest::FakeColumn;
using cxtest::FakeResultSet;
using cxtest::FakeValue;
using cxtest::Fixed;
using cxtest::Null;
using cxtest::Text;
using Simba::Support::TDWDate;
using Simba::Support::TDWExactNumericType;
using Simba::Support::TDWTime;
using Simba::Support::TDWTimestamp;

std::string Bytes(const void* data, size_t size)
{
    return std::string(static_cast<const char*>(data), size);
}
template <typename T>
std::string BytesOf(const T& value)
{
    return Bytes(&value, sizeof(T));
}
std::string Utf16(const std::u16string& text)
{
    return Bytes(text.data(), text.size() * 2);
}

std::unique_ptr<FakeResultSet> OneCell(const FakeColumn& column, const FakeValue& value)
{
    auto set = std::make_unique<FakeResultSet>(std::vector<FakeColumn>{column});
    set->AddRow({value});
    return set;
}

// ---- One value of each column type, read by SQLGetData and by a bound column ------------

struct ValueCase {
    const char* name;
    FakeColumn column;
    FakeValue value;
    SQLSMALLINT cType;
    std::string expected;   // the buffer's bytes (text without its terminator)
    SQLLEN length;          // the indicator
};

class ValueConversion : public ::testing::TestWithParam<ValueCase> {};

// Each case runs twice on a fresh harness, once with SQLGetData after the fetch and once with a
// column bound before the fetch, and both must write the same indicator and the same leading
// bytes.
TEST_P(ValueConversion, GetDataAndBoundColumnAgree)
{
    const ValueCase& c = GetParam();
    // For a NULL the count is 0, so only the indicator is checked; otherwise it is the expected
    // size, which leaves out any terminator the driver adds after text.
    const size_t compared = c.length == SQL_NULL_DATA ? 0 : c.expected.size();
    {
        CursorHarness h;
        h.Open(OneCell(c.column, c.value));
        ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
        char buffer[64];
        // The buffer is pre-filled with a byte no case expects, so a conversion that writes too
        // little shows up as a mismatch instead of matching leftover zeros.
        std::memset(buffer, 0x7E, sizeof(buffer));
        // Seeded with a value no case expects, so an indicator the driver never writes fails the
        // check.
        SQLLEN indicator = 12345;
        ASSERT_EQ(SQLGetData(h.stmt, 1, c.cType, buffer, sizeof(buffer), &indicator), SQL_SUCCESS) << h.State();
        EXPECT_EQ(indicator, c.length);
        EXPECT_EQ(Bytes(buffer, compared), c.expected.substr(0, compared));
    }
    {
        CursorHarness h;
        h.Open(OneCell(c.column, c.value));
        char buffer[64];
        std::memset(buffer, 0x7E, sizeof(buffer));
        SQLLEN indicator = 12345;
        // Bound before the fetch, so the conversion happens inside SQLFetch itself rather than in
        // a later call.
        ASSERT_EQ(SQLBindCol(h.stmt, 1, c.cType, buffer, sizeof(buffer), &indicator), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS) << h.State();
        EXPECT_EQ(indicator, c.length);
        EXPECT_EQ(Bytes(buffer, compared), c.expected.substr(0, compared));
        // The set has one row, so a second fetch must end the result.
        EXPECT_EQ(SQLFetch(h.stmt), SQL_NO_DATA);
    }
}

const FakeColumn kVarchar{u"v", SQL_VARCHAR, 20};
const FakeColumn kInteger{u"i", SQL_INTEGER};
const FakeColumn kBigint{u"b", SQL_BIGINT};
const FakeColumn kDouble{u"d", SQL_DOUBLE};
const FakeColumn kBit{u"t", SQL_BIT};
const FakeColumn kDate{u"dt", SQL_TYPE_DATE};
const FakeColumn kTime{u"tm", SQL_TYPE_TIME};
const FakeColumn kTimestamp{u"ts", SQL_TYPE_TIMESTAMP};
const FakeColumn kBinary{u"bin", SQL_BINARY, 4};
const FakeColumn kDecimal{u"dec", SQL_DECIMAL, 0, 10, 2};

// A leap day, so date and timestamp conversions must carry 29 February through intact.
const TDWDate kLeapDay{2024, 2, 29};
const TDWTimestamp kStamp{2024, 2, 29, 12, 34, 56, 0};

// Worked examples: the two UTF-8 bytes of "h\xC3\xA9" are two characters, which become two UTF-16
// units, so the indicator is 4. The binary bytes 0x01 and 0xAB become "01AB" as text, length 4.
// SQL_C_DEFAULT on an integer column gives a 4-byte SQLINTEGER. Both NULL cases expect an empty
// buffer with SQL_NULL_DATA. Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    EveryColumnType, ValueConversion,
    ::testing::Values(
        ValueCase{"VarcharToChar", kVarchar, Text("hello"), SQL_C_CHAR, "hello", 5},
        ValueCase{"VarcharToWChar", kVarchar, Text("h\xC3\xA9"), SQL_C_WCHAR, Utf16(u"h\u00E9"), 4},
        ValueCase{"VarcharToLong", kVarchar, Text("-17"), SQL_C_SLONG, BytesOf<SQLINTEGER>(-17), 4},
        ValueCase{"IntegerToLong", kInteger, Fixed<int32_t>(42), SQL_C_SLONG, BytesOf<SQLINTEGER>(42), 4},
        ValueCase{"IntegerToChar", kInteger, Fixed<int32_t>(-7), SQL_C_CHAR, "-7", 2},
        ValueCase{"IntegerToDefault", kInteger, Fixed<int32_t>(9), SQL_C_DEFAULT, BytesOf<SQLINTEGER>(9), 4},
        ValueCase{"BigintToSbigint", kBigint, Fixed<int64_t>(1LL << 40), SQL_C_SBIGINT, BytesOf<SQLBIGINT>(1LL << 40), 8},
        ValueCase{"DoubleToDouble", kDouble, Fixed<double>(1.5), SQL_C_DOUBLE, BytesOf<double>(1.5), 8},
        ValueCase{"DoubleToChar", kDouble, Fixed<double>(1.5), SQL_C_CHAR, "1.5", 3},
        ValueCase{"BitToBit", kBit, Fixed<uint8_t>(1), SQL_C_BIT, BytesOf<unsigned char>(1), 1},
        ValueCase{"DateToDate", kDate, Fixed(kLeapDay), SQL_C_TYPE_DATE, BytesOf(kLeapDay), 6},
        ValueCase{"DateToChar", kDate, Fixed(kLeapDay), SQL_C_CHAR, "2024-02-29", 10},
        ValueCase{"TimeToTime", kTime, Fixed(TDWTime{23, 59, 58, 0}), SQL_C_TYPE_TIME,
                  BytesOf(SQL_TIME_STRUCT{23, 59, 58}), 6},
        ValueCase{"TimestampToTimestamp", kTimestamp, Fixed(kStamp), SQL_C_TYPE_TIMESTAMP, BytesOf(kStamp), 16},
        ValueCase{"TimestampToChar", kTimestamp, Fixed(kStamp), SQL_C_CHAR, "2024-02-29 12:34:56", 19},
        ValueCase{"BinaryToBinary", kBinary, Text("\x01\xAB"), SQL_C_BINARY, "\x01\xAB", 2},
        ValueCase{"BinaryToChar", kBinary, Text("\x01\xAB"), SQL_C_CHAR, "01AB", 4},
        ValueCase{"DecimalToChar", kDecimal, Fixed(TDWExactNumericType::FromString("123.45", 6)), SQL_C_CHAR,
                  "123.45", 6},
        ValueCase{"DecimalToDouble", kDecimal, Fixed(TDWExactNumericType::FromString("-2.5", 4)), SQL_C_DOUBLE,
                  BytesOf<double>(-2.5), 8},
        ValueCase{"NullVarchar", kVarchar, Null(), SQL_C_CHAR, "", SQL_NULL_DATA},
        ValueCase{"NullInteger", kInteger, Null(), SQL_C_SLONG, "", SQL_NULL_DATA}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// ---- Long values in parts -------------------------------------------------------------------

struct Part {
    // The return code expected from this call: SQL_SUCCESS_WITH_INFO while more of the value
    // remains, and SQL_SUCCESS for the last part.
    SQLRETURN rc;
    // The expected leading bytes of the buffer, including the terminator for character types.
    std::string bytes;
    // The length still to be returned before this call, not the number of bytes written by it.
    SQLLEN indicator;
};

struct PartsCase {
    const char* name;
    FakeColumn column;
    std::string value;
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    std::vector<Part> parts;
};

class GetDataParts : public ::testing::TestWithParam<PartsCase> {};

// Repeated SQLGetData calls on one column continue where the previous call stopped, and a call
// after the last part returns SQL_NO_DATA.
TEST_P(GetDataParts, EachCallReturnsTheNextPartThenNoData)
{
    const PartsCase& c = GetParam();
    CursorHarness h;
    h.Open(OneCell(c.column, Text(c.value)));
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    for (size_t i = 0; i < c.parts.size(); ++i) {
        // Zeroed for each part, so bytes from a previous part can't pass for this part's output.
        char buffer[64] = {0};
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLGetData(h.stmt, 1, c.cType, buffer, c.bufferLength, &indicator), c.parts[i].rc) << "part " << i;
        EXPECT_EQ(indicator, c.parts[i].indicator) << "part " << i;
        EXPECT_EQ(Bytes(buffer, c.parts[i].bytes.size()), c.parts[i].bytes) << "part " << i;
        // Each truncated part must post 01004 (string data, right truncated).
        if (c.parts[i].rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(h.State(), "01004");
        }
    }
    char buffer[8];
    SQLLEN indicator = 0;
    // The value has been fully read, so this call must report no data whatever the buffer size.
    EXPECT_EQ(SQLGetData(h.stmt, 1, c.cType, buffer, c.bufferLength, &indicator), SQL_NO_DATA);
}

// Worked example for "Char": a 5-byte buffer holds 4 characters plus a terminator, so "0123456789"
// comes back as 0123, 4567, 89 with indicators 10, 6 and 2. For "WChar", 6 bytes hold two UTF-16
// units plus a terminator, and the 10 bytes of "abcde" give the same 10, 6, 2. For binary no
// terminator is written, so 4 bytes arrive per part.
INSTANTIATE_TEST_SUITE_P(
    LongValues, GetDataParts,
    ::testing::Values(
        PartsCase{"Char", {u"c", SQL_VARCHAR, 100}, "0123456789", SQL_C_CHAR, 5,
                  {{SQL_SUCCESS_WITH_INFO, std::string("0123\0", 5), 10},
                   {SQL_SUCCESS_WITH_INFO, std::string("4567\0", 5), 6},
                   {SQL_SUCCESS, std::string("89\0", 3), 2}}},
        PartsCase{"WChar", {u"w", SQL_VARCHAR, 100}, "abcde", SQL_C_WCHAR, 6,
                  {{SQL_SUCCESS_WITH_INFO, Utf16(std::u16string(u"ab\0", 3)), 10},
                   {SQL_SUCCESS_WITH_INFO, Utf16(std::u16string(u"cd\0", 3)), 6},
                   {SQL_SUCCESS, Utf16(std::u16string(u"e\0", 2)), 2}}},
        PartsCase{"Binary", {u"b", SQL_VARBINARY, 100}, "ABCDEFGHIJ", SQL_C_BINARY, 4,
                  {{SQL_SUCCESS_WITH_INFO, "ABCD", 10}, {SQL_SUCCESS_WITH_INFO, "EFGH", 6}, {SQL_SUCCESS, "IJ", 2}}},
        PartsCase{"FitsAtOnce", {u"c", SQL_VARCHAR, 100}, "ok", SQL_C_CHAR, 10, {{SQL_SUCCESS, std::string("ok\0", 3), 2}}}),
    [](const ::testing::TestParamInfo<PartsCase>& info) { return std::string(info.param.name); });

// Reading columns out of order is allowed, and moving to another column resets the read position
// of the column left behind.
TEST(ResultCursorGetData, ColumnsInAnyOrderAndFixedValuesOnce)
{
    CursorHarness h;
    auto set = std::make_unique<FakeResultSet>(std::vector<FakeColumn>{kVarchar, kInteger});
    set->AddRow({Text("first"), Fixed<int32_t>(5)});
    h.Open(std::move(set));
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    SQLINTEGER number = 0;
    SQLLEN indicator = 0;
    // The target is fixed-size, so the buffer length of 0 is not used.
    ASSERT_EQ(SQLGetData(h.stmt, 2, SQL_C_SLONG, &number, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(number, 5);
    // A fixed-size value is returned once; asking for the same column again gives SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(h.stmt, 2, SQL_C_SLONG, &number, 0, &indicator), SQL_NO_DATA);
    // An earlier column after a later one: read from its start.
    char text[4];
    // The 4-byte buffer takes "fir" plus the terminator, so the call reports truncation.
    ASSERT_EQ(SQLGetData(h.stmt, 1, SQL_C_CHAR, text, sizeof(text), &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "fir");
    // Column 2 succeeds again because reading column 1 in between reset it.
    ASSERT_EQ(SQLGetData(h.stmt, 2, SQL_C_SLONG, &number, 0, &indicator), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(h.stmt, 1, SQL_C_CHAR, text, sizeof(text), &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "fir");
    // The indicator is 5, the full length of "first", which shows the read started again from the
    // beginning and not after "fir".
    EXPECT_EQ(indicator, 5);
}

// A NULL needs somewhere to report SQL_NULL_DATA; without an indicator pointer the call fails with
// 22002.
TEST(ResultCursorGetData, NullWithoutIndicatorIs22002)
{
    CursorHarness h;
    h.Open(OneCell(kInteger, Null()));
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    SQLINTEGER number = 0;
    EXPECT_EQ(SQLGetData(h.stmt, 1, SQL_C_SLONG, &number, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(h.State(), "22002");
}

struct GetDataError {
    const char* name;
    SQLUSMALLINT column;
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    // When true, column 1 is bound before the fetch, so SQLGetData is then asked for a bound
    // column.
    bool bindFirst;
    // Written straight into the ARD; a value above 1 makes the fetch return a block of rows.
    SQLULEN arraySize;
    const char* state;
};

class GetDataErrors : public ::testing::TestWithParam<GetDataError> {};

TEST_P(GetDataErrors, GiveTheStandardState)
{
    const GetDataError& c = GetParam();
    CursorHarness h;
    auto set = std::make_unique<FakeResultSet>(std::vector<FakeColumn>{kInteger, kVarchar});
    set->AddRow({Fixed<int32_t>(300), Text("x")});
    h.Open(std::move(set));
    SQLINTEGER bound = 0;
    SQLLEN boundIndicator = 0;
    if (c.bindFirst) {
        ASSERT_EQ(SQLBindCol(h.stmt, 1, SQL_C_SLONG, &bound, 0, &boundIndicator), SQL_SUCCESS);
    }
    // The descriptor field is set directly instead of through SQLSetStmtAttr.
    h.Statement().Ard().arraySize = c.arraySize;
    // Either success code is accepted, since only the SQLGetData call after it is under test.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(h.stmt)));
    char buffer[16];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(h.stmt, c.column, c.cType, buffer, c.bufferLength, &indicator), SQL_ERROR);
    EXPECT_EQ(h.State(), c.state);
}

// The set has two columns, so columns 0 and 3 fall outside 1..2. The integer 300 doesn't fit
// SQL_C_STINYINT (22003). The text "x" is not a number (22018). An array size of 2 makes
// SQLGetData unsupported (HYC00).
INSTANTIATE_TEST_SUITE_P(
    Arguments, GetDataErrors,
    ::testing::Values(GetDataError{"ColumnZero", 0, SQL_C_CHAR, 16, false, 1, "07009"},
                      GetDataError{"BeyondLastColumn", 3, SQL_C_CHAR, 16, false, 1, "07009"},
                      GetDataError{"BoundColumn", 1, SQL_C_CHAR, 16, true, 1, "07009"},
                      GetDataError{"UnknownCType", 1, 12345, 16, false, 1, "HY003"},
                      GetDataError{"NegativeBufferLength", 2, SQL_C_CHAR, -1, false, 1, "HY090"},
                      GetDataError{"OutOfRange", 1, SQL_C_STINYINT, 0, false, 1, "22003"},
                      GetDataError{"NotANumber", 2, SQL_C_SLONG, 0, false, 1, "22018"},
                      GetDataError{"BlockCursor", 2, SQL_C_CHAR, 16, false, 2, "HYC00"}),
    [](const ::testing::TestParamInfo<GetDataError>& info) { return std::string(info.param.name); });

// Each call is checked against the cursor state: no cursor gives HY010, and a cursor with no
// current row gives 24000.
TEST(ResultCursorSequence, FetchAndGetDataNeedAnOpenCursorAndARow)
{
    CursorHarness h;
    char buffer[8];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLFetch(h.stmt), SQL_ERROR);
    EXPECT_EQ(h.State(), "HY010");
    EXPECT_EQ(SQLGetData(h.stmt, 1, SQL_C_CHAR, buffer, sizeof(buffer), &indicator), SQL_ERROR);
    EXPECT_EQ(h.State(), "HY010");
    h.Open(OneCell(kVarchar, Text("a")));
    // Open but not fetched: no row is current.
    EXPECT_EQ(SQLGetData(h.stmt, 1, SQL_C_CHAR, buffer, sizeof(buffer), &indicator), SQL_ERROR);
    EXPECT_EQ(h.State(), "24000");
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    // The only row has been read, so the cursor is now past the end and no row is current.
    EXPECT_EQ(SQLFetch(h.stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLGetData(h.stmt, 1, SQL_C_CHAR, buffer, sizeof(buffer), &indicator), SQL_ERROR);
    EXPECT_EQ(h.State(), "24000");
}

// ---- Row arrays, bulk and value by value ------------------------------------------------------

/// One row of the application's row-wise buffer.
struct Row {
    SQLINTEGER id;
    SQLLEN idIndicator;
    // Six bytes: five characters plus the terminator, so longer names are cut.
    char name[6];
    SQLLEN nameIndicator;
    double amount;
    SQLLEN amountIndicator;
};

constexpr SQLULEN kArraySize = 4;
// With this offset, the first row of a rowset is written one Row past the addresses given to
// SQLBindCol.
constexpr SQLLEN kOffset = sizeof(Row);   // the buffers start one row past their base

/// Everything a fetch writes: the bound buffers (both orientations share the same bytes'
/// meaning), the status array and the rows-fetched count of each rowset.
struct FetchTrace {
    // One snapshot per fetch that returned data: the whole buffer memory, then the status array,
    // then the rows-fetched count.
    std::vector<std::string> rowsets;
    // The return code of every fetch, including the final SQL_NO_DATA.
    std::vector<SQLRETURN> codes;
    // The diagnostic state read after each fetch, in the same order as codes.
    std::vector<std::string> states;
};

// Ten rows with id i*10, except a NULL id in row 4, and amount i+0.25, except a NULL amount in row
// 7. "carolyn" (row 2) and "hermione" (row 7) are longer than five characters, so they are cut,
// and row 4's name is empty.
std::unique_ptr<FakeResultSet> TenRows()
{
    auto set = std::make_unique<FakeResultSet>(
        std::vector<FakeColumn>{kInteger, {u"name", SQL_VARCHAR, 20}, kDouble});
    const char* names[] = {"ann", "bo", "carolyn", "dee", "", "frank", "gus", "hermione", "ivy", "jo"};
    for (int i = 0; i < 10; ++i)
        set->AddRow({i == 4 ? Null() : Fixed<int32_t>(i * 10), Text(names[i]),
                     i == 7 ? Null() : Fixed<double>(i + 0.25)});
    return set;
}

enum class Orientation { ByColumn, ByRow };

// Sets up a 4-row array with a status array, a rows-fetched count and a bind offset, binds all
// three columns in the given orientation, then fetches until SQL_NO_DATA and records each result.
FetchTrace FetchAll(CursorHarness& h, Orientation orientation)
{
    FetchTrace trace;
    SQLUSMALLINT status[kArraySize];
    SQLULEN fetched = 0;
    Simba::ODBC::StatementHandle& s = h.Statement();
    // These descriptor fields must be set before the first fetch; every later fetch in the loop
    // reads them.
    s.Ard().arraySize = kArraySize;
    s.Ird().arrayStatusPtr = status;
    s.Ird().rowsProcessedPtr = &fetched;
    SQLLEN offset = kOffset;
    s.Ard().bindOffsetPtr = &offset;

    // Column-wise: one array per column; row-wise: one array of rows. Both start kOffset
    // bytes before the memory they fill.
    struct Columns {
        SQLINTEGER id[kArraySize];
        SQLLEN idInd[kArraySize];
        char name[kArraySize][6];
        SQLLEN nameInd[kArraySize];
        double amount[kArraySize];
        SQLLEN amountInd[kArraySize];
    };
    // Large enough for either layout after the offset, plus spare bytes, so a write past the last
    // row lands inside the vector where the snapshot shows it.
    std::vector<char> memory(kOffset + std::max(sizeof(Columns), sizeof(Row) * kArraySize) + 64);
    // Returns the address the driver is given; the driver adds the offset to it, so the writes
    // land at base(at) + kOffset.
    auto base = [&](size_t at) { return memory.data() + at; };   // address minus the offset
    if (orientation == Orientation::ByRow) {
        // A bind type equal to the size of Row is the stride from one row's fields to the next
        // row's fields.
        s.Ard().bindType = sizeof(Row);
        SQLBindCol(h.stmt, 1, SQL_C_SLONG, base(offsetof(Row, id)), 0, reinterpret_cast<SQLLEN*>(base(offsetof(Row, idIndicator))));
        SQLBindCol(h.stmt, 2, SQL_C_CHAR, base(offsetof(Row, name)), 6, reinterpret_cast<SQLLEN*>(base(offsetof(Row, nameIndicator))));
        SQLBindCol(h.stmt, 3, SQL_C_DOUBLE, base(offsetof(Row, amount)), 0,
                   reinterpret_cast<SQLLEN*>(base(offsetof(Row, amountIndicator))));
    } else {
        s.Ard().bindType = SQL_BIND_BY_COLUMN;
        SQLBindCol(h.stmt, 1, SQL_C_SLONG, base(offsetof(Columns, id)), 0, reinterpret_cast<SQLLEN*>(base(offsetof(Columns, idInd))));
        SQLBindCol(h.stmt, 2, SQL_C_CHAR, base(offsetof(Columns, name)), 6, reinterpret_cast<SQLLEN*>(base(offsetof(Columns, nameInd))));
        SQLBindCol(h.stmt, 3, SQL_C_DOUBLE, base(offsetof(Columns, amount)), 0,
                   reinterpret_cast<SQLLEN*>(base(offsetof(Columns, amountInd))));
    }
    for (;;) {
        // Refilled before every fetch, so each snapshot shows only what that fetch wrote, and the
        // bytes it skipped compare equal between the two paths.
        std::fill(memory.begin(), memory.end(), '\x5A');
        // Filled with a value no status code uses, so an entry the driver leaves untouched shows
        // up in the snapshot.
        std::fill(std::begin(status), std::end(status), 0xEEEE);
        const SQLRETURN rc = SQLFetch(h.stmt);
        trace.codes.push_back(rc);
        trace.states.push_back(h.State());
        if (rc == SQL_NO_DATA)
            break;
        // The bytes before the offset must stay untouched.
        EXPECT_EQ(std::string(memory.data(), kOffset), std::string(kOffset, '\x5A'));
        trace.rowsets.push_back(Bytes(memory.data(), memory.size()) + BytesOf(status) + BytesOf(fetched));
        // Ten rows need at most four fetches, so more than ten calls means the cursor never
        // reported the end.
        if (trace.codes.size() > 10)
            break;
    }
    return trace;
}

struct BulkCase {
    const char* name;
    // Passed unchanged to EnableBulk to pick the segment layout of the fake set.
    uint32_t layout;
    Orientation orientation;
};

class RowArrays : public ::testing::TestWithParam<BulkCase> {};

// The same ten rows are fetched twice, once without a builder and once through the builder's
// converters, and every code, state and byte snapshot must match.
TEST_P(RowArrays, BulkPathFillsTheSameBuffersAsValueByValue)
{
    const BulkCase& c = GetParam();
    FetchTrace plain;
    {
        CursorHarness h;
        FakeResultSet& set = h.Open(TenRows());
        plain = FetchAll(h, c.orientation);
        // Without a builder, the set must never be asked for bulk data.
        EXPECT_EQ(set.bulkCalls, 0);
    }
    FetchTrace bulk;
    {
        cxtest::FakeBulkBuilder builder;
        CursorHarness h(SQL_OV_ODBC3, &builder);
        FakeResultSet& set = h.Open(TenRows());
        set.EnableBulk(c.layout, 3);   // chunks of 3 rows: rowsets of 4 take two segments
        bulk = FetchAll(h, c.orientation);
        // Three-row chunks across 10 rows take more than three bulk calls in all.
        EXPECT_GT(set.bulkCalls, 3);
        EXPECT_EQ(builder.built, 3);   // once per bound column, not per rowset
    }
    // 10 rows in rowsets of 4: 4, 4, 2, then no data; "carolyn" and "hermione" are cut (01004).
    ASSERT_EQ(plain.codes, (std::vector<SQLRETURN>{SQL_SUCCESS_WITH_INFO, SQL_SUCCESS_WITH_INFO, SQL_SUCCESS,
                                                   SQL_NO_DATA}));
    // The first rowset holds "carolyn", so its first diagnostic is the truncation.
    EXPECT_EQ(plain.states[0], "01004");
    EXPECT_EQ(bulk.codes, plain.codes);
    EXPECT_EQ(bulk.states, plain.states);
    // Checked first so the loop below compares matching rowsets one by one.
    ASSERT_EQ(bulk.rowsets.size(), plain.rowsets.size());
    for (size_t i = 0; i < plain.rowsets.size(); ++i)
        EXPECT_EQ(bulk.rowsets[i], plain.rowsets[i]) << "rowset " << i;
}

// Three segment layouts, each tried with column-wise and with row-wise binding.
INSTANTIATE_TEST_SUITE_P(
    Layouts, RowArrays,
    ::testing::Values(BulkCase{"StridedByColumn", 1, Orientation::ByColumn},
                      BulkCase{"StridedByRow", 1, Orientation::ByRow},
                      BulkCase{"PairsByColumn", 2, Orientation::ByColumn},
                      BulkCase{"PairsByRow", 2, Orientation::ByRow},
                      BulkCase{"OffsetsByColumn", 0x8000, Orientation::ByColumn},
                      BulkCase{"OffsetsByRow", 0x8000, Orientation::ByRow}),
    [](const ::testing::TestParamInfo<BulkCase>& info) { return std::string(info.param.name); });

TEST(RowArraysContent, RowWiseBuffersStatusAndRowsFetched)
{
    CursorHarness h;
    h.Open(TenRows());
    // One extra Row, because the offset moves every write one Row along, into rows[1] through
    // rows[4].
    Row rows[kArraySize + 1];
    std::memset(rows, 0, sizeof(rows));
    SQLUSMALLINT status[kArraySize];
    SQLULEN fetched = 0;
    SQLLEN offset = sizeof(Row);   // fill from rows[1] on
    auto& s = h.Statement();
    s.Ard().arraySize = kArraySize;
    s.Ard().bindType = sizeof(Row);
    s.Ard().bindOffsetPtr = &offset;
    s.Ird().arrayStatusPtr = status;
    s.Ird().rowsProcessedPtr = &fetched;
    // Addresses are taken from rows[0]; with the offset, data row 0 goes to rows[1]. Column 3
    // stays unbound and is never written.
    SQLBindCol(h.stmt, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idIndicator);
    SQLBindCol(h.stmt, 2, SQL_C_CHAR, rows[0].name, sizeof(rows[0].name), &rows[0].nameIndicator);

    // Rows 0 to 3 arrive; "carolyn" in row 2 is cut, so the fetch returns with info.
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(fetched, 4u);
    // rows[1] holds data row 0, whose id is 0; rows[0] is 0 only because the offset keeps it
    // untouched.
    EXPECT_EQ(rows[0].id, 0);   // untouched: before the offset
    EXPECT_EQ(rows[1].id, 0);
    EXPECT_EQ(rows[2].id, 10);
    EXPECT_STREQ(rows[3].name, "carol");
    // "carol" is what fits in six bytes; the indicator gives the full length of 7.
    EXPECT_EQ(rows[3].nameIndicator, 7);
    EXPECT_EQ(rows[4].id, 30);
    // status is indexed by rowset position, with no offset: position 2 is the row that held
    // "carolyn".
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    // Diagnostic row numbers count from 1 within the rowset, so the third row is 3.
    EXPECT_EQ(h.RowNumber(1), 3);

    // The second rowset is rows 4 to 7, so rows[1] now holds row 4 with a NULL id and an empty
    // name.
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS_WITH_INFO);   // "hermione" cut in row 4 of this rowset
    EXPECT_EQ(rows[1].idIndicator, SQL_NULL_DATA);
    EXPECT_STREQ(rows[1].name, "");
    EXPECT_EQ(rows[1].nameIndicator, 0);
    // Only rows 8 and 9 remain: the count is 2, and the two unused status entries are
    // SQL_ROW_NOROW.
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ((std::vector<SQLUSMALLINT>(status, status + 4)),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_NOROW}));
    // rows[2] is the second position of this rowset, data row 9, so its id is 90.
    EXPECT_EQ(rows[2].id, 90);
    ASSERT_EQ(SQLFetch(h.stmt), SQL_NO_DATA);
    // At the end the count is set to 0 rather than left at 2.
    EXPECT_EQ(fetched, 0u);
}

// ---- Per-row errors -------------------------------------------------------------------------

class RowErrors : public ::testing::TestWithParam<bool> {};   // param: through the bulk path

// The values 5, 300, 7, 9 and NULL are fetched three at a time into SQL_C_STINYINT. 300 doesn't
// fit, so only that row fails while its neighbours are written.
TEST_P(RowErrors, OneBadRowIsMarkedAndTheOthersArrive)
{
    cxtest::FakeBulkBuilder builder;
    CursorHarness h(SQL_OV_ODBC3, GetParam() ? &builder : nullptr);
    auto set = std::make_unique<FakeResultSet>(std::vector<FakeColumn>{kInteger});
    for (int32_t v : {5, 300, 7, 9})
        set->AddRow({Fixed(v)});
    set->AddRow({Null()});
    FakeResultSet& opened = h.Open(std::move(set));
    // Bulk is enabled on the set in both runs; only the builder decides whether the bulk path is
    // taken.
    opened.EnableBulk(2, 100);
    SQLSCHAR values[3] = {0};
    SQLLEN indicators[3] = {0};
    SQLUSMALLINT status[3];
    h.Statement().Ard().arraySize = 3;
    h.Statement().Ird().arrayStatusPtr = status;
    ASSERT_EQ(SQLBindCol(h.stmt, 1, SQL_C_STINYINT, values, 0, indicators), SQL_SUCCESS);

    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(values[2], 7);
    EXPECT_EQ((std::vector<SQLUSMALLINT>(status, status + 3)),
              (std::vector<SQLUSMALLINT>{SQL_ROW_SUCCESS, SQL_ROW_ERROR, SQL_ROW_SUCCESS}));
    // Row 2 gets two records: the conversion error 22003 and 01S01 (error in row), both carrying
    // row number 2.
    ASSERT_EQ(h.DiagCount(), 2);
    EXPECT_EQ(h.State(1), "22003");
    EXPECT_EQ(h.RowNumber(1), 2);
    EXPECT_EQ(h.State(2), "01S01");
    EXPECT_EQ(h.RowNumber(2), 2);
    // The set is asked for bulk data only when a builder is present.
    EXPECT_EQ(opened.bulkCalls > 0, GetParam());

    // NULL without an indicator buffer: 22002 for that row only.
    ASSERT_EQ(SQLBindCol(h.stmt, 1, SQL_C_STINYINT, values, 0, nullptr), SQL_SUCCESS);
    // The second rowset holds 9 and NULL; the NULL fails only its own row with 22002, and position
    // 2 has no row.
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(values[0], 9);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    EXPECT_EQ(h.State(1), "22002");
    EXPECT_EQ(h.RowNumber(1), 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, RowErrors, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Bulk" : "ValueByValue"; });

// A cell the set fails to read marks only its own row as an error, with 22018, while the other
// rows arrive.
TEST(RowErrorsFromTheSet, ACellTheSetCannotReadIsAnErrorOfItsRow)
{
    CursorHarness h;
    auto set = std::make_unique<FakeResultSet>(std::vector<FakeColumn>{kInteger});
    set->AddRow({Fixed<int32_t>(1)});
    set->AddRow({cxtest::Failing()});
    set->AddRow({Fixed<int32_t>(3)});
    h.Open(std::move(set));
    SQLINTEGER values[2] = {0};
    SQLLEN indicators[2] = {0};
    SQLUSMALLINT status[2];
    h.Statement().Ard().arraySize = 2;
    h.Statement().Ird().arrayStatusPtr = status;
    ASSERT_EQ(SQLBindCol(h.stmt, 1, SQL_C_SLONG, values, 0, indicators), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(h.State(1), "22018");
    EXPECT_EQ(h.RowNumber(1), 2);
    // The second rowset holds only row 3 and has no error, so the result is plain success.
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    EXPECT_EQ(values[0], 3);

    // Read by SQLGetData the same cell fails the call, every time it is asked.
    CursorHarness g;
    g.Open(OneCell(kInteger, cxtest::Failing()));
    ASSERT_EQ(SQLFetch(g.stmt), SQL_SUCCESS);
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // The failure is reported on each attempt; a failed read doesn't count as consumed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(SQLGetData(g.stmt, 1, SQL_C_SLONG, &value, 0, &indicator), SQL_ERROR);
        EXPECT_EQ(g.State(), "22018");
    }
}

// When the only row in the rowset fails, the fetch returns SQL_ERROR instead of
// SQL_SUCCESS_WITH_INFO.
TEST(RowErrorsSingleRow, AnErrorInTheOnlyRowFailsTheFetch)
{
    CursorHarness h;
    h.Open(OneCell(kInteger, Fixed<int32_t>(1000)));
    SQLSCHAR value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(h.stmt, 1, SQL_C_STINYINT, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(h.stmt), SQL_ERROR);
    EXPECT_EQ(h.State(), "22003");
    // The failed row still counts as fetched, so the cursor moves past it.
    EXPECT_EQ(SQLFetch(h.stmt), SQL_NO_DATA);
}

// ---- Max rows, unbound columns and the builder's refusals --------------------------------------

TEST(ResultCursorLimits, MaxRowsEndsTheResultEarly)
{
    CursorHarness h;
    h.Open(TenRows());
    // maxRows 5 with an array size of 2 gives rowsets of 2, 2 and then the 1 row left under the
    // limit.
    h.Statement().maxRows = 5;
    h.Statement().Ard().arraySize = 2;
    SQLULEN fetched = 0;
    h.Statement().Ird().rowsProcessedPtr = &fetched;
    SQLINTEGER ids[2] = {0};
    SQLLEN indicators[2] = {0};
    ASSERT_EQ(SQLBindCol(h.stmt, 1, SQL_C_SLONG, ids, 0, indicators), SQL_SUCCESS);
    std::vector<SQLULEN> counts;
    while (SQL_SUCCEEDED(SQLFetch(h.stmt)))
        counts.push_back(fetched);
    EXPECT_EQ(counts, (std::vector<SQLULEN>{2, 2, 1}));
    // The last rowset holds only row 4, whose id is NULL, written at position 0.
    EXPECT_EQ(indicators[0], SQL_NULL_DATA);   // the fifth row's id is NULL
    // The second rowset held rows 2 and 3, so ids[1] still holds 30.
    EXPECT_EQ(ids[1], 30);   // beyond the one row fetched: left as the rowset before wrote it
}

// Only column 3 is bound: the fetch fills it, column 2 stays readable by SQLGetData, and unbinding
// stops further writes.
TEST(ResultCursorLimits, UnboundColumnsAreSkippedAndUnbindingStopsWrites)
{
    CursorHarness h;
    h.Open(TenRows());
    double amount = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(h.stmt, 3, SQL_C_DOUBLE, &amount, 0, &indicator), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    EXPECT_EQ(amount, 0.25);
    char name[16];
    SQLLEN nameLength = 0;
    ASSERT_EQ(SQLGetData(h.stmt, 2, SQL_C_CHAR, name, sizeof(name), &nameLength), SQL_SUCCESS);
    EXPECT_STREQ(name, "ann");
    // A null buffer pointer unbinds the column. The ARD count drops to 0 because column 3 was the
    // only binding.
    ASSERT_EQ(SQLBindCol(h.stmt, 3, SQL_C_DOUBLE, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(h.Statement().Ard().Count(), 0);
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    // Row 1 has amount 1.25, but nothing is written now, so the value from row 0 remains.
    EXPECT_EQ(amount, 0.25);
}

struct BuilderCase {
    const char* name;
    // Sets the builder's refuse flag, so it offers no converter.
    bool refuse;
    // Sets the builder's fail flag, so building a converter fails.
    bool fail;
};

class BuilderFallback : public ::testing::TestWithParam<BuilderCase> {};

// Whether the builder refuses or fails, the bound column is still filled value by value and the
// set is never asked for bulk data.
TEST_P(BuilderFallback, ColumnsWithoutConverterAreFetchedValueByValue)
{
    cxtest::FakeBulkBuilder builder;
    builder.refuse = GetParam().refuse;
    builder.fail = GetParam().fail;
    CursorHarness h(SQL_OV_ODBC3, &builder);
    FakeResultSet& set = h.Open(TenRows());
    set.EnableBulk(2, 100);
    // Five rows per rowset: the second fetch covers rows 5 to 9, which puts 50 in ids[0] and 90 in
    // ids[4].
    h.Statement().Ard().arraySize = 5;
    SQLINTEGER ids[5] = {0};
    SQLLEN indicators[5] = {0};
    ASSERT_EQ(SQLBindCol(h.stmt, 1, SQL_C_SLONG, ids, 0, indicators), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h.stmt), SQL_SUCCESS);
    EXPECT_EQ(ids[0], 50);
    EXPECT_EQ(ids[4], 90);
    EXPECT_EQ(set.bulkCalls, 0);
    EXPECT_EQ(builder.built, 1);   // asked once; the answer is kept while the bindings stay
}

INSTANTIATE_TEST_SUITE_P(Refusals, BuilderFallback,
                         ::testing::Values(BuilderCase{"NoConverter", true, false},
                                           BuilderCase{"BuilderError", false, true}),
                         [](const ::testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

// A ResultCursor built directly over a set it doesn't own closes that set exactly once, when the
// cursor is destroyed.
TEST(ResultCursorLifetime, ClosingTheCursorClosesTheDriverCursor)
{
    CursorHarness h;
    FakeResultSet set(std::vector<FakeColumn>{kInteger});
    {
        const Simba::ODBC::ResultCursor cursor(h.Statement(), set);
        // Constructing the cursor must not close the set.
        EXPECT_EQ(set.closed, 0);
    }
    EXPECT_EQ(set.closed, 1);
}

} // namespace
