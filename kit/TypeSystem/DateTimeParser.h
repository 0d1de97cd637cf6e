#pragma once
// Parses the text forms of dates, times and timestamps: "yyyy-mm-dd", "hh:mm:ss[.f...]",
// "yyyy-mm-dd hh:mm:ss[.f...]" (a "T" may stand for the blank), and their ODBC escapes
// {d '...'}, {t '...'}, {ts '...'}. White space around the text is ignored.

#include "TypeSystem/TDWValues.h"

#include <cstddef>

namespace Simba {
namespace Support {

enum class DateTimeLiteralKind { Date, Time, Timestamp };

enum class DateTimeParse {
    Ok,
    NotADateTime,   // not one of the forms
    FieldOverflow,  // the form is right but a field is out of range (month 13, 30 February)
};

struct DateTimeLiteral {
    DateTimeLiteralKind kind = DateTimeLiteralKind::Timestamp;
    TDWTimestamp value{};          // the fields the literal has; others zero
    bool fractionTruncated = false; // more than nine fractional digits, not all zero
};

DateTimeParse ParseDateTimeLiteral(const char* text, size_t length, DateTimeLiteral* out);

/// True for a valid calendar date (years 1-9999).
bool IsValidDate(int year, int month, int day);

} // namespace Support
} // namespace Simba
