#pragma once
// An exact decimal number of up to 38 digits: an unscaled magnitude, a sign and a scale.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Simba {
namespace Support {

class TDWExactNumericType {
public:
    using Magnitude = unsigned __int128;
    static constexpr int kMaxPrecision = 38;

    TDWExactNumericType() = default;
    TDWExactNumericType(Magnitude magnitude, int16_t scale, bool negative);
    static TDWExactNumericType FromInt64(int64_t value);
    static TDWExactNumericType FromUInt64(uint64_t value);

    /// Parses a decimal literal strictly: optional sign, digits with an optional point, an
    /// optional exponent; the whole text must be the number. Throws SupportException
    /// SI_ERR_TDW_NUMERIC_STRING for bad text, SI_ERR_TDW_NUMERIC_RANGE for more than 38 whole
    /// digits. Fractional digits past 38 significant digits are dropped.
    static TDWExactNumericType FromString(const char* text, size_t length);
    void Set(const char* text, size_t length) { *this = FromString(text, length); }

    /// The plain decimal text ("-12.50"); without trailing zeros when asked, and with or
    /// without a "0" before the point of a number below one.
    std::string ToString(bool keepTrailingZeros = true, bool leadingZero = true) const;

    Magnitude GetMagnitude() const { return m_magnitude; }
    int16_t GetScale() const { return m_scale; }
    bool IsNegative() const { return m_negative && m_magnitude != 0; }
    bool IsZero() const { return m_magnitude == 0; }
    /// The number of significant digits of the magnitude (at least 1).
    int GetDigitCount() const;

    /// The value at another scale; reports whether non-zero digits were dropped. Throws
    /// SI_ERR_TDW_NUMERIC_RANGE when the result has more than 38 digits.
    TDWExactNumericType Rescaled(int16_t scale, bool* droppedDigits) const;

    /// The integral part of the magnitude (toward zero) and whether a non-zero fraction was
    /// dropped.
    void GetIntegralPart(Magnitude* integral, bool* fractionDropped) const;

    double ToDouble() const;

private:
    Magnitude m_magnitude = 0;
    int16_t m_scale = 0;
    bool m_negative = false;
};

/// 10 to the power n, for n in 0..38.
TDWExactNumericType::Magnitude PowerOfTen(int n);

/// 10^19 is the largest power of ten in 64 bits.
constexpr int kMaxPowerOfTen64 = 19;

/// value / 10^n for n in 0..19, without a hardware divide.
uint64_t DivideByPowerOfTen64(uint64_t value, int n);

/// A plain decimal text ("-123.45": sign, digits, point; no exponent) read in 64 bits, for
/// the hot paths that never need 128: small enough for registers.
struct SmallDecimal {
    static constexpr int kMaxDigits = 19;  // any more and magnitude has wrapped
    uint64_t magnitude;
    int16_t scale;
    bool negative;
    int16_t digits;  // 0: not a plain decimal
};
SmallDecimal ParseSmallDecimal(const char* text, size_t length);

} // namespace Support
} // namespace Simba
