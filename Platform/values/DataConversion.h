#pragma once
// Conversions of the service's cell text (days, seconds with a fraction, seconds and a time-zone
// value) to timestamps and to the platform's date, time and timestamp values.

#include "Platform/values/DateTimeValues.h"
#include "Platform/values/Timestamp.h"

#include <cstddef>
#include <cstdint>

namespace cx {

class DataConversions {
public:
    static Timestamp makeTimestamp(const char* text, size_t length, int16_t scale, int32_t logicalType);
    static Timestamp makeDate(const char* text, size_t length);

    static DateValue parseCaldrixDate(const char* text, size_t length);
    static TimeValue parseCaldrixTime(const char* text, size_t length, int16_t scale);
    /// TIMESTAMP_NTZ with `honorClientTz` stays in UTC; the other kinds are shown in the local
    /// time zone. With `outOfRangeError` the years outside 1601-30827 are refused; a value whose
    /// year cannot be represented at all is always refused, never replaced.
    static TimestampValue parseCaldrixTimestamp(const char* text, size_t length, int32_t logicalType,
                                                int16_t scale, bool honorClientTz, bool outOfRangeError);

    static DateValue parseCaldrixDateFromEpoch(int64_t seconds);
    static TimestampValue parseCaldrixTimestampFromEpoch(int64_t seconds, uint32_t nanoseconds, int32_t logicalType,
                                                         bool honorClientTz, bool outOfRangeError);

    /// Raises "CXFetchOutOfRangeTimestamp" for a value with these calendar fields.
    [[noreturn]] static void throwOutOfRange(int64_t year, int64_t month, int64_t day);
};

} // namespace cx
