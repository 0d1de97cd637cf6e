/*
 * Converts text to double strictly. ParseDouble handles the sign and the infinity and not-a-number
 * spellings itself, passes only a plain decimal remainder to std::from_chars, and reports the
 * outcome as a FloatParse status. ConvertStringToFloatingPoint turns each failing status into the
 * kit's exceptions.
 */
#include "TypeSystem/NumberConverter.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace Simba {
namespace Support {

namespace {

// Matches only when the text is exactly the word, ignoring ASCII case, so "infin" and "nan1" do
// not match.
bool IsSpecialForm(const char* text, size_t length, const char* word)
{
    return length == std::strlen(word) && strncasecmp(text, word, length) == 0;
}

} // namespace

FloatParse NumberConverter::ParseDouble(const char* text, size_t length, double* out)
{
    const char* p = text;
    const char* end = text + length;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const size_t rest = static_cast<size_t>(end - p);
    // These are checked on the text after the sign, so "-INF" gives negative infinity. A signed
    // "nan" still gives not-a-number.
    if (IsSpecialForm(p, rest, "inf") || IsSpecialForm(p, rest, "infinity")) {
        *out = negative ? -HUGE_VAL : HUGE_VAL;
        return FloatParse::Ok;
    }
    if (IsSpecialForm(p, rest, "nan")) {
        *out = std::nan("");
        return FloatParse::Ok;
    }
    // from_chars would also take "inf" and "nan" spellings and a second sign: only a plain
    // decimal literal reaches it.
    if (p == end || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.')) {
        return FloatParse::NotANumber;
    }
    double value = 0;
    const auto result = std::from_chars(p, end, value, std::chars_format::general);
    // Trailing characters such as "1.5x" reject the text; white space is not skipped here.
    if (result.ptr != end) {
        return FloatParse::NotANumber;
    }
    // Reached for a magnitude the double cannot hold, such as "1e400".
    if (result.ec == std::errc::result_out_of_range) {
        return FloatParse::OutOfRange;
    }
    if (result.ec != std::errc()) {
        return FloatParse::NotANumber;
    }
    *out = negative ? -value : value;
    return FloatParse::Ok;
}

double NumberConverter::ConvertStringToFloatingPoint(const char* text, size_t length)
{
    double value = 0;
    switch (ParseDouble(text, length, &value)) {
    case FloatParse::Ok: return value;
    case FloatParse::NotANumber:
        throw NumberConversionInvalidDataException({simba_wstring::FromUtf8(text, length)});
    case FloatParse::OutOfRange:
        throw NumberConversionOutOfRangeException(u"StrToNumConvFailedOverflow", {simba_wstring::FromUtf8(text, length)});
    }
    return value;
}

} // namespace Support
} // namespace Simba
