#include "TypeSystem/TDWExactNumericType.h"

#include "Support/Exceptions.h"

#include <cstdlib>

namespace Simba {
namespace Support {

namespace {

using Magnitude = TDWExactNumericType::Magnitude;

constexpr int kMaxExponentDigits = 6;

[[noreturn]] void ThrowBadString(const char* text, size_t length)
{
    throw SupportException(SI_ERR_TDW_NUMERIC_STRING, {simba_wstring::FromUtf8(text, length)});
}

[[noreturn]] void ThrowRange(const char* text, size_t length)
{
    throw SupportException(SI_ERR_TDW_NUMERIC_RANGE, {simba_wstring::FromUtf8(text, length)});
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// Quotient and remainder, in 64 bits when both fit (the common case, and far cheaper).
void DivideMagnitude(Magnitude value, Magnitude divisor, Magnitude* quotient, Magnitude* remainder)
{
    if (value <= UINT64_MAX && divisor <= UINT64_MAX) {
        const auto v = static_cast<uint64_t>(value);
        const auto d = static_cast<uint64_t>(divisor);
        *quotient = v / d;
        *remainder = v % d;
        return;
    }
    *quotient = value / divisor;
    *remainder = value % divisor;
}

std::string MagnitudeDigits(Magnitude m)
{
    char buf[48];
    int pos = sizeof(buf);
    do {
        buf[--pos] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    return std::string(buf + pos, sizeof(buf) - pos);
}

} // namespace

Magnitude PowerOfTen(int n)
{
    static const auto table = [] {
        struct Table {
            Magnitude values[39];
        } t{};
        t.values[0] = 1;
        for (int i = 1; i < 39; ++i) {
            t.values[i] = t.values[i - 1] * 10;
        }
        return t;
    }();
    return table.values[n];
}

TDWExactNumericType::TDWExactNumericType(Magnitude magnitude, int16_t scale, bool negative)
    : m_magnitude(magnitude), m_scale(scale), m_negative(negative)
{
}

TDWExactNumericType TDWExactNumericType::FromInt64(int64_t value)
{
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return TDWExactNumericType(magnitude, 0, negative);
}

TDWExactNumericType TDWExactNumericType::FromUInt64(uint64_t value)
{
    return TDWExactNumericType(value, 0, false);
}

namespace {

/// The common plain form ("-123.45": at most 38 digits, no exponent) without the general
/// path's digit buffer; false when the text is not of that form.
bool FromPlainDecimal(const char* text, size_t length, TDWExactNumericType* out)
{
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    Magnitude magnitude = 0;
    int digits = 0;
    int scale = 0;
    bool sawPoint = false;
    for (; i < length; ++i) {
        const unsigned d = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (d <= 9) {
            if (++digits > TDWExactNumericType::kMaxPrecision) {
                return false;
            }
            magnitude = magnitude * 10 + d;
            scale += sawPoint ? 1 : 0;
        } else if (text[i] == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    *out = TDWExactNumericType(magnitude, static_cast<int16_t>(scale), negative);
    return true;
}

} // namespace

TDWExactNumericType TDWExactNumericType::FromString(const char* text, size_t length)
{
    TDWExactNumericType plain;
    if (FromPlainDecimal(text, length, &plain)) {
        return plain;
    }
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;  // significant digits, leading zeros dropped
    int fractionDigits = 0;
    bool sawDigit = false;
    bool sawPoint = false;
    for (; i < length; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            sawDigit = true;
            if (sawPoint) {
                ++fractionDigits;
            }
            if (!digits.empty() || c != '0') {
                digits.push_back(c);
            }
        } else if (c == '.' && !sawPoint) {
            sawPoint = true;
        } else {
            break;
        }
    }
    if (!sawDigit) {
        ThrowBadString(text, length);
    }
    long exponent = 0;
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < length && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        const size_t start = i;
        for (; i < length && IsDigit(text[i]); ++i) {
            if (i - start < kMaxExponentDigits) {
                exponent = exponent * 10 + (text[i] - '0');
            } else {
                exponent = 10000000;  // far beyond any representable scale
            }
        }
        if (i == start) {
            ThrowBadString(text, length);
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (i != length) {
        ThrowBadString(text, length);
    }

    long scale = fractionDigits - exponent;
    long count = static_cast<long>(digits.size());
    if (count == 0) {
        return TDWExactNumericType(0, static_cast<int16_t>(scale < 0 ? 0 : (scale > kMaxPrecision ? kMaxPrecision : scale)),
                                   false);
    }
    if (count - scale > kMaxPrecision) {
        ThrowRange(text, length);
    }
    if (scale < 0) {
        digits.append(static_cast<size_t>(-scale), '0');
        count = static_cast<long>(digits.size());
        scale = 0;
    }
    // Keep at most 38 significant digits and a scale of at most 38: the dropped digits are
    // all fractional, because the whole part was checked above.
    long drop = 0;
    if (count > kMaxPrecision) {
        drop = count - kMaxPrecision;
    }
    if (scale - drop > kMaxPrecision) {
        drop = scale - kMaxPrecision;
    }
    if (drop >= count) {
        return TDWExactNumericType(0, kMaxPrecision, false);
    }
    digits.resize(static_cast<size_t>(count - drop));
    scale -= drop;
    Magnitude magnitude = 0;
    for (char c : digits) {
        magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    }
    return TDWExactNumericType(magnitude, static_cast<int16_t>(scale), negative);
}

std::string TDWExactNumericType::ToString(bool keepTrailingZeros, bool leadingZero) const
{
    std::string digits = MagnitudeDigits(m_magnitude);
    if (m_scale > 0) {
        if (static_cast<int>(digits.size()) <= m_scale) {
            digits.insert(0, static_cast<size_t>(m_scale + 1) - digits.size(), '0');
        }
        digits.insert(digits.size() - static_cast<size_t>(m_scale), 1, '.');
        if (!keepTrailingZeros) {
            while (digits.back() == '0') {
                digits.pop_back();
            }
            if (digits.back() == '.') {
                digits.pop_back();
            }
        }
        if (!leadingZero && digits.size() > 1 && digits[0] == '0' && digits[1] == '.') {
            digits.erase(0, 1);
        }
    }
    if (IsNegative()) {
        digits.insert(0, 1, '-');
    }
    return digits;
}

int TDWExactNumericType::GetDigitCount() const
{
    int count = 1;
    while (count < 39 && m_magnitude >= PowerOfTen(count)) {
        ++count;
    }
    return count;
}

TDWExactNumericType TDWExactNumericType::Rescaled(int16_t scale, bool* droppedDigits) const
{
    *droppedDigits = false;
    if (scale >= m_scale) {
        const int up = scale - m_scale;
        if (up > kMaxPrecision || (m_magnitude != 0 && GetDigitCount() + up > kMaxPrecision)) {
            throw SupportException(SI_ERR_TDW_NUMERIC_RANGE, {simba_wstring(ToString())});
        }
        return TDWExactNumericType(m_magnitude * PowerOfTen(up), scale, m_negative);
    }
    const int down = m_scale - scale;
    if (down > kMaxPrecision) {
        *droppedDigits = m_magnitude != 0;
        return TDWExactNumericType(0, scale, false);
    }
    Magnitude quotient = 0;
    Magnitude remainder = 0;
    DivideMagnitude(m_magnitude, PowerOfTen(down), &quotient, &remainder);
    *droppedDigits = remainder != 0;
    return TDWExactNumericType(quotient, scale, m_negative);
}

void TDWExactNumericType::GetIntegralPart(Magnitude* integral, bool* fractionDropped) const
{
    Magnitude remainder = 0;
    DivideMagnitude(m_magnitude, PowerOfTen(m_scale), integral, &remainder);
    *fractionDropped = remainder != 0;
}

double TDWExactNumericType::ToDouble() const
{
    const std::string text = ToString();
    return std::strtod(text.c_str(), nullptr);
}

} // namespace Support
} // namespace Simba
