// The query result over replies of the service's shape: the columns each service type becomes,
// every kind of cell read through the ODBC layer in the C types applications ask for, values read
// in parts, the driver's own types, and rowsets fetched in bulk block by block.
#include "DataEngine/CXQueryResult.h"

#include "ODBC/SqlToCBulkConverterWrapper.h"
#include "Platform/values/Json.h"
#include "Support/ErrorException.h"
#include "conversion/CXSqlTypes.h"
#include "conversion/CXTypeUtilities.h"
#include "support/FakeResultSet.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace Simba;

namespace {

/// A reply's "data" with one row of cells (null for JSON null) under the given rowtype.
std::string Reply(const std::string& rowtype, const std::string& rows, const std::string& parameters = "[]")
{
    return R"({"rowtype": )" + rowtype + R"(, "rowset": )" + rows + R"(, "returned": 1, "queryId": "q-1",
               "statementTypeId": 4096, "parameters": )" + parameters + "}";
}

std::unique_ptr<cx::IResultSet> Rows(const std::string& data)
{
    picojson::value value;
    EXPECT_EQ(cx::json::parse(data, value), "") << data;
    return std::make_unique<cx::ResultSet>(cx::SharedJsonValue(std::move(value)), nullptr, 0, false);
}

std::string Column(const std::string& type, const std::string& extra = "")
{
    return R"({"name": "C", "type": ")" + type + R"(", "nullable": true)" + (extra.empty() ? "" : ", " + extra) + "}";
}

class QueryResultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Times read back in local time are compared in UTC.
        setenv("TZ", "UTC", 1);
        tzset();
        Caldrix::CXTypeUtilities types;
        Support::TypeUtilitiesProvider::Install(types);
    }

    /// The result opened on a statement handle, as the executor's result would be.
    void Open(const std::string& data)
    {
        m_harness.OpenResult(std::make_unique<Caldrix::CXQueryResult>(Rows(data), false));
    }

    std::string CharCell(SQLUSMALLINT column)
    {
        char buffer[256] = {0};
        SQLLEN length = 0;
        const SQLRETURN rc = SQLGetData(m_harness.stmt, column, SQL_C_CHAR, buffer, sizeof(buffer), &length);
        if (rc == SQL_ERROR)
            return "error " + m_harness.State();
        return length == SQL_NULL_DATA ? "<null>" : std::string(buffer);
    }

    cxtest::CursorHarness m_harness;
};

struct CellCase {
    const char* column;     // rowtype entry
    const char* cell;       // JSON cell
    const char* asText;     // SQL_C_CHAR
    SQLSMALLINT sqlType;    // SQLDescribeCol
    SQLULEN columnSize;
    SQLSMALLINT digits;
};

TEST_F(QueryResultTest, EveryServiceTypeIsDescribedAndReadAsText)
{
    const CellCase cases[] = {
        {R"("fixed", "precision": 38, "scale": 0)", R"("12345678901234567890123456789012345678")",
         "12345678901234567890123456789012345678", SQL_DECIMAL, 38, 0},
        {R"("fixed", "precision": 10, "scale": 2)", R"("-0.50")", "-0.50", SQL_DECIMAL, 10, 2},
        {R"("fixed", "precision": 38, "scale": 0)", "null", "<null>", SQL_DECIMAL, 38, 0},
        {R"("real")", R"("-0")", "-0", SQL_DOUBLE, 15, 0},
        {R"("real")", R"("1.5e+300")", "1.5e+300", SQL_DOUBLE, 15, 0},
        {R"("text", "length": 20, "byteLength": 80)", "\"gr\\u00fc\\u00dfe \\ud83d\\ude00\"",
         "gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80", SQL_VARCHAR, 20, 0},
        {R"("text", "length": 20, "byteLength": 80)", R"("")", "", SQL_VARCHAR, 20, 0},
        {R"("text", "length": 20, "byteLength": 80)", "null", "<null>", SQL_VARCHAR, 20, 0},
        {R"("binary", "length": 8, "byteLength": 8)", R"("DEADBEEF")", "DEADBEEF", SQL_BINARY, 8, 0},
        {R"("boolean")", R"("1")", "1", SQL_BIT, 1, 0},
        {R"("boolean")", R"("0")", "0", SQL_BIT, 1, 0},
        {R"("date")", R"("19782")", "2024-02-29", SQL_TYPE_DATE, 10, 0},
        {R"("date")", R"("-1")", "1969-12-31", SQL_TYPE_DATE, 10, 0},
        {R"("time", "scale": 3)", R"("3723.500")", "01:02:03.500", SQL_TYPE_TIME, 12, 3},
        {R"("timestamp_ntz", "scale": 9)", R"("1709210096.123456789")", "2024-02-29 12:34:56.123456789",
         SQL_TYPE_TIMESTAMP, 29, 9},
        {R"("timestamp_ntz", "scale": 9)", R"("-0.250000000")", "1969-12-31 23:59:59.750000000",
         SQL_TYPE_TIMESTAMP, 29, 9},
        {R"("timestamp_ltz", "scale": 0)", R"("0")", "1970-01-01 00:00:00 Z", SQL_TYPE_TIMESTAMP, 19, 0},
        {R"("timestamp_tz", "scale": 3)", R"("1704173645.000 1290")", "2024-01-02 03:04:05 -02:30",
         SQL_TYPE_TIMESTAMP, 23, 3},
        {R"("variant", "length": 16777216, "byteLength": 16777216)", R"("{\"a\": 1}")", "{\"a\": 1}", SQL_VARCHAR,
         16777216, 0},
        {R"("array", "length": 16777216, "byteLength": 16777216)", R"("[1, 2]")", "[1, 2]", SQL_VARCHAR, 16777216,
         0},
    };
    // Dates, times and timestamps read as text take the session's output format of their kind.
    const std::string formats = R"([{"name": "TIMESTAMP_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS TZH:TZM"},
        {"name": "TIMESTAMP_NTZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF"},
        {"name": "TIME_OUTPUT_FORMAT", "value": "HH24:MI:SS.FF"}])";
    for (const CellCase& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.cell);
        Open(Reply(R"([{"name": "C", "nullable": true, "type": )" + std::string(c.column) + "}]",
                   "[[" + std::string(c.cell) + "]]", formats));
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        char name[8] = {0};
        ASSERT_EQ(SQLDescribeCol(m_harness.stmt, 1, (SQLCHAR*)name, sizeof(name), nullptr, &type, &size, &digits,
                                 &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(name, "C");
        EXPECT_EQ(type, c.sqlType);
        EXPECT_EQ(size, c.columnSize);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(nullable, SQL_NULLABLE);
        ASSERT_EQ(SQLFetch(m_harness.stmt), SQL_SUCCESS) << m_harness.State();
        EXPECT_EQ(CharCell(1), c.asText);
        EXPECT_EQ(SQLFetch(m_harness.stmt), SQL_NO_DATA);
    }
}

// Each cell is read into the C type an application would bind. The "fixed" column of precision 19
// holds INT64_MIN exactly, and "0.1" must parse to the same double as the literal 0.1. Date "0" is
// the epoch day, and timestamp "1.000000001" gives second 1 with a fraction of 1, because ODBC
// fractions count nanoseconds.
TEST_F(QueryResultTest, CellsIntoNumbersStructsAndWideText)
{
    Open(Reply("[" + Column("fixed", R"("precision": 19, "scale": 0)") + "," + Column("real") + "," +
                   Column("date") + "," + Column("timestamp_ntz", R"("scale": 9)") + "," +
                   Column("text", R"("length": 10, "byteLength": 40)") + "," + Column("boolean") + "]",
               R"([["-9223372036854775808", "0.1", "0", "1.000000001", "\u00e9\u4e2d", "1"]])"));
    ASSERT_EQ(SQLFetch(m_harness.stmt), SQL_SUCCESS);
    SQLBIGINT big = 0;
    EXPECT_EQ(SQLGetData(m_harness.stmt, 1, SQL_C_SBIGINT, &big, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(big, INT64_MIN);
    double real = 0;
    EXPECT_EQ(SQLGetData(m_harness.stmt, 2, SQL_C_DOUBLE, &real, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(real, 0.1);
    SQL_DATE_STRUCT date{};
    EXPECT_EQ(SQLGetData(m_harness.stmt, 3, SQL_C_TYPE_DATE, &date, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(date.year, 1970);
    EXPECT_EQ(date.month, 1);
    EXPECT_EQ(date.day, 1);
    SQL_TIMESTAMP_STRUCT ts{};
    EXPECT_EQ(SQLGetData(m_harness.stmt, 4, SQL_C_TYPE_TIMESTAMP, &ts, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(ts.second, 1);
    EXPECT_EQ(ts.fraction, 1u) << "nine fractional digits reach the application";
    // The length reported for SQL_C_WCHAR counts bytes. The two UTF-16 units of the cell therefore
    // report 4, not 2.
    SQLWCHAR wide[8] = {0};
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(m_harness.stmt, 5, SQL_C_WCHAR, wide, sizeof(wide), &length), SQL_SUCCESS);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::u16string(wide, wide + 2), std::u16string(u"\u00e9\u4e2d"));
    // Starting at 9 shows that SQL_C_BIT really overwrote the byte with 1.
    unsigned char bit = 9;
    EXPECT_EQ(SQLGetData(m_harness.stmt, 6, SQL_C_BIT, &bit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(bit, 1);
}

// RetrieveData is called directly, without the ODBC layer. It takes an offset into the value and a
// maxSize, where -1 means the rest of the value. It returns true only while bytes remain past the
// part it copied.
TEST_F(QueryResultTest, CharacterAndBinaryValuesAreReadInParts)
{
    auto result = std::make_unique<Caldrix::CXQueryResult>(
        Rows(Reply("[" + Column("text", R"("length": 10, "byteLength": 10)") + "," +
                       Column("binary", R"("length": 3, "byteLength": 3)") + "]",
                   R"([["0123456789", "0A0B0C"]])")),
        false);
    // Move must place the cursor on the row before RetrieveData can read any cell.
    ASSERT_TRUE(result->Move(DSI::FETCH_NEXT, 0));
    const auto& columns = result->GetSelectColumns();
    Support::SqlData text(columns.GetColumn(0).GetMetadata());
    // Each case is an offset, a maxSize, the bytes expected and whether more remains. For the
    // ten-character text, offset 8 with max 4 gives "89" with nothing left. Offsets 10 and 99 give
    // an empty part and no error. Offset 3 with -1 gives the last seven characters.
    struct Part {
        int64_t offset, maxSize;
        std::string bytes;
        bool more;
    } textParts[] = {{0, 4, "0123", true}, {4, 4, "4567", true}, {8, 4, "89", false}, {10, 4, "", false},
                     {99, -1, "", false}, {3, -1, "3456789", false}};
    for (const Part& p : textParts) {
        EXPECT_EQ(result->RetrieveData(0, text, p.offset, p.maxSize), p.more) << p.offset;
        EXPECT_EQ(std::string(static_cast<const char*>(text.GetBuffer()), text.GetLength()), p.bytes) << p.offset;
    }
    // For binary columns, offsets and sizes count decoded bytes, not hex digits. "0A0B0C" is three
    // bytes, so offset 2 with max 2 yields one byte and offset 3 yields nothing.
    Support::SqlData bytes(columns.GetColumn(1).GetMetadata());
    Part binaryParts[] = {{0, 2, "\x0a\x0b", true}, {2, 2, "\x0c", false}, {0, -1, "\x0a\x0b\x0c", false},
                          {3, -1, "", false}};
    for (const Part& p : binaryParts) {
        EXPECT_EQ(result->RetrieveData(1, bytes, p.offset, p.maxSize), p.more) << p.offset;
        EXPECT_EQ(std::string(static_cast<const char*>(bytes.GetBuffer()), bytes.GetLength()), p.bytes) << p.offset;
    }
    // A hex text of odd length is refused, whichever part is asked for (not cut to even).
    auto odd = std::make_unique<Caldrix::CXQueryResult>(
        Rows(Reply("[" + Column("binary", R"("length": 3, "byteLength": 3)") + "]", R"([["0A0B0"]])")), false);
    ASSERT_TRUE(odd->Move(DSI::FETCH_NEXT, 0));
    Support::SqlData oddBytes(odd->GetSelectColumns().GetColumn(0).GetMetadata());
    // Both the whole value and a one-byte part are tried, so an odd hex length is refused before
    // any part is sliced.
    for (int64_t maxSize : {int64_t(-1), int64_t(1)}) {
        try {
            odd->RetrieveData(0, oddBytes, 0, maxSize);
            ADD_FAILURE() << "read " << maxSize;
        } catch (const Support::ErrorException& error) {
            EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "DSIHexToBinaryConversionOddLengthError");
        }
    }
    // A date asked of a text column, and a column the result does not have.
    Support::SqlData date(*Support::SqlTypeMetadataFactory::CreateStandard(SQL_TYPE_DATE, false));
    try {
        result->RetrieveData(0, date, 0, -1);
        ADD_FAILURE() << "read";
    } catch (const Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXUnsupportedDataTypeConversion");
        EXPECT_EQ(error.GetParameters().at(0).GetAsUTF8(), "VARCHAR");
        EXPECT_EQ(error.GetParameters().at(1).GetAsUTF8(), "DATE");
    }
    // Index 2 is past the two columns of this result and is refused with its own message key.
    try {
        result->RetrieveData(2, text, 0, -1);
        ADD_FAILURE() << "read";
    } catch (const Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXInvalidColumnIndex");
    }
}

// The three columns must still be fetched, even though the test only reads metadata.
TEST_F(QueryResultTest, TextColumnSizeAndCharacterKinds)
{
    // A column of the service's "text" is as long as its characters, the other kinds as their bytes.
    Open(Reply("[" + Column("text", R"("length": 100, "byteLength": 400)") + "," +
                   Column("TEXT", R"("length": 100, "byteLength": 400)") + "," +
                   Column("object", R"("length": 16777216, "byteLength": 16777216)") + "]",
               R"([["a", "b", "{}"]])"));
    // SQL_DESC_LENGTH follows the type name case-sensitively. Lowercase "text" reports its
    // "length" of 100 characters. The uppercase spelling falls to the other kinds and reports its
    // "byteLength" of 400.
    SQLLEN size = 0;
    EXPECT_EQ(SQLColAttribute(m_harness.stmt, 1, SQL_DESC_LENGTH, nullptr, 0, nullptr, &size), SQL_SUCCESS);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(SQLColAttribute(m_harness.stmt, 2, SQL_DESC_LENGTH, nullptr, 0, nullptr, &size), SQL_SUCCESS);
    EXPECT_EQ(size, 400);
    // The object column is reported as case sensitive and fully searchable.
    SQLLEN caseSensitive = 0, searchable = 0;
    EXPECT_EQ(SQLColAttribute(m_harness.stmt, 3, SQL_DESC_CASE_SENSITIVE, nullptr, 0, nullptr, &caseSensitive),
              SQL_SUCCESS);
    EXPECT_EQ(caseSensitive, SQL_TRUE);
    EXPECT_EQ(SQLColAttribute(m_harness.stmt, 3, SQL_DESC_SEARCHABLE, nullptr, 0, nullptr, &searchable), SQL_SUCCESS);
    EXPECT_EQ(searchable, SQL_SEARCHABLE);
    // Only success is checked for the type name; its text is not compared.
    char name[32] = {0};
    EXPECT_EQ(SQLColAttribute(m_harness.stmt, 3, SQL_DESC_TYPE_NAME, name, sizeof(name), nullptr, nullptr),
              SQL_SUCCESS);
}

// ODBC_USE_CUSTOM_SQL_DATA_TYPES in the reply's parameters makes SQLDescribeCol report the
// driver's own type codes. The two rows are identical: the first is read as narrow text, the
// second as a struct, as wide text and as a refused date.
TEST_F(QueryResultTest, CustomTypesCarryTheirNumbersAndTheFormattedText)
{
    const std::string parameters = R"([{"name": "ODBC_USE_CUSTOM_SQL_DATA_TYPES", "value": true},
        {"name": "TIMESTAMP_TZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF3 TZH:TZM"},
        {"name": "TIMESTAMP_NTZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF3"}])";
    Open(Reply("[" + Column("timestamp_tz", R"("scale": 3)") + "," + Column("timestamp_ntz", R"("scale": 3)") +
                   "," + Column("variant", R"("length": 16777216, "byteLength": 16777216)") + "]",
               R"([["1704173645.000 1290", "1709210096.123", "[]"], ["1704173645.000 1290", "1709210096.123", "[]"]])",
               parameters));
    const SQLSMALLINT expected[] = {Caldrix::CX_SQL_TIMESTAMP_TZ, Caldrix::CX_SQL_TIMESTAMP_NTZ,
                                    Caldrix::CX_SQL_VARIANT};
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
        SQLSMALLINT type = 0;
        ASSERT_EQ(SQLDescribeCol(m_harness.stmt, column, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(type, expected[column - 1]);
    }
    ASSERT_EQ(SQLFetch(m_harness.stmt), SQL_SUCCESS) << m_harness.State();
    // 1704173645 seconds is 05:34:05 UTC. The offset 1290 minus 1440 is -150 minutes, so the text
    // shows 03:04:05 -02:30.
    EXPECT_EQ(CharCell(1), "2024-01-02 03:04:05.000 -02:30") << "the service's output format, with the offset";
    // A text cut short warns and reports the whole length.
    char shortText[8];
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetData(m_harness.stmt, 2, SQL_C_CHAR, shortText, sizeof(shortText), &length),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(m_harness.State(), "01004");
    EXPECT_EQ(length, 23);
    EXPECT_STREQ(shortText, "2024-02");
    EXPECT_EQ(CharCell(3), "[]");

    ASSERT_EQ(SQLFetch(m_harness.stmt), SQL_SUCCESS) << m_harness.State();
    SQL_TIMESTAMP_STRUCT ts{};
    EXPECT_EQ(SQLGetData(m_harness.stmt, 1, SQL_C_TYPE_TIMESTAMP, &ts, 0, nullptr), SQL_SUCCESS);
    // The struct ignores the cell's offset and holds the UTC instant, hour 5, because the suite
    // runs with TZ set to UTC.
    EXPECT_EQ(ts.hour, 5) << "the struct is the local (here UTC) time";
    // Wide text is the same output format; a driver timestamp converts to text and timestamps only.
    SQLWCHAR wide[40];
    EXPECT_EQ(SQLGetData(m_harness.stmt, 2, SQL_C_WCHAR, wide, sizeof(wide), &length), SQL_SUCCESS);
    // 23 UTF-16 units at two bytes each give 46.
    EXPECT_EQ(length, 46);
    EXPECT_EQ(std::u16string(wide, wide + 23), std::u16string(u"2024-02-29 12:34:56.123"));
    SQL_DATE_STRUCT date{};
    // A driver timestamp can't become a date struct, so the call fails with 07006.
    EXPECT_EQ(SQLGetData(m_harness.stmt, 2, SQL_C_TYPE_DATE, &date, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(m_harness.State(), "07006");
}

struct FormatCase {
    const char* parameters;  // the reply's session parameters
    const char* column;      // rowtype entry
    const char* cell;
    const char* text;        // SQL_C_CHAR and SQL_C_WCHAR alike
};

// Each case opens three rows: the first is read as narrow text, the second as wide text, and the
// third is a null. This checks both character kinds and that a null ignores the format.
TEST_F(QueryResultTest, DatesTimesAndTimestampsAsTextFollowTheSessionsOutputFormats)
{
    const char* const dmy = R"([{"name": "DATE_OUTPUT_FORMAT", "value": "DD-MON-YYYY"},
        {"name": "TIME_OUTPUT_FORMAT", "value": "HH12:MI:SS AM"},
        {"name": "TIMESTAMP_OUTPUT_FORMAT", "value": "MM/DD/YYYY HH24:MI:SS"},
        {"name": "TIMESTAMP_TZ_OUTPUT_FORMAT", "value": "YYYY-MM-DD\"T\"HH24:MI:SS.FF3TZH:TZM"}])";
    // Time "3723.500" is 3723 seconds, or 01:02:03. With no session format, the fraction is
    // dropped.
    const FormatCase cases[] = {
        // The defaults when the reply names no format.
        {"[]", R"("date")", "19782", "2024-02-29"},
        {"[]", R"("time", "scale": 3)", "3723.500", "01:02:03"},
        {"[]", R"("timestamp_ntz", "scale": 9)", "1709210096.123456789", "Thu, 29 Feb 2024 12:34:56 Z"},
        {"[]", R"("timestamp_tz", "scale": 3)", "1704173645.000 1290", "Tue, 02 Jan 2024 03:04:05 -0230"},
        // The session's formats, each kind its own; the generic one where a kind has none.
        {dmy, R"("date")", "19782", "29-Feb-2024"},
        {dmy, R"("time", "scale": 3)", "50400", "02:00:00 PM"},
        {dmy, R"("timestamp_ltz", "scale": 0)", "0", "01/01/1970 00:00:00"},
        {dmy, R"("timestamp_ntz", "scale": 9)", "1709210096.123456789", "02/29/2024 12:34:56"},
        {dmy, R"("timestamp_tz", "scale": 6)", "1704173645.123456 1500", "2024-01-02T06:34:05.123+01:00"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.cell);
        Open(Reply(R"([{"name": "C", "nullable": true, "type": )" + std::string(c.column) + "}]",
                   "[[\"" + std::string(c.cell) + "\"], [\"" + std::string(c.cell) + "\"], [null]]", c.parameters));
        ASSERT_EQ(SQLFetch(m_harness.stmt), SQL_SUCCESS) << m_harness.State();
        EXPECT_EQ(CharCell(1), c.text);
        ASSERT_EQ(SQLFetch(m_harness.stmt), SQL_SUCCESS) << m_harness.State();
        SQLWCHAR wide[64] = {0};
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(m_harness.stmt, 1, SQL_C_WCHAR, wide, sizeof(wide), &length), SQL_SUCCESS)
            << m_harness.State();
        const std::string expected(c.text);
        // Widening each byte into a char16_t only works because every expected text is ASCII. For
        // the same reason, the byte length is twice the character count.
        EXPECT_EQ(length, static_cast<SQLLEN>(2 * expected.size()));
        EXPECT_EQ(std::u16string(wide, wide + expected.size()), std::u16string(expected.begin(), expected.end()));
        ASSERT_EQ(SQLFetch(m_harness.stmt), SQL_SUCCESS);
        EXPECT_EQ(CharCell(1), "<null>");
    }
}

// ---- bulk fetch ---------------------------------------------------------------------------------


TEST(CXQueryResultBulk, BlocksStopAtTheEndOfTheInlineRowsAndTheSwitchComesFromTheReply)
{
    // The type utilities are installed here as well, because this test has no fixture whose suite
    // setup would do it.
    Caldrix::CXTypeUtilities types;
    Support::TypeUtilitiesProvider::Install(types);
    // The harness routes bulk conversions through this builder. Its count of built converters
    // shows whether the bulk path was taken.
    cxtest::FakeBulkBuilder builder;
    cxtest::CursorHarness harness(SQL_OV_ODBC3, &builder);
    const std::string rows = R"([["a", "1"], [null, "2"], ["ccc", "3"], ["d", "4"], ["e", "5"]])";
    const std::string bulkOn = R"([{"name": "ODBC_USE_BULK_FETCHING", "value": true}])";
    harness.OpenResult(std::make_unique<Caldrix::CXQueryResult>(
        Rows(Reply("[" + Column("text", R"("length": 3, "byteLength": 3)") + "," +
                       Column("text", R"("length": 1, "byteLength": 1)") + "]",
                   rows, bulkOn)),
        false));
    SQLULEN fetched = 0;
    // Each row slot is four bytes, enough for "ccc" and its terminator. Both blocks reuse the same
    // arrays.
    char first[3][4] = {};
    SQLLEN lengths[3] = {};
    ASSERT_EQ(SQLSetStmtAttr(harness.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(harness.stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(harness.stmt, 1, SQL_C_CHAR, first, sizeof(first[0]), lengths), SQL_SUCCESS);
    // Five inline rows with a rowset of 3 give a full block of three rows. The next block holds
    // the remaining two, and a third fetch finds no data.
    ASSERT_EQ(SQLFetch(harness.stmt), SQL_SUCCESS) << harness.State();
    EXPECT_EQ(fetched, 3u);
    EXPECT_STREQ(first[0], "a");
    EXPECT_EQ(lengths[1], SQL_NULL_DATA);
    EXPECT_STREQ(first[2], "ccc");
    EXPECT_EQ(builder.built, 1) << "the bound column went through the bulk path";
    ASSERT_EQ(SQLFetch(harness.stmt), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u) << "the rest of the rows";
    // The second block writes rows four and five into slots 0 and 1, so slot 1 now holds "e".
    EXPECT_STREQ(first[1], "e");
    EXPECT_EQ(SQLFetch(harness.stmt), SQL_NO_DATA);

    // Without the switch the same rows are read value by value.
    cxtest::FakeBulkBuilder unused;
    // The reply here has no ODBC_USE_BULK_FETCHING parameter. Although the array size is 2 and a
    // column is bound, no bulk converter is built, and the rows still arrive.
    cxtest::CursorHarness plain(SQL_OV_ODBC3, &unused);
    plain.OpenResult(std::make_unique<Caldrix::CXQueryResult>(
        Rows(Reply("[" + Column("text", R"("length": 3, "byteLength": 3)") + "]", R"([["a"], ["b"]])")), false));
    ASSERT_EQ(SQLSetStmtAttr(plain.stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    // The arrays from the first cursor are reused; only the first two slots are filled.
    ASSERT_EQ(SQLBindCol(plain.stmt, 1, SQL_C_CHAR, first, sizeof(first[0]), lengths), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(plain.stmt), SQL_SUCCESS);
    EXPECT_STREQ(first[1], "b");
    EXPECT_EQ(unused.built, 0);
}

} // namespace
