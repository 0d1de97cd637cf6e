/*
 * Converts between SQL interval structs, their text and exact numbers by flattening an interval to
 * one total in months or nanoseconds and splitting that total again. ShapeOf gives the leading and
 * trailing field of an interval code; day-time fields are indexed day, hour, minute, second and
 * year-month fields year, month, so a loop from leading to trailing walks just the fields the code
 * uses. ReshapeInterval and ParseIntervalText zero the whole struct before filling it and report a
 * field overflow as 22015 and dropped precision as 01S07.
 */
#include "Conversion/IntervalValues.h"

#include "TypeSystem/NumberConverter.h"

#include <cstdio>
#include <cstring>

namespace Simba {
namespace Support {

namespace {

using Total = unsigned __int128;  // months, or nanoseconds: 10^9 days of them exceed 64 bits

// Leading precision is clamped to 1..9 digits, which keeps an accepted leading field within a
// SQLUINTEGER.
constexpr int kMaxLeadingPrecision = 9;
// Only a day-time shape that ends at this index carries a fraction.
constexpr int kSecondField = 3;

/// The size of one unit of each field, in months or nanoseconds.
Total UnitOf(bool yearMonth, int field)
{
    // Nanoseconds in a day, an hour, a minute and a second; on the year-month side a year is 12
    // months.
    static const Total dayTime[] = {86400ULL * 1000000000ULL, 3600ULL * 1000000000ULL, 60ULL * 1000000000ULL,
                                    1000000000ULL};
    return yearMonth ? (field == 0 ? 12 : 1) : dayTime[field];
}

/// The upper bound of each non-leading field.
uint32_t FieldLimit(bool yearMonth, int field)
{
    // The day entry is never read for a limit: day is field 0, so it can only be a leading field,
    // and leading fields are limited by digit count instead.
    static const uint32_t dayTime[] = {0, 24, 60, 60};
    return yearMonth ? 12 : dayTime[field];
}

uint64_t PowerOfTen64(int n)
{
    uint64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

SQLUINTEGER* Fields(SQL_INTERVAL_STRUCT& v, bool yearMonth)
{
    return yearMonth ? &v.intval.year_month.year : &v.intval.day_second.day;
}
const SQLUINTEGER* Fields(const SQL_INTERVAL_STRUCT& v, bool yearMonth)
{
    return yearMonth ? &v.intval.year_month.year : &v.intval.day_second.day;
}

int ClampDigits(int digits, int low, int high) { return digits < low ? low : (digits > high ? high : digits); }

Total TotalOf(const SQL_INTERVAL_STRUCT& v, SQLINTERVAL code, int fractionDigits)
{
    const IntervalShape shape = ShapeOf(code);
    const SQLUINTEGER* fields = Fields(v, shape.yearMonth);
    Total total = 0;
    // Sums each used field times its unit: DAY TO HOUR with 1 day 2 hours gives (86400 + 7200) ×
    // 10^9 nanoseconds.
    for (int i = shape.leading; i <= shape.trailing; ++i) {
        total += static_cast<Total>(fields[i]) * UnitOf(shape.yearMonth, i);
    }
    if (!shape.yearMonth && shape.trailing == kSecondField) {
        // A fraction held with fractionDigits digits is scaled up by the digits it lacks of
        // kKitIntervalFractionDigits.
        total += static_cast<Total>(v.intval.day_second.fraction) *
                 PowerOfTen64(kKitIntervalFractionDigits - ClampDigits(fractionDigits, 0, 9));
    }
    return total;
}

} // namespace

ConversionResult ReshapeInterval(const SQL_INTERVAL_STRUCT& value, SQLINTERVAL from, int fromDigits, SQLINTERVAL to,
                                 int leadingPrecision, int toDigits, SQL_INTERVAL_STRUCT* out)
{
    const IntervalShape shape = ShapeOf(to);
    Total rest = TotalOf(value, from, fromDigits);
    std::memset(out, 0, sizeof(*out));  // padding too: targets are compared and copied as bytes
    out->interval_type = to;
    // Any sign value other than SQL_TRUE becomes SQL_FALSE.
    out->interval_sign = value.interval_sign == SQL_TRUE ? SQL_TRUE : SQL_FALSE;
    SQLUINTEGER* fields = Fields(*out, shape.yearMonth);
    // The leading field takes everything the total holds in its unit, so it absorbs higher fields:
    // HOUR TO MINUTE from 2 days 3 hours gives 51 hours.
    const Total leading = rest / UnitOf(shape.yearMonth, shape.leading);
    // Leading precision 2 allows up to 99; 100 or more gives 22015 before any field is written.
    if (leading >= PowerOfTen64(ClampDigits(leadingPrecision, 1, kMaxLeadingPrecision))) {
        return CONV_INTERVAL_FIELD_OVERFLOW;
    }
    fields[shape.leading] = static_cast<SQLUINTEGER>(leading);
    rest %= UnitOf(shape.yearMonth, shape.leading);
    // Each lower field takes its share of the remainder; fields below the target's trailing field
    // stay in rest, so DAY TO SECOND reshaped to DAY TO HOUR with nonzero minutes gives 01S07.
    for (int i = shape.leading + 1; i <= shape.trailing; ++i) {
        fields[i] = static_cast<SQLUINTEGER>(rest / UnitOf(shape.yearMonth, i));
        rest %= UnitOf(shape.yearMonth, i);
    }
    if (!shape.yearMonth && shape.trailing == kSecondField) {
        // One step of a fraction with toDigits digits is this many units of the total; anything
        // below it is cut.
        const uint64_t unit = PowerOfTen64(kKitIntervalFractionDigits - ClampDigits(toDigits, 0, 9));
        out->intval.day_second.fraction = static_cast<SQLUINTEGER>(rest / unit);
        rest %= unit;
    }
    // A nonzero remainder means lower fields or fraction digits were dropped, which is a warning
    // with out still usable.
    return rest != 0 ? CONV_FRACTIONAL_TRUNC : CONV_SUCCESS;
}

ConversionResult ParseIntervalText(const char* text, size_t length, SQLINTERVAL code, int leadingPrecision,
                                   int fractionDigits, SQL_INTERVAL_STRUCT* out)
{
    TrimConversionSpace(&text, &length);
    const IntervalShape shape = ShapeOf(code);
    const char* p = text;
    const char* end = text + length;
    std::memset(out, 0, sizeof(*out));  // padding too: targets are compared and copied as bytes
    out->interval_type = code;
    out->interval_sign = SQL_FALSE;
    // An optional sign precedes the first field only.
    if (p < end && (*p == '-' || *p == '+')) {
        out->interval_sign = *p == '-' ? SQL_TRUE : SQL_FALSE;
        ++p;
    }
    SQLUINTEGER* fields = Fields(*out, shape.yearMonth);
    bool overflow = false;
    for (int i = shape.leading; i <= shape.trailing; ++i) {
        if (i != shape.leading) {
            // Separators follow the ODBC interval literal: '-' between year and month, a space
            // after day, ':' between hour, minute and second.
            const char separator = shape.yearMonth ? '-' : (i == 1 ? ' ' : ':');
            if (p == end || *p != separator) return CONV_INVALID_CHAR_VALUE;
            ++p;
        }
        const char* digits = p;
        uint64_t v = 0;
        // At most 19 digits are read into v, and 10^19 − 1 fits in uint64_t.
        while (p < end && *p >= '0' && *p <= '9' && p - digits < 19) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        const long count = p - digits;
        // A longer run of digits is consumed and marked as overflow, so the text is still checked
        // to its end before 22015 is reported.
        if (count == 0 || (p < end && *p >= '0' && *p <= '9')) {
            // No digits, or more than any field holds.
            if (count == 0) return CONV_INVALID_CHAR_VALUE;
            overflow = true;
            while (p < end && *p >= '0' && *p <= '9') ++p;
        }
        if (i == shape.leading) {
            // The leading field is limited by digit count, not value: with precision 2, "99"
            // passes while "100" and "007" both overflow.
            overflow = overflow || count > ClampDigits(leadingPrecision, 1, kMaxLeadingPrecision);
        } else {
            // Other fields take at most two digits and must stay below their limit: minute 59
            // passes, 60 overflows.
            overflow = overflow || count > 2 || v >= FieldLimit(shape.yearMonth, i);
        }
        // The value is stored even on overflow; the 22015 result is an error, which leaves the
        // target undefined.
        fields[i] = static_cast<SQLUINTEGER>(v);
    }
    ConversionResult result = CONV_SUCCESS;
    // A fraction is only taken after a seconds field; anywhere else the '.' stays unread and fails
    // the end check.
    if (p < end && *p == '.' && !shape.yearMonth && shape.trailing == kSecondField) {
        ++p;
        const int keep = ClampDigits(fractionDigits, 0, 9);
        uint32_t fraction = 0;
        int seen = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p, ++seen) {
            // Digits past the kept precision are dropped, and only a nonzero dropped digit warns:
            // with 1 digit "1.50" is exact and "1.56" gives 01S07.
            if (seen < keep) {
                fraction = fraction * 10 + static_cast<uint32_t>(*p - '0');
            } else if (*p != '0') {
                result = CONV_FRACTIONAL_TRUNC;
            }
        }
        if (seen == 0) return CONV_INVALID_CHAR_VALUE;
        // Pads the fraction to the kept digits: ".5" with 3 digits stores 500.
        for (; seen < keep; ++seen) fraction *= 10;
        out->intval.day_second.fraction = fraction;
    }
    // Leftover text rejects the value with 22018, and this check comes before the overflow check,
    // so it wins when both apply.
    if (p != end) return CONV_INVALID_CHAR_VALUE;
    return overflow ? CONV_INTERVAL_FIELD_OVERFLOW : result;
}

ExactValue IntervalAsExact(const SQL_INTERVAL_STRUCT& value, SQLINTERVAL code, int fractionDigits)
{
    const IntervalShape shape = ShapeOf(code);
    const bool negative = value.interval_sign == SQL_TRUE;
    // Only the leading field is used.
    const auto field = static_cast<TDWExactNumericType::Magnitude>(Fields(value, shape.yearMonth)[shape.leading]);
    // A SECOND interval keeps its fraction as decimal scale: 12 seconds with fraction 5 at 1 digit
    // becomes magnitude 125 with scale 1.
    if (!shape.yearMonth && shape.leading == kSecondField) {
        const int digits = ClampDigits(fractionDigits, 0, 9);
        return {TDWExactNumericType(field * PowerOfTen64(digits) + value.intval.day_second.fraction,
                                    static_cast<int16_t>(digits), negative)};
    }
    return {TDWExactNumericType(field, 0, negative)};
}

RenderedText RenderIntervalText(const SQL_INTERVAL_STRUCT& value, SQLINTERVAL code, int fractionDigits)
{
    const IntervalShape shape = ShapeOf(code);
    const SQLUINTEGER* fields = Fields(value, shape.yearMonth);
    char buf[96];
    // The leading field is printed unpadded at any width; each lower field gets two digits.
    int n = std::snprintf(buf, sizeof(buf), "%s%u", value.interval_sign == SQL_TRUE ? "-" : "",
                          static_cast<unsigned>(fields[shape.leading]));
    for (int i = shape.leading + 1; i <= shape.trailing; ++i) {
        const char separator = shape.yearMonth ? '-' : (i == 1 ? ' ' : ':');
        n += std::snprintf(buf + n, sizeof(buf) - static_cast<size_t>(n), "%c%02u", separator,
                           static_cast<unsigned>(fields[i]));
    }
    // wholeLength covers all the text before the fraction, so only the fraction may be cut: DAY TO
    // SECOND 1 02:03:04 must fit whole.
    RenderedText r{std::string(buf, static_cast<size_t>(n)), static_cast<size_t>(n)};
    const int digits = ClampDigits(fractionDigits, 0, 9);
    if (!shape.yearMonth && shape.trailing == kSecondField && digits > 0 && value.intval.day_second.fraction != 0) {
        char fraction[16];
        // Printed at the stated digit count with trailing zeros then stripped: fraction 500 at 3
        // digits gives ".5".
        std::snprintf(fraction, sizeof(fraction), ".%0*u", digits, static_cast<unsigned>(value.intval.day_second.fraction));
        std::string f(fraction);
        while (f.back() == '0') f.pop_back();
        r.text += f;
    }
    return r;
}

} // namespace Support
} // namespace Simba
