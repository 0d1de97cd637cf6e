/*
 * Sorts ODBC SQL type codes into families and derives their column sizes and names. The predicates
 * build on one another: IsCharacterType uses the narrow and wide sets, IsNumericType uses the
 * integer, exact and approximate sets plus BIT, and IsSupportedType uses every family. A change to
 * one set therefore reaches each predicate above it. GetColumnSize reads its length argument
 * differently for each family, and GetTypeName scans a fixed table of code and name pairs.
 */
#include "TypeSystem/SqlDataTypeUtilities.h"

#include "TypeSystem/TypeCodes.h"

#include <sqlext.h>
#include <sqlucode.h>

namespace Simba {
namespace Support {

namespace {

struct NamedType {
    int16_t sqlType;
    const char* name;
};

// GetTypeName scans this table in order. The codes are distinct, covering both the ODBC 2
// date/time codes and their SQL_TYPE_ forms, so each code has exactly one name.
constexpr NamedType kNames[] = {
    {SQL_CHAR, "SQL_CHAR"},
    {SQL_VARCHAR, "SQL_VARCHAR"},
    {SQL_LONGVARCHAR, "SQL_LONGVARCHAR"},
    {SQL_WCHAR, "SQL_WCHAR"},
    {SQL_WVARCHAR, "SQL_WVARCHAR"},
    {SQL_WLONGVARCHAR, "SQL_WLONGVARCHAR"},
    {SQL_DECIMAL, "SQL_DECIMAL"},
    {SQL_NUMERIC, "SQL_NUMERIC"},
    {SQL_SMALLINT, "SQL_SMALLINT"},
    {SQL_INTEGER, "SQL_INTEGER"},
    {SQL_REAL, "SQL_REAL"},
    {SQL_FLOAT, "SQL_FLOAT"},
    {SQL_DOUBLE, "SQL_DOUBLE"},
    {SQL_BIT, "SQL_BIT"},
    {SQL_TINYINT, "SQL_TINYINT"},
    {SQL_BIGINT, "SQL_BIGINT"},
    {SQL_BINARY, "SQL_BINARY"},
    {SQL_VARBINARY, "SQL_VARBINARY"},
    {SQL_LONGVARBINARY, "SQL_LONGVARBINARY"},
    {SQL_DATE, "SQL_DATE"},
    {SQL_TIME, "SQL_TIME"},
    {SQL_TIMESTAMP, "SQL_TIMESTAMP"},
    {SQL_TYPE_DATE, "SQL_TYPE_DATE"},
    {SQL_TYPE_TIME, "SQL_TYPE_TIME"},
    {SQL_TYPE_TIMESTAMP, "SQL_TYPE_TIMESTAMP"},
    {SQL_INTERVAL_MONTH, "SQL_INTERVAL_MONTH"},
    {SQL_INTERVAL_YEAR, "SQL_INTERVAL_YEAR"},
    {SQL_INTERVAL_YEAR_TO_MONTH, "SQL_INTERVAL_YEAR_TO_MONTH"},
    {SQL_INTERVAL_DAY, "SQL_INTERVAL_DAY"},
    {SQL_INTERVAL_HOUR, "SQL_INTERVAL_HOUR"},
    {SQL_INTERVAL_MINUTE, "SQL_INTERVAL_MINUTE"},
    {SQL_INTERVAL_SECOND, "SQL_INTERVAL_SECOND"},
    {SQL_INTERVAL_DAY_TO_HOUR, "SQL_INTERVAL_DAY_TO_HOUR"},
    {SQL_INTERVAL_DAY_TO_MINUTE, "SQL_INTERVAL_DAY_TO_MINUTE"},
    {SQL_INTERVAL_DAY_TO_SECOND, "SQL_INTERVAL_DAY_TO_SECOND"},
    {SQL_INTERVAL_HOUR_TO_MINUTE, "SQL_INTERVAL_HOUR_TO_MINUTE"},
    {SQL_INTERVAL_HOUR_TO_SECOND, "SQL_INTERVAL_HOUR_TO_SECOND"},
    {SQL_INTERVAL_MINUTE_TO_SECOND, "SQL_INTERVAL_MINUTE_TO_SECOND"},
    {SQL_GUID, "SQL_GUID"},
};

/// Characters of an interval literal: the leading field, two digits and a separator for each
/// further field, and ".ffffff" after seconds.
uint32_t IntervalColumnSize(int16_t sqlType, uint32_t leadingPrecision)
{
    // A leading precision of 0 falls back to 2 digits. For example, DAY_TO_SECOND at 2 gives 2 + 9
    // for " hh:mm:ss" + 7 for ".ffffff" = 18 characters.
    const uint32_t leading = leadingPrecision == 0 ? 2 : leadingPrecision;
    switch (sqlType) {
    case SQL_INTERVAL_YEAR:
    case SQL_INTERVAL_MONTH:
    case SQL_INTERVAL_DAY:
    case SQL_INTERVAL_HOUR:
    case SQL_INTERVAL_MINUTE: return leading;
    // A seconds-only interval has the leading digits plus ".ffffff", which is 7 characters, so a
    // leading precision of 2 gives 9.
    case SQL_INTERVAL_SECOND: return leading + 7;
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    // Each further field adds 3 characters, a separator and two digits. YEAR_TO_MONTH at leading
    // precision 4 gives 7, as in "2024-06".
    case SQL_INTERVAL_HOUR_TO_MINUTE: return leading + 3;
    case SQL_INTERVAL_DAY_TO_MINUTE: return leading + 6;
    case SQL_INTERVAL_MINUTE_TO_SECOND: return leading + 3 + 7;
    case SQL_INTERVAL_HOUR_TO_SECOND: return leading + 6 + 7;
    case SQL_INTERVAL_DAY_TO_SECOND: return leading + 9 + 7;
    default: return 0;
    }
}

} // namespace

bool SqlDataTypeUtilities::IsCharacterType(int16_t t) const { return IsNarrowCharacterType(t) || IsWideCharacterType(t); }

bool SqlDataTypeUtilities::IsApproximateNumericType(int16_t t) const
{
    return t == SQL_REAL || t == SQL_FLOAT || t == SQL_DOUBLE;
}

bool SqlDataTypeUtilities::IsBinaryType(int16_t t) const
{
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

bool SqlDataTypeUtilities::IsNarrowCharacterType(int16_t t) const
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR;
}

bool SqlDataTypeUtilities::IsCharacterOrBinaryType(int16_t t) const { return IsCharacterType(t) || IsBinaryType(t); }

bool SqlDataTypeUtilities::IsDatetimeType(int16_t t) const
{
    return t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ||
           t == SQL_TYPE_TIMESTAMP;
}

bool SqlDataTypeUtilities::IsExactNumericType(int16_t t) const { return t == SQL_NUMERIC || t == SQL_DECIMAL; }

bool SqlDataTypeUtilities::IsIntegerType(int16_t t) const
{
    return t == SQL_TINYINT || t == SQL_SMALLINT || t == SQL_INTEGER || t == SQL_BIGINT;
}

bool SqlDataTypeUtilities::IsIntervalType(int16_t t) const
{
    // This relies on the ODBC interval codes being contiguous, with YEAR the lowest and
    // MINUTE_TO_SECOND the highest.
    return t >= SQL_INTERVAL_YEAR && t <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

bool SqlDataTypeUtilities::IsLongDataType(int16_t t) const
{
    return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
}

bool SqlDataTypeUtilities::IsNumericType(int16_t t) const
{
    // BIT counts as numeric here, but IsSignableType leaves it out.
    return IsIntegerType(t) || IsExactNumericType(t) || IsApproximateNumericType(t) || t == SQL_BIT;
}

// Always false, so IsSupportedType accepts only the kit's own families.
bool SqlDataTypeUtilities::IsDriverDefinedType(int16_t) const { return false; }

bool SqlDataTypeUtilities::IsSupportedType(int16_t t) const
{
    return IsCharacterOrBinaryType(t) || IsNumericType(t) || IsDatetimeType(t) || IsIntervalType(t) || IsGuidType(t) ||
           IsDriverDefinedType(t);
}

bool SqlDataTypeUtilities::HasTimeOfDay(int16_t t) const
{
    return t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP;
}

bool SqlDataTypeUtilities::IsGuidType(int16_t t) const { return t == SQL_GUID; }

bool SqlDataTypeUtilities::IsWideCharacterType(int16_t t) const
{
    return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR;
}

// Only the fixed-width character and binary types count; the VAR and LONG forms and every other
// type return false.
bool SqlDataTypeUtilities::IsFixedLengthType(int16_t t) const { return t == SQL_CHAR || t == SQL_WCHAR || t == SQL_BINARY; }

bool SqlDataTypeUtilities::IsSignableType(int16_t t) const { return IsNumericType(t) && t != SQL_BIT; }

// For character and binary types, length is the declared length and is returned as given. For
// intervals it is the leading precision, and for all other types it is ignored. The fixed sizes
// are maximum digit or character counts, such as 10 for "yyyy-mm-dd".
uint32_t SqlDataTypeUtilities::GetColumnSize(int16_t t, uint32_t length) const
{
    if (IsCharacterOrBinaryType(t)) {
        return length;
    }
    if (IsIntervalType(t)) {
        return IntervalColumnSize(t, length);
    }
    switch (t) {
    case SQL_BIT: return 1;
    case SQL_TINYINT: return 3;
    case SQL_SMALLINT: return 5;
    case SQL_INTEGER: return 10;
    case SQL_BIGINT: return 19;
    // These are the decimal digit precisions reported for single-precision (7) and
    // double-precision (15) binary floats.
    case SQL_REAL: return 7;
    case SQL_FLOAT:
    case SQL_DOUBLE: return 15;
    case SQL_NUMERIC:
    // Exact numerics report 38 whatever precision is passed in length.
    case SQL_DECIMAL: return 38;
    case SQL_DATE:
    case SQL_TYPE_DATE: return 10;
    case SQL_TIME:
    case SQL_TYPE_TIME: return 8;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return 29;  // "yyyy-mm-dd hh:mm:ss.fffffffff"
    // The hyphenated 8-4-4-4-12 hex form of a GUID has 36 characters.
    case SQL_GUID: return 36;
    default: return 0;
    }
}

simba_wstring SqlDataTypeUtilities::GetTypeName(int16_t t) const
{
    for (const NamedType& n : kNames) {
        if (n.sqlType == t) {
            return simba_wstring(n.name);
        }
    }
    // Codes not in the table give "UNKNOWN" rather than throwing.
    return simba_wstring("UNKNOWN");
}

// Names a TDW type code through TDWTypeName, not an ODBC SQL type code like GetTypeName.
simba_wstring SqlDataTypeUtilities::GetTDWTypeName(int16_t tdwType) const { return simba_wstring(TDWTypeName(tdwType)); }

} // namespace Support
} // namespace Simba
