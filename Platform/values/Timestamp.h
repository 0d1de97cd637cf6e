#pragma once
// A date, time or timestamp value as the service sends it: whole seconds since the epoch
// (rounded toward minus infinity), a non-negative fraction at a scale of 0-9 digits, and for
// TIMESTAMP_TZ the value's own offset east of UTC.

#include "Platform/values/DateTimeValues.h"

#include <cstdint>

namespace cx {

class Timestamp {
public:
    explicit Timestamp(int32_t type) : logicalType(type) {}

    /// Sets the value from a number of seconds; tzValue is the service's offset in minutes
    /// plus 1440, used for TIMESTAMP_TZ only.
    void setFromNumber(const DecimalNumber& number, uint8_t scale, int32_t tzValue);
    void setFromNumberNoTz(const DecimalNumber& number, uint8_t scale) { setFromNumber(number, scale, -1); }
    /// The same from the number's parts: its integral part (signed, toward zero), its sign and
    /// its first `scale` fraction digits as a number.
    void setFromParts(int64_t integralPart, bool negative, int32_t fractionDigits, uint8_t scale, int32_t tzValue);

    /// The fraction with `digits` digits (0-9): extended with zeros or truncated.
    int32_t fractionAtScale(int32_t digits) const;

    static bool needsUTCAdjustment(int32_t logicalType);

    int64_t seconds = 0;
    uint8_t scale = 0;
    int32_t fraction = 0;
    int32_t timeZoneOffset = 0; ///< seconds east of UTC
    int32_t logicalType;
};

} // namespace cx
