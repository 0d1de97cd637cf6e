// What a result set's columns report of their types, and the index check.
#include "DSI/DSIResultSetColumns.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace {

using Simba::DSI::DSIResultSetColumn;
using Simba::Support::SqlTypeMetadataFactory;

// Length 0 keeps the type's default length, and precision is set only when it is at least 0, so -1
// keeps the type's default. Every column is named "c".
std::unique_ptr<DSIResultSetColumn> Column(int16_t sqlType, uint32_t length = 0, int16_t precision = -1,
                                           int16_t scale = 0, bool isUnsigned = false)
{
    auto md = SqlTypeMetadataFactory::CreateStandard(sqlType, isUnsigned);
    md->SetLengthOrIntervalPrecision(length);
    if (precision >= 0)
        md->SetPrecision(precision);
    md->SetScale(scale);
    return std::make_unique<DSIResultSetColumn>(simba_wstring(u"c"), std::move(md));
}

// One expected row: the type with its length, precision and scale, then the column size, octet
// length, display size and decimal digits it should report.
struct Sizes {
    int16_t sqlType;
    uint32_t length;
    int16_t precision;
    int16_t scale;
    int64_t columnSize, octetLength, displaySize;
    int16_t decimalDigits;
};

// WVARCHAR(40) takes 80 bytes, two per character, and VARBINARY(16) shows 32, two hex digits per
// byte. INTEGER shows 11, ten digits plus a sign. DECIMAL(18,4) gives 20, adding a sign and a
// decimal point. TIMESTAMP with 6 fractional digits is 19 + 1 + 6 = 26, and with 0 digits it is
// 19, with no point.
TEST(DSIResultSetColumns, SizesFollowTheType)
{
    const Sizes cases[] = {
        {SQL_VARCHAR, 40, -1, 0, 40, 40, 40, 0},
        {SQL_WVARCHAR, 40, -1, 0, 40, 80, 40, 0},
        {SQL_VARBINARY, 16, -1, 0, 16, 16, 32, 0},
        {SQL_INTEGER, 0, -1, 0, 10, 4, 11, 0},
        {SQL_BIGINT, 0, -1, 0, 19, 8, 20, 0},
        {SQL_DOUBLE, 0, -1, 0, 15, 8, 24, 0},
        {SQL_DECIMAL, 0, 18, 4, 18, 20, 20, 4},
        {SQL_TYPE_DATE, 0, -1, 0, 10, 6, 10, 0},
        {SQL_TYPE_TIMESTAMP, 0, 6, 0, 26, 16, 26, 6},
        {SQL_TYPE_TIMESTAMP, 0, 0, 0, 19, 16, 19, 0},
        {SQL_TIMESTAMP, 0, 3, 0, 23, 16, 23, 3},   // the ODBC 2 number is the same type
        {SQL_TYPE_TIME, 0, 0, 0, 8, 6, 8, 0},
    };
    for (const Sizes& c : cases) {
        const auto column = Column(c.sqlType, c.length, c.precision, c.scale);
        EXPECT_EQ(column->GetColumnSize(), c.columnSize) << c.sqlType;
        EXPECT_EQ(column->GetOctetLength(), c.octetLength) << c.sqlType;
        EXPECT_EQ(column->GetDisplaySize(), c.displaySize) << c.sqlType;
        EXPECT_EQ(column->GetDecimalDigits(), c.decimalDigits) << c.sqlType;
    }
}

// Character columns can be used with LIKE and are case-sensitive. INTEGER supports only the basic
// predicates, and DOUBLE is not case-sensitive.
TEST(DSIResultSetColumns, SearchableAndCaseSensitiveByType)
{
    EXPECT_EQ(Column(SQL_VARCHAR, 10)->GetSearchable(), Simba::DSI::PRED_SEARCHABLE);
    EXPECT_EQ(Column(SQL_INTEGER)->GetSearchable(), Simba::DSI::PRED_BASIC);
    EXPECT_TRUE(Column(SQL_WCHAR, 10)->IsCaseSensitive());
    EXPECT_FALSE(Column(SQL_DOUBLE)->IsCaseSensitive());
}

// GetColumn counts from 0, so with one column index 1 is already out of range and throws 07009.
TEST(DSIResultSetColumns, IndexOutsideTheListIsAnInvalidDescriptorIndex)
{
    Simba::DSI::DSIResultSetColumns columns;
    columns.Add(Column(SQL_INTEGER));
    EXPECT_EQ(columns.GetColumn(0).GetMetadata().GetSqlType(), SQL_INTEGER);
    try {
        columns.GetColumn(1);
        FAIL() << "no error";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "07009");
    }
}

} // namespace
