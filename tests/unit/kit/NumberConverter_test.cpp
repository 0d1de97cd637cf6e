// Strict text-to-number helpers and the exact decimal type.

#include "TypeSystem/NumberConverter.h"
#include "TypeSystem/SqlData.h"
#include "TypeSystem/TDWExactNumericType.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Simba::Support;

namespace {

// StringToInteger takes a pointer and an explicit length. The successes show that a leading plus
// sign is accepted and that the most negative int64 value parses exactly. Each failure is checked
// by its message key, so different kinds of failure stay distinguishable.
TEST(StringToInteger, StrictWithKeysPerFailure)
{
    EXPECT_EQ(StringToInteger<int64_t>("+42", 3), 42);
    // 255 is the largest uint8_t value. It is the boundary just below the "256" overflow entry in
    // the failure table.
    EXPECT_EQ(StringToInteger<uint8_t>("255", 3), 255);
    // -9223372036854775808 is 20 characters including the sign. Its magnitude is one more than
    // INT64_MAX, so the parser cannot build it by negating a positive int64 value.
    EXPECT_EQ(StringToInteger<int64_t>("-9223372036854775808", 20), INT64_MIN);
    // Each entry pairs an input, parsed as uint8_t, with the message key the thrown ErrorException
    // must carry. Syntax problems share one key: empty text, a leading space, trailing letters or
    // a lone sign. Overflow and a minus sign on an unsigned type each get their own key.
    const struct {
        const char* text;
        const char16_t* key;
    } failures[] = {{"", u"StrToNumConvFailed"},   {" 1", u"StrToNumConvFailed"}, {"1x", u"StrToNumConvFailed"},
                    {"+", u"StrToNumConvFailed"},  {"256", u"StrToNumConvFailedOverflow"},
                    {"-1", u"StrToNumConvFailedUnsigned"}};
    for (const auto& f : failures) {
        try {
            // std::strlen supplies the length, so the empty entry is passed with length 0.
            StringToInteger<uint8_t>(f.text, std::strlen(f.text));
            // Reached only when the conversion returned instead of throwing; the failing input is
            // streamed into the message.
            ADD_FAILURE() << f.text;
        } catch (const ErrorException& e) {
            // Comparing by key ties each input to its own failure kind. For example, "-1" must
            // report the unsigned key and not the generic conversion failure, and "256" must
            // report overflow.
            EXPECT_EQ(e.GetMessageKey(), simba_wstring(f.key)) << f.text;
        }
    }
    // One below INT64_MIN no longer fits int64_t. This case is checked by exception type, which
    // shows overflow surfaces as NumberConversionOutOfRangeException.
    EXPECT_THROW(StringToInteger<int64_t>("-9223372036854775809", 20), NumberConversionOutOfRangeException);
}

// ConvertStringToFloatingPoint accepts exponent notation and the signed special words INF and NaN.
// It rejects trailing characters and a doubled sign as invalid data. A value beyond the double
// range is reported as out of range instead of being returned as infinity.
TEST(NumberConverter, FloatingPointStrictWithSpecialForms)
{
    // -1.5e2 is -1.5 × 100 = -150, which is exact in binary, so exact equality can be used.
    EXPECT_EQ(NumberConverter::ConvertStringToFloatingPoint("-1.5e2", 6), -150.0);
    // Only infinity itself is checked here, not its sign.
    EXPECT_TRUE(std::isinf(NumberConverter::ConvertStringToFloatingPoint("-INF", 4)));
    // NaN compares unequal to everything, including itself, so isnan is needed instead of an
    // equality check.
    EXPECT_TRUE(std::isnan(NumberConverter::ConvertStringToFloatingPoint("NaN", 3)));
    EXPECT_THROW(NumberConverter::ConvertStringToFloatingPoint("1.5x", 4), NumberConversionInvalidDataException);
    EXPECT_THROW(NumberConverter::ConvertStringToFloatingPoint("+-1", 3), NumberConversionInvalidDataException);
    // 1e400 is far above the largest double, about 1.8e308, so it must throw rather than round to
    // infinity.
    EXPECT_THROW(NumberConverter::ConvertStringToFloatingPoint("1e400", 5), NumberConversionOutOfRangeException);
}

// FromString followed by ToString normalises the text. It applies exponents, drops leading zeros
// and a plus sign, prints negative zero as 0 and adds a 0 before a bare decimal point. By default
// it keeps trailing fractional zeros. Malformed text and out-of-range values throw
// SupportException with different error ids.
TEST(TDWExactNumericType, ParsesAndPrints)
{
    // Each pair is the input and the exact text the default ToString must produce. For example,
    // "1.5E-2" moves the point two places left, giving 0.015, and "+7." loses both its sign and
    // its point.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"12.50", "12.50"},     {"-0.5", "-0.5"},      {"1e3", "1000"},  {"1.5E-2", "0.015"},
                 {"000123", "123"},      {".5", "0.5"},         {"-0", "0"},      {"+7.", "7"},
                 {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"}};
    for (const auto& c : cases) {
        // The input is streamed so a mismatch names its case. The last entry, with 38 digits, is
        // the widest value here that round-trips unchanged.
        EXPECT_EQ(TDWExactNumericType::FromString(c.in, std::strlen(c.in)).ToString(), c.out) << c.in;
    }
    // With false as the first argument, trailing fractional zeros are dropped, so 12.50 prints as
    // 12.5.
    EXPECT_EQ(TDWExactNumericType::FromString("12.50", 5).ToString(false), "12.5");
    // With false as the second argument, the 0 before the point is omitted, so 0.25 prints as .25.
    EXPECT_EQ(TDWExactNumericType::FromString("0.25", 4).ToString(true, false), ".25");
    // Each of these lacks digits where digits are needed, repeats the point, has an exponent with
    // no digits or contains a letter or a trailing space. Every one must fail with
    // SI_ERR_TDW_NUMERIC_STRING.
    for (const char* bad : {"", "-", ".", "1..2", "1e", "1e+", "a", "1 "}) {
        try {
            TDWExactNumericType::FromString(bad, std::strlen(bad));
            ADD_FAILURE() << bad;
        } catch (const SupportException& e) {
            EXPECT_EQ(e.GetErrorId(), SI_ERR_TDW_NUMERIC_STRING) << bad;
        }
    }
    // 1e38 has 39 digits, one more than the 38-digit case accepted above. It is well-formed, so it
    // must report the range id and not the string id.
    try {
        TDWExactNumericType::FromString("1e38", 4);
        ADD_FAILURE();
    } catch (const SupportException& e) {
        EXPECT_EQ(e.GetErrorId(), SI_ERR_TDW_NUMERIC_RANGE);
    }
}

// GetDigitCount counts the decimal digits of the magnitude. Zero counts as one digit. For each n
// from 1 to 38, 10^n - 1 has n digits, while 10^n and 10^n + 1 have n + 1. For n = 3 this means
// 999 gives 3, 1000 gives 4 and 1001 gives 4.
TEST(TDWExactNumericType, DigitCountAtEveryPowerOfTen)
{
    EXPECT_EQ(TDWExactNumericType(0, 0, false).GetDigitCount(), 1);
    for (int n = 1; n <= 38; ++n) {
        SCOPED_TRACE(n);
        // From n = 20 on, 10^n exceeds 2^64, so these iterations exercise the part of Magnitude
        // wider than 64 bits.
        const TDWExactNumericType::Magnitude power = PowerOfTen(n);
        EXPECT_EQ(TDWExactNumericType(power - 1, 0, false).GetDigitCount(), n);
        EXPECT_EQ(TDWExactNumericType(power, 0, false).GetDigitCount(), n + 1);
        EXPECT_EQ(TDWExactNumericType(power + 1, 0, false).GetDigitCount(), n + 1);
    }
    // UINT64_MAX is widened to Magnitude before one is added, so the sum is 2^64 instead of
    // wrapping to zero.
    const TDWExactNumericType::Magnitude twoTo64 = static_cast<TDWExactNumericType::Magnitude>(UINT64_MAX) + 1;
    // 2^64 - 1 is 18446744073709551615, which has 20 digits.
    EXPECT_EQ(TDWExactNumericType(twoTo64 - 1, 0, false).GetDigitCount(), 20);
    // 2^64 is 18446744073709551616, which still has 20 digits. This shows that crossing the 64-bit
    // word boundary is not mistaken for a new digit.
    EXPECT_EQ(TDWExactNumericType(twoTo64, 0, false).GetDigitCount(), 20);
}

/// Scaling down divides by a power of ten: check quotient and dropped digits against plain
/// 128-bit arithmetic, for magnitudes in 32, 64 and 128 bits and every distance.
TEST(TDWExactNumericType, RescaledDownMatchesPlainDivision)
{
    // The magnitudes straddle word sizes. 4294967295 and 4294967296 sit on either side of 2^32,
    // and 1844674407370955161 is UINT64_MAX / 10. UINT64_MAX * 1000 + 7 needs more than 64 bits,
    // and 10^38 - 1 is the largest 38-digit value.
    const TDWExactNumericType::Magnitude magnitudes[] = {
        0, 1, 9, 10, 1234567, 4294967295u, 4294967296u, 1844674407370955161u, UINT64_MAX,
        static_cast<TDWExactNumericType::Magnitude>(UINT64_MAX) * 1000 + 7, PowerOfTen(38) - 1};
    for (const auto m : magnitudes) {
        // down runs from 0, which divides by 1 and drops nothing, to 38, which divides by 10^38
        // and leaves 0 for every magnitude listed.
        for (int down = 0; down <= 38; ++down) {
            SCOPED_TRACE(TDWExactNumericType(m, 0, false).ToString() + " down " + std::to_string(down));
            // dropped starts as true, so a call that never writes false is caught in the cases
            // where nothing is lost, such as m = 0 or down = 0.
            bool dropped = true;
            // Going from scale 38 to scale 38 - down divides the magnitude by 10^down. For
            // example, m = 1234567 with down = 3 gives 1234 and drops 567, so dropped becomes
            // true.
            const TDWExactNumericType scaled = TDWExactNumericType(m, 38, true).Rescaled(static_cast<int16_t>(38 - down), &dropped);
            EXPECT_TRUE(scaled.GetMagnitude() == m / PowerOfTen(down));
            EXPECT_EQ(dropped, m % PowerOfTen(down) != 0);
            TDWExactNumericType::Magnitude integral = 0;
            // Giving the value down fractional digits makes the integral part m / 10^down. dropped
            // then reports a nonzero fraction, which must agree with Rescaled over the same
            // distance.
            TDWExactNumericType(m, static_cast<int16_t>(down), false).GetIntegralPart(&integral, &dropped);
            EXPECT_TRUE(integral == m / PowerOfTen(down));
            EXPECT_EQ(dropped, m % PowerOfTen(down) != 0);
        }
    }
}

// ParseSmallDecimal reads only plain signed decimal text into a 64-bit magnitude with a scale and
// a sign. Exponents, repeated points or signs, and trailing spaces are rejected by returning 0
// digits.
TEST(TDWExactNumericType, SmallDecimalReadsPlainTextOnly)
{
    // digits counts every digit character in the text, including leading zeros. For example,
    // "-0.001" has the four digits 0, 0, 0 and 1, and yields magnitude 1 with scale 3 and the sign
    // set. UINT64_MAX, with 20 digits, is the largest magnitude that fits.
    const struct {
        const char* text;
        uint64_t magnitude;
        int16_t scale;
        bool negative;
        int16_t digits;
    } cases[] = {{"123.45", 12345, 2, false, 5},       {"-0.001", 1, 3, true, 4},   {"+7.", 7, 0, false, 1},
                 {".5", 5, 1, false, 1},                {"18446744073709551615", UINT64_MAX, 0, false, 20},
                 {"9999999999999999999", 9999999999999999999u, 0, false, 19},
                 {"", 0, 0, false, 0},                  {"-", 0, 0, false, 0},       {".", 0, 0, false, 0},
                 {"1e5", 0, 0, false, 0},               {"1.2.3", 0, 0, false, 0},   {"1 ", 0, 0, false, 0},
                 {"--1", 0, 0, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SmallDecimal d = ParseSmallDecimal(c.text, std::strlen(c.text));
        EXPECT_EQ(d.digits, c.digits);
        // Magnitude, scale and sign are compared only for accepted text whose digit count is
        // within kMaxDigits. The 20-digit cases are therefore checked in full only if kMaxDigits
        // allows them.
        if (c.digits != 0 && c.digits <= SmallDecimal::kMaxDigits) {
            EXPECT_EQ(d.magnitude, c.magnitude);
            EXPECT_EQ(d.scale, c.scale);
            EXPECT_EQ(d.negative, c.negative);
        }
    }
}

// HexStringToBinary turns each pair of hex characters into one byte, accepting either letter case.
// An odd length and a non-hex character are reported under separate DSIException message keys.
TEST(DSITypeUtilities, HexStringToBinary)
{
    // The pairs "0a" and "FF" give the bytes 0x0a and 0xff. The expected string is built with an
    // explicit length of 2.
    EXPECT_EQ(DSITypeUtilities::HexStringToBinary("0aFF", 4), std::string("\x0a\xff", 2));
    try {
        // Three characters leave one character without a partner.
        DSITypeUtilities::HexStringToBinary("abc", 3);
        ADD_FAILURE();
    } catch (const DSIException& e) {
        EXPECT_EQ(e.GetMessageKey(), simba_wstring(u"DSIHexToBinaryConversionOddLengthError"));
    }
    try {
        // The length is even, but 'z' is not a hex digit.
        DSITypeUtilities::HexStringToBinary("zz", 2);
        ADD_FAILURE();
    } catch (const DSIException& e) {
        EXPECT_EQ(e.GetMessageKey(), simba_wstring(u"DSIHexToBinaryConversionInvalidCharacterError"));
    }
}

} // namespace
