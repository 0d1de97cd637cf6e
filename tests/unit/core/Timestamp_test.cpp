// Timestamps: the service's texts read into records, the records' text, parts and epoch seconds.
// The process zone is fixed for these tests to a rule with daylight saving (central Europe).

#include "caldrix/core/Globals.h"
#include "caldrix/core/Timestamp.h"
#include "caldrix/core/Zone.h"
#include "caldrix/core/caldrix_core.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// A POSIX TZ rule: one hour east of UTC in winter (POSIX writes the sign reversed) and two in
// summer, switching on the last Sunday of March at 02:00 and of October at 03:00 local time.
constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

class CoreTimestamp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Setting TZ and then calling tzset makes the process zone the same in every test,
        // whatever the host uses.
        setenv("TZ", CentralEurope, 1);
        tzset();
    }

    static std::string text(const CX_TIMESTAMP& ts)
    {
        char* buffer = nullptr;
        size_t length = 0;
        // The final 1 lets the call allocate or grow the buffer, here starting from null with zero
        // size, so the text comes back in a block that std::free releases; length counts the
        // characters without the terminator.
        EXPECT_EQ(caldrix_timestamp_to_text(&ts, nullptr, &buffer, 0, &length, 1), CX_RC_OK);
        std::string out(buffer ? buffer : "", length);
        std::free(buffer);
        return out;
    }
};

TEST_F(CoreTimestamp, ServiceTextsReadAsTheirTypeSays)
{
    // zone is the session's zone, or null for the process zone; nanoseconds is what the getter
    // returns, always the fraction above the floored second.
    struct Case {
        const char* text;
        int scale;
        int type;
        const char* zone;
        const char* expected;
        int32_t nanoseconds;
    };
    // Worked: a DATE text counts days, 19000 × 86400 = 1641600000 seconds, which is 2022-01-08; a
    // negative text floors to whole seconds, so -1.5 is second -2 plus 500000000 ns. A
    // TIMESTAMP_TZ text ends with its offset in minutes plus 1440: 1740 means +05:00, so instant 0
    // shows 05:00, and 1290 means -02:30, so 1704173645 less 9000 seconds shows 03:04:05 even with
    // UTC as the zone argument. An offset of zero prints as -00:00.
    const std::vector<Case> cases = {
        {"19000", 0, CX_SERVICE_DATE, nullptr, "2022-01-08 00:00:00", 0},
        {"-1", 0, CX_SERVICE_DATE, nullptr, "1969-12-31 00:00:00", 0},
        {"-25508", 0, CX_SERVICE_DATE, nullptr, "1900-03-01 00:00:00", 0},
        {"1.5", 1, CX_SERVICE_TIMESTAMP_NTZ, nullptr, "1970-01-01 00:00:01.5", 500000000},
        {"-1.5", 1, CX_SERVICE_TIMESTAMP_NTZ, nullptr, "1969-12-31 23:59:58.5", 500000000},
        // The sign of a text below one second is kept.
        {"-0.250000000", 9, CX_SERVICE_TIMESTAMP_NTZ, nullptr, "1969-12-31 23:59:59.750000000", 750000000},
        {"-0.5", 1, CX_SERVICE_TIMESTAMP_NTZ, nullptr, "1969-12-31 23:59:59.5", 500000000},
        // Scale 0 comes without a fraction.
        {"0", 0, CX_SERVICE_TIMESTAMP_NTZ, nullptr, "1970-01-01 00:00:00", 0},
        {"4116744000", 0, CX_SERVICE_TIMESTAMP_NTZ, nullptr, "2100-06-15 12:00:00", 0},
        {"-2208988800.000001", 6, CX_SERVICE_TIMESTAMP_NTZ, nullptr, "1899-12-31 23:59:59.999999", 999999000},
        {"0.123456", 6, CX_SERVICE_TIME, nullptr, "00:00:00.123456", 123456000},
        {"3723.500", 3, CX_SERVICE_TIME, nullptr, "01:02:03.500", 500000000},
        {"0.000 1740", 3, CX_SERVICE_TIMESTAMP_TZ, nullptr, "1970-01-01 05:00:00.000 +05:00", 0},
        {"1704173645.000 1290", 3, CX_SERVICE_TIMESTAMP_TZ, "UTC", "2024-01-02 03:04:05.000 -02:30", 0},
        {"0 1470", 0, CX_SERVICE_TIMESTAMP_TZ, nullptr, "1970-01-01 00:30:00 +00:30", 0},
        {"0 1440", 0, CX_SERVICE_TIMESTAMP_TZ, nullptr, "1970-01-01 00:00:00 -00:00", 0},
        {"2256163200.000 1440", 3, CX_SERVICE_TIMESTAMP_TZ, nullptr, "2041-06-30 00:00:00.000 -00:00", 0},
        // TIMESTAMP_LTZ reads in the process zone: winter and summer time, before 1970, after 2038.
        {"0.000", 3, CX_SERVICE_TIMESTAMP_LTZ, nullptr, "1970-01-01 01:00:00.000", 0},
        {"1719835200.25", 2, CX_SERVICE_TIMESTAMP_LTZ, nullptr, "2024-07-01 14:00:00.25", 250000000},
        {"-31536000", 0, CX_SERVICE_TIMESTAMP_LTZ, nullptr, "1969-01-01 01:00:00", 0},
        {"2256163200", 0, CX_SERVICE_TIMESTAMP_LTZ, nullptr, "2041-06-30 02:00:00", 0},
        {"2240524800", 0, CX_SERVICE_TIMESTAMP_LTZ, nullptr, "2040-12-31 01:00:00", 0},
        // With the session's zone: its rules, also before 1970, after 2038 and south of the equator.
        {"1719835200", 0, CX_SERVICE_TIMESTAMP_LTZ, "America/New_York", "2024-07-01 08:00:00", 0},
        {"1704067200", 0, CX_SERVICE_TIMESTAMP_LTZ, "America/New_York", "2023-12-31 19:00:00", 0},
        {"2256163200", 0, CX_SERVICE_TIMESTAMP_LTZ, "America/New_York", "2041-06-29 20:00:00", 0},
        {"-31536000", 0, CX_SERVICE_TIMESTAMP_LTZ, "Australia/Sydney", "1969-01-01 10:00:00", 0},
        {"2240611200", 0, CX_SERVICE_TIMESTAMP_LTZ, "Australia/Sydney", "2041-01-01 11:00:00", 0},
        {"4116744000", 0, CX_SERVICE_TIMESTAMP_LTZ, "Europe/Berlin", "2100-06-15 14:00:00", 0},
        {"-2208988800", 0, CX_SERVICE_TIMESTAMP_LTZ, "Europe/Berlin", "1900-01-01 01:00:00", 0},
        {"1719835200", 0, CX_SERVICE_TIMESTAMP_LTZ, "UTC", "2024-07-01 12:00:00", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CX_TIMESTAMP ts;
        // Every case must be accepted before its text and fraction are compared.
        ASSERT_EQ(cx_timestamp_from_epoch_text(&ts, c.text, c.zone, c.scale, c.type), CX_RC_OK);
        EXPECT_EQ(text(ts), c.expected);
        EXPECT_EQ(caldrix_timestamp_get_nanoseconds(&ts), c.nanoseconds);
    }
    // Reading the zone rule never changed the process's TZ.
    EXPECT_STREQ(std::getenv("TZ"), CentralEurope);
}

TEST_F(CoreTimestamp, TextsThatAreNoTimestampAreRefused)
{
    struct Case {
        const char* text;
        int type;
    };
    // Refused: empty or non-numeric text, a dot without digits, trailing letters, ten fraction
    // digits, a fraction on a DATE, TIMESTAMP_TZ without its offset, an offset on NTZ, an offset
    // field of 2880 (a full day east), a number past int64 and a type that is not a timestamp.
    const std::vector<Case> cases = {
        {"", CX_SERVICE_TIMESTAMP_NTZ},       {"abc", CX_SERVICE_TIMESTAMP_NTZ}, {"1.", CX_SERVICE_TIMESTAMP_NTZ},
        {"1.5x", CX_SERVICE_TIMESTAMP_NTZ},   {"1.0123456789", CX_SERVICE_TIMESTAMP_NTZ},
        {"1.5", CX_SERVICE_DATE},             {"0.000", CX_SERVICE_TIMESTAMP_TZ},
        {"0.000 1440", CX_SERVICE_TIMESTAMP_NTZ}, {"0 2880", CX_SERVICE_TIMESTAMP_TZ},
        {"99999999999999999999", CX_SERVICE_TIMESTAMP_NTZ}, {"1", CX_SERVICE_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CX_TIMESTAMP ts;
        EXPECT_EQ(cx_timestamp_from_epoch_text(&ts, c.text, nullptr, 3, c.type), CX_RC_ERROR);
    }
    EXPECT_EQ(cx_timestamp_from_epoch_text(nullptr, "1", nullptr, 0, CX_SERVICE_DATE), CX_RC_NULL_ARGUMENT);
    CX_TIMESTAMP ts;
    // A name unknown to the zone database, a relative path and an absolute file path are all
    // refused as session zones.
    for (const char* zone : {"Mars/Olympus", "../../etc/passwd", "/etc/localtime"}) {
        EXPECT_EQ(cx_timestamp_from_epoch_text(&ts, "0", zone, 0, CX_SERVICE_TIMESTAMP_LTZ), CX_RC_ERROR) << zone;
    }
}

TEST_F(CoreTimestamp, FieldsFromParts)
{
    CX_TIMESTAMP ts;
    // The arguments run from the smallest part up: nanoseconds, seconds, minutes, hours, day,
    // month and year, then the offset in minutes, the scale and the type.
    ASSERT_EQ(caldrix_timestamp_from_parts(&ts, 123, 5, 4, 3, 29, 2, 2024, 0, 9, CX_SERVICE_TIMESTAMP_NTZ), CX_RC_OK);
    EXPECT_EQ(caldrix_timestamp_get_year(&ts), 2024);
    EXPECT_EQ(caldrix_timestamp_get_month(&ts), 2);
    EXPECT_EQ(caldrix_timestamp_get_day_of_month(&ts), 29);
    EXPECT_EQ(caldrix_timestamp_get_hours(&ts), 3);
    EXPECT_EQ(caldrix_timestamp_get_minutes(&ts), 4);
    EXPECT_EQ(caldrix_timestamp_get_seconds(&ts), 5);
    // Weekdays count from Sunday as 0, as in struct tm.
    EXPECT_EQ(caldrix_timestamp_get_weekday(&ts), 4);       // a Thursday
    // Day of year counts from zero: the 31 days of January plus 28 give 59 for the 29th of
    // February.
    EXPECT_EQ(caldrix_timestamp_get_day_of_year(&ts), 59);
    EXPECT_EQ(caldrix_timestamp_get_scale(&ts), 9);
    EXPECT_EQ(text(ts), "2024-02-29 03:04:05.000000123");
    // A wall-clock time inside the spring-forward gap of the process zone stays as given.
    ASSERT_EQ(caldrix_timestamp_from_parts(&ts, 0, 0, 30, 2, 31, 3, 2024, 0, 0, CX_SERVICE_TIMESTAMP_NTZ), CX_RC_OK);
    EXPECT_EQ(text(ts), "2024-03-31 02:30:00");

    // The getters return values that no timestamp can have when given null: -100000 for the year
    // and -1 for the month.
    EXPECT_EQ(caldrix_timestamp_get_year(nullptr), -100000);
    EXPECT_EQ(caldrix_timestamp_get_month(nullptr), -1);
}

TEST_F(CoreTimestamp, OffsetsFromPartsEastAndWestOfUtcMatchTheServiceText)
{
    // A TIMESTAMP_TZ built from its parts is the same record as the service's text of that
    // instant, whose offset field is the minutes east of UTC plus 1440.
    struct Case {
        int32_t year, month, day, hours, minutes, offset;
        const char* expectedText;
        int64_t epochSeconds;
        const char* serviceText;
    };
    // Worked: 1969-12-31 23:00 at -23:59 is 1970-01-01 22:59 UTC, which is 82740 seconds, and
    // -1439 + 1440 puts 1 in the service text; 2024-01-15 07:00 at -05:00 is 12:00 UTC,
    // 1705320000.
    const std::vector<Case> cases = {
        {2024, 1, 15, 7, 0, -300, "2024-01-15 07:00:00.000 -05:00", 1705320000, "1705320000.000 1140"},
        {1969, 12, 31, 23, 0, -1439, "1969-12-31 23:00:00.000 -23:59", 82740, "82740.000 1"},
        {2024, 6, 30, 0, 15, -30, "2024-06-30 00:15:00.000 -00:30", 1719708300, "1719708300.000 1410"},
        {2040, 2, 29, 12, 0, 0, "2040-02-29 12:00:00.000 -00:00", 2214129600, "2214129600.000 1440"},
        {2024, 3, 10, 5, 30, 330, "2024-03-10 05:30:00.000 +05:30", 1710028800, "1710028800.000 1770"},
        {2024, 1, 1, 0, 0, 1439, "2024-01-01 00:00:00.000 +23:59", 1703980860, "1703980860.000 2879"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedText);
        CX_TIMESTAMP built;
        ASSERT_EQ(caldrix_timestamp_from_parts(&built, 0, 0, c.minutes, c.hours, c.day, c.month, c.year, c.offset, 3,
                                               CX_SERVICE_TIMESTAMP_TZ),
                  CX_RC_OK);
        // The offset comes back in minutes as given, not in the service's shifted form.
        EXPECT_EQ(caldrix_timestamp_get_timezone_offset(&built), c.offset);
        EXPECT_EQ(text(built), c.expectedText);
        int64_t seconds = 0;
        ASSERT_EQ(caldrix_timestamp_epoch_seconds64(&built, &seconds), CX_RC_OK);
        EXPECT_EQ(seconds, c.epochSeconds);

        CX_TIMESTAMP read;
        ASSERT_EQ(cx_timestamp_from_epoch_text(&read, c.serviceText, nullptr, 3, CX_SERVICE_TIMESTAMP_TZ), CX_RC_OK);
        EXPECT_EQ(text(read), c.expectedText);
        // Besides the text, the built and the read record must agree on the offset and on the
        // derived weekday and day of year.
        EXPECT_EQ(read.offset, built.offset);
        EXPECT_EQ(read.tm.tm_wday, built.tm.tm_wday);
        EXPECT_EQ(read.tm.tm_yday, built.tm.tm_yday);
    }
}

TEST_F(CoreTimestamp, PartsOutOfRangeStopAtTheFirstBadOne)
{
    CX_TIMESTAMP ts;
    // Month 13 fails only after nanoseconds, hours and day have been stored, and the month field
    // is left at 0, so a failed call can leave a partly filled record.
    EXPECT_EQ(caldrix_timestamp_from_parts(&ts, 7, 6, 5, 4, 3, 13, 2024, 0, 0, CX_SERVICE_DATE), CX_RC_OUT_OF_RANGE);
    EXPECT_EQ(ts.nanoseconds, 7);
    EXPECT_EQ(ts.tm.tm_hour, 4);
    EXPECT_EQ(ts.tm.tm_mday, 3);
    EXPECT_EQ(ts.tm.tm_mon, 0);
    struct Case {
        int32_t nanoseconds, seconds, minutes, hours, day, month, year, offset, scale, type;
    };
    // Each row breaks one limit: nanoseconds below 0 or at 10^9, second 60, hour 24, day 0, year
    // 100000, an offset of ±1440 minutes, scale 10, or a type that is not a timestamp.
    const std::vector<Case> bad = {
        {-1, 0, 0, 0, 1, 1, 2000, 0, 0, CX_SERVICE_DATE},   {1000000000, 0, 0, 0, 1, 1, 2000, 0, 0, CX_SERVICE_DATE},
        {0, 60, 0, 0, 1, 1, 2000, 0, 0, CX_SERVICE_DATE},   {0, 0, 0, 24, 1, 1, 2000, 0, 0, CX_SERVICE_DATE},
        {0, 0, 0, 0, 0, 1, 2000, 0, 0, CX_SERVICE_DATE},    {0, 0, 0, 0, 1, 1, 100000, 0, 0, CX_SERVICE_DATE},
        {0, 0, 0, 0, 1, 1, 2000, 1440, 0, CX_SERVICE_DATE}, {0, 0, 0, 0, 1, 1, 2000, -1440, 0, CX_SERVICE_DATE},
        {0, 0, 0, 0, 1, 1, 2000, 0, 10, CX_SERVICE_DATE},
        {0, 0, 0, 0, 1, 1, 2000, 0, 0, CX_SERVICE_TEXT},
    };
    for (const Case& c : bad) {
        EXPECT_EQ(caldrix_timestamp_from_parts(&ts, c.nanoseconds, c.seconds, c.minutes, c.hours, c.day, c.month,
                                               c.year, c.offset, c.scale, c.type),
                  CX_RC_OUT_OF_RANGE);
    }
    EXPECT_EQ(caldrix_timestamp_from_parts(nullptr, 0, 0, 0, 0, 1, 1, 2000, 0, 0, CX_SERVICE_DATE), CX_RC_NULL_ARGUMENT);
}

TEST_F(CoreTimestamp, EpochSecondsByTypeAndBeyond2038)
{
    struct Case {
        const char* text;
        int type;
        int64_t seconds;
    };
    // TIMESTAMP_TZ seconds are the instant itself, not shifted by the offset in the text, and LTZ
    // seconds do not depend on the process zone.
    const std::vector<Case> cases = {
        {"1719835200", CX_SERVICE_TIMESTAMP_NTZ, 1719835200},
        {"-31536000", CX_SERVICE_TIMESTAMP_NTZ, -31536000},
        {"4116744000", CX_SERVICE_TIMESTAMP_NTZ, 4116744000},
        {"19000", CX_SERVICE_DATE, 19000LL * 86400},
        {"1704173645 1290", CX_SERVICE_TIMESTAMP_TZ, 1704173645},
        {"1719835200", CX_SERVICE_TIMESTAMP_LTZ, 1719835200},
        {"2256163200", CX_SERVICE_TIMESTAMP_LTZ, 2256163200},
        {"-31536000", CX_SERVICE_TIMESTAMP_LTZ, -31536000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CX_TIMESTAMP ts;
        ASSERT_EQ(cx_timestamp_from_epoch_text(&ts, c.text, nullptr, 0, c.type), CX_RC_OK);
        int64_t wide = 0;
        ASSERT_EQ(caldrix_timestamp_epoch_seconds64(&ts, &wide), CX_RC_OK);
        EXPECT_EQ(wide, c.seconds);
        int32_t narrow = 0;
        // Values outside the int32_t range, such as 4116744000 or 2256163200, make the 32-bit
        // getter return OUT_OF_RANGE instead of a wrapped number, and narrow is then not compared.
        bool fits = c.seconds >= INT32_MIN && c.seconds <= INT32_MAX;
        EXPECT_EQ(caldrix_timestamp_epoch_seconds(&ts, &narrow), fits ? CX_RC_OK : CX_RC_OUT_OF_RANGE);
        if (fits) {
            EXPECT_EQ(narrow, c.seconds);
        }
    }
}

TEST_F(CoreTimestamp, TextBufferGrowsOnlyWhenAllowed)
{
    CX_TIMESTAMP ts;
    ASSERT_EQ(cx_timestamp_from_epoch_text(&ts, "0", nullptr, 0, CX_SERVICE_TIMESTAMP_NTZ), CX_RC_OK);
    char* small = static_cast<char*>(std::malloc(10));
    std::strcpy(small, "untouched");
    size_t length = 99;
    // Without leave to grow, a 10-byte buffer cannot hold 19 characters plus the terminator: the
    // call sets length to 0 and leaves the buffer's text alone.
    EXPECT_EQ(caldrix_timestamp_to_text(&ts, nullptr, &small, 10, &length, 0), CX_RC_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(small, "untouched");
    // With leave to grow, the block is reallocated through the pointer, so it must come from
    // malloc, and it is freed afterwards through the updated pointer.
    EXPECT_EQ(caldrix_timestamp_to_text(&ts, nullptr, &small, 10, &length, 1), CX_RC_OK);
    EXPECT_STREQ(small, "1970-01-01 00:00:00");
    EXPECT_EQ(length, 19u);
    std::free(small);
    // A null timestamp and a null buffer pointer are both refused with NULL_ARGUMENT.
    EXPECT_EQ(caldrix_timestamp_to_text(nullptr, nullptr, &small, 10, &length, 1), CX_RC_NULL_ARGUMENT);
    EXPECT_EQ(caldrix_timestamp_to_text(&ts, nullptr, nullptr, 10, &length, 1), CX_RC_NULL_ARGUMENT);
}

} // namespace

namespace {

TEST(CoreZoneRules, PosixRulesAndDamagedZoneFiles)
{
    // PosixRule::parse reads a POSIX TZ string into rule, and offsetAt gives the UTC offset in
    // seconds at an epoch second.
    CxZoneRules::PosixRule rule;
    ASSERT_TRUE(CxZoneRules::PosixRule::parse("CET-1CEST,M3.5.0,M10.5.0/3", rule));
    EXPECT_EQ(rule.offsetAt(1719835200), 7200);    // July
    EXPECT_EQ(rule.offsetAt(1704067200), 3600);    // January
    EXPECT_EQ(rule.offsetAt(1711846799), 3600);    // 2024-03-31 00:59:59 UTC, just before the change
    // One second later it is 01:00 UTC, which is 02:00 local on the last Sunday of March, so
    // summer time begins.
    EXPECT_EQ(rule.offsetAt(1711846800), 7200);
    // A quoted name with an hours:minutes offset: 5 h 30 min is 19800 seconds.
    ASSERT_TRUE(CxZoneRules::PosixRule::parse("<+0530>-5:30", rule));
    EXPECT_EQ(rule.offsetAt(0), 19800);
    // South of the equator the start month falls after the end month, so summer spans the new
    // year.
    ASSERT_TRUE(CxZoneRules::PosixRule::parse("AEST-10AEDT,M10.1.0,M4.1.0/3", rule));
    EXPECT_EQ(rule.offsetAt(2240611200), 39600);   // January, southern summer
    EXPECT_EQ(rule.offsetAt(2256163200), 36000);
    // Refused: no name, a one-letter name, a name without an offset, month 13, and a rule with a
    // start but no end.
    for (const char* bad : {"", "C", "CET", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0"}) {
        EXPECT_FALSE(CxZoneRules::PosixRule::parse(bad, rule)) << bad;
    }
    EXPECT_EQ(CxZoneRules::parse(""), nullptr);
    // CxZoneRules::parse returns null for empty input, for a TZif header followed only by zeros,
    // and for text without the header.
    EXPECT_EQ(CxZoneRules::parse(std::string("TZif2") + std::string(60, '\0')), nullptr);
    EXPECT_EQ(CxZoneRules::parse(std::string(100, 'x')), nullptr);
}

} // namespace
