#pragma once
// The per-value conversion (what SQLGetData and bound columns use): one source SqlData into an
// application buffer, in parts for character and binary targets.

#include "Conversion/ConversionValues.h"
#include "Conversion/SqlToCBulkConverter.h"
#include "TypeSystem/SqlData.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <memory>

namespace Simba {
namespace Support {

using SqlToCCell = ConversionOutcome (*)(const void* source, int64_t sourceLength, CTarget& target);

/// The conversion of kit SQL code into kit C code; null when the pair has none.
SqlToCCell FindSqlToCCell(int16_t sqlTdwType, int16_t cTdwType);

class SqlToCConverter {
public:
    /// Resolves SQL_C_DEFAULT; throws InvalidTypeConversionException (07006) for a pair
    /// without a conversion.
    SqlToCConverter(const SqlTypeMetadata& source, const SqlCTypeMetadata& target);
    /// A converter over a driver's own conversion of one value (a custom converter).
    SqlToCConverter(SqlToCCell cell, const SqlCTypeMetadata& target);
    virtual ~SqlToCConverter() = default;

    /// Converts the value into buffer (capacity bytes). For a value retrieved in parts, pass
    /// the same state each time: every call returns the next part (01004 until the last) and
    /// then CONV_NO_DATA. NULL gives length -1 (SQL_NULL_DATA).
    /// A driver's converter that needs more of the value than its buffer overrides it.
    virtual ConversionOutcome Convert(const SqlData& source, void* buffer, int64_t capacity,
                                      RetrievalState& state) const;

    int16_t GetTargetTDWType() const { return m_targetType; }

    /// A bulk converter over the same conversion, for the kit's default builder.
    std::unique_ptr<ISqlToCBulkConverter> CreateBulkConverter() const;

private:
    SqlToCCell m_cell;
    int16_t m_targetType;
    int16_t m_precision;
    int16_t m_scale;
    int16_t m_leadingPrecision;
};

} // namespace Support
} // namespace Simba
