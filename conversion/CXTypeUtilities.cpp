/*
 * Plugs the driver's types into the kit's type layer. Each call on the provider makes a new
 * factory or utility object. Each of these answers for the codes 2000-2005 or for date, time and
 * timestamp columns, and otherwise returns null or defers to its kit base class. Every metadata
 * the factory makes is a CXSqlTypeMetadata, so ExtensionOf can find a column's formatter. Datetime
 * columns get CXDatetimeSqlData values, which keep the service's cell text so that character
 * targets receive it through FormatDatetimeCell; without text or formatter the kit's own
 * conversion applies. Driver timestamps bound as parameters accept only C timestamp structs.
 */
#include "conversion/CXTypeUtilities.h"

#include "Conversion/ConversionValues.h"
#include "Platform/values/DataConversion.h"
#include "conversion/CXSqlTypes.h"
#include "TypeSystem/TypeCodes.h"

#include <sql.h>
#include <sqlext.h>

namespace Simba {
namespace Caldrix {

using Support::ConversionOutcome;
using Support::TDWTimestamp;

namespace {

constexpr uint32_t kTimestampSize = 29;     // "yyyy-mm-dd hh:mm:ss.fffffffff"
constexpr uint32_t kTimestampTzSize = 35;   // the same and " +hh:mm"
constexpr uint32_t kTextTypeSize = 16777216;
constexpr int16_t kFractionDigits = 9;
constexpr uint32_t kMaxFraction = 999999999;
// Logical-type codes passed to the formatter for time and date columns, matching the TIME and DATE
// values listed on CXColumnExtension::logicalType.
constexpr int32_t kTimeLogicalType = 9;
constexpr int32_t kDateLogicalType = 10;

// Only TIMESTAMP_TZ gets the longer size with its offset; LTZ and NTZ both report kTimestampSize.
uint32_t TimestampSize(int16_t sqlType)
{
    return sqlType == CX_SQL_TIMESTAMP_TZ ? kTimestampTzSize : kTimestampSize;
}

// Tests the kit's TDW type rather than the SQL type, so the driver's three timestamp codes also
// count, since CustomTDWType maps them to TDW_SQL_TYPE_TIMESTAMP.
bool IsDatetimeKind(int16_t tdwType)
{
    return tdwType == Support::TDW_SQL_TYPE_DATE || tdwType == Support::TDW_SQL_TYPE_TIME ||
           tdwType == Support::TDW_SQL_TYPE_TIMESTAMP;
}

/// A date, time or timestamp column into SQL_C_CHAR or SQL_C_WCHAR: the cell in the column's
/// output format, in parts like any text. A value without a formatted form gets the kit's text.
class CXDatetimeTextConverter : public Support::SqlToCConverter {
public:
    CXDatetimeTextConverter(const Support::SqlTypeMetadata& source, const Support::SqlCTypeMetadata& target)
        : SqlToCConverter(source, target)
    {
    }

    ConversionOutcome Convert(const Support::SqlData& source, void* buffer, int64_t capacity,
                              Support::RetrievalState& state) const override
    {
        // The cast fails for data not made by CXSqlDataFactory. Null values, such data, and values
        // with no cell text or no formatter all go to the kit's conversion, so they still produce
        // text.
        const auto* value = dynamic_cast<const CXDatetimeSqlData*>(&source);
        std::string text;
        if (source.IsNull() || value == nullptr || !value->FormatCell(text))
            return SqlToCConverter::Convert(source, buffer, capacity, state);
        // Precision and scale are both 9 so the emitter sees the full fractional width; state is
        // passed so long text can be fetched in parts across calls.
        Support::CTarget target{buffer, capacity, kFractionDigits, kFractionDigits, &state};
        return EmitDatetimeText(GetTargetTDWType(), text, target);
    }
};

/// A driver timestamp into a C timestamp struct; the character targets have the converter above.
class CXTimestampSqlToCConverter : public Support::SqlToCConverter {
public:
    explicit CXTimestampSqlToCConverter(const Support::SqlCTypeMetadata& target) : SqlToCConverter(nullptr, target) {}

    ConversionOutcome Convert(const Support::SqlData& source, void* buffer, int64_t capacity,
                              Support::RetrievalState& state) const override
    {
        // Null goes through the base so the kit reports the null indicator as for any column.
        if (source.IsNull())
            return SqlToCConverter::Convert(source, buffer, capacity, state);
        // Any target other than the C timestamp struct is refused with CONV_RESTRICTED_TYPE.
        // Character targets never arrive here, because the factory picks the text converter first.
        if (GetTargetTDWType() != Support::TDW_C_TYPE_TIMESTAMP)
            return {Support::CONV_RESTRICTED_TYPE, 0};
        Support::CTarget target{buffer, capacity, kFractionDigits, kFractionDigits, &state};
        // The value's fixed record is already a TDWTimestamp, so it is copied out as bytes without
        // reformatting.
        const TDWTimestamp timestamp = source.GetFixed<TDWTimestamp>();
        return Support::EmitFixed(&timestamp, sizeof(timestamp), target);
    }
};

/// A C timestamp struct into a driver timestamp; the text is left as it is.
ConversionOutcome TimestampIntoDriverType(const void* buffer, int64_t, const Support::SqlTypeMetadata&,
                                          Support::SqlData& out)
{
    SQL_TIMESTAMP_STRUCT in;
    std::memcpy(&in, buffer, sizeof(in));
    // An ODBC fraction is in nanoseconds, so anything above 999999999 cannot be a valid fraction
    // and is reported as datetime overflow instead of being stored.
    if (in.fraction > kMaxFraction)
        return {Support::CONV_DATETIME_OVERFLOW, 0};
    out.SetFixed(TDWTimestamp{in.year, in.month, in.day, in.hour, in.minute, in.second, in.fraction});
    // The reported length is the size of the kit record, not of the application's struct.
    return {Support::CONV_SUCCESS, static_cast<int64_t>(sizeof(TDWTimestamp))};
}

ConversionOutcome RefusedIntoDriverType(const void*, int64_t, const Support::SqlTypeMetadata&, Support::SqlData&)
{
    return {Support::CONV_RESTRICTED_TYPE, 0};
}

} // namespace

ConversionOutcome EmitDatetimeText(int16_t cTdwType, const std::string& text, Support::CTarget& target)
{
    // SQL_C_WCHAR targets get UTF-16 output; every other C type, SQL_C_CHAR among them, gets
    // narrow text.
    return cTdwType == Support::TDW_C_WCHAR ? Support::EmitWideText(text.data(), text.size(), 0, target)
                                            : Support::EmitNarrowText(text.data(), text.size(), 0, target);
}

void FormatDatetimeCell(const CXColumnExtension& column, const char* text, size_t length, std::string& out)
{
    // The formatter writes into out, so clearing it first keeps a reused string from carrying old
    // text. column.formatter must be non-null; FormatCell checks this before calling.
    out.clear();
    switch (column.sqlType) {
    // Both the ODBC 2 and ODBC 3 codes of date and time are accepted, because sqlType holds
    // whatever SQL type the column was given.
    case SQL_DATE:
    case SQL_TYPE_DATE:
        // A date has no fraction, so the scale passed is 0.
        column.formatter->format(out, cx::DataConversions::makeDate(text, length), 0, kDateLogicalType);
        break;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        column.formatter->format(out, cx::DataConversions::makeTimestamp(text, length, column.scale, kTimeLogicalType),
                                 column.scale, kTimeLogicalType);
        break;
    // Every other type, such as the driver's timestamps and SQL_TYPE_TIMESTAMP, is parsed and
    // formatted with the column's own logical type and scale. For example, logicalType 8 with
    // scale 3 is formatted as a TZ timestamp with three fractional digits.
    default:
        column.formatter->format(
            out, cx::DataConversions::makeTimestamp(text, length, column.scale, column.logicalType), column.scale,
            column.logicalType);
        break;
    }
}

const CXColumnExtension* ExtensionOf(const Support::SqlTypeMetadata& metadata)
{
    const auto* own = dynamic_cast<const CXSqlTypeMetadata*>(&metadata);
    return own ? &own->Extension() : nullptr;
}

CXDatetimeSqlData::CXDatetimeSqlData(const Support::SqlTypeMetadata& metadata) : SqlData(metadata)
{
    // A timestamp column starts with a valid record (1900-01-01 00:00:00). SetNull comes after it,
    // so the value still begins null although its buffer holds a well-formed timestamp.
    if (metadata.GetTDWType() == Support::TDW_SQL_TYPE_TIMESTAMP)
        SetFixed(TDWTimestamp{1900, 1, 1, 0, 0, 0, 0});
    SetNull();
}

bool CXDatetimeSqlData::FormatCell(std::string& out) const
{
    const CXColumnExtension* extension = ExtensionOf(GetMetadata());
    // A value not filled from a result has no cell text, and metadata not from the driver's
    // factory has no extension. In either case the caller falls back to the kit's text.
    if (!m_hasCell || extension == nullptr || !extension->formatter)
        return false;
    FormatDatetimeCell(*extension, m_cell.data(), m_cell.size(), out);
    return true;
}

// ---- provider -----------------------------------------------------------------------------

std::unique_ptr<Support::SqlConverterFactory> CXTypeUtilities::CreateSqlConverterFactory()
{
    return std::make_unique<CXSqlConverterFactory>();
}

std::unique_ptr<Support::SqlDataFactory> CXTypeUtilities::CreateSqlDataFactory()
{
    return std::make_unique<CXSqlDataFactory>();
}

std::unique_ptr<Support::SqlDataTypeUtilities> CXTypeUtilities::CreateSqlDataTypeUtilities()
{
    return std::make_unique<CXSqlDataTypeUtilities>();
}

std::unique_ptr<Support::SqlTypeMetadataFactory> CXTypeUtilities::CreateSqlTypeMetadataFactory()
{
    return std::make_unique<CXSqlTypeMetadataFactory>();
}

std::unique_ptr<Support::SqlCTypeMetadataFactory> CXTypeUtilities::CreateSqlCTypeMetadataFactory()
{
    return std::make_unique<CXSqlCTypeMetadataFactory>();
}

// ---- converters ---------------------------------------------------------------------------

std::unique_ptr<Support::SqlToCConverter> CXSqlConverterFactory::CreateCustomSqlToCConverter(
    const Support::SqlTypeMetadata& source, const Support::SqlCTypeMetadata& target) const
{
    // The text check comes first so that standard dates and times and the driver's timestamps all
    // reach the formatting converter for character targets. Only after it do the driver timestamps
    // get the struct converter for every other target.
    const int16_t targetType = target.GetTDWType();
    if (IsDatetimeKind(source.GetTDWType()) && (targetType == Support::TDW_C_CHAR || targetType == Support::TDW_C_WCHAR))
        return std::make_unique<CXDatetimeTextConverter>(source, target);
    // nullptr tells the kit to use its own converter for this pair.
    if (!IsCXTimestampType(source.GetSqlType()))
        return nullptr;
    return std::make_unique<CXTimestampSqlToCConverter>(target);
}

std::unique_ptr<Support::CToSqlConverter> CXSqlConverterFactory::CreateCustomCToSqlConverter(
    int16_t cTdwType, const Support::SqlTypeMetadata& target) const
{
    // nullptr for types the driver does not define lets the kit build its own converter.
    if (!IsCXTimestampType(target.GetSqlType()))
        return nullptr;
    // TDW_C_DEFAULT counts as a timestamp struct, the default C type of a timestamp. Any other C
    // type gets a cell that refuses each value, so the error comes at conversion time and not when
    // the converter is built.
    const bool fromTimestamp = cTdwType == Support::TDW_C_TYPE_TIMESTAMP || cTdwType == Support::TDW_C_DEFAULT;
    return std::make_unique<Support::CToSqlConverter>(fromTimestamp ? &TimestampIntoDriverType : &RefusedIntoDriverType,
                                                      target);
}

std::unique_ptr<Support::SqlData> CXSqlDataFactory::CreateCustomSqlData(const Support::SqlTypeMetadata& metadata) const
{
    // Only datetime kinds need the cell-text holder; other types return nullptr and get the kit's
    // data class.
    if (!IsDatetimeKind(metadata.GetTDWType()))
        return nullptr;
    return std::make_unique<CXDatetimeSqlData>(metadata);
}

// ---- data-type utilities ------------------------------------------------------------------

bool CXSqlDataTypeUtilities::IsNarrowCharacterType(int16_t t) const
{
    // ARRAY, OBJECT and VARIANT answer true both here and in IsWideCharacterType, since their text
    // may be fetched into either kind of character buffer.
    return IsCXTextType(t) || SqlDataTypeUtilities::IsNarrowCharacterType(t);
}

bool CXSqlDataTypeUtilities::IsWideCharacterType(int16_t t) const
{
    return IsCXTextType(t) || SqlDataTypeUtilities::IsWideCharacterType(t);
}

bool CXSqlDataTypeUtilities::IsDatetimeType(int16_t t) const
{
    return IsCXTimestampType(t) || SqlDataTypeUtilities::IsDatetimeType(t);
}

bool CXSqlDataTypeUtilities::IsDriverDefinedType(int16_t t) const
{
    return IsCXType(t);
}

bool CXSqlDataTypeUtilities::HasTimeOfDay(int16_t t) const
{
    return IsCXTimestampType(t) || SqlDataTypeUtilities::HasTimeOfDay(t);
}

// Driver timestamps report a fixed character width whatever length is passed; the three text kinds
// all report kTextTypeSize.
uint32_t CXSqlDataTypeUtilities::GetColumnSize(int16_t t, uint32_t length) const
{
    if (IsCXTimestampType(t))
        return TimestampSize(t);
    if (IsCXTextType(t))
        return kTextTypeSize;
    return SqlDataTypeUtilities::GetColumnSize(t, length);
}

simba_wstring CXSqlDataTypeUtilities::GetTypeName(int16_t t) const
{
    // Only the timestamp codes get names here; ARRAY, OBJECT and VARIANT go to the kit's
    // GetTypeName.
    switch (t) {
    case CX_SQL_TIMESTAMP_LTZ: return simba_wstring(u"TIMESTAMP_LTZ");
    case CX_SQL_TIMESTAMP_TZ: return simba_wstring(u"TIMESTAMP_TZ");
    case CX_SQL_TIMESTAMP_NTZ: return simba_wstring(u"TIMESTAMP_NTZ");
    default: return SqlDataTypeUtilities::GetTypeName(t);
    }
}

// ---- metadata -----------------------------------------------------------------------------

Support::TDWType CXSqlTypeMetadataFactory::CustomTDWType(int16_t sqlType) const
{
    if (IsCXTimestampType(sqlType))
        return Support::TDW_SQL_TYPE_TIMESTAMP;
    if (IsCXTextType(sqlType))
        return Support::TDW_SQL_VARCHAR;
    // TDW_SQL_NOTYPE marks a code the driver does not map, leaving it to the kit.
    return Support::TDW_SQL_NOTYPE;
}

std::unique_ptr<Support::SqlTypeMetadata> CXSqlTypeMetadataFactory::CreateCustom(int16_t sqlType, bool isUnsigned) const
{
    // Timestamps are always created signed (false), whatever isUnsigned says.
    if (IsCXTimestampType(sqlType)) {
        // A timestamp with nine fractional digits under the driver's own number; the column size
        // is what its length says.
        auto md = std::make_unique<CXSqlTypeMetadata>(Support::TDW_SQL_TYPE_TIMESTAMP, sqlType, false);
        md->SetPrecision(kFractionDigits);
        md->SetScale(kFractionDigits);
        md->SetLengthOrIntervalPrecision(TimestampSize(sqlType));
        return md;
    }
    if (IsCXTextType(sqlType)) {
        // The text kinds are carried as VARCHAR; only their length is set here.
        auto md = std::make_unique<CXSqlTypeMetadata>(Support::TDW_SQL_VARCHAR, sqlType, isUnsigned);
        md->SetLengthOrIntervalPrecision(kTextTypeSize);
        return md;
    }
    // Standard types are built by the kit and then copied into the driver's class, so they too
    // carry a default extension that a result can fill in.
    return std::make_unique<CXSqlTypeMetadata>(*CreateStandard(sqlType, isUnsigned));
}

void CXSqlCTypeMetadataFactory::SetCustomDefaults(Support::SqlCTypeMetadata& metadata) const
{
    const int16_t type = metadata.GetTDWType();
    // Only C time and timestamp buffers are given the nine fractional digits; every other C type
    // keeps the kit's defaults.
    if (type != Support::TDW_C_TYPE_TIME && type != Support::TDW_C_TYPE_TIMESTAMP)
        return;
    metadata.SetLengthOrIntervalPrecision(kFractionDigits);
    metadata.SetPrecision(kFractionDigits);
    metadata.SetScale(kFractionDigits);
}

} // namespace Caldrix
} // namespace Simba
