#include "TypeSystem/TDWExactNumericType.h"

#include "Support/Exceptions.h"

#include <array>
#include <cstdlib>
#include <utility>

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

std::string MagnitudeDigits(Magnitude m)
{
    char buf[48];
    int pos = sizeof(buf);
    // 128-bit division is a library call: the digits beyond 64 bits come first, the rest in
    // 64-bit arithmetic.
    while (m > UINT64_MAX) {
        buf[--pos] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    }
    uint64_t low = static_cast<uint64_t>(m);
    do {
        buf[--pos] = static_cast<char>('0' + static_cast<int>(low % 10));
        low /= 10;
    } while (low != 0);
    return std::string(buf + pos, sizeof(buf) - pos);
}

} // namespace

namespace {

struct PowersOfTen {
    Magnitude values[39];
};

constexpr PowersOfTen MakePowersOfTen()
{
    PowersOfTen t{};
    t.values[0] = 1;
    for (int i = 1; i < 39; ++i) {
        t.values[i] = t.values[i - 1] * 10;
    }
    return t;
}

// Built at compile time: no guard on the hot paths that scale and count digits.
constexpr PowersOfTen kPowersOfTen = MakePowersOfTen();

} // namespace

Magnitude PowerOfTen(int n) { return kPowersOfTen.values[n]; }

namespace {


/// Division by a constant, which the compiler makes a multiplication: a hardware divide
/// costs tens of cycles, and scaling a fetched decimal divides once per value.
template <int N>
uint64_t DivideByConstantPowerOfTen(uint64_t value)
{
    return value / static_cast<uint64_t>(kPowersOfTen.values[N]);
}

using PowerOfTenDivider = uint64_t (*)(uint64_t);

template <int... N>
constexpr std::array<PowerOfTenDivider, sizeof...(N)> MakeDividers(std::integer_sequence<int, N...>)
{
    return {&DivideByConstantPowerOfTen<N>...};
}

constexpr auto kDividers = MakeDividers(std::make_integer_sequence<int, kMaxPowerOfTen64 + 1>());

} // namespace

uint64_t DivideByPowerOfTen64(uint64_t value, int n) { return kDividers[static_cast<size_t>(n)](value); }

namespace {

/// Quotient and remainder of value / 10^n, n in 0..38.
void DivideByPowerOfTen(Magnitude value, int n, Magnitude* quotient, Magnitude* remainder)
{
    if (value <= UINT64_MAX && n <= kMaxPowerOfTen64) {
        const auto v = static_cast<uint64_t>(value);
        const uint64_t q = DivideByPowerOfTen64(v, n);
        *quotient = q;
        *remainder = v - q * static_cast<uint64_t>(kPowersOfTen.values[n]);
        return;
    }
    *quotient = value / kPowersOfTen.values[n];
    *remainder = value % kPowersOfTen.values[n];
}

} // namespace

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

/// Reads digits from p into *value (64 bits, wrapping past 19 digits); returns the end.
const char* ReadDigits64(const char* p, const char* end, uint64_t* value)
{
    uint64_t v = *value;
    for (; p < end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d > 9) {
            break;
        }
        v = v * 10 + d;
    }
    *value = v;
    return p;
}

} // namespace

SmallDecimal ParseSmallDecimal(const char* text, size_t length)
{
    const char* p = text;
    const char* end = text + length;
    SmallDecimal out{0, 0, false, 0};
    if (p < end && (*p == '+' || *p == '-')) {
        out.negative = *p == '-';
        ++p;
    }
    // One pass in 64 bits, where the arithmetic is far cheaper than in 128.
    uint64_t value = 0;
    const char* wholeEnd = ReadDigits64(p, end, &value);
    const char* fractionBegin = wholeEnd;
    const char* fractionEnd = wholeEnd;
    if (wholeEnd < end && *wholeEnd == '.') {
        fractionBegin = wholeEnd + 1;
        fractionEnd = ReadDigits64(fractionBegin, end, &value);
    }
    const long digits = (wholeEnd - p) + (fractionEnd - fractionBegin);
    if (fractionEnd != end || digits == 0) {
        return out;
    }
    out.magnitude = value;
    out.scale = static_cast<int16_t>(fractionEnd - fractionBegin);
    out.digits = static_cast<int16_t>(digits > 1000 ? 1000 : digits);
    return out;
}

namespace {

/// The common plain form ("-123.45": at most 38 digits, no exponent) without the general
/// path's digit buffer; false when the text is not of that form.
bool FromPlainDecimal(const char* text, size_t length, TDWExactNumericType* out)
{
    const SmallDecimal small = ParseSmallDecimal(text, length);
    if (small.digits == 0 || small.digits > TDWExactNumericType::kMaxPrecision) {
        return false;
    }
    Magnitude magnitude = small.magnitude;
    if (small.digits > SmallDecimal::kMaxDigits) {
        // The 64-bit reading wrapped: read the (validated) digits again in 128 bits.
        magnitude = 0;
        for (size_t i = 0; i < length; ++i) {
            if (IsDigit(text[i])) {
                magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
            }
        }
    }
    *out = TDWExactNumericType(magnitude, small.scale, small.negative);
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
    // log10 from the bit length (1233 / 4096 is just above log10(2)), corrected by one
    // comparison. Setting the low bit makes zero count as one digit and moves no value
    // across a power of ten (those are even).
    const Magnitude m = m_magnitude | 1;
    const auto high = static_cast<uint64_t>(m >> 64);
    const auto low = static_cast<uint64_t>(m);
    const int bits = high != 0 ? 128 - __builtin_clzll(high) : 64 - __builtin_clzll(low);
    const int estimate = (bits * 1233) >> 12;
    return estimate + 1 - (m < kPowersOfTen.values[estimate] ? 1 : 0);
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
    DivideByPowerOfTen(m_magnitude, down, &quotient, &remainder);
    *droppedDigits = remainder != 0;
    return TDWExactNumericType(quotient, scale, m_negative);
}

void TDWExactNumericType::GetIntegralPart(Magnitude* integral, bool* fractionDropped) const
{
    Magnitude remainder = 0;
    DivideByPowerOfTen(m_magnitude, m_scale, integral, &remainder);
    *fractionDropped = remainder != 0;
}

double TDWExactNumericType::ToDouble() const
{
    // A magnitude below 2^53 and a power of ten up to 10^22 are both exact doubles, so their
    // quotient is the decimal value rounded once to the nearest double: what reading its text
    // gives. Other values are read from their text.
    constexpr Magnitude kExactMagnitudes = Magnitude(1) << 53;
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (m_magnitude < kExactMagnitudes && m_scale >= 0 && m_scale <= 22) {
        const double value = static_cast<double>(static_cast<uint64_t>(m_magnitude)) / kExactPowers[m_scale];
        return IsNegative() ? -value : value;
    }
    const std::string text = ToString();
    return std::strtod(text.c_str(), nullptr);
}

} // namespace Support
} // namespace Simba
