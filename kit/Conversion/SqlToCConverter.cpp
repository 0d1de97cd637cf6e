/*
 * Builds from templates one table of single-value conversion functions for every pair of kit SQL
 * and kit C type. A converter wraps one looked-up entry together with the target's precision,
 * scale and leading precision. Convert handles NULL itself and passes every other value to that
 * function, along with the caller's retrieval state. CreateBulkConverter reuses the same entry for
 * bulk loops.
 */
#include "Conversion/SqlToCConverter.h"

#include "Conversion/SqlToCFunctor.h"
#include "Support/Exceptions.h"
#include "TypeSystem/TypeCodes.h"

#include <sql.h>

#include <array>
#include <utility>

namespace Simba {
namespace Support {

namespace {

constexpr int kSqlRows = TDW_SQL_LAST - TDW_SQL_FIRST + 1;
using CellRow = std::array<SqlToCCell, TDW_C_TYPE_COUNT>;

// A cell is ConvertOne<S, C> when the pair has a conversion and null otherwise, so pairs without a
// conversion instantiate no code.
template <int16_t S, int16_t C>
constexpr SqlToCCell CellOf()
{
    if constexpr (HasSqlToCConversion<S, C>::value) {
        return &ConvertOne<S, C>;
    } else {
        return nullptr;
    }
}

template <int16_t S, int16_t... Cs>
constexpr CellRow RowOf(std::integer_sequence<int16_t, Cs...>)
{
    return CellRow{CellOf<S, Cs>()...};
}

template <int16_t... Rs>
constexpr std::array<CellRow, kSqlRows> TableOf(std::integer_sequence<int16_t, Rs...>)
{
    // Row i holds SQL code TDW_SQL_FIRST + i, and its columns run over the C codes from 0 up, so a
    // C code indexes its row directly.
    return {RowOf<static_cast<int16_t>(TDW_SQL_FIRST + Rs)>(std::make_integer_sequence<int16_t, TDW_C_TYPE_COUNT>())...};
}

const std::array<CellRow, kSqlRows> kCells = TableOf(std::make_integer_sequence<int16_t, kSqlRows>());

} // namespace

SqlToCCell FindSqlToCCell(int16_t sqlTdwType, int16_t cTdwType)
{
    // Codes out of range give null instead of indexing outside kCells.
    if (!IsTDWSqlType(sqlTdwType) || !IsTDWCType(cTdwType)) {
        return nullptr;
    }
    return kCells[sqlTdwType - TDW_SQL_FIRST][cTdwType];
}

SqlToCConverter::SqlToCConverter(const SqlTypeMetadata& source, const SqlCTypeMetadata& target)
    : m_targetType(target.GetTDWType()),
      m_precision(target.GetPrecision()),
      m_scale(target.GetScale()),
      m_leadingPrecision(static_cast<int16_t>(target.GetLengthOrIntervalPrecision()))
{
    // The default C type's metadata replaces the caller's target wholesale, including precision,
    // scale and leading precision, before the table lookup.
    if (m_targetType == TDW_C_DEFAULT) {
        SqlCTypeMetadata resolved(TypeConversionInfo::GetCDefaultType(source.GetTDWType()));
        m_targetType = resolved.GetTDWType();
        m_precision = resolved.GetPrecision();
        m_scale = resolved.GetScale();
        m_leadingPrecision = static_cast<int16_t>(resolved.GetLengthOrIntervalPrecision());
    }
    m_cell = FindSqlToCCell(source.GetTDWType(), m_targetType);
    if (m_cell == nullptr) {
        throw InvalidTypeConversionException(
            {simba_wstring(TDWTypeName(source.GetTDWType())), simba_wstring(TDWTypeName(m_targetType))});
    }
}

SqlToCConverter::SqlToCConverter(SqlToCCell cell, const SqlCTypeMetadata& target)
    : m_cell(cell),
      m_targetType(target.GetTDWType()),
      m_precision(target.GetPrecision()),
      m_scale(target.GetScale()),
      m_leadingPrecision(static_cast<int16_t>(target.GetLengthOrIntervalPrecision()))
{
}

ConversionOutcome SqlToCConverter::Convert(const SqlData& source, void* buffer, int64_t capacity,
                                           RetrievalState& state) const
{
    if (source.IsNull()) {
        // A NULL is reported once per state: the first call sets started and gives SQL_NULL_DATA,
        // and any later call with the same state gives CONV_NO_DATA.
        if (state.started) {
            return {CONV_NO_DATA, 0};
        }
        state.started = true;
        return {CONV_SUCCESS, SQL_NULL_DATA};
    }
    // Passing the state lets writers carry a value across calls, whereas the bulk functors pass
    // null.
    CTarget target{buffer, capacity, m_precision, m_scale, &state, m_leadingPrecision};
    return m_cell(source.GetBuffer(), source.GetLength(), target);
}

} // namespace Support
} // namespace Simba

namespace Simba {
namespace Support {

std::unique_ptr<ISqlToCBulkConverter> SqlToCConverter::CreateBulkConverter() const
{
    // The functor takes the cell and metadata after SQL_C_DEFAULT resolution, so bulk and
    // per-value conversion use the same function and settings.
    return std::make_unique<SqlToCBulkConverter<SqlToCCellFunctor>>(SqlToCCellFunctor(m_cell, m_precision, m_scale, m_leadingPrecision));
}

} // namespace Support
} // namespace Simba
