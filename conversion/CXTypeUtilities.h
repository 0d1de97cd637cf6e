#pragma once
// The driver's part of the kit's type layer: the provider the driver hands the kit, and the
// factories and utilities it installs, each answering for the types 2000-2005 and leaving every
// other type to the kit. C time and timestamp buffers carry nine fractional digits.
#include "Conversion/TypeUtilitiesProvider.h"

#include <memory>

namespace Simba {
namespace Caldrix {

class CXTypeUtilities : public Support::TypeUtilitiesProvider {
public:
    std::unique_ptr<Support::SqlConverterFactory> CreateSqlConverterFactory() override;
    std::unique_ptr<Support::SqlDataFactory> CreateSqlDataFactory() override;
    std::unique_ptr<Support::SqlDataTypeUtilities> CreateSqlDataTypeUtilities() override;
    std::unique_ptr<Support::SqlTypeMetadataFactory> CreateSqlTypeMetadataFactory() override;
    std::unique_ptr<Support::SqlCTypeMetadataFactory> CreateSqlCTypeMetadataFactory() override;
};

/// Dates, times and timestamps of every kind to SQL_C_CHAR and SQL_C_WCHAR: the cell in the
/// session's output format of its kind, in parts like any text. Timestamps of the driver's types
/// also to the C timestamp structs; every other target of theirs is refused (07006).
class CXSqlConverterFactory : public Support::SqlConverterFactory {
protected:
    std::unique_ptr<Support::SqlToCConverter> CreateCustomSqlToCConverter(
        const Support::SqlTypeMetadata& source, const Support::SqlCTypeMetadata& target) const override;
    std::unique_ptr<Support::CToSqlConverter> CreateCustomCToSqlConverter(
        int16_t cTdwType, const Support::SqlTypeMetadata& target) const override;
};

class CXSqlDataFactory : public Support::SqlDataFactory {
protected:
    std::unique_ptr<Support::SqlData> CreateCustomSqlData(const Support::SqlTypeMetadata& metadata) const override;
};

class CXSqlDataTypeUtilities : public Support::SqlDataTypeUtilities {
public:
    bool IsNarrowCharacterType(int16_t sqlType) const override;
    bool IsWideCharacterType(int16_t sqlType) const override;
    bool IsDatetimeType(int16_t sqlType) const override;
    bool IsDriverDefinedType(int16_t sqlType) const override;
    bool HasTimeOfDay(int16_t sqlType) const override;
    uint32_t GetColumnSize(int16_t sqlType, uint32_t length) const override;
    simba_wstring GetTypeName(int16_t sqlType) const override;
};

class CXSqlTypeMetadataFactory : public Support::SqlTypeMetadataFactory {
public:
    Support::TDWType CustomTDWType(int16_t sqlType) const override;

protected:
    /// Always the driver's metadata class, so that every column carries the extension.
    std::unique_ptr<Support::SqlTypeMetadata> CreateCustom(int16_t sqlType, bool isUnsigned) const override;
};

class CXSqlCTypeMetadataFactory : public Support::SqlCTypeMetadataFactory {
protected:
    void SetCustomDefaults(Support::SqlCTypeMetadata& metadata) const override;
};

} // namespace Caldrix
} // namespace Simba
