/*
 * Checks the C-style value helpers. These cover cx_parse_decimal's exact scaled parsing, rounding
 * and error strings, and cx_gmtime64 and cx_timegm64 against the system gmtime_r. Character
 * reference decoding is checked into a separate buffer and in place, alongside UTF-8 encoding,
 * type-name lookups and scaled decimal formatting.
 */
#include "Platform/values/ValueFunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

TEST(ValueFunctions, ParsesDecimalsExactlyWithRoundingAndBounds)
{
    struct Case {
        const char* text;
        int8_t scale;
        const char* error;
        int64_t value;
    };
    // Halves round away from zero: 1.5 gives 2, -1.5 gives -2, and -0.005 at scale 2 gives -1.
    // +12.345 at scale 2 becomes 1235, and 12 at scale -1 becomes 1. 1 at scale 19 overflows while
    // rescaling, and 10 at scale 18 overflows after it.
    const Case cases[] = {
        {"1.5", 0, nullptr, 2},
        {"-1.5", 0, nullptr, -2},
        {"0.4", 0, nullptr, 0},
        {"0.04", 0, nullptr, 0},
        {"1.23e2", 0, nullptr, 123},
        {"+12.345", 2, nullptr, 1235},
        {"-0.005", 2, nullptr, -1},
        {"12", -1, nullptr, 1},
        {"000123.4500", 3, nullptr, 123450},
        {"9223372036854775807", 0, nullptr, INT64_MAX},
        {"-9223372036854775808", 0, nullptr, INT64_MIN},
        {"9223372036854775808", 0, "number is too large", 0},
        {"12345678901234567890", 0, "number is too large (>19 digits)", 0},
        {"1", 19, "number is too large (rescaling)", 0},
        {"10", 18, "number is too large (after rescaling)", 0},
        {"1..2", 0, "malformed number (two dots)", 0},
        {"12a", 0, "malformed number", 0},
        {"1e", 0, "malformed number", 0},
        {"1e101", 0, "scale overflow", 0},
        {"-", 0, "not a number", 0},
        {".", 0, "not a number", 0},
        {"", 0, "no number to convert", 0},
    };
    for (const Case& c : cases) {
        int64_t value = 0;
        const char* error = cx_parse_decimal(&value, c.text, std::strlen(c.text), c.scale);
        if (c.error == nullptr) {
            EXPECT_EQ(error, nullptr) << c.text << ": " << error;
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            ASSERT_NE(error, nullptr) << c.text;
            EXPECT_STREQ(error, c.error) << c.text;
        }
    }
    // 1025 characters exceed the accepted length even though every one is a digit.
    const std::string tooLong(1025, '1');
    int64_t value = 0;
    EXPECT_STREQ(cx_parse_decimal(&value, tooLong.data(), tooLong.size(), 0), "number is too long");
}

TEST(ValueFunctions, CalendarAgreesWithTheSystemOverAWideRange)
{
    std::mt19937_64 random(42);
    std::uniform_int_distribution<int64_t> seconds(-62167219200LL * 3, 253402300799LL * 40);
    for (int i = 0; i < 20000; ++i) {
        // The first two samples pin the epoch and one second before it; the rest are random over a
        // span far before and after.
        const int64_t s = i == 0 ? 0 : i == 1 ? -1 : seconds(random);
        struct tm ours {};
        struct tm reference {};
        const time_t t = static_cast<time_t>(s);
        ASSERT_NE(gmtime_r(&t, &reference), nullptr);
        ASSERT_EQ(cx_gmtime64(&s, &ours), &ours);
        ASSERT_EQ(ours.tm_year, reference.tm_year) << s;
        ASSERT_EQ(ours.tm_mon, reference.tm_mon) << s;
        ASSERT_EQ(ours.tm_mday, reference.tm_mday) << s;
        ASSERT_EQ(ours.tm_hour, reference.tm_hour) << s;
        ASSERT_EQ(ours.tm_min, reference.tm_min) << s;
        ASSERT_EQ(ours.tm_sec, reference.tm_sec) << s;
        ASSERT_EQ(ours.tm_wday, reference.tm_wday) << s;
        ASSERT_EQ(ours.tm_yday, reference.tm_yday) << s;
        // Converting the fields back must give the same seconds, so the two functions are exact
        // inverses over the range.
        ASSERT_EQ(cx_timegm64(&ours), s) << "round trip of " << s;
    }
    const int64_t tooLate = INT64_MAX;
    struct tm out {};
    // INT64_MAX seconds lies beyond the representable year, so the call returns null.
    EXPECT_EQ(cx_gmtime64(&tooLate, &out), nullptr) << "a year beyond the record is refused";
}

TEST(ValueFunctions, TimegmNormalisesTheMonthByWholeYears)
{
    struct tm fields {};
    fields.tm_year = 100;
    fields.tm_mon = 12;
    fields.tm_mday = 1;
    // Month 12 of year 100 rolls into month 0 of the next year.
    EXPECT_EQ(cx_timegm64(&fields), 978307200); // 2001-01-01
    fields = {};
    fields.tm_year = 101;
    fields.tm_mon = -1;
    fields.tm_mday = 31;
    // Month -1 rolls back into the last month of the previous year, and tm_yday is filled in: 365
    // on the last day of a 366-day year.
    EXPECT_EQ(cx_timegm64(&fields), 978220800); // 2000-12-31
    EXPECT_EQ(fields.tm_yday, 365);
}

TEST(ValueFunctions, DecodesCharacterReferences)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Decimal and hex references are written as UTF-8, and named references are case-sensitive, so
    // &AMP; stays. Unknown names, empty numbers, code points above 0x10FFFF and a reference
    // without a semicolon all stay as written. The return value is the output length.
    const Case cases[] = {
        {"a &amp; b &#65;&#x42; &bogus;", "a & b AB &bogus;"},
        {"&lt;&gt;&quot;&apos;&eacute;&lang;&rang;", "<>\"'\xC3\xA9\xE3\x80\x88\xE3\x80\x89"},
        {"&#x1F600;&#1114112;&#;&#x;&amp", "\xF0\x9F\x98\x80&#1114112;&#;&#x;&amp"},
        {"& ;&AMP;&Aring;&aring;", "& ;&AMP;\xC3\x85\xC3\xA5"},
    };
    for (const Case& c : cases) {
        char buffer[128];
        const size_t n = cx_decode_html_entities(buffer, c.in);
        EXPECT_STREQ(buffer, c.out);
        EXPECT_EQ(n, std::strlen(c.out));
        std::strcpy(buffer, c.in);
        // A null source decodes the buffer in place, giving the same text and length.
        EXPECT_EQ(cx_decode_html_entities(buffer, nullptr), n) << "in place";
        EXPECT_STREQ(buffer, c.out);
    }
}

TEST(ValueFunctions, EncodesUtf8AndNamesTypes)
{
    char out[4];
    // The byte count grows at the 0x80, 0x800 and 0x10000 boundaries, and anything above 0x10FFFF
    // returns 0.
    EXPECT_EQ(cx_utf8_encode(0x41, out), 1);
    EXPECT_EQ(cx_utf8_encode(0xE9, out), 2);
    EXPECT_EQ(std::string(out, 2), "\xC3\xA9");
    EXPECT_EQ(cx_utf8_encode(0x20AC, out), 3);
    EXPECT_EQ(std::string(out, 3), "\xE2\x82\xAC");
    EXPECT_EQ(cx_utf8_encode(0x10FFFF, out), 4);
    EXPECT_EQ(std::string(out, 4), "\xF4\x8F\xBF\xBF");
    EXPECT_EQ(cx_utf8_encode(0x110000, out), 0);

    EXPECT_STREQ(cx_type_name(0), "INVALID");
    EXPECT_STREQ(cx_type_name(8), "TIMESTAMP_TZ");
    EXPECT_STREQ(cx_type_name(15), "SYSTEM");
    EXPECT_STREQ(cx_type_name(16), "???");
    EXPECT_STREQ(cx_type_name(-1), "???");
    EXPECT_STREQ(cx_physical_type_name(4), "SB8");
    EXPECT_STREQ(cx_physical_type_name(10), "POINTER");
    EXPECT_STREQ(cx_physical_type_name(11), "???");
}

TEST(ValueFunctions, FormatsScaledDecimals)
{
    struct Case {
        const char* digits;
        int8_t scale;
        const char* text;
    };
    // Scale 2 puts the point two digits from the right, and a negative scale appends zeros. Fewer
    // digits than the scale get 0. and zero padding, with the sign kept in front, so -5 at scale 3
    // gives -0.005.
    const Case cases[] = {{"12345", 0, "12345"}, {"12345", 2, "123.45"}, {"-12345", 2, "-123.45"},
                          {"12", -3, "12000"},   {"12", 2, "0.12"},      {"5", 3, "0.005"},
                          {"-5", 3, "-0.005"},   {"0", 1, "0.0"}};
    for (const Case& c : cases) {
        char out[32];
        const size_t n = cx_format_scaled_decimal(out, c.digits, std::strlen(c.digits), c.scale);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(n, std::strlen(c.text));
    }
}
