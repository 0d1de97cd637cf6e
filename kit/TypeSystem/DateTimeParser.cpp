/*
 * Parses date, time and timestamp text into a DateTimeLiteral in two stages: first the shape, then
 * the field ranges. ParseDateTimeLiteral trims the text, resets the output and hands it either to
 * ParseEscape, which strips the braces and keyword and then calls ParsePlain, or straight to
 * ParsePlain. ParsePlain uses a Scanner to read the fields into a TDWTimestamp. FieldsInRange runs
 * only after a form has been matched, so a malformed text and an out-of-range field get different
 * results.
 */
#include "TypeSystem/DateTimeParser.h"

#include "TypeSystem/NumberConverter.h"

#include <cctype>

namespace Simba {
namespace Support {

namespace {

// A forward-only cursor over [text, text + length). A failed Take leaves the position unchanged,
// but Number and Fraction keep any digits they consumed even when they report failure.
class Scanner {
public:
    Scanner(const char* text, size_t length) : m_p(text), m_end(text + length) {}

    bool AtEnd() const { return m_p == m_end; }
    bool Take(char c)
    {
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    /// Reads between minDigits and maxDigits decimal digits.
    bool Number(int minDigits, int maxDigits, int* value)
    {
        int count = 0;
        int v = 0;
        while (m_p < m_end && count < maxDigits && std::isdigit(static_cast<unsigned char>(*m_p))) {
            v = v * 10 + (*m_p - '0');
            ++m_p;
            ++count;
        }
        *value = v;
        // Digits past maxDigits stay unread. For example, "20231-01-01" reads the year 2023, and
        // then Take('-') fails on the '1'.
        return count >= minDigits;
    }
    /// Reads fractional-second digits as nanoseconds; digits past the ninth are dropped.
    bool Fraction(uint32_t* nanos, bool* truncated)
    {
        int count = 0;
        uint32_t v = 0;
        *truncated = false;
        while (m_p < m_end && std::isdigit(static_cast<unsigned char>(*m_p))) {
            if (count < 9) {
                v = v * 10 + static_cast<uint32_t>(*m_p - '0');
            } else if (*m_p != '0') {
                *truncated = true;
            }
            ++m_p;
            ++count;
        }
        // Scales a short fraction up to nanoseconds. For ".5", v is 5 with count 1, and eight
        // multiplications by 10 give 500000000.
        for (int i = count; i < 9; ++i) {
            v *= 10;
        }
        *nanos = v;
        // A '.' with no digits after it is rejected.
        return count > 0;
    }

private:
    const char* m_p;
    const char* m_end;
};

bool ParseDatePart(Scanner& s, TDWTimestamp* v)
{
    int year = 0, month = 0, day = 0;
    // The year must be exactly four digits, while month and day may have one or two, so "2024-3-7"
    // is accepted. Ranges are checked later by FieldsInRange.
    if (!s.Number(4, 4, &year) || !s.Take('-') || !s.Number(1, 2, &month) || !s.Take('-') || !s.Number(1, 2, &day)) {
        return false;
    }
    v->year = static_cast<int16_t>(year);
    v->month = static_cast<uint16_t>(month);
    v->day = static_cast<uint16_t>(day);
    return true;
}

bool ParseTimePart(Scanner& s, TDWTimestamp* v, bool* truncated)
{
    int hour = 0, minute = 0, second = 0;
    if (!s.Number(1, 2, &hour) || !s.Take(':') || !s.Number(1, 2, &minute) || !s.Take(':') || !s.Number(1, 2, &second)) {
        return false;
    }
    v->hour = static_cast<uint16_t>(hour);
    v->minute = static_cast<uint16_t>(minute);
    v->second = static_cast<uint16_t>(second);
    // The fraction is optional. When it is absent, value.fraction keeps the zero left by the reset
    // in ParseDateTimeLiteral.
    if (s.Take('.')) {
        return s.Fraction(&v->fraction, truncated);
    }
    return true;
}

// A date starts with four year digits, so a colon within the first three characters can only mean
// a time such as "9:..." or "09:...".
bool LooksLikeTime(const char* text, size_t length)
{
    for (size_t i = 0; i < length && i < 3; ++i) {
        if (text[i] == ':') {
            return true;
        }
    }
    return false;
}

/// The plain form, of the kind its shape shows.
bool ParsePlain(const char* text, size_t length, DateTimeLiteral* out)
{
    Scanner s(text, length);
    if (LooksLikeTime(text, length)) {
        out->kind = DateTimeLiteralKind::Time;
        // The time must end the text; any trailing character makes the whole parse fail.
        return ParseTimePart(s, &out->value, &out->fractionTruncated) && s.AtEnd();
    }
    if (!ParseDatePart(s, &out->value)) {
        return false;
    }
    if (s.AtEnd()) {
        out->kind = DateTimeLiteralKind::Date;
        return true;
    }
    // A blank or a 'T' may separate the date from the time. The date fields are already stored in
    // out->value.
    if (!s.Take(' ') && !s.Take('T')) {
        return false;
    }
    out->kind = DateTimeLiteralKind::Timestamp;
    return ParseTimePart(s, &out->value, &out->fractionTruncated) && s.AtEnd();
}

/// {d '...'}, {t '...'} or {ts '...'}: the keyword decides the kind the text must have.
bool ParseEscape(const char* text, size_t length, DateTimeLiteral* out)
{
    const char* p = text + 1;
    // This relies on the caller's check that length >= 2 and the text is wrapped in braces; p and
    // end then bound the text inside them.
    const char* end = text + length - 1;  // the closing brace
    while (p < end && IsConversionSpace(*p)) ++p;
    while (end > p && IsConversionSpace(end[-1])) --end;
    DateTimeLiteralKind kind;
    // "ts" is tested before "t" so that "{ts ...}" is not read as the time keyword followed by an
    // 's'.
    if (end - p >= 2 && (p[0] == 't' || p[0] == 'T') && (p[1] == 's' || p[1] == 'S')) {
        kind = DateTimeLiteralKind::Timestamp;
        p += 2;
    } else if (end - p >= 1 && (p[0] == 'd' || p[0] == 'D')) {
        kind = DateTimeLiteralKind::Date;
        p += 1;
    } else if (end - p >= 1 && (p[0] == 't' || p[0] == 'T')) {
        kind = DateTimeLiteralKind::Time;
        p += 1;
    } else {
        return false;
    }
    while (p < end && IsConversionSpace(*p)) ++p;
    // At least the two quotes are needed. The kind ParsePlain finds must match the keyword, so {d
    // '12:00:00'} gives NotADateTime.
    if (end - p < 2 || *p != '\'' || end[-1] != '\'') {
        return false;
    }
    return ParsePlain(p + 1, static_cast<size_t>(end - p - 2), out) && out->kind == kind;
}

bool FieldsInRange(const DateTimeLiteral& literal)
{
    const TDWTimestamp& v = literal.value;
    // Time literals skip the calendar check because their date fields are zero. Hour, minute and
    // second are checked for every kind, and they are zero for a Date.
    if (literal.kind != DateTimeLiteralKind::Time && !IsValidDate(v.year, v.month, v.day)) {
        return false;
    }
    return v.hour <= 23 && v.minute <= 59 && v.second <= 59;
}

} // namespace

bool IsValidDate(int year, int month, int day)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Worked example: 2023 % 4 = 3, so February 2023 is limited to 28 days. 2000 is a leap year
    // through the % 400 rule, while 1900 is not.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

DateTimeParse ParseDateTimeLiteral(const char* text, size_t length, DateTimeLiteral* out)
{
    TrimConversionSpace(&text, &length);
    *out = DateTimeLiteral{};
    const bool escaped = length >= 2 && text[0] == '{' && text[length - 1] == '}';
    const bool parsed = escaped ? ParseEscape(text, length, out) : ParsePlain(text, length, out);
    if (!parsed) {
        return DateTimeParse::NotADateTime;
    }
    // Form errors are reported before range errors. For example, "2024-13-01" matches the date
    // form but fails here as FieldOverflow.
    return FieldsInRange(*out) ? DateTimeParse::Ok : DateTimeParse::FieldOverflow;
}

} // namespace Support
} // namespace Simba
