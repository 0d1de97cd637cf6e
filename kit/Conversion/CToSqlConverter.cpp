/*
 * Builds a table of C-to-SQL parameter converters, one cell for each pair of kit C type and kit
 * SQL type, by template matching. CSource<C> decodes the application's buffer into a kit value.
 * SqlTarget<S> writes that value into the parameter's SqlData, checked against the target column's
 * metadata. A pair gets a cell only when SqlTarget<S>::Write has an overload for
 * CSource<C>::ValueType; otherwise the cell is null, and building a converter for that pair
 * throws. CToSqlConverter keeps one cell and a clone of the target metadata; its Convert handles
 * SQL_NULL_DATA before calling the cell.
 */
#include "Conversion/CToSqlConverter.h"

#include "Conversion/SqlToCFunctor.h"
#include "Support/Exceptions.h"
#include "Support/simba_wstring.h"
#include "TypeSystem/TypeCodes.h"

#include <sql.h>

#include <array>

namespace Simba {
namespace Support {

namespace {

// ---- C sources: an application buffer as a source value ----------------------------------

template <int16_t C, typename = void>
struct CSource;  // no decoder: no conversion from C

template <> struct CSource<TDW_C_CHAR> : SqlSource<TDW_SQL_VARCHAR> {};
template <> struct CSource<TDW_C_WCHAR> : SqlSource<TDW_SQL_WVARCHAR> {};
template <> struct CSource<TDW_C_BINARY> : SqlSource<TDW_SQL_VARBINARY> {};
// The integer sources all decode into ExactValue, so any target that accepts an exact value
// accepts every integer width.
template <> struct CSource<TDW_C_BIT> : IntegerSource<uint8_t, ExactValue> {};
template <> struct CSource<TDW_C_STINYINT> : IntegerSource<int8_t, ExactValue> {};
template <> struct CSource<TDW_C_TINYINT> : IntegerSource<int8_t, ExactValue> {};
template <> struct CSource<TDW_C_UTINYINT> : IntegerSource<uint8_t, ExactValue> {};
template <> struct CSource<TDW_C_SSHORT> : IntegerSource<int16_t, ExactValue> {};
template <> struct CSource<TDW_C_SHORT> : IntegerSource<int16_t, ExactValue> {};
template <> struct CSource<TDW_C_USHORT> : IntegerSource<uint16_t, ExactValue> {};
template <> struct CSource<TDW_C_SLONG> : IntegerSource<int32_t, ExactValue> {};
template <> struct CSource<TDW_C_LONG> : IntegerSource<int32_t, ExactValue> {};
template <> struct CSource<TDW_C_ULONG> : IntegerSource<uint32_t, ExactValue> {};
template <> struct CSource<TDW_C_SBIGINT> : IntegerSource<int64_t, ExactValue> {};
template <> struct CSource<TDW_C_UBIGINT> : IntegerSource<uint64_t, ExactValue> {};
template <> struct CSource<TDW_C_FLOAT> : SqlSource<TDW_SQL_REAL> {};
template <> struct CSource<TDW_C_DOUBLE> : SqlSource<TDW_SQL_DOUBLE> {};
template <> struct CSource<TDW_C_TYPE_DATE> : SqlSource<TDW_SQL_TYPE_DATE> {};
template <> struct CSource<TDW_C_TYPE_TIMESTAMP> : SqlSource<TDW_SQL_TYPE_TIMESTAMP> {};
template <> struct CSource<TDW_C_GUID> : SqlSource<TDW_SQL_GUID> {};
template <> struct CSource<TDW_C_TYPE_TIME> {
    using ValueType = TDWTime;
    static ValueType Decode(const void* p, int64_t)
    {
        SQL_TIME_STRUCT t;
        std::memcpy(&t, p, sizeof(t));
        // SQL_TIME_STRUCT has no fraction, so the kit time always gets 0 nanoseconds.
        return TDWTime{t.hour, t.minute, t.second, 0};
    }
};
template <> struct CSource<TDW_C_NUMERIC> {
    using ValueType = ExactValue;
    static ValueType Decode(const void* p, int64_t)
    {
        SQL_NUMERIC_STRUCT n;
        std::memcpy(&n, p, sizeof(n));
        TDWExactNumericType::Magnitude m = 0;
        // ODBC stores the magnitude little-endian, so the loop starts at the highest byte and
        // shifts left. For example, val[0]=0x39 and val[1]=0x30 with the rest zero give 0x3039 =
        // 12345; with scale 2 that is 123.45.
        for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i) {
            m = (m << 8) | n.val[i];
        }
        // The scale is kept within 0 to 38. ODBC's sign field is 0 for a negative value, so the
        // third argument is true for negatives.
        const int16_t scale = n.scale < 0 ? 0 : (n.scale > 38 ? 38 : n.scale);
        return {TDWExactNumericType(m, scale, n.sign == 0)};
    }
};

/// An application's interval structure; its fraction is taken at the default seconds
/// precision, the only one a parameter's C type carries.
constexpr int kCIntervalFractionDigits = 6;

template <int16_t C>
struct CSource<C, std::enable_if_t<IsIntervalCCode(C)>> {
    using ValueType = IntervalValue<IsYearMonthInterval(IntervalCodeOfC(C))>;
    static ValueType Decode(const void* p, int64_t)
    {
        ValueType v{};
        std::memcpy(&v.value, p, sizeof(SQL_INTERVAL_STRUCT));
        // The interval code comes from the C type, not from the buffer, so the value keeps the
        // kind the application bound.
        v.code = IntervalCodeOfC(C);
        v.fractionDigits = kCIntervalFractionDigits;
        return v;
    }
};

// ---- SQL targets -------------------------------------------------------------------------

/// Character columns: the whole value as text; 22001 past the column's length.
template <bool Wide>
struct TextSqlTarget {
    static ConversionOutcome Store(const std::string& utf8, const SqlTypeMetadata& target, SqlData& out)
    {
        // A limit of 0 means the column has no length, and no check is made.
        const uint32_t limit = target.GetLengthOrIntervalPrecision();
        if (Wide) {
            const std::u16string wide = Utf8ToUtf16(utf8.data(), utf8.size());
            if (limit > 0 && wide.size() > limit) return {CONV_STR_RIGHT_TRUNC_ERROR, 0};
            out.SetBytes(wide.data(), wide.size() * 2);
        } else {
            // Narrow columns are also measured in UTF-16 units, not bytes. For example, "héllo" is
            // 6 UTF-8 bytes but 5 units, so it fits a column of length 5.
            if (limit > 0 && Utf8ToUtf16(utf8.data(), utf8.size()).size() > limit) return {CONV_STR_RIGHT_TRUNC_ERROR, 0};
            out.SetText(utf8);
        }
        return {CONV_SUCCESS, out.GetLength()};
    }
    static ConversionOutcome Write(const TextValue& v, const SqlTypeMetadata& t, SqlData& out)
    {
        return Store(std::string(v.data, v.length), t, out);
    }
    static ConversionOutcome Write(const WideTextValue& v, const SqlTypeMetadata& t, SqlData& out)
    {
        return Store(Utf16ToUtf8(v.data, v.units), t, out);
    }
    template <typename V>
    static auto Write(const V& v, const SqlTypeMetadata& t, SqlData& out) -> decltype(RenderText(v), ConversionOutcome())
    {
        return Store(RenderText(v).text, t, out);
    }
};

/// Binary columns: bytes as they stand; character data is hexadecimal text.
struct BinarySqlTarget {
    static ConversionOutcome Write(const BytesValue& v, const SqlTypeMetadata&, SqlData& out)
    {
        out.SetBytes(v.data, v.length);
        return {CONV_SUCCESS, out.GetLength()};
    }
    static ConversionOutcome Write(const TextValue& v, const SqlTypeMetadata&, SqlData& out)
    {
        try {
            // Invalid hexadecimal makes the kit throw; here that becomes CONV_INVALID_CHAR_VALUE
            // rather than an exception.
            out.SetText(DSITypeUtilities::HexStringToBinary(v.data, v.length));
        } catch (const DSIException&) {
            return {CONV_INVALID_CHAR_VALUE, 0};
        }
        return {CONV_SUCCESS, out.GetLength()};
    }
};

/// Fixed-size columns: the C writer of the column's own C type fills the value.
template <int16_t C>
struct FixedSqlTarget {
    template <typename V>
    static auto Write(const V& v, const SqlTypeMetadata& target, SqlData& out)
        -> decltype(CTargetWriter<C>::Write(v, std::declval<CTarget&>()))
    {
        // The value is first written as the column's C structure into this scratch buffer, reusing
        // the C writers' range and precision checks; 32 bytes with 16-byte alignment is the room
        // given for any fixed C structure.
        alignas(16) unsigned char buffer[32];
        CTarget t{buffer, sizeof(buffer), target.GetPrecision(), target.GetScale(), nullptr};
        if constexpr (IsIntervalCCode(C)) {
            // A column without a leading precision takes any the structure can hold.
            const uint32_t leading = target.GetLengthOrIntervalPrecision();
            // Leading precision 0 (not set) or 9 and above becomes 9; for example 2 stays 2, and
            // 12 becomes 9.
            t.leadingPrecision = static_cast<int16_t>(leading > 0 && leading < 9 ? leading : 9);
        }
        ConversionOutcome r = CTargetWriter<C>::Write(v, t);
        if constexpr (IsIntervalCCode(C)) {
            // A parameter may not lose interval fields: what a column drops is an error.
            if (r.result == CONV_FRACTIONAL_TRUNC) r.result = CONV_INTERVAL_FIELD_OVERFLOW;
        }
        // On a conversion error the output is left untouched, so out keeps its earlier value.
        if (!IsConversionError(r.result)) {
            StoreValue(buffer, static_cast<size_t>(r.length), t.precision, out);
        }
        return r;
    }

private:
    static void StoreValue(unsigned char* buffer, size_t length, int16_t precision, SqlData& out)
    {
        if constexpr (IsIntervalCCode(C)) {
            // The kit's record holds the fraction in nanoseconds.
            SQL_INTERVAL_STRUCT v;
            std::memcpy(&v, buffer, sizeof(v));
            // The fraction arrives with precision digits and is scaled up one decimal place per
            // missing digit. For example, 123456 at precision 6 becomes 123456000 in nanoseconds.
            const int digits = precision < 0 ? 0 : (precision > 9 ? 9 : precision);
            for (int i = digits; i < kKitIntervalFractionDigits; ++i) v.intval.day_second.fraction *= 10;
            out.SetFixed(v);
        } else if constexpr (C == TDW_C_NUMERIC) {
            // A numeric is read back from the SQL_NUMERIC_STRUCT just written, so the record holds
            // the kit's exact value, not the ODBC layout.
            out.SetFixed(CSource<TDW_C_NUMERIC>::Decode(buffer, static_cast<int64_t>(length)).value);
        } else if constexpr (C == TDW_C_TYPE_TIME) {
            out.SetFixed(CSource<TDW_C_TYPE_TIME>::Decode(buffer, static_cast<int64_t>(length)));
        } else {
            out.SetFixedBytes(buffer, length);
        }
    }
};

template <int16_t S, typename = void>
struct SqlTarget;
template <int16_t S> struct SqlTarget<S, std::enable_if_t<IsCharSource(S)>> : TextSqlTarget<false> {};
template <int16_t S> struct SqlTarget<S, std::enable_if_t<IsWideSource(S)>> : TextSqlTarget<true> {};
template <int16_t S> struct SqlTarget<S, std::enable_if_t<IsBinarySource(S)>> : BinarySqlTarget {};
template <> struct SqlTarget<TDW_SQL_BIT> : FixedSqlTarget<TDW_C_BIT> {};
template <> struct SqlTarget<TDW_SQL_STINYINT> : FixedSqlTarget<TDW_C_STINYINT> {};
template <> struct SqlTarget<TDW_SQL_UTINYINT> : FixedSqlTarget<TDW_C_UTINYINT> {};
template <> struct SqlTarget<TDW_SQL_SSMALLINT> : FixedSqlTarget<TDW_C_SSHORT> {};
template <> struct SqlTarget<TDW_SQL_USMALLINT> : FixedSqlTarget<TDW_C_USHORT> {};
template <> struct SqlTarget<TDW_SQL_SINTEGER> : FixedSqlTarget<TDW_C_SLONG> {};
template <> struct SqlTarget<TDW_SQL_UINTEGER> : FixedSqlTarget<TDW_C_ULONG> {};
template <> struct SqlTarget<TDW_SQL_SBIGINT> : FixedSqlTarget<TDW_C_SBIGINT> {};
template <> struct SqlTarget<TDW_SQL_UBIGINT> : FixedSqlTarget<TDW_C_UBIGINT> {};
template <> struct SqlTarget<TDW_SQL_NUMERIC> : FixedSqlTarget<TDW_C_NUMERIC> {};
template <> struct SqlTarget<TDW_SQL_DECIMAL> : FixedSqlTarget<TDW_C_NUMERIC> {};
template <> struct SqlTarget<TDW_SQL_REAL> : FixedSqlTarget<TDW_C_FLOAT> {};
template <> struct SqlTarget<TDW_SQL_FLOAT> : FixedSqlTarget<TDW_C_DOUBLE> {};
template <> struct SqlTarget<TDW_SQL_DOUBLE> : FixedSqlTarget<TDW_C_DOUBLE> {};
template <> struct SqlTarget<TDW_SQL_TYPE_DATE> : FixedSqlTarget<TDW_C_TYPE_DATE> {};
template <> struct SqlTarget<TDW_SQL_TYPE_TIME> : FixedSqlTarget<TDW_C_TYPE_TIME> {};
template <> struct SqlTarget<TDW_SQL_TYPE_TIMESTAMP> : FixedSqlTarget<TDW_C_TYPE_TIMESTAMP> {};
template <> struct SqlTarget<TDW_SQL_GUID> : FixedSqlTarget<TDW_C_GUID> {};
// The interval SQL codes map onto the interval C codes by the same offset from DAY, which relies
// on both code lists running in the same order.
template <int16_t S>
struct SqlTarget<S, std::enable_if_t<IsIntervalSqlCode(S)>>
    : FixedSqlTarget<static_cast<int16_t>(TDW_C_INTERVAL_DAY + (S - TDW_SQL_INTERVAL_DAY))> {};

template <int16_t C, int16_t S, typename = void>
struct HasCToSql : std::false_type {};
// True only when SqlTarget<S> has a Write overload accepting CSource<C>::ValueType. A C type with
// no CSource specialization fails the substitution and stays false.
template <int16_t C, int16_t S>
struct HasCToSql<C, S,
                 std::void_t<decltype(SqlTarget<S>::Write(std::declval<const typename CSource<C>::ValueType&>(),
                                                          std::declval<const SqlTypeMetadata&>(),
                                                          std::declval<SqlData&>()))>> : std::true_type {};

template <int16_t C, int16_t S>
ConversionOutcome ConvertParameter(const void* buffer, int64_t length, const SqlTypeMetadata& target, SqlData& out)
{
    return SqlTarget<S>::Write(CSource<C>::Decode(buffer, length), target, out);
}

template <int16_t C, int16_t S>
constexpr CToSqlCell CellOf()
{
    if constexpr (HasCToSql<C, S>::value) {
        return &ConvertParameter<C, S>;
    } else {
        return nullptr;
    }
}

// One table column for each kit SQL code from TDW_SQL_FIRST to TDW_SQL_LAST inclusive.
constexpr int kSqlColumns = TDW_SQL_LAST - TDW_SQL_FIRST + 1;
using CellRow = std::array<CToSqlCell, kSqlColumns>;

template <int16_t C, int16_t... Ss>
constexpr CellRow RowOf(std::integer_sequence<int16_t, Ss...>)
{
    return CellRow{CellOf<C, static_cast<int16_t>(TDW_SQL_FIRST + Ss)>()...};
}

// Rows are indexed by C code from 0 to TDW_C_TYPE_COUNT-1, so the row number is the C code itself.
template <int16_t... Cs>
constexpr std::array<CellRow, TDW_C_TYPE_COUNT> TableOf(std::integer_sequence<int16_t, Cs...>)
{
    return {RowOf<Cs>(std::make_integer_sequence<int16_t, kSqlColumns>())...};
}

const std::array<CellRow, TDW_C_TYPE_COUNT> kCells = TableOf(std::make_integer_sequence<int16_t, TDW_C_TYPE_COUNT>());

} // namespace

CToSqlCell FindCToSqlCell(int16_t cTdwType, int16_t sqlTdwType)
{
    // Out-of-range codes give nullptr instead of indexing past the table.
    if (!IsTDWSqlType(sqlTdwType) || !IsTDWCType(cTdwType)) {
        return nullptr;
    }
    return kCells[cTdwType][sqlTdwType - TDW_SQL_FIRST];
}

CToSqlConverter::CToSqlConverter(int16_t cTdwType, const SqlTypeMetadata& target) : m_target(target.Clone())
{
    // TDW_C_DEFAULT is resolved to the default C type of the target's kit type before the lookup,
    // since the table has no row for it.
    if (cTdwType == TDW_C_DEFAULT) {
        cTdwType = TypeConversionInfo::GetCDefaultType(target.GetTDWType());
    }
    m_cell = FindCToSqlCell(cTdwType, target.GetTDWType());
    if (m_cell == nullptr) {
        // A pair with no cell fails here, when the converter is built, and the exception names
        // both types.
        throw InvalidTypeConversionException(
            {simba_wstring(TDWTypeName(cTdwType)), simba_wstring(TDWTypeName(target.GetTDWType()))});
    }
}

// Takes the cell as given, without a lookup or a check, so a caller can supply its own function,
// as the driver's factory does.
CToSqlConverter::CToSqlConverter(CToSqlCell cell, const SqlTypeMetadata& target) : m_cell(cell), m_target(target.Clone())
{
}

ConversionOutcome CToSqlConverter::Convert(const void* buffer, int64_t length, SqlData& out) const
{
    // SQL_NULL_DATA in the length makes a null parameter without reading the buffer, and the
    // length SQL_NULL_DATA is reported back.
    if (length == SQL_NULL_DATA) {
        out.SetNull();
        return {CONV_SUCCESS, SQL_NULL_DATA};
    }
    return m_cell(buffer, length, *m_target, out);
}

} // namespace Support
} // namespace Simba
