/*
 * Converts the service's epoch texts and caller-supplied calendar fields into CX_TIMESTAMP
 * records, and reads them back as epoch seconds, text or single fields. A record holds a
 * broken-down wall clock in tm, the nanoseconds, the scale, the service type and an offset in
 * minutes east of UTC. The offset is 0 for the DATE, TIME and NTZ types. Every reader rebuilds
 * seconds with timegm, so tm is always read as a UTC wall clock. For the TZ and LTZ types the
 * offset is then subtracted to recover the instant.
 */
#include "caldrix/core/Timestamp.h"

#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Globals.h"
#include "caldrix/core/Zone.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int64_t SecondsPerDay = 86400;
constexpr int64_t NanosPerSecond = 1000000000;
constexpr int32_t MinutesPerDay = 1440;
// Days that keep every epoch second well inside 64 bits and every year inside struct tm.
constexpr int64_t MaxDays = 365LL * 1000000;

// Indexed by 9 minus a digit count to scale a fraction to nanoseconds: ".25" has fraction 25 and 2
// digits, so 25 * 10^7 = 250,000,000 ns.
constexpr int64_t PowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// The parts of a service text: [-]digits[.digits][ digits].
struct EpochText {
    bool negative = false;
    int64_t whole = 0;
    int64_t fraction = 0;      // in units of 10^-fractionDigits
    int fractionDigits = 0;
    bool hasOffset = false;
    // The raw third field, minutes east of UTC plus 1440, so 1440 means UTC.
    int64_t offsetField = 0;
};

// Reads one run of decimal digits and advances p past it. It fails on no digits or on overflow:
// the check keeps out * 10 + digit at or below INT64_MAX. count includes leading zeros, which the
// fraction needs: ".05" gives fraction 5 with 2 digits, that is 50,000,000 ns.
bool readDigits(const char*& p, int64_t& out, int* count)
{
    const char* start = p;
    out = 0;
    while (*p >= '0' && *p <= '9') {
        if (out > (INT64_MAX - (*p - '0')) / 10) {
            return false;
        }
        out = out * 10 + (*p - '0');
        ++p;
    }
    if (count) {
        *count = static_cast<int>(p - start);
    }
    return p != start;
}

// Accepts only the whole text. Any character after the last field, or a separator with no digits
// after it, makes it fail.
bool parseEpochText(const char* text, EpochText& out)
{
    const char* p = text;
    if (*p == '-') {
        out.negative = true;
        ++p;
    }
    if (!readDigits(p, out.whole, nullptr)) {
        return false;
    }
    if (*p == '.') {
        ++p;
        // A fraction carries at most nanoseconds; "1." has no digits and is no number.
        if (!readDigits(p, out.fraction, &out.fractionDigits) || out.fractionDigits > 9) {
            return false;
        }
    }
    if (*p == ' ') {
        ++p;
        out.hasOffset = true;
        if (!readDigits(p, out.offsetField, nullptr)) {
            return false;
        }
    }
    return *p == '\0';
}

struct tm* utcOf(int64_t seconds, struct tm* out) { return cx_gmtime(seconds, out); }

} // namespace

bool cx_timestamp_is_temporal_type(int type)
{
    return type == CX_SERVICE_DATE || type == CX_SERVICE_TIME || type == CX_SERVICE_TIMESTAMP_LTZ ||
           type == CX_SERVICE_TIMESTAMP_NTZ || type == CX_SERVICE_TIMESTAMP_TZ;
}

// ts is zeroed first and then given scale and type, so any failure leaves that state and no stale
// fields. An offset field must be present exactly when the type is TIMESTAMP_TZ.
int cx_timestamp_from_epoch_text(CX_TIMESTAMP* ts, const char* text, const char* zone, int64_t scale, int type)
{
    if (!ts) {
        return CX_RC_NULL_ARGUMENT;
    }
    std::memset(ts, 0, sizeof *ts);
    ts->scale = static_cast<int32_t>(scale);
    ts->service_type = type;
    EpochText parsed;
    if (!text || scale < 0 || scale > 9 || !cx_timestamp_is_temporal_type(type) || !parseEpochText(text, parsed)) {
        return CX_RC_ERROR;
    }
    if (parsed.hasOffset != (type == CX_SERVICE_TIMESTAMP_TZ)) {
        return CX_RC_ERROR;
    }
    int64_t seconds;
    if (type == CX_SERVICE_DATE) {
        if (parsed.fractionDigits > 0 || parsed.whole > MaxDays) {
            return CX_RC_ERROR;
        }
        // For DATE the whole part counts days: "19000" gives 19000 * 86400 = 1,641,600,000
        // seconds.
        seconds = (parsed.negative ? -parsed.whole : parsed.whole) * SecondsPerDay;
    } else {
        if (parsed.whole > MaxDays * SecondsPerDay) {
            return CX_RC_ERROR;
        }
        int64_t nanos = parsed.fraction * PowersOfTen[9 - parsed.fractionDigits];
        seconds = parsed.negative ? -parsed.whole : parsed.whole;
        // The sign belongs to the whole text: "-0.5" is half a second before the epoch.
        if (parsed.negative && nanos != 0) {
            // For "-1.25", whole 1 and nanos 250,000,000 become seconds -2 and nanos 750,000,000,
            // since -2 + 0.75 = -1.25; this keeps nanos within 0..999,999,999.
            seconds -= 1;
            nanos = NanosPerSecond - nanos;
        }
        ts->nanoseconds = static_cast<int32_t>(nanos);
    }
    CX_LOG_DEBUG("sec: %lld, nsec: %d", static_cast<long long>(seconds), ts->nanoseconds);
    struct tm* converted = nullptr;
    switch (type) {
    case CX_SERVICE_TIMESTAMP_TZ: {
        // Text "1700000000 1140" gives offset -300 minutes (UTC-5). Plus or minus a whole day is
        // rejected.
        int64_t offset = parsed.offsetField - MinutesPerDay;
        if (offset <= -MinutesPerDay || offset >= MinutesPerDay) {
            return CX_RC_ERROR;
        }
        ts->offset = static_cast<int32_t>(offset);
        // The wall clock at the value's own offset, by arithmetic: the process zone is never touched.
        converted = utcOf(seconds + offset * 60, &ts->tm);
        break;
    }
    case CX_SERVICE_TIMESTAMP_LTZ:
        // The session's zone from its rules; without one the process's zone. TZ is never changed.
        if (zone && *zone) {
            std::shared_ptr<const CxZoneRules> rules = CxZoneRules::find(zone);
            if (!rules) {
                CX_LOG_ERROR("Unknown time zone %s", zone);
                return CX_RC_ERROR;
            }
            // The result is used in seconds here: it is added to the epoch seconds and divided by
            // 60 for the record's minutes.
            int32_t offset = rules->offsetAt(seconds);
            ts->offset = offset / 60;
            converted = utcOf(seconds + offset, &ts->tm);
        } else {
            converted = cx_localtime(seconds, &ts->tm);
            if (converted) {
                // tm_gmtoff is seconds east of UTC, so dividing by 60 gives the record's minutes.
                ts->offset = static_cast<int32_t>(ts->tm.tm_gmtoff / 60);
            }
        }
        break;
    default:
        // DATE, TIME and NTZ are split as UTC, and their offset stays 0 from the memset.
        converted = utcOf(seconds, &ts->tm);
        break;
    }
    return converted ? CX_RC_OK : CX_RC_ERROR;
}

// Gives the wall clock in tm plus nanoseconds as one count. The offset is ignored, so for TZ and
// LTZ this is not the instant. It returns false if the multiply or add overflows 64 bits.
bool cx_timestamp_wall_nanoseconds(const CX_TIMESTAMP* ts, int64_t* nanoseconds)
{
    struct tm copy = ts->tm;
    time_t seconds = timegm(&copy);
    if (__builtin_mul_overflow(static_cast<int64_t>(seconds), NanosPerSecond, nanoseconds) ||
        __builtin_add_overflow(*nanoseconds, static_cast<int64_t>(ts->nanoseconds), nanoseconds)) {
        return false;
    }
    return true;
}

extern "C" {

// Each field is checked, then stored in order, so an out-of-range return leaves a zeroed record
// with only the earlier fields set.
CX_STATUS caldrix_timestamp_from_parts(CX_TIMESTAMP* ts, int32_t nanoseconds, int32_t seconds, int32_t minutes,
                                       int32_t hours, int32_t day, int32_t month, int32_t year, int32_t offset,
                                       int32_t scale, int32_t service_type)
{
    if (!ts) {
        return CX_RC_NULL_ARGUMENT;
    }
    std::memset(ts, 0, sizeof *ts);
    auto within = [](int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; };
    if (!within(nanoseconds, 0, 999999999)) return CX_RC_OUT_OF_RANGE;
    ts->nanoseconds = nanoseconds;
    if (!within(seconds, 0, 59)) return CX_RC_OUT_OF_RANGE;
    ts->tm.tm_sec = seconds;
    if (!within(minutes, 0, 59)) return CX_RC_OUT_OF_RANGE;
    ts->tm.tm_min = minutes;
    if (!within(hours, 0, 23)) return CX_RC_OUT_OF_RANGE;
    ts->tm.tm_hour = hours;
    if (!within(day, 1, 31)) return CX_RC_OUT_OF_RANGE;
    ts->tm.tm_mday = day;
    if (!within(month, 1, 12)) return CX_RC_OUT_OF_RANGE;
    ts->tm.tm_mon = month - 1;
    if (!within(year, -99999, 99999)) return CX_RC_OUT_OF_RANGE;
    ts->tm.tm_year = year - 1900;
    // Minutes east of UTC, as the record keeps them: west of UTC is negative. (The service's
    // texts carry the offset plus 1440 only so that it is never negative there.)
    if (!within(offset, -(MinutesPerDay - 1), MinutesPerDay - 1)) return CX_RC_OUT_OF_RANGE;
    ts->offset = offset;
    if (!within(scale, 0, 9)) return CX_RC_OUT_OF_RANGE;
    ts->scale = scale;
    if (!cx_timestamp_is_temporal_type(service_type)) return CX_RC_OUT_OF_RANGE;
    ts->service_type = service_type;
    // Normalise as a calendar date (fills weekday and day of year); a local-time conversion
    // would move a wall-clock time that falls into a daylight-saving gap.
    time_t normal = timegm(&ts->tm);
    cx_gmtime(normal, &ts->tm);
    return CX_RC_OK;
}

// Example: 10:00 at offset +60 gives the epoch second of 09:00 UTC.
CX_STATUS caldrix_timestamp_epoch_seconds64(const CX_TIMESTAMP* ts, int64_t* seconds)
{
    if (!ts || !seconds) {
        return CX_RC_NULL_ARGUMENT;
    }
    // Every record holds a wall clock and its offset east of UTC (0 for the UTC types).
    struct tm copy = ts->tm;
    *seconds = static_cast<int64_t>(timegm(&copy)) - 60LL * ts->offset;
    return CX_RC_OK;
}

CX_STATUS caldrix_timestamp_epoch_seconds(const CX_TIMESTAMP* ts, int32_t* seconds)
{
    int64_t wide = 0;
    // A null seconds is passed on as null, so the 64-bit call reports CX_RC_NULL_ARGUMENT.
    CX_STATUS status = caldrix_timestamp_epoch_seconds64(ts, seconds ? &wide : nullptr);
    if (status != CX_RC_OK) {
        return status;
    }
    if (wide < INT32_MIN || wide > INT32_MAX) {
        return CX_RC_OUT_OF_RANGE;
    }
    *seconds = static_cast<int32_t>(wide);
    return CX_RC_OK;
}

// The text is built in a local array and copied out with its terminator, so size must count that
// byte. A null *buffer is always allocated. A small one is grown only if growing_allowed;
// otherwise length is set to 0.
CX_STATUS caldrix_timestamp_to_text(const CX_TIMESTAMP* ts, const char*, char** buffer, size_t size, size_t* length,
                                    int growing_allowed)
{
    if (!ts || !buffer) {
        return CX_RC_NULL_ARGUMENT;
    }
    char text[96];
    size_t used = std::strftime(text, sizeof text, ts->service_type == CX_SERVICE_TIME ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S",
                                &ts->tm);
    if (ts->scale > 0 && ts->scale <= 9) {
        // The nanoseconds are cut to scale digits, not rounded: 123,456,789 at scale 3 becomes
        // 123456789 / 10^6 = 123, printed ".123".
        used += std::snprintf(text + used, sizeof text - used, ".%0*lld", static_cast<int>(ts->scale),
                              static_cast<long long>(ts->nanoseconds / PowersOfTen[9 - ts->scale]));
    }
    if (ts->service_type == CX_SERVICE_TIMESTAMP_TZ) {
        int32_t magnitude = ts->offset < 0 ? -ts->offset : ts->offset;
        // An offset of -300 prints " -05:00".
        used += std::snprintf(text + used, sizeof text - used, " %c%02d:%02d", ts->offset > 0 ? '+' : '-',
                              magnitude / 60, magnitude % 60);
    }
    size_t needed = used + 1;
    if (needed > size || !*buffer) {
        if (!growing_allowed && *buffer) {
            if (length) {
                *length = 0;
            }
            return CX_RC_BUFFER_TOO_SMALL;
        }
        auto* grown = static_cast<char*>(cx_user_realloc(*buffer, needed));
        if (!grown) {
            return CX_RC_OUT_OF_MEMORY;
        }
        *buffer = grown;
    }
    std::memcpy(*buffer, text, needed);
    if (length) {
        *length = used;
    }
    return CX_RC_OK;
}

// Every getter returns -1 for a null record. The year getter returns -100000 instead, one below
// the lowest year caldrix_timestamp_from_parts accepts.
#define CX_TIMESTAMP_FIELD(name, expression) \
    int32_t caldrix_timestamp_get_##name(const CX_TIMESTAMP* ts) { return ts ? (expression) : -1; }
CX_TIMESTAMP_FIELD(seconds, ts->tm.tm_sec)
CX_TIMESTAMP_FIELD(minutes, ts->tm.tm_min)
CX_TIMESTAMP_FIELD(hours, ts->tm.tm_hour)
CX_TIMESTAMP_FIELD(day_of_month, ts->tm.tm_mday)
CX_TIMESTAMP_FIELD(month, ts->tm.tm_mon + 1)
CX_TIMESTAMP_FIELD(weekday, ts->tm.tm_wday)
CX_TIMESTAMP_FIELD(day_of_year, ts->tm.tm_yday)
CX_TIMESTAMP_FIELD(nanoseconds, ts->nanoseconds)
CX_TIMESTAMP_FIELD(timezone_offset, ts->offset)
CX_TIMESTAMP_FIELD(scale, ts->scale)
#undef CX_TIMESTAMP_FIELD

int32_t caldrix_timestamp_get_year(const CX_TIMESTAMP* ts) { return ts ? ts->tm.tm_year + 1900 : -100000; }
}
