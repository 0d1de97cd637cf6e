#pragma once
// Date, time and timestamp values of the platform layer (the kit's records, fraction in
// nanoseconds), and its exact decimal number.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/values/ValueFunctions.h"
#include "TypeSystem/TDWValues.h"

namespace cx {

// The kit's date, time and timestamp records: what the driver hands to the ODBC layer.
using DateValue = Simba::Support::TDWDate;
using TimeValue = Simba::Support::TDWTime;
using TimestampValue = Simba::Support::TDWTimestamp;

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
    /// Without leading zeros; held in place, so that reading a cell allocates nothing.
    char m_digits[kMaxDecimalTextLength];
    size_t m_count = 0;
    int64_t m_exponent = 0;
};

} // namespace cx
