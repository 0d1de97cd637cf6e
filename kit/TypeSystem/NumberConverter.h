#pragma once
// Strict text-to-number conversions: the whole text must be the number.

#include "Support/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Simba {
namespace Support {

/// Leading and trailing white space, as character-to-number conversions ignore it.
inline bool IsConversionSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

/// Narrows [*text, *text + *length) to the text between leading and trailing white space.
inline void TrimConversionSpace(const char** text, size_t* length)
{
    const char* begin = *text;
    const char* end = begin + *length;
    while (begin < end && IsConversionSpace(*begin)) {
        ++begin;
    }
    while (end > begin && IsConversionSpace(end[-1])) {
        --end;
    }
    *text = begin;
    *length = static_cast<size_t>(end - begin);
}

enum class IntegerParse { Ok, NotANumber, Overflow, Underflow, NegativeUnsigned };

/// Parses an optional sign and decimal digits, nothing else, into T.
template <typename T>
IntegerParse ParseInteger(const char* text, size_t length, T* out)
{
    static_assert(std::is_integral<T>::value, "integer target");
    using U = std::make_unsigned_t<T>;
    size_t i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == length) {
        return IntegerParse::NotANumber;
    }
    const U limit = negative && std::is_signed<T>::value
                        ? static_cast<U>(static_cast<U>(0) - static_cast<U>(std::numeric_limits<T>::min()))
                        : static_cast<U>(std::numeric_limits<T>::max());
    U value = 0;
    bool overflow = false;
    for (; i < length; ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
        if (digit > 9) {
            return IntegerParse::NotANumber;
        }
        if (value > (limit - digit) / 10) {
            overflow = true;
        } else {
            value = static_cast<U>(value * 10 + digit);
        }
    }
    if (negative && std::is_unsigned<T>::value && (value != 0 || overflow)) {
        return IntegerParse::NegativeUnsigned;
    }
    if (overflow) {
        return negative ? IntegerParse::Underflow : IntegerParse::Overflow;
    }
    *out = negative ? static_cast<T>(static_cast<U>(0) - value) : static_cast<T>(value);
    return IntegerParse::Ok;
}

/// ParseInteger that throws NumberConversionInvalidDataException ("StrToNumConvFailed") or
/// NumberConversionOutOfRangeException ("StrToNumConvFailedOverflow", "...Underflow",
/// "...Unsigned").
template <typename T>
T StringToInteger(const char* text, size_t length)
{
    T value = 0;
    switch (ParseInteger(text, length, &value)) {
    case IntegerParse::Ok: return value;
    case IntegerParse::NotANumber:
        throw NumberConversionInvalidDataException({simba_wstring::FromUtf8(text, length)});
    case IntegerParse::Overflow:
        throw NumberConversionOutOfRangeException(u"StrToNumConvFailedOverflow", {simba_wstring::FromUtf8(text, length)});
    case IntegerParse::Underflow:
        throw NumberConversionOutOfRangeException(u"StrToNumConvFailedUnderflow", {simba_wstring::FromUtf8(text, length)});
    case IntegerParse::NegativeUnsigned:
        throw NumberConversionOutOfRangeException(u"StrToNumConvFailedUnsigned", {simba_wstring::FromUtf8(text, length)});
    }
    return value;
}

enum class FloatParse { Ok, NotANumber, OutOfRange };

class NumberConverter {
public:
    /// Parses a decimal floating-point literal (optional sign, digits, point, exponent) or one
    /// of the forms of infinity and not-a-number ("inf", "infinity", "nan", any case, signed).
    static FloatParse ParseDouble(const char* text, size_t length, double* out);

    /// ParseDouble that throws NumberConversionInvalidDataException ("StrToNumConvFailed") or
    /// NumberConversionOutOfRangeException ("StrToNumConvFailedOverflow").
    static double ConvertStringToFloatingPoint(const char* text, size_t length);
};

} // namespace Support
} // namespace Simba
