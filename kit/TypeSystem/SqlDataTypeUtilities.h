#pragma once
// Questions about an ODBC SQL type (its class, size and name) that the result columns, the
// catalog functions and the type-info rows ask. A driver derives from it to answer for the
// types it defines and leaves every other type to the kit's answers.

#include "Support/simba_wstring.h"

#include <cstdint>

namespace Simba {
namespace Support {

class SqlDataTypeUtilities {
public:
    virtual ~SqlDataTypeUtilities() = default;

    /// Narrow or wide character types.
    virtual bool IsCharacterType(int16_t sqlType) const;
    virtual bool IsApproximateNumericType(int16_t sqlType) const;
    virtual bool IsBinaryType(int16_t sqlType) const;
    virtual bool IsNarrowCharacterType(int16_t sqlType) const;
    virtual bool IsCharacterOrBinaryType(int16_t sqlType) const;
    /// DATE, TIME and TIMESTAMP in their ODBC 2 and 3 numbers.
    virtual bool IsDatetimeType(int16_t sqlType) const;
    /// NUMERIC and DECIMAL.
    virtual bool IsExactNumericType(int16_t sqlType) const;
    /// TINYINT, SMALLINT, INTEGER, BIGINT.
    virtual bool IsIntegerType(int16_t sqlType) const;
    virtual bool IsIntervalType(int16_t sqlType) const;
    /// LONGVARCHAR, WLONGVARCHAR, LONGVARBINARY.
    virtual bool IsLongDataType(int16_t sqlType) const;
    /// Integers, exact and approximate numerics, and BIT.
    virtual bool IsNumericType(int16_t sqlType) const;
    /// A type the driver defines; the kit defines none.
    virtual bool IsDriverDefinedType(int16_t sqlType) const;
    /// Any type of a class above, a GUID, or a driver-defined type.
    virtual bool IsSupportedType(int16_t sqlType) const;
    /// TIME and TIMESTAMP.
    virtual bool HasTimeOfDay(int16_t sqlType) const;
    virtual bool IsGuidType(int16_t sqlType) const;
    virtual bool IsWideCharacterType(int16_t sqlType) const;
    /// CHAR, WCHAR and BINARY: values padded to the declared length.
    virtual bool IsFixedLengthType(int16_t sqlType) const;
    /// The numeric types that have an unsigned form (UNSIGNED_ATTRIBUTE is not NULL for them).
    virtual bool IsSignableType(int16_t sqlType) const;
    /// The column size ODBC defines for the type; for character and binary types the declared
    /// length, for intervals the length of the literal at the given leading precision and the
    /// default seconds precision of 6; 0 for an unknown type.
    virtual uint32_t GetColumnSize(int16_t sqlType, uint32_t length) const;
    /// "SQL_CHAR", "SQL_TYPE_DATE", "SQL_WVARCHAR", ...; "UNKNOWN" for a type the kit does not know.
    virtual simba_wstring GetTypeName(int16_t sqlType) const;
    /// The kit's name of its own type code ("TDW_SQL_NOTYPE" for an unknown one).
    virtual simba_wstring GetTDWTypeName(int16_t tdwType) const;
};

} // namespace Support
} // namespace Simba
