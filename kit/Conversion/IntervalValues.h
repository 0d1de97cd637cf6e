#pragma once
// Intervals: the shape of each interval type (its family and its first and last field), the
// value the converters pass around, and the writer of the C interval targets.
//
// The kit's own interval record (what SqlData holds for an interval column) is
// SQL_INTERVAL_STRUCT with the fraction in nanoseconds. An application's structure holds the
// fraction in the digits of its seconds precision (the target's precision, 6 unless set).

#include "Conversion/ConversionValues.h"

#include <sql.h>

#include <cstdint>
#include <cstring>

namespace Simba {
namespace Support {

constexpr int kKitIntervalFractionDigits = 9;

/// Fields are numbered within a family: YEAR 0, MONTH 1; DAY 0, HOUR 1, MINUTE 2, SECOND 3.
struct IntervalShape {
    bool yearMonth;
    int leading;
    int trailing;
};

constexpr bool IsIntervalSqlCode(int16_t s) { return s >= TDW_SQL_INTERVAL_DAY && s <= TDW_SQL_INTERVAL_YEAR_TO_MONTH; }
constexpr bool IsIntervalCCode(int16_t c) { return c >= TDW_C_INTERVAL_DAY && c <= TDW_C_INTERVAL_YEAR_TO_MONTH; }

/// The SQL_IS_* code of the n-th interval kit code (SQL and C codes run in the same order).
constexpr SQLINTERVAL IntervalCodeAt(int n)
{
    constexpr SQLINTERVAL codes[] = {SQL_IS_DAY,    SQL_IS_DAY_TO_HOUR,    SQL_IS_DAY_TO_MINUTE,   SQL_IS_DAY_TO_SECOND,
                                     SQL_IS_HOUR,   SQL_IS_HOUR_TO_MINUTE, SQL_IS_HOUR_TO_SECOND,  SQL_IS_MINUTE,
                                     SQL_IS_MINUTE_TO_SECOND, SQL_IS_MONTH, SQL_IS_SECOND,        SQL_IS_YEAR,
                                     SQL_IS_YEAR_TO_MONTH};
    return codes[n];
}
constexpr SQLINTERVAL IntervalCodeOfSql(int16_t s) { return IntervalCodeAt(s - TDW_SQL_INTERVAL_DAY); }
constexpr SQLINTERVAL IntervalCodeOfC(int16_t c) { return IntervalCodeAt(c - TDW_C_INTERVAL_DAY); }

constexpr IntervalShape ShapeOf(SQLINTERVAL code)
{
    switch (code) {
    case SQL_IS_YEAR: return {true, 0, 0};
    case SQL_IS_MONTH: return {true, 1, 1};
    case SQL_IS_YEAR_TO_MONTH: return {true, 0, 1};
    case SQL_IS_DAY: return {false, 0, 0};
    case SQL_IS_HOUR: return {false, 1, 1};
    case SQL_IS_MINUTE: return {false, 2, 2};
    case SQL_IS_SECOND: return {false, 3, 3};
    case SQL_IS_DAY_TO_HOUR: return {false, 0, 1};
    case SQL_IS_DAY_TO_MINUTE: return {false, 0, 2};
    case SQL_IS_DAY_TO_SECOND: return {false, 0, 3};
    case SQL_IS_HOUR_TO_MINUTE: return {false, 1, 2};
    case SQL_IS_HOUR_TO_SECOND: return {false, 1, 3};
    case SQL_IS_MINUTE_TO_SECOND: return {false, 2, 3};
    }
    return {false, 0, 0};
}

constexpr bool IsSingleFieldInterval(SQLINTERVAL code) { return ShapeOf(code).leading == ShapeOf(code).trailing; }
constexpr bool IsYearMonthInterval(SQLINTERVAL code) { return ShapeOf(code).yearMonth; }

/// An interval value of one family; the family is part of the type, because the tables convert
/// only within a family.
template <bool YearMonth>
struct IntervalValue {
    SQL_INTERVAL_STRUCT value;
    SQLINTERVAL code;     // the source's own type; the structure's interval_type is not trusted
    int fractionDigits;   // of value.intval.day_second.fraction
};
using YearMonthIntervalValue = IntervalValue<true>;
using DayTimeIntervalValue = IntervalValue<false>;

/// The interval of a text: "[-]leading[sep field]...[.fraction]" in the layout of code, with
/// the separators of an interval literal ("-" for year-month; " " after the day, ":" between
/// time fields), white space around it ignored. 22018 for another layout, 22015 for a field out
/// of its range (or a leading field of more than leadingPrecision digits), 01S07 for fraction
/// digits beyond fractionDigits.
ConversionResult ParseIntervalText(const char* text, size_t length, SQLINTERVAL code, int leadingPrecision,
                                   int fractionDigits, SQL_INTERVAL_STRUCT* out);

/// The value re-expressed as the interval type code: 01S07 when trailing fields or fraction
/// digits are dropped, 22015 when the leading field needs more than leadingPrecision digits.
ConversionResult ReshapeInterval(const SQL_INTERVAL_STRUCT& value, SQLINTERVAL from, int fromDigits, SQLINTERVAL to,
                                 int leadingPrecision, int toDigits, SQL_INTERVAL_STRUCT* out);

/// A single-field interval as an exact number (seconds keep their fraction).
ExactValue IntervalAsExact(const SQL_INTERVAL_STRUCT& value, SQLINTERVAL code, int fractionDigits);

/// The interval's text without the INTERVAL keyword and qualifier, e.g. "-3 04:05:06.5".
RenderedText RenderIntervalText(const SQL_INTERVAL_STRUCT& value, SQLINTERVAL code, int fractionDigits);

template <bool YearMonth>
RenderedText RenderText(const IntervalValue<YearMonth>& v)
{
    return RenderIntervalText(v.value, v.code, v.fractionDigits);
}

/// The writer of the C interval type whose SQL_IS_* code is Code.
template <SQLINTERVAL Code>
struct IntervalWriter {
    static ConversionOutcome Write(const IntervalValue<IsYearMonthInterval(Code)>& v, CTarget& t)
    {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        SQL_INTERVAL_STRUCT out;
        const ConversionResult r =
            ReshapeInterval(v.value, v.code, v.fractionDigits, Code, t.leadingPrecision, FractionDigitsOf(t), &out);
        return Store(out, r, t);
    }
    static ConversionOutcome Write(const TextValue& v, CTarget& t)
    {
        if (AlreadyRetrieved(t)) return {CONV_NO_DATA, 0};
        SQL_INTERVAL_STRUCT out;
        const ConversionResult r = ParseIntervalText(v.data, v.length, Code, t.leadingPrecision, FractionDigitsOf(t), &out);
        return Store(out, r, t);
    }

private:
    static int FractionDigitsOf(const CTarget& t) { return t.precision < 0 ? 0 : (t.precision > 9 ? 9 : t.precision); }
    static ConversionOutcome Store(const SQL_INTERVAL_STRUCT& out, ConversionResult r, CTarget& t)
    {
        if (IsConversionError(r)) {
            return {r, static_cast<int64_t>(sizeof(SQL_INTERVAL_STRUCT))};
        }
        if (t.buffer != nullptr) {
            std::memcpy(t.buffer, &out, sizeof(out));
        }
        return {r, static_cast<int64_t>(sizeof(SQL_INTERVAL_STRUCT))};
    }
};

} // namespace Support
} // namespace Simba
