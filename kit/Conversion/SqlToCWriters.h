/*
 * Declares the writers for every ODBC C target. It defines inline the character, binary, integer
 * and floating ones, while numeric, bit, date, time, timestamp and GUID are defined in the source
 * file. Callers choose the struct by C target and the overload by source value type. Each writer
 * stores its result through StoreFixed or one of the Emit helpers and returns a ConversionOutcome.
 * The integer and floating templates first try a fast parse of text, then fall back to the shared
 * ParseTextNumber.
 */
#pragma once
// One writer per kind of C target. Each has a Write overload for every kind of source value
// the ODBC conversion tables allow into that target; a missing overload is a pair without a
// conversion (07006).

#include "Conversion/ConversionValues.h"
#include "Conversion/IntervalValues.h"
#include "TypeSystem/DateTimeParser.h"
#include "TypeSystem/NumberConverter.h"

#include <sqltypes.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Simba {
namespace Support {

namespace detail {

/// The number in a text, for the numeric targets: trimmed, then an integer, a decimal or a
/// floating-point literal. Returns CONV_SUCCESS or 22018/22003.
ConversionResult ParseTextNumber(const TextValue& v, ExactValue* exact, ApproxValue* approx, bool* isExact);

// Converts wide text to UTF-8. Both character writers use it before emitting wide sources.
std::string ToUtf8(const WideTextValue& v);

// Copies the raw bytes of value, so T must be trivially copyable. With a null buffer nothing is
// copied, but the length is still sizeof(T), which tells the caller the size the value needs.
template <typename T>
ConversionOutcome StoreFixed(const T& value, CTarget& target, ConversionResult result = CONV_SUCCESS)
{
    if (target.buffer != nullptr) {
        std::memcpy(target.buffer, &value, sizeof(T));
    }
    return {result, static_cast<int64_t>(sizeof(T))};
}

} // namespace detail

// ---- Character and binary targets --------------------------------------------------------

struct CharWriter {
    static ConversionOutcome Write(const TextValue& v, CTarget& t) { return EmitNarrowText(v.data, v.length, 0, t); }
    static ConversionOutcome Write(const WideTextValue& v, CTarget& t)
    {
        // Wide sources are converted to UTF-8 before being emitted as narrow text.
        const std::string text = detail::ToUtf8(v);
        return EmitNarrowText(text.data(), text.size(), 0, t);
    }
    // The trailing decltype removes this overload unless RenderText accepts V. A value type
    // RenderText cannot render therefore has no Write here.
    template <typename V>
    static auto Write(const V& v, CTarget& t) -> decltype(RenderText(v), ConversionOutcome())
    {
        const RenderedText r = RenderText(v);
        return EmitNarrowText(r.text.data(), r.text.size(), r.wholeLength, t);
    }
};

struct WCharWriter {
    static ConversionOutcome Write(const TextValue& v, CTarget& t) { return EmitWideText(v.data, v.length, 0, t); }
    static ConversionOutcome Write(const WideTextValue& v, CTarget& t)
    {
        // Wide sources also pass through UTF-8, the same form EmitWideText receives from
        // TextValue.
        const std::string text = detail::ToUtf8(v);
        return EmitWideText(text.data(), text.size(), 0, t);
    }
    template <typename V>
    static auto Write(const V& v, CTarget& t) -> decltype(RenderText(v), ConversionOutcome())
    {
        const RenderedText r = RenderText(v);
        return EmitWideText(r.text.data(), r.text.size(), r.wholeLength, t);
    }
};

struct BinaryWriter {
    static ConversionOutcome Write(const TextValue& v, CTarget& t) { return EmitBytes(v.data, v.length, t); }
    // Each UTF-16 unit is two bytes, so the raw bytes are emitted as they sit in memory.
    static ConversionOutcome Write(const WideTextValue& v, CTarget& t) { return EmitBytes(v.data, v.units * 2, t); }
    static ConversionOutcome Write(const BytesValue& v, CTarget& t) { return EmitBytes(v.data, v.length, t); }
    // Dates and timestamps are emitted as the bytes of their in-memory structs.
    static ConversionOutcome Write(const TDWDate& v, CTarget& t) { return EmitFixed(&v, sizeof(v), t); }
    static ConversionOutcome Write(const TDWTimestamp& v, CTarget& t) { return EmitFixed(&v, sizeof(v), t); }
    static ConversionOutcome Write(const GuidValue& v, CTarget& t) { return EmitFixed(&v.value, sizeof(v.value), t); }
    template <bool YearMonth>
    static ConversionOutcome Write(const IntervalValue<YearMonth>& v, CTarget& t)
    {
        return EmitFixed(&v.value, sizeof(v.value), t);
    }
    static ConversionOutcome Write(const ApproxValue& v, CTarget& t)
    {
        // A REAL source is narrowed to float so it yields four bytes rather than eight.
        if (v.isReal) {
            const float f = static_cast<float>(v.value);
            return EmitFixed(&f, sizeof(f), t);
        }
        return EmitFixed(&v.value, sizeof(v.value), t);
    }
};

// ---- Numeric targets ---------------------------------------------------------------------

template <typename T>
struct IntegerWriter {
    static ConversionOutcome Write(const ExactValue& v, CTarget& t)
    {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        TDWExactNumericType::Magnitude integral = 0;
        bool dropped = false;
        v.value.GetIntegralPart(&integral, &dropped);
        // A negative value with integral part 0 (such as −0.4) is stored as 0, not as a negative.
        const bool negative = v.value.IsNegative() && integral != 0;
        using U = std::make_unsigned_t<T>;
        const auto maxPositive = static_cast<TDWExactNumericType::Magnitude>(static_cast<U>(std::numeric_limits<T>::max()));
        // The negative limit is one larger than the positive one for signed T. Example: int8_t
        // allows 127 and −128. For unsigned T the limit is 0, so any negative value with a nonzero
        // integral part is out of range.
        const auto maxNegative = std::is_signed<T>::value
                                     ? static_cast<TDWExactNumericType::Magnitude>(maxPositive) + 1
                                     : static_cast<TDWExactNumericType::Magnitude>(0);
        if (negative ? integral > maxNegative : integral > maxPositive) {
            return {CONV_NUMERIC_OUT_OF_RANGE, static_cast<int64_t>(sizeof(T))};
        }
        const U magnitude = static_cast<U>(integral);
        // Negating in unsigned arithmetic avoids signed overflow. Example: for int8_t, magnitude
        // 128 gives 0 − 128 = 128 as uint8_t, which casts to −128.
        const T value = negative ? static_cast<T>(static_cast<U>(0) - magnitude) : static_cast<T>(magnitude);
        return detail::StoreFixed(value, t, dropped ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
    }
    static ConversionOutcome Write(const ApproxValue& v, CTarget& t)
    {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        const double d = v.value;
        // Bounds as powers of two, which doubles hold exactly.
        const double upper = std::ldexp(1.0, std::numeric_limits<T>::digits);
        const double lower = std::is_signed<T>::value ? -upper : 0.0;
        const double integral = std::trunc(d);
        // NaN and the infinities fail this range test and are reported out of range.
        if (!(integral < upper && integral >= lower) && !(integral == 0.0)) {
            return {CONV_NUMERIC_OUT_OF_RANGE, static_cast<int64_t>(sizeof(T))};
        }
        return detail::StoreFixed(static_cast<T>(integral), t, integral != d ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS);
    }
    static ConversionOutcome Write(const TextValue& v, CTarget& t)
    {
        const char* text = v.data;
        size_t length = v.length;
        TrimConversionSpace(&text, &length);
        T value = 0;
        // ParseInteger reads plain integer text directly. Text it reports as NotANumber falls
        // through to the full parse in WriteParsed.
        switch (ParseInteger(text, length, &value)) {
        case IntegerParse::Ok:
            if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
            return detail::StoreFixed(value, t);
        case IntegerParse::Overflow:
        case IntegerParse::Underflow:
        case IntegerParse::NegativeUnsigned:
            if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
            return {CONV_NUMERIC_OUT_OF_RANGE, static_cast<int64_t>(sizeof(T))};
        case IntegerParse::NotANumber: break;
        }
        return WriteParsed(v, t);
    }

private:
    static ConversionOutcome WriteParsed(const TextValue& v, CTarget& t)
    {
        ExactValue exact{};
        ApproxValue approx{};
        bool isExact = false;
        // ParseTextNumber trims v itself, so the original text is passed.
        const ConversionResult r = detail::ParseTextNumber(v, &exact, &approx, &isExact);
        if (r != CONV_SUCCESS) {
            if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
            return {r, static_cast<int64_t>(sizeof(T))};
        }
        return isExact ? Write(exact, t) : Write(approx, t);
    }
};

template <typename T>
struct FloatingWriter {
    static ConversionOutcome Write(const ApproxValue& v, CTarget& t)
    {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        // Only a finite value beyond the float range is refused; infinities and NaN are cast
        // through unchanged. Example: 1e39 is out of range for a float target.
        if (std::is_same<T, float>::value && std::isfinite(v.value) &&
            std::fabs(v.value) > static_cast<double>(std::numeric_limits<float>::max())) {
            return {CONV_NUMERIC_OUT_OF_RANGE, static_cast<int64_t>(sizeof(T))};
        }
        return detail::StoreFixed(static_cast<T>(v.value), t);
    }
    static ConversionOutcome Write(const ExactValue& v, CTarget& t) { return Write(ApproxValue{v.value.ToDouble(), false}, t); }
    static ConversionOutcome Write(const TextValue& v, CTarget& t)
    {
        const char* text = v.data;
        size_t length = v.length;
        TrimConversionSpace(&text, &length);
        double d = 0;
        const FloatParse r = NumberConverter::ParseDouble(text, length, &d);
        if (r != FloatParse::Ok) {
            if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
            // Text ParseDouble does not read as a number is 22018; any other parse failure is
            // 22003.
            return {r == FloatParse::NotANumber ? CONV_INVALID_CHAR_VALUE : CONV_NUMERIC_OUT_OF_RANGE,
                    static_cast<int64_t>(sizeof(T))};
        }
        return Write(ApproxValue{d, false}, t);
    }
};

// Writes SQL_NUMERIC_STRUCT, taking precision and scale from t.precision and t.scale.
struct NumericWriter {
    static ConversionOutcome Write(const ExactValue& v, CTarget& t);
    static ConversionOutcome Write(const ApproxValue& v, CTarget& t);
    static ConversionOutcome Write(const TextValue& v, CTarget& t);
};

struct BitWriter {
    static ConversionOutcome Write(const ExactValue& v, CTarget& t);
    static ConversionOutcome Write(const ApproxValue& v, CTarget& t);
    static ConversionOutcome Write(const TextValue& v, CTarget& t);
};

// ---- Date, time, timestamp and GUID targets ----------------------------------------------

struct DateWriter {
    static ConversionOutcome Write(const TDWDate& v, CTarget& t);
    static ConversionOutcome Write(const TDWTimestamp& v, CTarget& t);
    static ConversionOutcome Write(const TextValue& v, CTarget& t);
};

struct TimeWriter {
    static ConversionOutcome Write(const TDWTime& v, CTarget& t);
    static ConversionOutcome Write(const TDWTimestamp& v, CTarget& t);
    static ConversionOutcome Write(const TextValue& v, CTarget& t);
};

// t.precision sets how many fraction digits the stored timestamp keeps.
struct TimestampWriter {
    static ConversionOutcome Write(const TDWDate& v, CTarget& t);
    static ConversionOutcome Write(const TDWTime& v, CTarget& t);
    static ConversionOutcome Write(const TDWTimestamp& v, CTarget& t);
    static ConversionOutcome Write(const TextValue& v, CTarget& t);
};

struct GuidWriter {
    static ConversionOutcome Write(const GuidValue& v, CTarget& t);
    static ConversionOutcome Write(const TextValue& v, CTarget& t);
};

} // namespace Support
} // namespace Simba
