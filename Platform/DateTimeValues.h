#pragma once
// The platform layer's own date, time and timestamp values, laid out like the ODBC date, time
// and timestamp structures (fraction in nanoseconds), and its exact decimal number.

#include <cstddef>
#include <cstdint>
#include <string>

namespace cx {

struct DateValue {
    int16_t year;
    uint16_t month;
    uint16_t day;
};

struct TimeValue {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction; ///< nanoseconds
};

struct TimestampValue {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction; ///< nanoseconds
};

/// An exact decimal number as its significant digits scaled by a power of ten.
class DecimalNumber {
public:
    /// Reads a decimal text (sign, digits, point, exponent); false when it is not a number.
    static bool parse(const char* text, size_t length, DecimalNumber& out);

    bool negative() const { return m_negative; }
    /// The integer part, toward zero; false when it does not fit 64 bits.
    bool integerPart(int64_t& out) const;
    /// The first `scale` (0-9) digits after the point, as an integer below 10^scale.
    int32_t fractionDigits(int scale) const;

private:
    bool m_negative = false;
    std::string m_digits; ///< without leading zeros
    int64_t m_exponent = 0;
};

} // namespace cx
