#pragma once
// The driver's functors of the bulk path: one per (source, target) pair of the types whose
// cells the service sends as text that must be read first (BIT, BINARY, DECIMAL, BIGINT,
// DOUBLE, DATE, TIME, TIMESTAMP). Each reads the cell text as the value-by-value path does
// (CellText) and hands the value to the kit's functor of the same pair, so that both paths
// write the same bytes. A text that is not a value of the column's type fails its own row.
#include "Conversion/SqlToCFunctor.h"
#include "conversion/CXCellText.h"
#include "conversion/CXSqlTypes.h"

#include <string>

namespace Simba {
namespace Caldrix {

/// What a bulk converter's functor is, for the table's tests.
enum class CXFunctorKind { Driver, Kit, EncodingChoice };

constexpr bool IsDriverFunctorRow(int16_t s)
{
    switch (s) {
    case Support::TDW_SQL_BIT:
    case Support::TDW_SQL_BINARY:
    case Support::TDW_SQL_DECIMAL:
    case Support::TDW_SQL_SBIGINT:
    case Support::TDW_SQL_DOUBLE:
    case Support::TDW_SQL_TYPE_DATE:
    case Support::TDW_SQL_TYPE_TIME:
    case Support::TDW_SQL_TYPE_TIMESTAMP: return true;
    default: return false;
    }
}

template <int16_t S, int16_t C>
class CXSqlToCFunctor {
    static_assert(IsDriverFunctorRow(S), "not a row of the driver's functors");

public:
    static constexpr CXFunctorKind kKind = CXFunctorKind::Driver;

    CXSqlToCFunctor(const Support::SqlTypeMetadata& source, const Support::SqlCTypeMetadata& target)
        : m_kit(target)
    {
        if (const CXColumnExtension* extension = ExtensionOf(source))
            m_column = *extension;
        m_driverTimestamp = IsCXTimestampType(source.GetSqlType());
    }

    /// On entry the cell holds the target's capacity; on return the value's length. A NULL
    /// never reaches a functor.
    void operator()(const void* source, int32_t sourceLength, void* target, int32_t* cell,
                    Support::IBulkConversionListener& listener)
    {
        const char* text = static_cast<const char*>(source);
        const size_t length = static_cast<size_t>(sourceLength);
        try {
            if constexpr (S == Support::TDW_SQL_BIT) {
                Deliver(CellText::Boolean(text, length), target, cell, listener);
            } else if constexpr (S == Support::TDW_SQL_BINARY) {
                CellText::Binary(text, length, m_scratch);
                m_kit(m_scratch.data(), static_cast<int32_t>(m_scratch.size()), target, cell, listener);
            } else if constexpr (S == Support::TDW_SQL_DECIMAL) {
                Deliver(CellText::Decimal(text, length), target, cell, listener);
            } else if constexpr (S == Support::TDW_SQL_SBIGINT) {
                Deliver(CellText::BigInt(text, length), target, cell, listener);
            } else if constexpr (S == Support::TDW_SQL_DOUBLE) {
                Deliver(CellText::Double(text, length), target, cell, listener);
            } else if constexpr (S == Support::TDW_SQL_TYPE_DATE) {
                DeliverDatetime(CellText::Date(text, length), text, length, target, cell, listener);
            } else if constexpr (S == Support::TDW_SQL_TYPE_TIME) {
                DeliverDatetime(CellText::Time(text, length, m_column), text, length, target, cell, listener);
            } else {
                DeliverDatetime(CellText::Timestamp(text, length, m_column), text, length, target, cell, listener);
            }
        } catch (const Support::ErrorException& error) {
            listener.PostError(error);
        }
    }

private:
    static constexpr int16_t kFractionDigits = 9;

    static constexpr bool kTextTarget = C == Support::TDW_C_CHAR || C == Support::TDW_C_WCHAR;

    template <typename Native>
    void Deliver(const Native& value, void* target, int32_t* cell, Support::IBulkConversionListener& listener)
    {
        m_kit(&value, static_cast<int32_t>(sizeof(value)), target, cell, listener);
    }

    /// A date, time or timestamp: text targets get the cell in the column's output format (the
    /// kit's text when the column has none); a driver timestamp converts to the C timestamp
    /// only. The value is read first either way, so a bad cell fails as it does value by value.
    template <typename Native>
    void DeliverDatetime(const Native& value, const char* text, size_t length, void* target, int32_t* cell,
                         Support::IBulkConversionListener& listener)
    {
        Support::CTarget t{target, *cell, kFractionDigits, kFractionDigits, nullptr, 0};
        if (kTextTarget && m_column.formatter) {
            FormatDatetimeCell(m_column, text, length, m_scratch);
            Support::FinishCell(EmitDatetimeText(C, m_scratch, t), cell, listener);
        } else if (m_driverTimestamp && C != Support::TDW_C_TYPE_TIMESTAMP) {
            Support::FinishCell({Support::CONV_RESTRICTED_TYPE, 0}, cell, listener);
        } else if (m_driverTimestamp) {
            Support::FinishCell(Support::EmitFixed(&value, sizeof(value), t), cell, listener);
        } else {
            Deliver(value, target, cell, listener);
        }
    }

    Support::SqlToCFunctor<S, C> m_kit;
    CXColumnExtension m_column;  // a copy: the converter never points into the column's metadata
    bool m_driverTimestamp = false;
    std::string m_scratch;       // decoded bytes or formatted text; grows, never shrinks
};

/// A character column into SQL_C_CHAR or SQL_C_WCHAR: the kit's character writers, which copy
/// UTF-8 as it is and transcode between narrow and wide.
template <int16_t S, int16_t C>
class CXCharToCharFunctor : public Support::SqlToCFunctor<S, C> {
public:
    static constexpr CXFunctorKind kKind = CXFunctorKind::EncodingChoice;
    using Support::SqlToCFunctor<S, C>::SqlToCFunctor;
};

} // namespace Caldrix
} // namespace Simba
