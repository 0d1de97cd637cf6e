// The result-column functions through their exported forms: SQLNumResultCols, SQLDescribeCol
// and SQLColAttribute (ANSI and W, ODBC 3 and ODBC 2 presentation), SQLBindCol's argument
// checks, and the fetch variants (SQLFetchScroll, SQLExtendedFetch, SQLSetPos).
#include "support/FakeResultSet.h"

#include "DSI/IQueryExecutor.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

namespace {

using cxtest::CursorHarness;
using cxtest::FakeColumn;
using cxtest::FakeResultSet;
using cxtest::Fixed;
using cxtest::Text;

// Builds a six-column result with two rows. N holds 1 in the first row and 2 in the second, which
// the fetch cases read back to tell the rows apart. NAME is the only column given NO_NULLS; the
// cases below expect the others to be described as nullable.
std::unique_ptr<FakeResultSet> Described()
{
    auto set = std::make_unique<FakeResultSet>(std::vector<FakeColumn>{
        {u"NAME", SQL_VARCHAR, 40, 0, 0, false, Simba::DSI::NO_NULLS},
        {u"PRICE", SQL_DECIMAL, 0, 12, 3},
        {u"BORN", SQL_TYPE_DATE},
        {u"SEEN", SQL_TYPE_TIMESTAMP, 0, 6},
        {u"N", SQL_INTEGER},
        {u"D", SQL_DOUBLE}});
    set->AddRow({Text("a"), Fixed(Simba::Support::TDWExactNumericType::FromInt64(1)),
                 Fixed(Simba::Support::TDWDate{2000, 1, 2}), Fixed(Simba::Support::TDWTimestamp{2000, 1, 2, 3, 4, 5, 0}),
                 Fixed<int32_t>(1), Fixed<double>(2)});
    set->AddRow({Text("b"), Fixed(Simba::Support::TDWExactNumericType::FromInt64(2)),
                 Fixed(Simba::Support::TDWDate{2001, 1, 2}), Fixed(Simba::Support::TDWTimestamp{2001, 1, 2, 3, 4, 5, 0}),
                 Fixed<int32_t>(2), Fixed<double>(3)});
    return set;
}

// Before any result is open, SQLNumResultCols fails with HY010. After Open, each column's ODBC 3
// description must match. DATE has size 10, and TIMESTAMP with 6 fractional digits has size 26,
// which is 19 plus the point plus 6. INTEGER has size 10 and DOUBLE has size 15.
TEST(ResultApiDescribe, ColumnsAsAnOdbc3ApplicationSeesThem)
{
    CursorHarness h;
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLNumResultCols(h.stmt, &count), SQL_ERROR);
    EXPECT_EQ(h.State(), "HY010");
    h.Open(Described());
    ASSERT_EQ(SQLNumResultCols(h.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 6);

    struct Expected {
        const char* name;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
        SQLSMALLINT nullable;
    };
    const Expected expected[] = {{"NAME", SQL_VARCHAR, 40, 0, SQL_NO_NULLS},
                                 {"PRICE", SQL_DECIMAL, 12, 3, SQL_NULLABLE},
                                 {"BORN", SQL_TYPE_DATE, 10, 0, SQL_NULLABLE},
                                 {"SEEN", SQL_TYPE_TIMESTAMP, 26, 6, SQL_NULLABLE},
                                 {"N", SQL_INTEGER, 10, 0, SQL_NULLABLE},
                                 {"D", SQL_DOUBLE, 15, 0, SQL_NULLABLE}};
    for (SQLUSMALLINT i = 0; i < 6; ++i) {
        SQLCHAR name[32] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        // Columns are numbered from 1, so i + 1 maps the array index to the column number.
        ASSERT_EQ(SQLDescribeCol(h.stmt, i + 1, name, sizeof(name), &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char*>(name), expected[i].name);
        EXPECT_EQ(nameLength, static_cast<SQLSMALLINT>(std::string(expected[i].name).size()));
        EXPECT_EQ(type, expected[i].type) << expected[i].name;
        EXPECT_EQ(size, expected[i].size) << expected[i].name;
        EXPECT_EQ(digits, expected[i].digits) << expected[i].name;
        EXPECT_EQ(nullable, expected[i].nullable) << expected[i].name;
        // The IRD holds the same description.
        const Simba::ODBC::DescriptorRecord* record = h.Statement().Ird().Find(static_cast<SQLSMALLINT>(i + 1));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->conciseType, expected[i].type);
    }
    // For the date column, the IRD stores the verbose type SQL_DATETIME with subcode
    // SQL_CODE_DATE, alongside the concise SQL_TYPE_DATE.
    EXPECT_EQ(h.Statement().Ird().Find(3)->type, SQL_DATETIME);
    EXPECT_EQ(h.Statement().Ird().Find(3)->datetimeIntervalCode, SQL_CODE_DATE);
}

// A buffer of 3 SQLWCHARs holds two characters plus the terminator, so "PRICE" is truncated to
// "PR" with state 01004. The length still reports all 5 characters of the name.
TEST(ResultApiDescribe, WideNamesAndTruncation)
{
    CursorHarness h;
    h.Open(Described());
    SQLWCHAR name[3] = {0};
    SQLSMALLINT length = 0;
    // Null output pointers for type, size, digits and nullability mean those values are not
    // requested.
    EXPECT_EQ(SQLDescribeColW(h.stmt, 2, name, 3, &length, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(h.State(), "01004");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"PR");
}

// An application declaring SQL_OV_ODBC2 sees date and timestamp columns as SQL_DATE and
// SQL_TIMESTAMP. This holds in SQLDescribeCol and in both the ODBC 2 and ODBC 3 type fields of
// SQLColAttribute. The IRD's concise type for the date column is SQL_DATE as well.
TEST(ResultApiDescribe, Odbc2ApplicationsSeeTheOldDatetimeTypes)
{
    CursorHarness h(SQL_OV_ODBC2);
    h.Open(Described());
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(h.stmt, 3, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_DATE);
    ASSERT_EQ(SQLDescribeCol(h.stmt, 4, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TIMESTAMP);
    SQLLEN value = 0;
    ASSERT_EQ(SQLColAttribute(h.stmt, 4, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value), SQL_SUCCESS);
    EXPECT_EQ(value, SQL_TIMESTAMP);
    ASSERT_EQ(SQLColAttribute(h.stmt, 4, SQL_DESC_TYPE, nullptr, 0, nullptr, &value), SQL_SUCCESS);
    EXPECT_EQ(value, SQL_TIMESTAMP);
    EXPECT_EQ(h.Statement().Ird().Find(3)->conciseType, SQL_DATE);
}

// One numeric SQLColAttribute query: a name used as the case suffix, a 1-based column, a field
// identifier and the expected value.
struct NumericField {
    const char* name;
    SQLUSMALLINT column;
    SQLUSMALLINT field;
    SQLLEN expected;
};

class ColAttributeNumbers : public ::testing::TestWithParam<NumericField> {};

TEST_P(ColAttributeNumbers, AnswerTheField)
{
    const NumericField& c = GetParam();
    CursorHarness h;
    h.Open(Described());
    // The value is pre-filled with -12345, so a call that reports success without writing anything
    // is caught.
    SQLLEN value = -12345;
    ASSERT_EQ(SQLColAttribute(h.stmt, c.column, c.field, nullptr, 0, nullptr, &value), SQL_SUCCESS) << h.State();
    EXPECT_EQ(value, c.expected);
}

// The counts are answered with 6 both for column 0 and for column 1. The INTEGER column N reports
// octet length 4 and display size 11, which is ten digits plus a sign. The radix is 10 for an
// exact type, 2 for DOUBLE and 0 for text. Case sensitivity and the unsigned flag differ between
// text and numbers as listed.
INSTANTIATE_TEST_SUITE_P(
    Fields, ColAttributeNumbers,
    ::testing::Values(NumericField{"Count", 0, SQL_DESC_COUNT, 6},
                      NumericField{"Odbc2Count", 1, SQL_COLUMN_COUNT, 6},
                      NumericField{"ConciseDate", 3, SQL_DESC_CONCISE_TYPE, SQL_TYPE_DATE},
                      NumericField{"VerboseDate", 3, SQL_DESC_TYPE, SQL_DATETIME},
                      NumericField{"VerboseVarchar", 1, SQL_DESC_TYPE, SQL_VARCHAR},
                      NumericField{"Length", 1, SQL_DESC_LENGTH, 40},
                      NumericField{"OctetLength", 5, SQL_DESC_OCTET_LENGTH, 4},
                      NumericField{"Odbc2Length", 5, SQL_COLUMN_LENGTH, 4},
                      NumericField{"DisplaySize", 5, SQL_DESC_DISPLAY_SIZE, 11},
                      NumericField{"DecimalPrecision", 2, SQL_DESC_PRECISION, 12},
                      NumericField{"DecimalScale", 2, SQL_DESC_SCALE, 3},
                      NumericField{"Odbc2Precision", 2, SQL_COLUMN_PRECISION, 12},
                      NumericField{"Odbc2Scale", 2, SQL_COLUMN_SCALE, 3},
                      NumericField{"TimestampPrecision", 4, SQL_DESC_PRECISION, 6},
                      NumericField{"Nullable", 1, SQL_DESC_NULLABLE, SQL_NO_NULLS},
                      NumericField{"Odbc2Nullable", 2, SQL_COLUMN_NULLABLE, SQL_NULLABLE},
                      NumericField{"RadixExact", 5, SQL_DESC_NUM_PREC_RADIX, 10},
                      NumericField{"RadixApproximate", 6, SQL_DESC_NUM_PREC_RADIX, 2},
                      NumericField{"RadixText", 1, SQL_DESC_NUM_PREC_RADIX, 0},
                      NumericField{"SearchableText", 1, SQL_DESC_SEARCHABLE, SQL_SEARCHABLE},
                      NumericField{"SearchableNumber", 5, SQL_DESC_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
                      NumericField{"CaseSensitiveText", 1, SQL_DESC_CASE_SENSITIVE, SQL_TRUE},
                      NumericField{"CaseSensitiveNumber", 5, SQL_DESC_CASE_SENSITIVE, SQL_FALSE},
                      NumericField{"UnsignedText", 1, SQL_DESC_UNSIGNED, SQL_TRUE},
                      NumericField{"UnsignedInteger", 5, SQL_DESC_UNSIGNED, SQL_FALSE},
                      NumericField{"Updatable", 1, SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN},
                      NumericField{"AutoUnique", 1, SQL_DESC_AUTO_UNIQUE_VALUE, SQL_FALSE},
                      NumericField{"Unnamed", 1, SQL_DESC_UNNAMED, SQL_NAMED},
                      NumericField{"FixedPrecScale", 2, SQL_DESC_FIXED_PREC_SCALE, SQL_FALSE}),
    [](const ::testing::TestParamInfo<NumericField>& info) { return std::string(info.param.name); });

// For PRICE, the ANSI form reports lengths in bytes, which equal the character count here. The W
// form reports twice that, two bytes per SQLWCHAR. Table, schema, catalog and literal prefix are
// empty for this column, while the varchar column 1 has "'" as its literal prefix.
TEST(ResultApiColAttribute, TextFieldsInAnsiAndWide)
{
    CursorHarness h;
    h.Open(Described());
    const std::pair<SQLUSMALLINT, std::string> fields[] = {
        {SQL_DESC_NAME, "PRICE"},        {SQL_COLUMN_NAME, "PRICE"},     {SQL_DESC_LABEL, "PRICE"},
        {SQL_DESC_BASE_COLUMN_NAME, "PRICE"}, {SQL_DESC_TYPE_NAME, "DECIMAL"}, {SQL_DESC_LOCAL_TYPE_NAME, "DECIMAL"},
        {SQL_DESC_TABLE_NAME, ""},       {SQL_DESC_SCHEMA_NAME, ""},     {SQL_DESC_CATALOG_NAME, ""},
        {SQL_DESC_LITERAL_PREFIX, ""}};
    for (const auto& field : fields) {
        char text[32] = {0};
        SQLSMALLINT length = -1;
        ASSERT_EQ(SQLColAttribute(h.stmt, 2, field.first, text, sizeof(text), &length, nullptr), SQL_SUCCESS);
        EXPECT_EQ(std::string(text), field.second) << field.first;
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(field.second.size())) << field.first;
        SQLWCHAR wide[32] = {0};
        ASSERT_EQ(SQLColAttributeW(h.stmt, 2, field.first, wide, sizeof(wide), &length, nullptr), SQL_SUCCESS);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(2 * field.second.size())) << "bytes, " << field.first;
        // Widening each char of the ASCII expectation builds the UTF-16 text the W call must
        // return.
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)),
                  std::u16string(field.second.begin(), field.second.end()));
    }
    char text[32];
    ASSERT_EQ(SQLColAttribute(h.stmt, 1, SQL_DESC_LITERAL_PREFIX, text, sizeof(text), nullptr, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(text, "'");
}

// One refused SQLColAttribute call: a case name, a column, a field and the expected SQLSTATE.
struct ColumnError {
    const char* name;
    SQLUSMALLINT column;
    SQLUSMALLINT field;
    const char* state;
};

class ColumnNumberErrors : public ::testing::TestWithParam<ColumnError> {};

TEST_P(ColumnNumberErrors, DescribeAndAttributesRefuseTheColumn)
{
    const ColumnError& c = GetParam();
    CursorHarness h;
    h.Open(Described());
    SQLLEN value = 0;
    EXPECT_EQ(SQLColAttribute(h.stmt, c.column, c.field, nullptr, 0, nullptr, &value), SQL_ERROR);
    EXPECT_EQ(h.State(), c.state);
    // SQLDescribeCol takes no field identifier, so only the column-number cases are checked
    // against it as well; the unknown-field case is not.
    if (c.field == SQL_DESC_TYPE) {
        SQLSMALLINT type = 0;
        EXPECT_EQ(SQLDescribeCol(h.stmt, c.column, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_ERROR);
        EXPECT_EQ(h.State(), c.state);
    }
}

// Column 0 and column 7 fall outside the six described columns and give 07009. An unknown field
// identifier gives HY091.
INSTANTIATE_TEST_SUITE_P(Arguments, ColumnNumberErrors,
                         ::testing::Values(ColumnError{"ColumnZero", 0, SQL_DESC_TYPE, "07009"},
                                           ColumnError{"BeyondLast", 7, SQL_DESC_TYPE, "07009"},
                                           ColumnError{"UnknownField", 1, 9999, "HY091"}),
                         [](const ::testing::TestParamInfo<ColumnError>& info) { return std::string(info.param.name); });

// One refused SQLBindCol call: a case name, a column, a C type, a buffer length and the expected
// SQLSTATE.
struct BindError {
    const char* name;
    SQLUSMALLINT column;
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    const char* state;
};

class BindColErrors : public ::testing::TestWithParam<BindError> {};

// Each refused bind must leave the ARD with no records, so a failed call never installs a partial
// binding.
TEST_P(BindColErrors, LeaveTheBindingsAsTheyWere)
{
    const BindError& c = GetParam();
    CursorHarness h;
    h.Open(Described());
    char buffer[16];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLBindCol(h.stmt, c.column, c.cType, buffer, c.bufferLength, &indicator), SQL_ERROR);
    EXPECT_EQ(h.State(), c.state);
    EXPECT_EQ(h.Statement().Ard().Count(), 0);
}

// Binding column 0 is refused with 07009, as is column 7 past the last column. An unknown C type
// gives HY003 and a negative buffer length gives HY090.
INSTANTIATE_TEST_SUITE_P(Arguments, BindColErrors,
                         ::testing::Values(BindError{"Bookmark", 0, SQL_C_CHAR, 16, "07009"},
                                           BindError{"BeyondLast", 7, SQL_C_CHAR, 16, "07009"},
                                           BindError{"UnknownCType", 1, 4242, 16, "HY003"},
                                           BindError{"NegativeLength", 1, SQL_C_CHAR, -5, "HY090"}),
                         [](const ::testing::TestParamInfo<BindError>& info) { return std::string(info.param.name); });

// With no result open, column 9 is accepted, because there is nothing yet to check the number
// against. The ARD record keeps the concise C type and both pointers. Rebinding the same column
// replaces them, and SQL_C_TYPE_DATE is split into SQL_DATETIME plus SQL_CODE_DATE.
TEST(ResultApiBindCol, BeforeAResultAnyColumnMayBeBound)
{
    CursorHarness h;
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(h.stmt, 9, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS);
    const Simba::ODBC::DescriptorRecord* record = h.Statement().Ard().Find(9);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->conciseType, SQL_C_SLONG);
    EXPECT_EQ(record->dataPtr, &value);
    EXPECT_EQ(record->indicatorPtr, &indicator);
    ASSERT_EQ(SQLBindCol(h.stmt, 9, SQL_C_TYPE_DATE, &value, 0, &indicator), SQL_SUCCESS);
    EXPECT_EQ(h.Statement().Ard().Find(9)->type, SQL_DATETIME);
    EXPECT_EQ(h.Statement().Ard().Find(9)->datetimeIntervalCode, SQL_CODE_DATE);
}

// On the forward-only cursor, SQL_FETCH_PRIOR, SQL_FETCH_ABSOLUTE and later SQL_FETCH_FIRST fail
// with HY106, while SQL_FETCH_NEXT works. SQLSetPos may position on row 1 but not update it
// (HYC00). SQLExtendedFetch continues from the row SQLFetchScroll reached, so it delivers row 2.
TEST(ResultApiFetch, ScrollExtendedAndPositionOnTheForwardOnlyCursor)
{
    CursorHarness h;
    h.Open(Described());
    EXPECT_EQ(SQLFetchScroll(h.stmt, SQL_FETCH_PRIOR, 0), SQL_ERROR);
    EXPECT_EQ(h.State(), "HY106");
    EXPECT_EQ(SQLFetchScroll(h.stmt, SQL_FETCH_ABSOLUTE, 1), SQL_ERROR);
    EXPECT_EQ(h.State(), "HY106");
    ASSERT_EQ(SQLFetchScroll(h.stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    SQLINTEGER n = 0;
    ASSERT_EQ(SQLGetData(h.stmt, 5, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(SQLSetPos(h.stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(SQLSetPos(h.stmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(h.State(), "HYC00");

    SQLULEN fetched = 0;
    SQLUSMALLINT status[1] = {0};
    ASSERT_EQ(SQLExtendedFetch(h.stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    ASSERT_EQ(SQLGetData(h.stmt, 5, SQL_C_SLONG, &n, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(n, 2);
    SQLULEN rowNumber = 0;
    ASSERT_EQ(SQLGetStmtAttr(h.stmt, SQL_ATTR_ROW_NUMBER, &rowNumber, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rowNumber, 2u);
    // Past the last row, the fetch returns SQL_NO_DATA with 0 rows fetched and SQL_ROW_NOROW in
    // the status array. The row number is then unavailable, with state 24000.
    EXPECT_EQ(SQLExtendedFetch(h.stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(SQLGetStmtAttr(h.stmt, SQL_ATTR_ROW_NUMBER, &rowNumber, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(h.State(), "24000") << "past the last row there is no current row";
    EXPECT_EQ(status[0], SQL_ROW_NOROW);
    EXPECT_EQ(SQLExtendedFetch(h.stmt, SQL_FETCH_FIRST, 0, &fetched, status), SQL_ERROR);
    EXPECT_EQ(h.State(), "HY106");
}

// Setting SQL_ROWSET_SIZE to 2 makes one SQLExtendedFetch fill both elements of the arrays bound
// to column 5, giving the values 1 and 2. With a two-row block there is no single current row, so
// SQLGetData and SQLSetPos positioning are refused with HYC00.
TEST(ResultApiFetch, ExtendedFetchTakesItsRowsetSizeFromRowsetSize)
{
    CursorHarness h;
    h.Open(Described());
    ASSERT_EQ(SQLSetStmtAttr(h.stmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    SQLINTEGER n[2] = {0};
    SQLLEN indicators[2] = {0};
    ASSERT_EQ(SQLBindCol(h.stmt, 5, SQL_C_SLONG, n, 0, indicators), SQL_SUCCESS);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[2] = {0};
    ASSERT_EQ(SQLExtendedFetch(h.stmt, SQL_FETCH_NEXT, 0, &fetched, status), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[1], 2);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
    // A block of two rows has no single current row for SQLGetData or positioning.
    SQLINTEGER value = 0;
    EXPECT_EQ(SQLGetData(h.stmt, 1, SQL_C_SLONG, &value, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(h.State(), "HYC00");
    EXPECT_EQ(SQLSetPos(h.stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(h.State(), "HYC00");
}

// A row-count result has zero columns, so SQLNumResultCols reports 0. SQLFetch fails with 24000
// because there is no cursor, and SQLDescribeCol fails with 07005.
TEST(ResultApiFetch, NoResultSetMeansNoColumnsAndNoCursor)
{
    CursorHarness h;
    h.Statement().OpenCatalogResult(std::make_unique<Simba::DSI::DSIRowCountResult>(0));   // a row count was the result
    SQLSMALLINT count = -1;
    ASSERT_EQ(SQLNumResultCols(h.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SQLFetch(h.stmt), SQL_ERROR);
    EXPECT_EQ(h.State(), "24000");
    EXPECT_EQ(SQLDescribeCol(h.stmt, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(h.State(), "07005");
}

/// A prepared query whose result set is known before it runs (a describe-only reply).
class DescribedExecutor : public Simba::DSI::IQueryExecutor {
public:
    // The six-column set is placed in the results at construction, so GetResults exposes column
    // metadata even though Execute produces nothing.
    DescribedExecutor() { m_results.Add(Described()); }
    void CancelExecute() override {}
    void ClearCancel() override {}
    uint16_t GetNumParams() override { return 0; }
    void FinalizePushedParamData() override {}
    void Execute(Simba::DSI::IWarningListener*, Simba::DSI::ParameterSetIterator&,
                 Simba::DSI::ParameterSetStatusSet&) override {}
    Simba::DSI::IResults& GetResults() override { return m_results; }

private:
    Simba::DSI::IResults m_results;
};

// Adopting the executor without running it is enough for SQLNumResultCols and SQLDescribeCol to
// read the described columns. SQLFetch is refused with HY010 because nothing has executed.
TEST(ResultApiDescribe, APreparedQueryIsDescribedBeforeItRuns)
{
    CursorHarness h;
    h.Statement().AdoptExecutor(std::make_unique<DescribedExecutor>(), Simba::ODBC::Preparation::Direct);
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(h.stmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 6);
    SQLCHAR name[16];
    SQLSMALLINT type = 0;
    ASSERT_EQ(SQLDescribeCol(h.stmt, 2, name, sizeof(name), nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "PRICE");
    EXPECT_EQ(type, SQL_DECIMAL);
    // Described, but not executed: no rows yet.
    EXPECT_EQ(SQLFetch(h.stmt), SQL_ERROR);
    EXPECT_EQ(h.State(), "HY010");
}

} // namespace
