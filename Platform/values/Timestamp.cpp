/*
 * Turns parsed decimal numbers of seconds into Timestamp values and rescales their fractions.
 * DecimalNumber::parse fills its digit buffer through cx_parse_decimal_digits, and integerPart and
 * fractionDigits read from that buffer. setFromNumber passes both to setFromParts, which moves a
 * negative fraction into the next lower second.
 */
#include "Platform/values/Timestamp.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/CXTypes.h"
#include "Platform/values/ValueFunctions.h"

#include <climits>
#include <vector>

namespace cx {

namespace {

constexpr int32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

} // namespace

bool DecimalNumber::parse(const char* text, size_t length, DecimalNumber& out)
{
    if (length == 0 || length > kMaxDecimalTextLength)
        return false;
    char* digitsEnd = out.m_digits;
    // The helper returns an error text, or null on success. It stores the digits without leading
    // zeros and puts the power of ten in m_exponent.
    if (cx_parse_decimal_digits(text, text + length, out.m_digits, &digitsEnd, &out.m_negative, &out.m_exponent))
        return false;
    out.m_count = static_cast<size_t>(digitsEnd - out.m_digits);
    return true;
}

bool DecimalNumber::integerPart(int64_t& out) const
{
    const int64_t count = static_cast<int64_t>(m_count);
    // Digits "12345" with exponent -2 (123.45) have 3 integral digits, giving 123. With exponent
    // 2, the 7 positions past count read as zeros, giving 1234500.
    const int64_t integerDigits = count + m_exponent;
    uint64_t magnitude = 0;
    for (int64_t i = 0; i < integerDigits; ++i) {
        const uint64_t digit = i < count ? static_cast<uint64_t>(m_digits[i] - '0') : 0;
        // Returns false before magnitude * 10 + digit could pass INT64_MAX.
        if (magnitude > (static_cast<uint64_t>(INT64_MAX) - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    out = m_negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

int32_t DecimalNumber::fractionDigits(int scale) const
{
    const int64_t count = static_cast<int64_t>(m_count);
    const int64_t point = count + m_exponent;
    int32_t fraction = 0;
    for (int i = 0; i < scale; ++i) {
        const int64_t index = point + i;
        // Positions before the first stored digit or past the last read as 0. "5" with exponent -3
        // (0.005) at scale 3 reads positions -2, -1 and 0 and gives 5. Digits beyond scale are
        // cut, not rounded.
        fraction = fraction * 10 + (index >= 0 && index < count ? m_digits[index] - '0' : 0);
    }
    return fraction;
}

void Timestamp::setFromNumber(const DecimalNumber& number, uint8_t scaleDigits, int32_t tzValue)
{
    int64_t integral = 0;
    number.integerPart(integral); // the caller has checked that it fits
    setFromParts(integral, number.negative(), number.fractionDigits(scaleDigits), scaleDigits, tzValue);
}

void Timestamp::setFromParts(int64_t integralPart, bool negative, int32_t fractionDigits, uint8_t scaleDigits,
                             int32_t tzValue)
{
    scale = scaleDigits;
    if (logicalType == LogicalType::TIMESTAMP_TZ)
        timeZoneOffset = (tzValue - 1440) * 60;
    fraction = fractionDigits;
    seconds = integralPart;
    // -1.25 at scale 2 arrives as -1 and 25 and becomes -2 seconds with fraction 75, so the
    // fraction stays non-negative. The scale must be 0-9 to index kPowersOfTen.
    if (negative && fraction != 0) {
        seconds -= 1;
        fraction = kPowersOfTen[scale] - fraction;
    }
}

int32_t Timestamp::fractionAtScale(int32_t digits) const
{
    if (digits == scale)
        return fraction;
    // Fraction 123 at scale 3 reads as 123000 at 6 digits and as 1 at 1 digit.
    if (digits > scale)
        return fraction * kPowersOfTen[digits - scale];
    return fraction / kPowersOfTen[scale - digits];
}

bool Timestamp::needsUTCAdjustment(int32_t logicalType)
{
    switch (logicalType) {
    case LogicalType::TIMESTAMP_LTZ:
    case LogicalType::TIMESTAMP_TZ:
        return true;
    case LogicalType::TIMESTAMP_NTZ:
    case LogicalType::TIME:
    case LogicalType::DATE:
        return false;
    default:
        CX_THROW_INCIDENT("CXAssertionFailure", "unknown_type");
    }
}

} // namespace cx
