/*
 * Turns the service's text cell values into ODBC date, time and timestamp fields. Timestamps
 * arrive as seconds since the epoch with an optional fraction, and for TIMESTAMP_TZ a blank and a
 * zone number. makeTimestamp reads plain seconds by a fast path and falls back to DecimalNumber
 * for anything else. Dates arrive as days and become seconds. The seconds are broken into calendar
 * fields with cx_gmtime64, or with localtime_r for local display, and years that do not fit the
 * record's 16-bit field, or fall outside the strict range when asked, raise an out-of-range error.
 */
#include "Platform/values/DataConversion.h"

#include "KitCodes.h"
#include "Platform/support/CXIncident.h"
#include "Platform/values/CXTypes.h"
#include "Platform/support/Logger.h"
#include "Platform/values/ValueFunctions.h"
#include "Support/ErrorException.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

namespace cx {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// The range of years the service's own clients accept for local time.
constexpr int64_t kFirstStrictYear = 1601;
constexpr int64_t kLastStrictYear = 30827;

[[noreturn]] void throwInvalidDecimal(const char* text, size_t length, const char* reason)
{
    throw Simba::Support::ErrorException(
        Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID, "CXInvalidDecimalValue",
        {simba_wstring(std::string(text, length)), simba_wstring(reason)});
}

uint32_t nanosecondsOf(const Timestamp& ts)
{
    return static_cast<uint32_t>(ts.fractionAtScale(9));
}

/// The calendar year of a record: there is no year 0, so 0 and earlier move one further back.
int64_t calendarYear(const struct tm& fields)
{
    // tm_year counts from 1900; e.g. a tm_year of -1900 is year 0, reported as -1.
    const int64_t year = static_cast<int64_t>(fields.tm_year) + 1900;
    return year <= 0 ? year - 1 : year;
}

// 31556952 seconds is 365.2425 days; the result only names a rough year in the error when gmtime
// fails.
int64_t approximateYear(int64_t seconds) { return 1970 + seconds / 31556952; }

/// The common form of a timestamp's seconds, an optional minus, up to 18 digits and an optional
/// point followed by digits, read straight into its parts (as DecimalNumber gives them: the
/// integral part toward zero, the sign, the first `digits` fraction digits, truncated). False
/// for any other text, which the general reader then takes.
bool readPlainSeconds(const char* text, size_t length, uint8_t digits, int64_t& integral, bool& negative,
                      int32_t& fraction)
{
    if (length > kMaxDecimalTextLength)
        return false;
    const char* p = text;
    const char* const end = text + length;
    negative = p != end && *p == '-';
    if (negative)
        ++p;
    const char* const wholeStart = p;
    int64_t whole = 0;
    // At most 18 digits are read, so whole stays below 10^18 and cannot overflow; a 19th digit
    // stops the loop and the next check rejects the text.
    while (p != end && *p >= '0' && *p <= '9' && p - wholeStart < 18)
        whole = whole * 10 + (*p++ - '0');
    if (p == wholeStart)
        return false;
    int32_t taken = 0;
    fraction = 0;
    if (p != end) {
        // What follows the digits must be '.' plus at least one more character, all digits; "12."
        // or "12x" goes to the general reader.
        if (*p != '.' || end - p < 2)
            return false;
        for (++p; p != end; ++p) {
            if (*p < '0' || *p > '9')
                return false;
            // Digits past the scale are still checked but dropped, which truncates.
            if (taken < digits) {
                fraction = fraction * 10 + (*p - '0');
                ++taken;
            }
        }
    }
    // A short fraction is scaled up: "1.5" at scale 3 gives fraction 500.
    for (; taken < digits; ++taken)
        fraction *= 10;
    // Only the integral part carries the sign: "-1.5" at scale 1 gives integral -1, negative true
    // and fraction 5.
    integral = negative ? -whole : whole;
    return true;
}

} // namespace

void DataConversions::throwOutOfRange(int64_t year, int64_t month, int64_t day)
{
    throw Simba::Support::ErrorException(
        Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID, "CXFetchOutOfRangeTimestamp",
        {simba_wstring(std::to_string(year)), simba_wstring(std::to_string(month)),
         simba_wstring(std::to_string(day))});
}

Timestamp DataConversions::makeTimestamp(const char* text, size_t length, int16_t scale, int32_t logicalType)
{
    // The fraction is kept in 32 bits, so no more than nine digits.
    const uint8_t digits = static_cast<uint8_t>(std::clamp<int16_t>(scale, 0, 9));
    int32_t tzValue = -1;
    size_t numberLength = length;
    if (logicalType == LogicalType::TIMESTAMP_TZ) {
        // The blank splits the seconds from the zone number; only the text before it is read as
        // seconds.
        const void* blank = std::memchr(text, ' ', length);
        if (blank == nullptr) {
            CX_LOG_ERROR("cx", "DataConversions", "makeTimestamp", "Invalid timestamp_tz value: %s",
                         std::string(text, length).c_str());
            CX_THROW_INCIDENT("CXAssertionFailure", "invalid_timestamp_value");
        }
        numberLength = static_cast<size_t>(static_cast<const char*>(blank) - text);
        int64_t zone = 0;
        // The zone is read as a whole number at scale 0 from the text after the blank.
        const char* error = cx_parse_decimal(&zone, text + numberLength + 1, length - numberLength - 1, 0);
        // An unreadable zone would silently shift the value by a day; refuse it instead.
        if (error != nullptr)
            throwInvalidDecimal(text, length, error);
        tzValue = static_cast<int32_t>(zone);
    }
    Timestamp ts(logicalType);
    int64_t integral = 0;
    bool negative = false;
    int32_t fraction = 0;
    // The fast path covers the common text without building a DecimalNumber.
    if (readPlainSeconds(text, numberLength, digits, integral, negative, fraction)) {
        ts.setFromParts(integral, negative, fraction, digits, tzValue);
        return ts;
    }
    DecimalNumber number;
    int64_t wholeSeconds = 0;
    if (!DecimalNumber::parse(text, numberLength, number))
        throwInvalidDecimal(text, length, "number is invalid");
    // Only the check matters here: whole seconds that do not fit in 64 bits are refused.
    if (!number.integerPart(wholeSeconds))
        throwInvalidDecimal(text, length, "number is too large");
    ts.setFromNumber(number, digits, tzValue);
    return ts;
}

Timestamp DataConversions::makeDate(const char* text, size_t length)
{
    int64_t days = 0;
    if (const char* error = cx_parse_decimal(&days, text, length, 0))
        throwInvalidDecimal(text, length, error);
    // Checked by division before the multiply, so days * 86400 cannot overflow.
    if (days > INT64_MAX / kSecondsPerDay || days < INT64_MIN / kSecondsPerDay)
        throwInvalidDecimal(text, length, "number is too large");
    Timestamp ts(LogicalType::DATE);
    // E.g. "1" gives 86400 seconds and "-1" gives -86400.
    ts.seconds = days * kSecondsPerDay;
    return ts;
}

DateValue DataConversions::parseCaldrixDate(const char* text, size_t length)
{
    return parseCaldrixDateFromEpoch(makeDate(text, length).seconds);
}

DateValue DataConversions::parseCaldrixDateFromEpoch(int64_t seconds)
{
    struct tm fields {};
    // When gmtime fails there are no fields, so the error names an approximate year and January 1.
    if (cx_gmtime64(&seconds, &fields) == nullptr)
        throwOutOfRange(approximateYear(seconds), 1, 1);
    const int64_t year = calendarYear(fields);
    // DateValue holds the year in 16 bits, so years outside -32768..32767 are refused.
    if (year < INT16_MIN || year > INT16_MAX)
        throwOutOfRange(year, fields.tm_mon + 1, fields.tm_mday);
    return DateValue{static_cast<int16_t>(year), static_cast<uint16_t>(fields.tm_mon + 1),
                     static_cast<uint16_t>(fields.tm_mday)};
}

TimeValue DataConversions::parseCaldrixTime(const char* text, size_t length, int16_t scale)
{
    const Timestamp ts = makeTimestamp(text, length, scale, LogicalType::TIME);
    // TIME text is seconds since midnight; e.g. 3725 seconds gives hour 1, minute 2 and second 5.
    const int64_t hour = ts.seconds / 3600;
    // Negative seconds, or hours that do not fit in 16 bits, are refused.
    if (ts.seconds < 0 || hour > UINT16_MAX)
        throwInvalidDecimal(text, length, "time of day is out of range");
    return TimeValue{static_cast<uint16_t>(hour), static_cast<uint16_t>(ts.seconds / 60 % 60),
                     static_cast<uint16_t>(ts.seconds - ts.seconds / 60 * 60), nanosecondsOf(ts)};
}

TimestampValue DataConversions::parseCaldrixTimestamp(const char* text, size_t length, int32_t logicalType,
                                                      int16_t scale, bool honorClientTz, bool outOfRangeError)
{
    const Timestamp ts = makeTimestamp(text, length, scale, logicalType);
    return parseCaldrixTimestampFromEpoch(ts.seconds, nanosecondsOf(ts), logicalType, honorClientTz,
                                          outOfRangeError);
}

TimestampValue DataConversions::parseCaldrixTimestampFromEpoch(int64_t seconds, uint32_t nanoseconds,
                                                               int32_t logicalType, bool honorClientTz,
                                                               bool outOfRangeError)
{
    struct tm utc {};
    if (cx_gmtime64(&seconds, &utc) == nullptr)
        throwOutOfRange(approximateYear(seconds), 1, 1);
    const int64_t utcYear = calendarYear(utc);
    // The strict 1601..30827 range applies only when outOfRangeError is set, and it tests the UTC
    // year even when local fields are returned.
    if (outOfRangeError && (utcYear < kFirstStrictYear || utcYear > kLastStrictYear))
        throwOutOfRange(utcYear, utc.tm_mon + 1, utc.tm_mday);

    struct tm fields = utc;
    // TIMESTAMP_NTZ with honorClientTz keeps the UTC fields; every other case converts to the
    // process's local zone.
    if (!(logicalType == LogicalType::TIMESTAMP_NTZ && honorClientTz)) {
        // The value's own time-zone offset plays no part: every kind is shown in local time.
        const time_t instant = static_cast<time_t>(seconds);
        if (localtime_r(&instant, &fields) == nullptr)
            throwOutOfRange(utcYear, utc.tm_mon + 1, utc.tm_mday);
    }
    const int64_t year = calendarYear(fields);
    // The error names the UTC date, even when it is the local year that does not fit.
    if (year < INT16_MIN || year > INT16_MAX)
        throwOutOfRange(utcYear, utc.tm_mon + 1, utc.tm_mday);
    return TimestampValue{static_cast<int16_t>(year),          static_cast<uint16_t>(fields.tm_mon + 1),
                          static_cast<uint16_t>(fields.tm_mday), static_cast<uint16_t>(fields.tm_hour),
                          static_cast<uint16_t>(fields.tm_min),  static_cast<uint16_t>(fields.tm_sec),
                          nanoseconds};
}

} // namespace cx
