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

/// A conversion found at run time in the per-value table, as a bulk functor: one type for
/// every pair, where a compile-time functor per pair is not worth its code.
class SqlToCCellFunctor {
public:
    SqlToCCellFunctor(SqlToCCell cell, int16_t precision, int16_t scale, int16_t leadingPrecision)
        : m_cell(cell), m_precision(precision), m_scale(scale), m_leadingPrecision(leadingPrecision)
    {
    }
    /// The pair's conversion with the state a bulk functor takes from the target's metadata.
    SqlToCCellFunctor(int16_t sqlTdwType, const SqlCTypeMetadata& target)
        : SqlToCCellFunctor(FindSqlToCCell(sqlTdwType, target.GetTDWType()), target.GetPrecision(), target.GetScale(),
                            static_cast<int16_t>(target.GetLengthOrIntervalPrecision()))
    {
    }

    void operator()(const void* source, int32_t sourceLength, void* target, int32_t* cell,
                    IBulkConversionListener& listener) const
    {
        CTarget t{target, *cell, m_precision, m_scale, nullptr, m_leadingPrecision};
        FinishCell(m_cell(source, sourceLength, t), cell, listener);
    }

private:
    SqlToCCell m_cell;
    int16_t m_precision;
    int16_t m_scale;
    int16_t m_leadingPrecision;
};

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
