/*
 * Renders date, time and timestamp values as text using a result's output formats. setFormats
 * compiles each format text once through the member cache, and it must run before format, which
 * asserts that a format exists for the type. format picks the format for the logical type and
 * breaks the seconds into calendar fields in the local zone, the value's own zone or UTC. It then
 * walks the tokens, writing strftime patterns in the C locale, fraction digits and zone offsets.
 */
#include "Platform/values/TimestampFormatImpl.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/CXTypes.h"
#include "Platform/values/DataConversion.h"
#include "Platform/values/ValueFunctions.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <vector>

namespace cx {

namespace {

/// Month and weekday names and AM/PM never follow the application's locale.
locale_t cLocale()
{
    // Created on the first call and kept for the life of the process; a function-local static is
    // initialised once even when several threads call.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

void appendCalendar(std::string& out, const std::string& pattern, const struct tm& fields)
{
    // strftime reports a buffer too small as 0 bytes; no pattern of ours has empty output.
    std::vector<char> buffer(std::max<size_t>(64, pattern.size() * 4));
    // The buffer doubles from at least 64 bytes. At 65536 bytes, whatever was written, possibly
    // nothing, is appended and the loop ends.
    while (true) {
        const size_t written = strftime_l(buffer.data(), buffer.size(), pattern.c_str(), &fields, cLocale());
        if (written > 0 || buffer.size() >= (1u << 16)) {
            out.append(buffer.data(), written);
            return;
        }
        buffer.resize(buffer.size() * 2);
    }
}

void appendTwoDigits(std::string& out, int32_t value)
{
    char text[12];
    // Any int fits in 12 bytes with its sign and terminator; 7 prints as "07".
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(value));
    out += text;
}

void appendOffset(std::string& out, int32_t code, int32_t offset)
{
    if (offset == 0) {
        out += code == TimestampElement::TZ_GMT ? "UTC" : "Z";
        return;
    }
    // An offset of -19800 gives hours -5 and minutes -30, since both truncate toward zero. The
    // sign therefore comes from offset and the magnitudes from std::abs: "-05:30", "GMT-05:30",
    // packed "-0530", and "-05" for any other code.
    const int32_t hours = offset / 3600;
    const int32_t minutes = (offset % 3600) / 60;
    if (code == TimestampElement::TZ_GMT)
        out += "GMT";
    out += offset < 0 ? '-' : '+';
    appendTwoDigits(out, std::abs(hours));
    if (code == TimestampElement::TZ_HOUR_MINUTE || code == TimestampElement::TZ_GMT) {
        out += ':';
        appendTwoDigits(out, std::abs(minutes));
    } else if (code == TimestampElement::TZ_HOUR_MINUTE_PACKED) {
        appendTwoDigits(out, std::abs(minutes));
    }
}

const TimestampFormat* chooseFormat(const TimestampFormat* kindFormat,
                                    const TimestampFormat* generic)
{
    return kindFormat != nullptr ? kindFormat : generic;
}

} // namespace

void TimestampFormatImpl::setFormats(const std::string& timestampText, const std::string& ltzText,
                                     const std::string& ntzText, const std::string& tzText,
                                     const std::string& dateText, const std::string& timeText)
{
    m_timestampFormatText = timestampText;
    // An empty kind text leaves that pointer as it was (null before the first call), so format
    // falls back to m_timestampFormat through chooseFormat.
    TimestampFormat::getOrCompile(m_timestampFormat, timestampText, m_cache);
    if (!ltzText.empty())
        TimestampFormat::getOrCompile(m_ltzFormat, ltzText, m_cache);
    if (!ntzText.empty())
        TimestampFormat::getOrCompile(m_ntzFormat, ntzText, m_cache);
    if (!tzText.empty())
        TimestampFormat::getOrCompile(m_tzFormat, tzText, m_cache);
    m_dateFormatText = dateText;
    TimestampFormat::getOrCompile(m_dateFormat, dateText, m_cache);
    m_timeFormatText = timeText;
    TimestampFormat::getOrCompile(m_timeFormat, timeText, m_cache);
}

std::string& TimestampFormatImpl::format(std::string& out, const Timestamp& value, int32_t scale,
                                         int32_t logicalType) const
{
    const TimestampFormat* chosen = nullptr;
    switch (logicalType) {
    case LogicalType::TIMESTAMP_LTZ:
        chosen = chooseFormat(m_ltzFormat, m_timestampFormat);
        CX_ASSERT(chosen != nullptr, "no timestamp_ltz formatter");
        break;
    case LogicalType::TIMESTAMP_NTZ:
        chosen = chooseFormat(m_ntzFormat, m_timestampFormat);
        CX_ASSERT(chosen != nullptr, "no timestamp_ntz formatter");
        break;
    case LogicalType::TIMESTAMP_TZ:
        chosen = chooseFormat(m_tzFormat, m_timestampFormat);
        CX_ASSERT(chosen != nullptr, "no timestamp_tz formatter");
        break;
    case LogicalType::TIME:
        chosen = m_timeFormat;
        CX_ASSERT(chosen != nullptr, "no time formatter");
        break;
    case LogicalType::DATE:
        chosen = m_dateFormat;
        CX_ASSERT(chosen != nullptr, "no date formatter");
        break;
    default:
        CX_THROW_INCIDENT("CXAssertionFailure", "unsupported type");
    }

    struct tm fields {};
    int32_t offset = 0;
    if (logicalType == LogicalType::TIMESTAMP_LTZ) {
        // The offset shown is the one in force at that instant, daylight saving included.
        const time_t instant = static_cast<time_t>(value.seconds);
        // localtime_r uses the process's time zone. On failure the error names an approximate
        // year, since 31556952 is the number of seconds in an average Gregorian year of 365.2425
        // days.
        if (localtime_r(&instant, &fields) == nullptr)
            DataConversions::throwOutOfRange(1970 + value.seconds / 31556952, 1, 1);
        offset = static_cast<int32_t>(fields.tm_gmtoff);
    } else {
        int64_t seconds = value.seconds;
        if (logicalType == LogicalType::TIMESTAMP_TZ) {
            offset = value.timeZoneOffset;
            // Shifting by the value's own offset makes the UTC breakdown show that zone's wall
            // clock. TIMESTAMP_NTZ, TIME and DATE are broken down as they stand, with offset 0.
            seconds += offset;
        }
        if (cx_gmtime64(&seconds, &fields) == nullptr)
            DataConversions::throwOutOfRange(1970 + seconds / 31556952, 1, 1);
    }

    out.clear();
    // The column scale, clamped to 0-9, is the fraction width until a token names its own width.
    // That width then stays in force for later fraction tokens that name none.
    int32_t fractionDigits = std::clamp(scale, 0, 9);
    for (const TimestampFormatToken& token : chosen->tokens()) {
        const int32_t code = token.codes.front();
        if (!token.pattern.empty()) {
            appendCalendar(out, token.pattern, fields);
        } else if (code == TimestampElement::FRACTION) {
            fractionDigits = token.fractionDigits == -1 ? fractionDigits : token.fractionDigits;
            // Width 0 writes nothing. A fraction of 123 at scale 3, printed at width 6, is
            // "123000"; "%0*d" pads shorter values on the left with zeros.
            if (fractionDigits >= 1) {
                char text[12];
                std::snprintf(text, sizeof text, "%0*d", static_cast<int>(fractionDigits),
                              static_cast<int>(value.fractionAtScale(fractionDigits)));
                out += text;
            }
        } else if (code >= TimestampElement::TZ_HOUR_MINUTE && code <= TimestampElement::TZ_GMT) {
            appendOffset(out, code, offset);
        }
    }
    return out;
}

} // namespace cx
