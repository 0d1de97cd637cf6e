#pragma once
// Conversion of a bound parameter's C value into the representation of the SQL type the driver
// sends (what the parameter source hands over): UTF-8 or UTF-16 text, bytes, integers of the
// type's width, float/double, TDWExactNumericType, the date/time/timestamp records, GUID.

#include "Conversion/ConversionValues.h"
#include "TypeSystem/SqlData.h"
#include "TypeSystem/SqlTypeMetadata.h"

namespace Simba {
namespace Support {

using CToSqlCell = ConversionOutcome (*)(const void* buffer, int64_t length, const SqlTypeMetadata& target,
                                         SqlData& out);

/// The conversion of kit C code into kit SQL code; null when the pair has none.
CToSqlCell FindCToSqlCell(int16_t cTdwType, int16_t sqlTdwType);

class CToSqlConverter {
public:
    /// Throws InvalidTypeConversionException (07006) for a pair without a conversion.
    CToSqlConverter(int16_t cTdwType, const SqlTypeMetadata& target);
    /// A converter over a driver's own conversion of one parameter value (a custom converter).
    CToSqlConverter(CToSqlCell cell, const SqlTypeMetadata& target);
    virtual ~CToSqlConverter() = default;

    /// Converts the application's value. length is the octet length of character and binary
    /// values (SQL_NTS resolved by the caller); SQL_NULL_DATA makes the value NULL. Character
    /// data longer than the column's length gives 22001.
    virtual ConversionOutcome Convert(const void* buffer, int64_t length, SqlData& out) const;

private:
    CToSqlCell m_cell;
    std::unique_ptr<SqlTypeMetadata> m_target;
};

} // namespace Support
} // namespace Simba
