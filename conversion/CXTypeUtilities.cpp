#include "conversion/CXTypeUtilities.h"

#include "Conversion/ConversionValues.h"
#include "conversion/CXSqlTypes.h"
#include "conversion/CXSqlToCFunctor.h"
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

uint32_t TimestampSize(int16_t sqlType)
{
    return sqlType == CX_SQL_TIMESTAMP_TZ ? kTimestampTzSize : kTimestampSize;
}

/// A driver timestamp into SQL_C_CHAR (its formatted text) or a C timestamp struct.
class CXTimestampSqlToCConverter : public Support::SqlToCConverter {
public:
    explicit CXTimestampSqlToCConverter(const Support::SqlCTypeMetadata& target) : SqlToCConverter(nullptr, target) {}

    ConversionOutcome Convert(const Support::SqlData& source, void* buffer, int64_t capacity,
                              Support::RetrievalState& state) const override
    {
        if (source.IsNull())
            return SqlToCConverter::Convert(source, buffer, capacity, state);
        Support::CTarget target{buffer, capacity, kFractionDigits, kFractionDigits, &state};
        const auto* value = dynamic_cast<const CXTimestampSqlData*>(&source);
        if (value == nullptr)
            return {Support::CONV_RESTRICTED_TYPE, 0};
        return ConvertDriverTimestamp(GetTargetTDWType(), value->GetTimestamp(), value->GetFormatted(), target);
    }
};

/// A C timestamp struct into a driver timestamp; the text is left as it is.
ConversionOutcome TimestampIntoDriverType(const void* buffer, int64_t, const Support::SqlTypeMetadata&,
                                          Support::SqlData& out)
{
    SQL_TIMESTAMP_STRUCT in;
    std::memcpy(&in, buffer, sizeof(in));
    if (in.fraction > kMaxFraction)
        return {Support::CONV_DATETIME_OVERFLOW, 0};
    out.SetFixed(TDWTimestamp{in.year, in.month, in.day, in.hour, in.minute, in.second, in.fraction});
    return {Support::CONV_SUCCESS, static_cast<int64_t>(sizeof(TDWTimestamp))};
}

ConversionOutcome RefusedIntoDriverType(const void*, int64_t, const Support::SqlTypeMetadata&, Support::SqlData&)
{
    return {Support::CONV_RESTRICTED_TYPE, 0};
}

} // namespace

ConversionOutcome ConvertDriverTimestamp(int16_t cTdwType, const TDWTimestamp& value, const std::string& formatted,
                                         Support::CTarget& target)
{
    switch (cTdwType) {
    case Support::TDW_C_CHAR: return Support::EmitNarrowText(formatted.data(), formatted.size(), 0, target);
    case Support::TDW_C_TYPE_TIMESTAMP: return Support::EmitFixed(&value, sizeof(value), target);
    default: return {Support::CONV_RESTRICTED_TYPE, 0};
    }
}

const CXColumnExtension* ExtensionOf(const Support::SqlTypeMetadata& metadata)
{
    const auto* own = dynamic_cast<const CXSqlTypeMetadata*>(&metadata);
    return own ? &own->Extension() : nullptr;
}

CXTimestampSqlData::CXTimestampSqlData(const Support::SqlTypeMetadata& metadata) : SqlData(metadata)
{
    SetFixed(TDWTimestamp{1900, 1, 1, 0, 0, 0, 0});
    SetNull();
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
    if (!IsCXTimestampType(source.GetSqlType()))
        return nullptr;
    return std::make_unique<CXTimestampSqlToCConverter>(target);
}

std::unique_ptr<Support::CToSqlConverter> CXSqlConverterFactory::CreateCustomCToSqlConverter(
    int16_t cTdwType, const Support::SqlTypeMetadata& target) const
{
    if (!IsCXTimestampType(target.GetSqlType()))
        return nullptr;
    const bool fromTimestamp = cTdwType == Support::TDW_C_TYPE_TIMESTAMP || cTdwType == Support::TDW_C_DEFAULT;
    return std::make_unique<Support::CToSqlConverter>(fromTimestamp ? &TimestampIntoDriverType : &RefusedIntoDriverType,
                                                      target);
}

std::unique_ptr<Support::SqlData> CXSqlDataFactory::CreateCustomSqlData(const Support::SqlTypeMetadata& metadata) const
{
    if (!IsCXTimestampType(metadata.GetSqlType()))
        return nullptr;
    return std::make_unique<CXTimestampSqlData>(metadata);
}

// ---- data-type utilities ------------------------------------------------------------------

bool CXSqlDataTypeUtilities::IsNarrowCharacterType(int16_t t) const
{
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
    return Support::TDW_SQL_NOTYPE;
}

std::unique_ptr<Support::SqlTypeMetadata> CXSqlTypeMetadataFactory::CreateCustom(int16_t sqlType, bool isUnsigned) const
{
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
        auto md = std::make_unique<CXSqlTypeMetadata>(Support::TDW_SQL_VARCHAR, sqlType, isUnsigned);
        md->SetLengthOrIntervalPrecision(kTextTypeSize);
        return md;
    }
    return std::make_unique<CXSqlTypeMetadata>(*CreateStandard(sqlType, isUnsigned));
}

void CXSqlCTypeMetadataFactory::SetCustomDefaults(Support::SqlCTypeMetadata& metadata) const
{
    const int16_t type = metadata.GetTDWType();
    if (type != Support::TDW_C_TYPE_TIME && type != Support::TDW_C_TYPE_TIMESTAMP)
        return;
    metadata.SetLengthOrIntervalPrecision(kFractionDigits);
    metadata.SetPrecision(kFractionDigits);
    metadata.SetScale(kFractionDigits);
}

} // namespace Caldrix
} // namespace Simba
