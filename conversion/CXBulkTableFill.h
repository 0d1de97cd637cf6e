#pragma once
// How the bulk table's cells are filled: which (source, target) pairs have a converter, and
// which functor each cell's factory puts in it. Included only by the table's translation units.
#include "Conversion/SqlToCConverter.h"
#include "conversion/CXSqlToCBulkBuilder.h"
#include "conversion/CXSqlToCBulkConverter.h"
#include "conversion/CXSqlToCFunctor.h"

#include <initializer_list>
#include <utility>

namespace Simba {
namespace Caldrix {
namespace BulkTable {

struct Columns {
    int16_t first;
    int16_t last;
};

constexpr bool In(int16_t c, std::initializer_list<Columns> ranges)
{
    for (const Columns& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

/// The pairs with a bulk converter. The gaps are where the cursor converts value by value:
/// SQL_C_LONG from the fixed-width and wide character rows and from NUMERIC / DECIMAL,
/// (SINTEGER, INTERVAL_MINUTE_TO_SECOND) and (INTERVAL_MINUTE, TINYINT).
constexpr bool IsListed(int16_t s, int16_t c)
{
    using namespace Support;
    switch (s) {
    case TDW_SQL_CHAR:
    case TDW_SQL_VARCHAR:
    case TDW_SQL_WCHAR:
    case TDW_SQL_WVARCHAR:
    case TDW_SQL_WLONGVARCHAR: return In(c, {{0, 14}, {16, 34}});
    case TDW_SQL_LONGVARCHAR: return In(c, {{0, 34}});
    case TDW_SQL_BIT:
    case TDW_SQL_STINYINT:
    case TDW_SQL_UTINYINT:
    case TDW_SQL_SSMALLINT:
    case TDW_SQL_USMALLINT:
    case TDW_SQL_UINTEGER:
    case TDW_SQL_SBIGINT:
    case TDW_SQL_UBIGINT:
    case TDW_SQL_REAL:
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE: return In(c, {{0, 17}, {21, 33}});
    case TDW_SQL_SINTEGER: return In(c, {{0, 17}, {21, 28}, {30, 33}});
    case TDW_SQL_BINARY:
    case TDW_SQL_VARBINARY:
    case TDW_SQL_LONGVARBINARY: return In(c, {{0, 0}, {2, 3}});
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL: return In(c, {{0, 14}, {16, 17}, {21, 33}});
    case TDW_SQL_TYPE_DATE: return In(c, {{0, 0}, {2, 3}, {18, 18}, {20, 20}});
    case TDW_SQL_TYPE_TIME: return In(c, {{0, 0}, {2, 3}, {19, 20}});
    case TDW_SQL_TYPE_TIMESTAMP: return In(c, {{0, 0}, {2, 3}, {18, 20}});
    case TDW_SQL_INTERVAL_DAY:
    case TDW_SQL_INTERVAL_HOUR:
    case TDW_SQL_INTERVAL_SECOND: return In(c, {{0, 0}, {2, 15}, {21, 29}, {31, 31}});
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
    case TDW_SQL_INTERVAL_DAY_TO_SECOND:
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND:
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND: return In(c, {{0, 0}, {2, 3}, {21, 29}, {31, 31}});
    case TDW_SQL_INTERVAL_MINUTE: return In(c, {{0, 0}, {2, 6}, {8, 15}, {21, 29}, {31, 31}});
    case TDW_SQL_INTERVAL_MONTH:
    case TDW_SQL_INTERVAL_YEAR: return In(c, {{0, 0}, {2, 15}, {30, 30}, {32, 33}});
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH: return In(c, {{0, 0}, {2, 3}, {30, 30}, {32, 33}});
    case TDW_SQL_GUID: return In(c, {{0, 0}, {2, 3}, {34, 34}});
    default: return false;
    }
}

constexpr bool IsCharacterRow(int16_t s) { return s >= Support::TDW_SQL_CHAR && s <= Support::TDW_SQL_WLONGVARCHAR; }

/// The rows the driver's result columns arrive as besides the driver-functor rows: their cells
/// get a functor of their own pair. The other kit rows only ever see the kit's layouts from
/// other sources and share one functor type over the per-value table.
constexpr bool IsResultTextRow(int16_t s) { return s == Support::TDW_SQL_CHAR || s == Support::TDW_SQL_VARCHAR; }

template <int16_t S, int16_t C>
std::unique_ptr<Support::ISqlToCBulkConverter> Make(DSI::DSIConnection*, const Support::SqlTypeMetadata& source,
                                                    const Support::SqlCTypeMetadata& target)
{
    if constexpr (IsDriverFunctorRow(S)) {
        using F = CXSqlToCFunctor<S, C>;
        return std::make_unique<CXSqlToCBulkConverter<F>>(F(source, target));
    } else if constexpr (IsCharacterRow(S) && (C == Support::TDW_C_CHAR || C == Support::TDW_C_WCHAR)) {
        using F = CXCharToCharFunctor<S, C>;
        return std::make_unique<CXSqlToCBulkConverter<F>>(F(target));
    } else if constexpr (IsResultTextRow(S)) {
        using F = Support::SqlToCFunctor<S, C>;
        return std::make_unique<CXSqlToCBulkConverter<F>>(F(target));
    } else {
        using F = Support::SqlToCCellFunctor;
        return std::make_unique<CXSqlToCBulkConverter<F>>(F(S, target));
    }
}

/// A listed pair the kit has no value conversion for gets no factory either: the cursor's
/// value-by-value path then reports the pair as it does for any column.
template <int16_t S, int16_t C>
constexpr CXSqlToCBulkBuilder::Factory FactoryOf()
{
    if constexpr (IsListed(S, C) && Support::HasSqlToCConversion<S, C>::value) {
        return &Make<S, C>;
    } else {
        return nullptr;
    }
}

template <int16_t S, int16_t... Cs>
void FillRow(CXSqlToCBulkBuilder::Factory* table, std::integer_sequence<int16_t, Cs...>)
{
    ((table[S * CXSqlToCBulkBuilder::kCodes + Cs] = FactoryOf<S, Cs>()), ...);
}

/// Fills the rows S... over the written columns 0-37.
template <int16_t... Ss>
void FillRows(CXSqlToCBulkBuilder::Factory* table)
{
    (FillRow<Ss>(table, std::make_integer_sequence<int16_t, Support::TDW_C_TYPE_COUNT>()), ...);
}

} // namespace BulkTable
} // namespace Caldrix
} // namespace Simba
