// Parameter values from the application's C types into the representation of the SQL types
// the driver sends.

#include "Conversion/CToSqlConverter.h"
#include "Support/DiagState.h"
#include "Support/Exceptions.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>

using namespace Simba::Support;

namespace {

// Builds target metadata for a SQL type code. The third constructor argument is set only for
// TDW_SQL_UBIGINT. Length doubles as an interval's leading-field precision, as in the interval
// test.
SqlTypeMetadata Column(int16_t code, uint32_t length = 0, int16_t precision = 0, int16_t scale = 0)
{
    SqlTypeMetadata md(code, 0, code == TDW_SQL_UBIGINT);
    md.SetLengthOrIntervalPrecision(length);
    md.SetPrecision(precision);
    md.SetScale(scale);
    return md;
}

ConversionOutcome ConvertParam(int16_t cType, const void* value, int64_t length, const SqlTypeMetadata& target, SqlData& out)
{
    // A fresh converter is built for each call from the C type and the target metadata, then
    // converts the value of the given byte length into out.
    return CToSqlConverter(cType, target).Convert(value, length, out);
}

TEST(CToSqlConverter, NumbersIntoNumericColumns)
{
    const int32_t i = -42;
    SqlData asBigint(Column(TDW_SQL_SBIGINT));
    EXPECT_EQ(ConvertParam(TDW_C_SLONG, &i, 4, asBigint.GetMetadata(), asBigint).result, CONV_SUCCESS);
    EXPECT_EQ(asBigint.GetFixed<int64_t>(), -42);
    // An int32 parameter widened to BIGINT is stored as 8 bytes.
    EXPECT_EQ(asBigint.GetLength(), 8);

    const int64_t big = 70000;
    SqlData asSmall(Column(TDW_SQL_SSMALLINT));
    // 70000 is above the SMALLINT maximum of 32767, so the result is out of range rather than a
    // truncation.
    EXPECT_EQ(ConvertParam(TDW_C_SBIGINT, &big, 8, asSmall.GetMetadata(), asSmall).result, CONV_NUMERIC_OUT_OF_RANGE);

    const char text[] = " 123.456 ";
    SqlData asDecimal(Column(TDW_SQL_DECIMAL, 0, 10, 2));
    // The surrounding spaces are accepted. At scale 2 the third fractional digit is cut, not
    // rounded (123.456 becomes 123.45, not 123.46), and this is reported as fractional truncation.
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, text, 9, asDecimal.GetMetadata(), asDecimal).result, CONV_FRACTIONAL_TRUNC);
    EXPECT_EQ(asDecimal.GetFixed<TDWExactNumericType>().ToString(), "123.45");

    SQL_NUMERIC_STRUCT n{};
    n.precision = 5;
    n.scale = 2;
    // In SQL_NUMERIC_STRUCT a sign of 0 means negative, so 12345 at scale 2 comes out as
    // "-123.45".
    n.sign = 0;
    n.val[0] = 0x39;  // 12345
    n.val[1] = 0x30;
    SqlData fromNumeric(Column(TDW_SQL_VARCHAR));
    EXPECT_EQ(ConvertParam(TDW_C_NUMERIC, &n, sizeof(n), fromNumeric.GetMetadata(), fromNumeric).result, CONV_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char*>(fromNumeric.GetBuffer()), fromNumeric.GetLength()), "-123.45");

    const double d = 2.5;
    SqlData asInteger(Column(TDW_SQL_SINTEGER));
    // 2.5 into INTEGER keeps 2 and reports the dropped fraction.
    EXPECT_EQ(ConvertParam(TDW_C_DOUBLE, &d, 8, asInteger.GetMetadata(), asInteger).result, CONV_FRACTIONAL_TRUNC);
    EXPECT_EQ(asInteger.GetFixed<int32_t>(), 2);

    SqlData notNumber(Column(TDW_SQL_SINTEGER));
    // A trailing non-digit makes the whole text invalid; no leading part is taken.
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, "12x", 3, notNumber.GetMetadata(), notNumber).result, CONV_INVALID_CHAR_VALUE);
}

TEST(CToSqlConverter, TextIntoCharacterColumnsWithinTheirLength)
{
    SqlData narrow(Column(TDW_SQL_VARCHAR, 5));
    const char16_t wide[] = u"h\u00e9llo";
    // The byte length 10 is five UTF-16 units. VARCHAR(5) accepts them although the UTF-8 result
    // is six bytes, so the limit counts characters here.
    EXPECT_EQ(ConvertParam(TDW_C_WCHAR, wide, 10, narrow.GetMetadata(), narrow).result, CONV_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char*>(narrow.GetBuffer()), narrow.GetLength()), "h\xC3\xA9llo");

    SqlData tooShort(Column(TDW_SQL_VARCHAR, 4));
    // Five characters into VARCHAR(4) are an error, not a truncated value.
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, "hello", 5, tooShort.GetMetadata(), tooShort).result, CONV_STR_RIGHT_TRUNC_ERROR);

    SqlData asWide(Column(TDW_SQL_WVARCHAR));
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, "\xE2\x82\xAC", 3, asWide.GetMetadata(), asWide).result, CONV_SUCCESS);
    // Three UTF-8 bytes become a single UTF-16 unit, so the stored length is 2 bytes.
    ASSERT_EQ(asWide.GetLength(), 2);
    EXPECT_EQ(*static_cast<const char16_t*>(asWide.GetBuffer()), u'\u20ac');

    const int32_t i = 7;
    SqlData intAsText(Column(TDW_SQL_VARCHAR));
    EXPECT_EQ(ConvertParam(TDW_C_SLONG, &i, 4, intAsText.GetMetadata(), intAsText).result, CONV_SUCCESS);
    // An integer into a character column is written as its decimal text.
    EXPECT_EQ(std::string(static_cast<const char*>(intAsText.GetBuffer()), intAsText.GetLength()), "7");
}

TEST(CToSqlConverter, DatetimesBinaryNullAndRefusedPairs)
{
    SqlData stamp(Column(TDW_SQL_TYPE_TIMESTAMP, 0, 3));
    const char text[] = "2024-01-02 03:04:05.123456";
    // The length excludes the terminating NUL. With seconds precision 3, .123456 keeps 123 and
    // becomes 123000000 nanoseconds, reported as fractional truncation.
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, text, sizeof(text) - 1, stamp.GetMetadata(), stamp).result, CONV_FRACTIONAL_TRUNC);
    const TDWTimestamp ts = stamp.GetFixed<TDWTimestamp>();
    EXPECT_EQ(ts.year, 2024);
    EXPECT_EQ(ts.fraction, 123000000u);

    SQL_TIME_STRUCT t{10, 20, 30};
    SqlData time(Column(TDW_SQL_TYPE_TIME));
    EXPECT_EQ(ConvertParam(TDW_C_TYPE_TIME, &t, sizeof(t), time.GetMetadata(), time).result, CONV_SUCCESS);
    // The stored time record is 12 bytes long, which is not the size of the ODBC struct passed in.
    EXPECT_EQ(time.GetLength(), 12);
    EXPECT_EQ(time.GetFixed<TDWTime>().second, 30);

    SqlData bytes(Column(TDW_SQL_VARBINARY));
    // Text into binary is read as hex pairs in either case: "0a" and "FF" give two bytes.
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, "0aFF", 4, bytes.GetMetadata(), bytes).result, CONV_SUCCESS);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes.GetBuffer()), bytes.GetLength()), std::string("\x0a\xff", 2));
    // An odd count of hex digits is invalid. The same SqlData is reused as the target.
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, "0aF", 3, bytes.GetMetadata(), bytes).result, CONV_INVALID_CHAR_VALUE);

    SqlData null(Column(TDW_SQL_SINTEGER));
    // A null pointer with SQL_NULL_DATA yields a null result whose outcome length is
    // SQL_NULL_DATA.
    EXPECT_EQ(ConvertParam(TDW_C_SLONG, nullptr, SQL_NULL_DATA, null.GetMetadata(), null).length, SQL_NULL_DATA);
    EXPECT_TRUE(null.IsNull());

    // Pairs with no conversion are refused when the converter is constructed, before any value is
    // seen.
    EXPECT_THROW(CToSqlConverter(TDW_C_TYPE_DATE, Column(TDW_SQL_SINTEGER)), InvalidTypeConversionException);
    EXPECT_THROW(CToSqlConverter(TDW_C_SLONG, Column(TDW_SQL_TYPE_DATE)), InvalidTypeConversionException);
}

SQL_INTERVAL_STRUCT DayToSecond(bool negative, SQLUINTEGER day, SQLUINTEGER hour, SQLUINTEGER minute, SQLUINTEGER second,
                                SQLUINTEGER fraction)
{
    SQL_INTERVAL_STRUCT v;
    // Zeroing first leaves every member not set below at 0.
    std::memset(&v, 0, sizeof(v));
    v.interval_type = SQL_IS_DAY_TO_SECOND;
    v.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
    v.intval.day_second = {day, hour, minute, second, fraction};
    return v;
}

TEST(CToSqlConverter, IntervalParameters)
{
    // Into an interval column: the record keeps nanoseconds, at the column's seconds precision.
    SqlData daySecond(Column(TDW_SQL_INTERVAL_DAY_TO_SECOND, 3, 3));
    // Leading precision 3 and seconds precision 3 for the target above. The sign is negative, and
    // 250000 microseconds is a quarter second.
    const SQL_INTERVAL_STRUCT value = DayToSecond(true, 3, 4, 5, 6, 250000);  // fraction in microseconds
    EXPECT_EQ(ConvertParam(TDW_C_INTERVAL_DAY_TO_SECOND, &value, sizeof(value), daySecond.GetMetadata(), daySecond).result,
              CONV_SUCCESS);
    const auto stored = daySecond.GetFixed<SQL_INTERVAL_STRUCT>();
    EXPECT_EQ(stored.interval_sign, SQL_TRUE);
    EXPECT_EQ(stored.intval.day_second.day, 3u);
    EXPECT_EQ(stored.intval.day_second.second, 6u);
    // The quarter second is stored as 250000000 nanoseconds.
    EXPECT_EQ(stored.intval.day_second.fraction, 250000000u);

    // Fields a column would drop, or a leading field past its precision, are errors.
    const SQL_INTERVAL_STRUCT finer = DayToSecond(false, 3, 4, 5, 6, 250500);
    // 250500 microseconds needs more than three fractional digits, so the result is an overflow
    // error, not a truncation.
    EXPECT_EQ(ConvertParam(TDW_C_INTERVAL_DAY_TO_SECOND, &finer, sizeof(finer), daySecond.GetMetadata(), daySecond).result,
              CONV_INTERVAL_FIELD_OVERFLOW);
    SqlData day(Column(TDW_SQL_INTERVAL_DAY, 2));
    // DAY(2) would lose the hours, minutes and seconds of the value, so it overflows.
    EXPECT_EQ(ConvertParam(TDW_C_INTERVAL_DAY_TO_SECOND, &value, sizeof(value), day.GetMetadata(), day).result,
              CONV_INTERVAL_FIELD_OVERFLOW);
    SqlData hour(Column(TDW_SQL_INTERVAL_HOUR, 2));
    const SQL_INTERVAL_STRUCT days = DayToSecond(false, 5, 0, 0, 0, 0);
    EXPECT_EQ(ConvertParam(TDW_C_INTERVAL_DAY_TO_SECOND, &days, sizeof(days), hour.GetMetadata(), hour).result,
              CONV_INTERVAL_FIELD_OVERFLOW);  // 120 hours need three digits
    SqlData hours(Column(TDW_SQL_INTERVAL_HOUR, 3));
    EXPECT_EQ(ConvertParam(TDW_C_INTERVAL_DAY_TO_SECOND, &days, sizeof(days), hours.GetMetadata(), hours).result,
              CONV_SUCCESS);
    // The five days are carried into the hour field as 5 × 24 = 120.
    EXPECT_EQ(hours.GetFixed<SQL_INTERVAL_STRUCT>().intval.day_second.hour, 120u);

    // Text in both directions.
    SqlData text(Column(TDW_SQL_VARCHAR, 20));
    EXPECT_EQ(ConvertParam(TDW_C_INTERVAL_DAY_TO_SECOND, &value, sizeof(value), text.GetMetadata(), text).result,
              CONV_SUCCESS);
    // The fraction is printed without trailing zeros (.250 becomes .25), and the sign is printed
    // before the days.
    EXPECT_EQ(std::string(static_cast<const char*>(text.GetBuffer()), text.GetLength()), "-3 04:05:06.25");
    const char literal[] = "1-06";
    SqlData yearMonth(Column(TDW_SQL_INTERVAL_YEAR_TO_MONTH, 2));
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, literal, 4, yearMonth.GetMetadata(), yearMonth).result, CONV_SUCCESS);
    // "1-06" is 1 year and 6 months; only a hyphen separates the fields, so "1:06" is rejected.
    EXPECT_EQ(yearMonth.GetFixed<SQL_INTERVAL_STRUCT>().intval.year_month.month, 6u);
    EXPECT_EQ(ConvertParam(TDW_C_CHAR, "1:06", 4, yearMonth.GetMetadata(), yearMonth).result, CONV_INVALID_CHAR_VALUE);

    // The families do not mix.
    EXPECT_THROW(CToSqlConverter(TDW_C_INTERVAL_YEAR, Column(TDW_SQL_INTERVAL_DAY)), InvalidTypeConversionException);
}

} // namespace
