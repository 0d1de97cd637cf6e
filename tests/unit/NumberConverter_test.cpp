// Strict text-to-number helpers and the exact decimal type.

#include "TypeSystem/NumberConverter.h"
#include "TypeSystem/SqlData.h"
#include "TypeSystem/TDWExactNumericType.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Simba::Support;

namespace {

// StringToInteger takes a pointer and a length and accepts only an optional sign followed by
// digits, with nothing before or after.
TEST(StringToInteger, StrictWithKeysPerFailure)
{
    EXPECT_EQ(StringToInteger<int64_t>("+42", 3), 42);
    EXPECT_EQ(StringToInteger<uint8_t>("255", 3), 255);
    EXPECT_EQ(StringToInteger<int64_t>("-9223372036854775808", 20), INT64_MIN);
    const struct {
        const char* text;
        const char16_t* key;
    } failures[] = {{"", u"StrToNumConvFailed"},   {" 1", u"StrToNumConvFailed"}, {"1x", u"StrToNumConvFailed"},
                    {"+", u"StrToNumConvFailed"},  {"256", u"StrToNumConvFailedOverflow"},
                    {"-1", u"StrToNumConvFailedUnsigned"}};
    // The failures are parsed as uint8_t, so "256" takes the overflow key and "-1" the unsigned
    // key, while malformed text takes the plain key.
    for (const auto& f : failures) {
        try {
            StringToInteger<uint8_t>(f.text, std::strlen(f.text));
            ADD_FAILURE() << f.text;
        } catch (const ErrorException& e) {
            EXPECT_EQ(e.GetMessageKey(), simba_wstring(f.key)) << f.text;
        }
    }
    // One below INT64_MIN is checked by its exception type rather than by a message key.
    EXPECT_THROW(StringToInteger<int64_t>("-9223372036854775809", 20), NumberConversionOutOfRangeException);
}

TEST(NumberConverter, FloatingPointStrictWithSpecialForms)
{
    EXPECT_EQ(NumberConverter::ConvertStringToFloatingPoint("-1.5e2", 6), -150.0);
    // The special forms INF (with a sign) and NaN are accepted.
    EXPECT_TRUE(std::isinf(NumberConverter::ConvertStringToFloatingPoint("-INF", 4)));
    EXPECT_TRUE(std::isnan(NumberConverter::ConvertStringToFloatingPoint("NaN", 3)));
    EXPECT_THROW(NumberConverter::ConvertStringToFloatingPoint("1.5x", 4), NumberConversionInvalidDataException);
    EXPECT_THROW(NumberConverter::ConvertStringToFloatingPoint("+-1", 3), NumberConversionInvalidDataException);
    // A value beyond the double range throws out-of-range instead of becoming infinity.
    EXPECT_THROW(NumberConverter::ConvertStringToFloatingPoint("1e400", 5), NumberConversionOutOfRangeException);
}

TEST(TDWExactNumericType, ParsesAndPrints)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"12.50", "12.50"},     {"-0.5", "-0.5"},      {"1e3", "1000"},  {"1.5E-2", "0.015"},
                 {"000123", "123"},      {".5", "0.5"},         {"-0", "0"},      {"+7.", "7"},
                 {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"}};
    // By default ToString keeps trailing fraction zeros, drops leading integer zeros and a bare
    // trailing point, turns -0 into 0 and expands exponents. A 38-digit integer round-trips
    // unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(TDWExactNumericType::FromString(c.in, std::strlen(c.in)).ToString(), c.out) << c.in;
    }
    // A false first argument drops trailing fraction zeros, and a false second argument leaves out
    // the zero before the point.
    EXPECT_EQ(TDWExactNumericType::FromString("12.50", 5).ToString(false), "12.5");
    EXPECT_EQ(TDWExactNumericType::FromString("0.25", 4).ToString(true, false), ".25");
    // Every malformed form, including a trailing space, gives the same numeric-string error id.
    for (const char* bad : {"", "-", ".", "1..2", "1e", "1e+", "a", "1 "}) {
        try {
            TDWExactNumericType::FromString(bad, std::strlen(bad));
            ADD_FAILURE() << bad;
        } catch (const SupportException& e) {
            EXPECT_EQ(e.GetErrorId(), SI_ERR_TDW_NUMERIC_STRING) << bad;
        }
    }
    try {
        // 1e38 has one digit more than the 38-digit case above and fails with the range error, not
        // the string error.
        TDWExactNumericType::FromString("1e38", 4);
        ADD_FAILURE();
    } catch (const SupportException& e) {
        EXPECT_EQ(e.GetErrorId(), SI_ERR_TDW_NUMERIC_RANGE);
    }
}

TEST(DSITypeUtilities, HexStringToBinary)
{
    // Each pair of hex digits becomes one byte, in either letter case: "0aFF" gives 0x0a then
    // 0xff.
    EXPECT_EQ(DSITypeUtilities::HexStringToBinary("0aFF", 4), std::string("\x0a\xff", 2));
    try {
        // Odd length and a non-hex character fail with different message keys.
        DSITypeUtilities::HexStringToBinary("abc", 3);
        ADD_FAILURE();
    } catch (const DSIException& e) {
        EXPECT_EQ(e.GetMessageKey(), simba_wstring(u"DSIHexToBinaryConversionOddLengthError"));
    }
    try {
        DSITypeUtilities::HexStringToBinary("zz", 2);
        ADD_FAILURE();
    } catch (const DSIException& e) {
        EXPECT_EQ(e.GetMessageKey(), simba_wstring(u"DSIHexToBinaryConversionInvalidCharacterError"));
    }
}

} // namespace
