/*
 * Pairs a decoder for each kit SQL type with a writer for each kit C type, and joins them in
 * ConvertOne, which both the cell table and SqlToCFunctor call. A decoder turns raw column bytes
 * into one value type: text, wide text, bytes, exact, approximate, a record, a GUID or an
 * interval. A writer's Write overloads decide which value types it accepts. HasSqlToCConversion
 * decides at compile time whether a pair joins directly, through a narrowed copy of wide text, or
 * as a single-field interval's number, and ConvertOne follows the same three paths.
 */
#pragma once
// The conversion of one value of kit SQL type S into kit C type C: the source decoder of S
// and the writer of C, joined at compile time. The same functors run the per-value path
// (SqlToCConverter) and the bulk loops (SqlToCBulkConverter).

#include "Conversion/IntervalValues.h"
#include "Conversion/SqlToCBulkConverter.h"
#include "Conversion/SqlToCWriters.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <type_traits>
#include <utility>

namespace Simba {
namespace Support {

// ---- Source decoders: how a column of each kit SQL type hands over one value -------------

template <int16_t S, typename = void>
struct SqlSource;  // no decoder: no conversion from S

template <typename Raw, typename Value>
struct IntegerSource {
    using ValueType = Value;
    // Reads by memcpy, so the source buffer needs no alignment. Signed values widen through
    // int64_t and unsigned ones through uint64_t, so the largest UBIGINT values stay exact.
    static ValueType Decode(const void* p, int64_t)
    {
        Raw raw;
        std::memcpy(&raw, p, sizeof(Raw));
        return {std::is_signed<Raw>::value ? TDWExactNumericType::FromInt64(static_cast<int64_t>(raw))
                                           : TDWExactNumericType::FromUInt64(static_cast<uint64_t>(raw))};
    }
};

template <typename Record>
struct RecordSource {
    using ValueType = Record;
    // The record has a fixed size, so the length argument is not needed.
    static ValueType Decode(const void* p, int64_t)
    {
        Record r;
        std::memcpy(&r, p, sizeof(Record));
        return r;
    }
};

// These ranges depend on each family's kit codes being consecutive: CHAR through LONGVARCHAR, and
// likewise for the wide and binary codes.
constexpr bool IsCharSource(int16_t s) { return s >= TDW_SQL_CHAR && s <= TDW_SQL_LONGVARCHAR; }
constexpr bool IsWideSource(int16_t s) { return s >= TDW_SQL_WCHAR && s <= TDW_SQL_WLONGVARCHAR; }
constexpr bool IsBinarySource(int16_t s) { return s >= TDW_SQL_BINARY && s <= TDW_SQL_LONGVARBINARY; }

template <int16_t S>
struct SqlSource<S, std::enable_if_t<IsCharSource(S)>> {
    using ValueType = TextValue;
    static ValueType Decode(const void* p, int64_t len) { return {static_cast<const char*>(p), static_cast<size_t>(len)}; }
};
template <int16_t S>
struct SqlSource<S, std::enable_if_t<IsWideSource(S)>> {
    using ValueType = WideTextValue;
    static ValueType Decode(const void* p, int64_t len)
    {
        // The byte length becomes a count of UTF-16 units: 10 bytes give 5 units, and an odd last
        // byte is dropped.
        return {static_cast<const char16_t*>(p), static_cast<size_t>(len) / 2};
    }
};
template <int16_t S>
struct SqlSource<S, std::enable_if_t<IsBinarySource(S)>> {
    using ValueType = BytesValue;
    static ValueType Decode(const void* p, int64_t len)
    {
        return {static_cast<const unsigned char*>(p), static_cast<size_t>(len)};
    }
};
template <> struct SqlSource<TDW_SQL_BIT> : IntegerSource<uint8_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_STINYINT> : IntegerSource<int8_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_UTINYINT> : IntegerSource<uint8_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_SSMALLINT> : IntegerSource<int16_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_USMALLINT> : IntegerSource<uint16_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_SINTEGER> : IntegerSource<int32_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_UINTEGER> : IntegerSource<uint32_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_SBIGINT> : IntegerSource<int64_t, ExactValue> {};
template <> struct SqlSource<TDW_SQL_UBIGINT> : IntegerSource<uint64_t, ExactValue> {};
template <int16_t S>
struct SqlSource<S, std::enable_if_t<S == TDW_SQL_NUMERIC || S == TDW_SQL_DECIMAL>> {
    using ValueType = ExactValue;
    static ValueType Decode(const void* p, int64_t)
    {
        ExactValue v;
        // The column buffer already holds a TDWExactNumericType, which is copied into the value as
        // it is.
        std::memcpy(static_cast<void*>(&v.value), p, sizeof(TDWExactNumericType));
        return v;
    }
};
template <> struct SqlSource<TDW_SQL_REAL> {
    using ValueType = ApproxValue;
    static ValueType Decode(const void* p, int64_t)
    {
        float f;
        std::memcpy(&f, p, sizeof(f));
        // REAL's float is stored with the flag true, whereas FLOAT and DOUBLE below store a double
        // with false.
        return {f, true};
    }
};
template <int16_t S>
struct SqlSource<S, std::enable_if_t<S == TDW_SQL_FLOAT || S == TDW_SQL_DOUBLE>> {
    using ValueType = ApproxValue;
    static ValueType Decode(const void* p, int64_t)
    {
        double d;
        std::memcpy(&d, p, sizeof(d));
        return {d, false};
    }
};
template <> struct SqlSource<TDW_SQL_TYPE_DATE> : RecordSource<TDWDate> {};
template <> struct SqlSource<TDW_SQL_TYPE_TIME> : RecordSource<TDWTime> {};
template <> struct SqlSource<TDW_SQL_TYPE_TIMESTAMP> : RecordSource<TDWTimestamp> {};
template <> struct SqlSource<TDW_SQL_GUID> {
    using ValueType = GuidValue;
    static ValueType Decode(const void* p, int64_t)
    {
        GuidValue g;
        std::memcpy(&g.value, p, sizeof(SQLGUID));
        return g;
    }
};

template <int16_t S>
struct SqlSource<S, std::enable_if_t<IsIntervalSqlCode(S)>> {
    using ValueType = IntervalValue<IsYearMonthInterval(IntervalCodeOfSql(S))>;
    static ValueType Decode(const void* p, int64_t)
    {
        // The interval type comes from S, not from the record's interval_type. The fraction is
        // given 9 digits because the kit's record holds nanoseconds.
        ValueType v{};
        std::memcpy(&v.value, p, sizeof(SQL_INTERVAL_STRUCT));
        v.code = IntervalCodeOfSql(S);
        v.fractionDigits = kKitIntervalFractionDigits;
        return v;
    }
};

// ---- Target writers by kit C type --------------------------------------------------------

template <int16_t C, typename = void>
struct CTargetWriter;  // no writer: no conversion into C

template <> struct CTargetWriter<TDW_C_CHAR> : CharWriter {};
template <> struct CTargetWriter<TDW_C_WCHAR> : WCharWriter {};
template <> struct CTargetWriter<TDW_C_BINARY> : BinaryWriter {};
template <> struct CTargetWriter<TDW_C_BIT> : BitWriter {};
template <> struct CTargetWriter<TDW_C_NUMERIC> : NumericWriter {};
template <> struct CTargetWriter<TDW_C_STINYINT> : IntegerWriter<int8_t> {};
template <> struct CTargetWriter<TDW_C_UTINYINT> : IntegerWriter<uint8_t> {};
template <> struct CTargetWriter<TDW_C_TINYINT> : IntegerWriter<int8_t> {};
template <> struct CTargetWriter<TDW_C_SBIGINT> : IntegerWriter<int64_t> {};
template <> struct CTargetWriter<TDW_C_UBIGINT> : IntegerWriter<uint64_t> {};
template <> struct CTargetWriter<TDW_C_SSHORT> : IntegerWriter<int16_t> {};
template <> struct CTargetWriter<TDW_C_USHORT> : IntegerWriter<uint16_t> {};
template <> struct CTargetWriter<TDW_C_SHORT> : IntegerWriter<int16_t> {};
template <> struct CTargetWriter<TDW_C_SLONG> : IntegerWriter<int32_t> {};
template <> struct CTargetWriter<TDW_C_ULONG> : IntegerWriter<uint32_t> {};
template <> struct CTargetWriter<TDW_C_LONG> : IntegerWriter<int32_t> {};
template <> struct CTargetWriter<TDW_C_FLOAT> : FloatingWriter<float> {};
template <> struct CTargetWriter<TDW_C_DOUBLE> : FloatingWriter<double> {};
template <> struct CTargetWriter<TDW_C_TYPE_DATE> : DateWriter {};
template <> struct CTargetWriter<TDW_C_TYPE_TIME> : TimeWriter {};
template <> struct CTargetWriter<TDW_C_TYPE_TIMESTAMP> : TimestampWriter {};
template <> struct CTargetWriter<TDW_C_GUID> : GuidWriter {};
// Each interval C code writes through the IntervalWriter of its SQL_IS_* code. That Write takes
// only its own family's IntervalValue, so CanWrite rejects year-month to day-time pairs and the
// reverse.
template <int16_t C>
struct CTargetWriter<C, std::enable_if_t<IsIntervalCCode(C)>> : IntervalWriter<IntervalCodeOfC(C)> {};

// BIT and the floating types are left out, so only these targets accept a single-field interval as
// a number.
constexpr bool IsExactNumericC(int16_t c)
{
    return c == TDW_C_NUMERIC || c == TDW_C_STINYINT || c == TDW_C_UTINYINT || c == TDW_C_TINYINT ||
           c == TDW_C_SSHORT || c == TDW_C_USHORT || c == TDW_C_SHORT || c == TDW_C_SLONG || c == TDW_C_ULONG ||
           c == TDW_C_LONG || c == TDW_C_SBIGINT || c == TDW_C_UBIGINT;
}

/// A single-field interval converts to the exact numerics as its one field's number.
template <int16_t S, int16_t C>
constexpr bool IsIntervalToExact()
{
    // The if constexpr keeps IntervalCodeOfSql from being evaluated for a non-interval S, whose
    // offset would fall outside the interval code array.
    if constexpr (IsIntervalSqlCode(S)) {
        return IsSingleFieldInterval(IntervalCodeOfSql(S)) && IsExactNumericC(C);
    } else {
        return false;
    }
}

// Detects whether W has a static Write that accepts a const V and a CTarget. It follows overload
// resolution, so an implicit conversion from V also counts.
template <typename W, typename V, typename = void>
struct CanWrite : std::false_type {};
template <typename W, typename V>
struct CanWrite<W, V, std::void_t<decltype(W::Write(std::declval<const V&>(), std::declval<CTarget&>()))>>
    : std::true_type {};

/// True when the ODBC tables convert kit SQL type S into kit C type C. Wide text converts
/// wherever narrow text does: it is made narrow first.
template <int16_t S, int16_t C, typename = void>
struct HasSqlToCConversion : std::false_type {};
// Applies only when CTargetWriter<C> is complete and SqlSource<S> has a ValueType; otherwise the
// primary template gives false. For example, a WCHAR column going to a writer that takes TextValue
// but not WideTextValue passes on the second test.
template <int16_t S, int16_t C>
struct HasSqlToCConversion<S, C, std::void_t<decltype(sizeof(CTargetWriter<C>)), typename SqlSource<S>::ValueType>>
    : std::bool_constant<CanWrite<CTargetWriter<C>, typename SqlSource<S>::ValueType>::value ||
                         (IsWideSource(S) && CanWrite<CTargetWriter<C>, TextValue>::value) ||
                         IsIntervalToExact<S, C>()> {};

/// Converts one value; the state is what the functor captured from the target's metadata.
template <int16_t S, int16_t C>
ConversionOutcome ConvertOne(const void* source, int64_t sourceLength, CTarget& target)
{
    using Value = typename SqlSource<S>::ValueType;
    const Value value = SqlSource<S>::Decode(source, sourceLength);
    // Interval-to-number is checked before a direct write. The narrowing branch is reached only
    // for wide sources that the trait admitted through TextValue.
    if constexpr (IsIntervalToExact<S, C>()) {
        return CTargetWriter<C>::Write(IntervalAsExact(value.value, value.code, value.fractionDigits), target);
    } else if constexpr (CanWrite<CTargetWriter<C>, Value>::value) {
        return CTargetWriter<C>::Write(value, target);
    } else {
        // The TextValue points into narrow, which lives only until Write returns.
        const std::string narrow = detail::ToUtf8(value);
        return CTargetWriter<C>::Write(TextValue{narrow.data(), narrow.size()}, target);
    }
}

template <int16_t S, int16_t C>
class SqlToCFunctor {
    // A pair without a conversion fails when the functor is instantiated, not at run time.
    static_assert(HasSqlToCConversion<S, C>::value, "no conversion between these types");

public:
    explicit SqlToCFunctor(const SqlCTypeMetadata& target)
        : m_precision(target.GetPrecision()),
          m_scale(target.GetScale()),
          m_leadingPrecision(static_cast<int16_t>(target.GetLengthOrIntervalPrecision()))
    {
    }

    /// On entry the cell holds the target's capacity; on return the value's length.
    void operator()(const void* source, int32_t sourceLength, void* target, int32_t* cell,
                    IBulkConversionListener& listener) const
    {
        // Unlike the per-value path, no retrieval state is passed here.
        CTarget t{target, *cell, m_precision, m_scale, nullptr, m_leadingPrecision};
        FinishCell(ConvertOne<S, C>(source, sourceLength, t), cell, listener);
    }

private:
    int16_t m_precision;
    int16_t m_scale;
    int16_t m_leadingPrecision;
};

} // namespace Support
} // namespace Simba
