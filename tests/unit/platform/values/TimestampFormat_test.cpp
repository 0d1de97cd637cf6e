/*
 * Checks cx::TimestampFormatImpl formatting and the TimestampFormat registry. The fixture sets TZ
 * to a zone with daylight saving so local-time cases have known offsets. It builds Timestamp
 * values field by field and formats them with one text set for every kind. Other tests cover kinds
 * with an empty format slot, exact-text lookup of predefined formats, and compiling other texts
 * once per cache.
 */
#include "Platform/values/TimestampFormatImpl.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/CXTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

namespace LT = cx::LogicalType;

class TimestampFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "America/New_York", 1);
        // tzset makes the C library reread TZ, so local conversions use the zone just set.
        tzset();
    }

    // Builds a Timestamp of the given logical type. Seconds count from the epoch, fraction is an
    // integer of scale digits (scale 1 with fraction 5 means .5), and offset is in seconds east,
    // so 3600 prints as +0100.
    static cx::Timestamp value(int32_t type, int64_t seconds, uint8_t scale = 0, int32_t fraction = 0,
                               int32_t offset = 0)
    {
        cx::Timestamp ts(type);
        ts.seconds = seconds;
        ts.scale = scale;
        ts.fraction = fraction;
        ts.timeZoneOffset = offset;
        return ts;
    }

    /// Formats with `format` as the format of every kind.
    static std::string show(const std::string& format, const cx::Timestamp& ts, int32_t scale = 0)
    {
        cx::TimestampFormatImpl formatter;
        formatter.setFormats(format, format, format, format, format, format);
        std::string out;
        // format writes into out and returns the text, which the tests compare directly.
        return formatter.format(out, ts, scale, ts.logicalType);
    }
};

} // namespace

TEST_F(TimestampFormats, FormatsValuesOfEveryKind)
{
    struct Case {
        std::string format;
        cx::Timestamp ts;
        int32_t scale;
        std::string text;
    };
    // FF3 with fraction 5 at scale 1 gives 500, FF at output scale 9 pads to nine digits, and FF0
    // keeps only the point. A zero offset prints Z for TZH:TZM and UTC for TZD, while -19800
    // seconds prints -05:30. Lower-case yyyy and % are copied literally, and TZIDX writes nothing.
    const Case cases[] = {
        {"DY, DD MON YYYY HH24:MI:SS TZHTZM", value(LT::TIMESTAMP_TZ, 0, 0, 0, 3600), 0,
         "Thu, 01 Jan 1970 01:00:00 +0100"},
        {"YYYY-MM-DD HH24:MI:SS.FF3", value(LT::TIMESTAMP_NTZ, 1, 1, 5), 1, "1970-01-01 00:00:01.500"},
        {"YYYY-MM-DD HH24:MI:SS.FF", value(LT::TIMESTAMP_NTZ, 1, 1, 5), 9, "1970-01-01 00:00:01.500000000"},
        {"YYYY-MM-DD HH24:MI:SS.FF0", value(LT::TIMESTAMP_NTZ, 1, 1, 5), 1, "1970-01-01 00:00:01."},
        {"YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM", value(LT::TIMESTAMP_TZ, 0), 0, "1970-01-01T00:00:00Z"},
        {"YYYY-MM-DD\"T\"HH24:MI:SSTZH:TZM", value(LT::TIMESTAMP_TZ, 0, 0, 0, -19800), 0,
         "1969-12-31T18:30:00-05:30"},
        {"HH24:MI TZD", value(LT::TIMESTAMP_TZ, 0), 0, "00:00 UTC"},
        {"HH24:MI TZD", value(LT::TIMESTAMP_TZ, 0, 0, 0, 3600), 0, "01:00 GMT+01:00"},
        {"HH24 TZH|TZIDX", value(LT::TIMESTAMP_TZ, 0, 0, 0, -3600), 0, "23 -01|"},
        // Local time shows the offset in force at that instant: winter and summer.
        {"YYYY-MM-DD HH24:MI:SS TZH:TZM", value(LT::TIMESTAMP_LTZ, 1700000000), 0, "2023-11-14 17:13:20 -05:00"},
        {"YYYY-MM-DD HH24:MI:SS TZH:TZM", value(LT::TIMESTAMP_LTZ, 1689000000), 0, "2023-07-10 10:40:00 -04:00"},
        {"DY MON DD HH12:MI:SS PM YYYY", value(LT::TIMESTAMP_NTZ, 1689000000), 0, "Mon Jul 10 02:40:00 PM 2023"},
        {"HH12:MI:SS AM", value(LT::TIME, 45296), 0, "12:34:56 PM"},
        {"DD-MON-YYYY", value(LT::DATE, 19000 * 86400LL), 0, "08-Jan-2022"},
        {"MM/DD/YYYY", value(LT::DATE, -86400), 0, "12/31/1969"},
        {"YYYY-MM-DD", value(LT::DATE, -62135596800LL), 0, "0001-01-01"},
        {"yyyy-MM", value(LT::DATE, 0), 0, "yyyy-01"},
        {"FF3 FF", value(LT::TIMESTAMP_NTZ, 0, 6, 123456), 6, "123 123"},
        {"YYYY%MM%%", value(LT::DATE, 0), 0, "1970%01%%"},
        // Quoted text is literal wherever it stands, also before a fraction or a zone element.
        {"\"at \"FF3", value(LT::TIMESTAMP_NTZ, 0, 3, 5), 3, "at 005"},
        {"TZH\"h\"", value(LT::TIMESTAMP_TZ, 0, 0, 0, 7200), 0, "+02h"},
        {"\"", value(LT::DATE, 0), 0, ""},
        {"", value(LT::DATE, 0), 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(c.format, c.ts, c.scale), c.text) << c.format;
}

TEST_F(TimestampFormats, LongCalendarTokensAreNotCut)
{
    const std::string literal(100, 'x');
    // A 100-character literal before YYYY still gets the year appended, giving all 104 characters.
    EXPECT_EQ(show(literal + "YYYY", value(LT::DATE, 0)), literal + "1970");
}

TEST_F(TimestampFormats, KindsWithoutAFormatOfTheirOwnUseTheGenericOne)
{
    cx::TimestampFormatImpl formatter;
    // From the results below, the third text reaches the no-zone kind and the sixth the time kind.
    // The local and zoned kinds, whose slots are empty, use the generic first text, while the date
    // kind gives empty output.
    formatter.setFormats("YYYY-MM-DD HH24:MI", "", "HH24", "", "", "HH24:MI:SS");
    std::string out;
    // The generic text under local time shows the epoch five hours earlier, the offset of TZ at
    // that instant.
    EXPECT_EQ(formatter.format(out, value(LT::TIMESTAMP_LTZ, 0), 0, LT::TIMESTAMP_LTZ), "1969-12-31 19:00");
    EXPECT_EQ(formatter.format(out, value(LT::TIMESTAMP_NTZ, 0), 0, LT::TIMESTAMP_NTZ), "00");
    EXPECT_EQ(formatter.format(out, value(LT::TIMESTAMP_TZ, 0), 0, LT::TIMESTAMP_TZ), "1970-01-01 00:00");
    EXPECT_EQ(formatter.format(out, value(LT::DATE, 0), 0, LT::DATE), "");
    EXPECT_EQ(formatter.format(out, value(LT::TIME, 3723), 0, LT::TIME), "01:02:03");
    // TEXT is not a timestamp kind, so formatting it raises an incident.
    EXPECT_THROW(formatter.format(out, value(LT::TEXT, 0), 0, LT::TEXT), cx::CXIncident);

    // A formatter whose formats were never set raises "no date formatter" instead of writing
    // anything.
    cx::TimestampFormatImpl unset;
    try {
        unset.format(out, value(LT::DATE, 0), 0, LT::DATE);
        ADD_FAILURE() << "no assertion";
    } catch (const cx::CXIncident& e) {
        EXPECT_EQ(e.GetParameters().at(0).GetAsUTF8(), "no date formatter");
    }
}

TEST(TimestampFormatRegistry, HoldsThePredefinedFormatsByText)
{
    // The registry holds 36 texts, and each predefined format's id equals its array index.
    EXPECT_EQ(cx::TimestampFormat::predefinedByText.size(), 36u);
    for (int id = 0; id < cx::kPredefinedTimestampFormatCount; ++id)
        EXPECT_EQ(cx::PredefinedTimestampFormats[id].id(), id);
    const cx::TimestampFormat* shared = cx::TimestampFormat::findPredefined("YYYY-MM-DD HH24:MI:SS.FFTZH:TZM");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->id(), 1);
    // Lookup is by exact text: a lower-case variant or a trailing space finds nothing.
    EXPECT_EQ(cx::TimestampFormat::findPredefined("yyyy-MM-DD"), nullptr);
    EXPECT_EQ(cx::TimestampFormat::findPredefined("YYYY-MM-DD "), nullptr);
    EXPECT_EQ(cx::TimestampFormat::elementCodes.size(), 17u);

    const cx::TimestampFormat& example = *shared;
    // Predefined format 1 compiles into three tokens. The calendar part up to the point becomes a
    // strftime-style pattern, FF without a digit count is stored as -1, and the zone element is
    // kept as text.
    ASSERT_EQ(example.tokens().size(), 3u);
    EXPECT_EQ(example.tokens()[0].pattern, "%04Y-%m-%d %H:%M:%S.");
    EXPECT_EQ(example.tokens()[1].fractionDigits, -1);
    EXPECT_EQ(example.tokens()[2].text, "TZH:TZM");
    EXPECT_TRUE(example.hasTimeZone());
    // Format 2's quoted T stays in its first token's text.
    EXPECT_EQ(cx::PredefinedTimestampFormats[2].tokens()[0].text, "YYYY-MM-DD\"T\"HH24:MI:SS.");
}

TEST(TimestampFormatRegistry, CompilesOtherTextsOncePerCache)
{
    cx::TimestampFormat::Cache cache;
    const cx::TimestampFormat* first = nullptr;
    const cx::TimestampFormat* second = nullptr;
    cx::TimestampFormat::getOrCompile(first, "HH24 \"h\"", cache);
    cx::TimestampFormat::getOrCompile(second, "HH24 \"h\"", cache);
    // The same text compiled twice gives the same pointer and a single cache entry.
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.size(), 1u);
    cx::TimestampFormat::getOrCompile(first, "YYYY-MM-DD", cache);
    // A predefined text resolves to the shared registry entry and adds nothing to the cache.
    EXPECT_EQ(first, &cx::PredefinedTimestampFormats[16]);
    EXPECT_EQ(cache.size(), 1u);
}
