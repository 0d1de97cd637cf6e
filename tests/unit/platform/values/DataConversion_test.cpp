/*
 * Tests how cx::DataConversions turns server number text into timestamps, dates and times: whole
 * seconds with a fraction at a given scale, plus a zone number for TIMESTAMP_TZ. Cases go through
 * makeTimestamp, the parseCaldrix readers or the Timestamp helpers, and then compare fields or the
 * ErrorException key and parameters. The fixture sets a zone with daylight saving so that local
 * conversions can be checked at both offsets. A randomized test checks that the seconds reader
 * accepts, refuses and splits the same texts as cx::DecimalNumber.
 */
#include "Platform/values/DataConversion.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/CXTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

namespace LT = cx::LogicalType;

/// A zone with daylight saving, so that local conversions show both offsets.
class DataConversions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // tzset makes the C library read the new TZ value before the test converts anything.
        setenv("TZ", "America/New_York", 1);
        tzset();
    }
};

// Runs the action; if it throws an ErrorException, the key goes into key and the message
// parameters are returned. If nothing is thrown, key becomes "no error" and the result is empty.
// Other exception types pass through.
std::vector<std::string> errorOf(const std::function<void()>& action, std::string& key)
{
    try {
        action();
    } catch (const Simba::Support::ErrorException& e) {
        key = e.GetMessageKey().GetAsUTF8();
        std::vector<std::string> parameters;
        for (const simba_wstring& p : e.GetParameters())
            parameters.push_back(p.GetAsUTF8());
        return parameters;
    }
    key = "no error";
    return {};
}

cx::Timestamp make(const std::string& text, int16_t scale, int32_t type)
{
    // Passes an explicit length, so the readers are used on a sized buffer rather than a
    // terminator.
    return cx::DataConversions::makeTimestamp(text.data(), text.size(), scale, type);
}

} // namespace

TEST_F(DataConversions, ReadsTimestampTextIntoSecondsFractionAndOffset)
{
    struct Case {
        std::string text;
        int16_t scale;
        int32_t type;
        int64_t seconds;
        int32_t fraction;
        int32_t offset;
    };
    // Negative values floor to whole seconds with a positive fraction: -1.25 at scale 2 gives -2
    // and 75. Fractions are cut to nine digits, so "12.5" at scale 12 stores 500000000. The zone
    // number is minutes offset by 1440: 1500 gives (1500-1440)*60 = 3600 seconds, 1440 gives 0,
    // and 1380 gives -3600.
    const Case cases[] = {
        {"1700000000.5", 3, LT::TIMESTAMP_NTZ, 1700000000, 500, 0},
        {"-1.25", 2, LT::TIMESTAMP_LTZ, -2, 75, 0},
        {"-3", 0, LT::TIMESTAMP_LTZ, -3, 0, 0},
        {"12.123456789123", 9, LT::TIMESTAMP_NTZ, 12, 123456789, 0},
        {"12.5", 12, LT::TIMESTAMP_NTZ, 12, 500000000, 0}, // more than nine digits do not fit
        {"0 1500", 0, LT::TIMESTAMP_TZ, 0, 0, 3600},
        {"0 1440", 0, LT::TIMESTAMP_TZ, 0, 0, 0},
        {"1689000000.25 1380", 2, LT::TIMESTAMP_TZ, 1689000000, 25, -3600},
        {"45296.123", 3, LT::TIME, 45296, 123, 0},
    };
    for (const Case& c : cases) {
        const cx::Timestamp ts = make(c.text, c.scale, c.type);
        EXPECT_EQ(ts.seconds, c.seconds) << c.text;
        EXPECT_EQ(ts.fraction, c.fraction) << c.text;
        EXPECT_EQ(ts.timeZoneOffset, c.offset) << c.text;
        EXPECT_EQ(ts.logicalType, c.type);
    }
}

// Every seconds text reads as the general decimal reader reads it, in the common form and in
// every other one (signs, exponents, long or odd digit runs).
TEST_F(DataConversions, TimestampSecondsReadAsTheDecimalReaderReadsThem)
{
    // A fixed seed gives the same generated texts on every run, so a failure can be reproduced.
    std::mt19937 random(20261215);
    // Random joins of these pieces give signs, dots, exponents, spaces and leading zeros in any
    // order, most of them malformed.
    const std::vector<std::string> pieces = {"0", "1", "9", "123456789", "-", "+", ".", "e", "E-2", "00", " "};
    // Fixed texts add negative zero, bare dots, values near and past the 64-bit range, empty text
    // and 1100-digit runs.
    std::vector<std::string> texts = {"0",    "-0",   "-0.0", "0.05", "-0.05", "5.",    ".5",    "-.5",
                                      "1e3",  "1.5e-1", "000000000000000000012.5", "123456789012345678",
                                      "1234567890123456789", "-123456789012345678.999999999999", "",
                                      "-",    "1..2", "1.2.3", std::string(1100, '1'), "1." + std::string(1100, '0')};
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
            text += pieces[random() % pieces.size()];
        texts.push_back(text);
    }
    for (const std::string& text : texts)
        for (int16_t scale : {0, 3, 9}) {
            std::string expected;
            cx::DecimalNumber number;
            int64_t whole = 0;
            // The reference result is either the reason text for a number that cannot be read or
            // is too large, or the seconds and fraction that setFromNumber gives.
            if (!cx::DecimalNumber::parse(text.data(), text.size(), number)) {
                expected = "number is invalid";
            } else if (!number.integerPart(whole)) {
                expected = "number is too large";
            } else {
                cx::Timestamp ts(LT::TIMESTAMP_NTZ);
                ts.setFromNumber(number, static_cast<uint8_t>(scale), -1);
                expected = std::to_string(ts.seconds) + "/" + std::to_string(ts.fraction);
            }
            std::string actual;
            try {
                const cx::Timestamp ts = make(text, scale, LT::TIMESTAMP_NTZ);
                actual = std::to_string(ts.seconds) + "/" + std::to_string(ts.fraction);
            } catch (const Simba::Support::ErrorException& error) {
                // On refusal the second parameter is the reason text, which is compared with the
                // reference reason.
                actual = error.GetParameters().at(1).GetAsUTF8();
            }
            ASSERT_EQ(actual, expected) << "\"" << text.substr(0, 40) << "\" at scale " << scale;
        }
}

TEST_F(DataConversions, RefusesTextThatIsNotANumber)
{
    std::string key;
    auto parameters = errorOf([] { make("12x", 0, LT::TIMESTAMP_NTZ); }, key);
    EXPECT_EQ(key, "CXInvalidDecimalValue");
    // The parameters are the input text followed by the reason.
    EXPECT_EQ(parameters, (std::vector<std::string>{"12x", "number is invalid"}));

    parameters = errorOf([] { make("0", 0, LT::TIMESTAMP_TZ); }, key);
    // A TZ value with no zone part is an assertion failure, not a number error.
    EXPECT_EQ(key, "CXAssertionFailure");
    EXPECT_EQ(parameters, std::vector<std::string>{"invalid_timestamp_value"});

    // An unreadable zone would shift the value by a whole day; it is refused instead.
    parameters = errorOf([] { make("0 abc", 0, LT::TIMESTAMP_TZ); }, key);
    EXPECT_EQ(key, "CXInvalidDecimalValue");

    parameters = errorOf([] { cx::DataConversions::makeDate("1.2.3", 5); }, key);
    EXPECT_EQ(key, "CXInvalidDecimalValue");
    // makeDate reports a second dot with its own reason.
    EXPECT_EQ(parameters, (std::vector<std::string>{"1.2.3", "malformed number (two dots)"}));

    // Twenty digits do not fit in int64, so the whole part is refused.
    parameters = errorOf([] { make("99999999999999999999", 0, LT::TIMESTAMP_NTZ); }, key);
    EXPECT_EQ(key, "CXInvalidDecimalValue");
}

TEST_F(DataConversions, ReadsDatesAndTimes)
{
    struct DateCase {
        std::string text;
        int16_t year;
        uint16_t month;
        uint16_t day;
    };
    // Date text is a day count from the epoch: 0 is the epoch day and -1 the day before; the cases
    // reach year -1, year 9999 and a leap day.
    const DateCase dates[] = {{"0", 1970, 1, 1},     {"19000", 2022, 1, 8},  {"-1", 1969, 12, 31},
                              {"-719528", -1, 1, 1}, {"2932896", 9999, 12, 31}, {"11016", 2000, 2, 29}};
    for (const DateCase& c : dates) {
        const cx::DateValue d = cx::DataConversions::parseCaldrixDate(c.text.data(), c.text.size());
        EXPECT_EQ(d.year, c.year) << c.text;
        EXPECT_EQ(d.month, c.month) << c.text;
        EXPECT_EQ(d.day, c.day) << c.text;
    }
    std::string key;
    // Twenty million days is about 54,700 years past the epoch, beyond the value's range.
    errorOf([] { cx::DataConversions::parseCaldrixDate("20000000", 8); }, key);
    EXPECT_EQ(key, "CXFetchOutOfRangeTimestamp") << "a year beyond the value's range is refused";

    // Time text is seconds since midnight, and 45296 = 12*3600 + 34*60 + 56. The fraction, given
    // at scale 3, comes back in nanoseconds: 123 becomes 123000000.
    const cx::TimeValue t = cx::DataConversions::parseCaldrixTime("45296.123", 9, 3);
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.minute, 34);
    EXPECT_EQ(t.second, 56);
    EXPECT_EQ(t.fraction, 123000000u);
    // Hours do not wrap at 24: 90000 seconds gives hour 25.
    EXPECT_EQ(cx::DataConversions::parseCaldrixTime("90000", 5, 0).hour, 25);
    EXPECT_EQ(cx::DataConversions::parseCaldrixTime("0.000000001", 11, 9).fraction, 1u);
}

TEST_F(DataConversions, ShowsTheThreeTimestampKindsInTheRightZone)
{
    struct Case {
        std::string text;
        int32_t type;
        bool honorClientTz;
        cx::TimestampValue expected;
    };
    // honorClientTz decides whether NTZ is shown in UTC or in the local zone: 1689000000 shows as
    // 14:40 with it on and 10:40 at UTC-4 with it off. LTZ always goes to local time. TZ gives the
    // same wall time here whatever offset or setting it has.
    const Case cases[] = {
        // Winter (UTC-5) and summer (UTC-4) in the local zone.
        {"1700000000.5", LT::TIMESTAMP_LTZ, false, {2023, 11, 14, 17, 13, 20, 500000000}},
        {"1689000000", LT::TIMESTAMP_LTZ, false, {2023, 7, 10, 10, 40, 0, 0}},
        {"1689000000", LT::TIMESTAMP_NTZ, true, {2023, 7, 10, 14, 40, 0, 0}},
        {"1689000000", LT::TIMESTAMP_NTZ, false, {2023, 7, 10, 10, 40, 0, 0}},
        {"1689000000 1500", LT::TIMESTAMP_TZ, false, {2023, 7, 10, 10, 40, 0, 0}},
        {"1689000000 1500", LT::TIMESTAMP_TZ, true, {2023, 7, 10, 10, 40, 0, 0}},
        // The same instant with another offset is the same local time: the offset is kept only
        // by the text form.
        {"1689000000 1080", LT::TIMESTAMP_TZ, false, {2023, 7, 10, 10, 40, 0, 0}},
        {"-1.25", LT::TIMESTAMP_NTZ, true, {1969, 12, 31, 23, 59, 58, 750000000}},
        // Before 1601 the value is still converted, not replaced by the epoch.
        {"-11644473601", LT::TIMESTAMP_NTZ, true, {1600, 12, 31, 23, 59, 59, 0}},
        {"-11676096000", LT::TIMESTAMP_LTZ, false, {1599, 12, 31, 19, 3, 58, 0}},
    };
    for (const Case& c : cases) {
        const cx::TimestampValue v = cx::DataConversions::parseCaldrixTimestamp(c.text.data(), c.text.size(), c.type,
                                                                                9, c.honorClientTz, false);
        EXPECT_EQ(std::vector<int>({v.year, v.month, v.day, v.hour, v.minute, v.second}),
                  std::vector<int>({c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                                    c.expected.minute, c.expected.second}))
            << c.text << " type " << c.type;
        EXPECT_EQ(v.fraction, c.expected.fraction) << c.text;
    }
}

TEST_F(DataConversions, OutOfRangeTimestampsAreRefusedNeverReplaced)
{
    std::string key;
    auto parameters = errorOf(
        [] { cx::DataConversions::parseCaldrixTimestamp("-11644473601", 12, LT::TIMESTAMP_LTZ, 0, false, true); },
        key);
    EXPECT_EQ(key, "CXFetchOutOfRangeTimestamp");
    EXPECT_EQ(parameters, (std::vector<std::string>{"1600", "12", "31"}));

    // A year the value cannot hold is refused whatever the setting says.
    for (bool strict : {false, true}) {
        errorOf([strict] {
            // 1300000000000 seconds is about 41,000 years on, more than the value can hold.
            cx::DataConversions::parseCaldrixTimestamp("1300000000000", 13, LT::TIMESTAMP_NTZ, 0, true, strict);
        }, key);
        EXPECT_EQ(key, "CXFetchOutOfRangeTimestamp");
    }
    // A normal year passes the strict check.
    EXPECT_EQ(cx::DataConversions::parseCaldrixTimestamp("1700000000", 10, LT::TIMESTAMP_LTZ, 0, false, true).year, 2023);
}

TEST(Timestamp, FractionAtOtherScalesAndUtcAdjustment)
{
    cx::Timestamp ts(LT::TIMESTAMP_NTZ);
    ts.scale = 3;
    ts.fraction = 456;
    // fractionAtScale rescales the stored fraction: 456 at scale 3 becomes 456000 at 6, 4 at 1 and
    // 0 at 0, cutting digits rather than rounding.
    EXPECT_EQ(ts.fractionAtScale(3), 456);
    EXPECT_EQ(ts.fractionAtScale(6), 456000);
    EXPECT_EQ(ts.fractionAtScale(1), 4);
    EXPECT_EQ(ts.fractionAtScale(0), 0);
    // Only LTZ and TZ need a UTC shift; a non-time type such as TEXT raises a CXIncident instead
    // of returning false.
    EXPECT_TRUE(cx::Timestamp::needsUTCAdjustment(LT::TIMESTAMP_LTZ));
    EXPECT_TRUE(cx::Timestamp::needsUTCAdjustment(LT::TIMESTAMP_TZ));
    EXPECT_FALSE(cx::Timestamp::needsUTCAdjustment(LT::TIMESTAMP_NTZ));
    EXPECT_FALSE(cx::Timestamp::needsUTCAdjustment(LT::DATE));
    EXPECT_THROW(cx::Timestamp::needsUTCAdjustment(LT::TEXT), cx::CXIncident);
}
