#pragma once
// Type metadata of a result column (SqlTypeMetadata) and of an application buffer
// (SqlCTypeMetadata), with the factories through which the driver adds its own types.

#include "KitCodes.h"

#include <cstdint>
#include <memory>

namespace Simba {
namespace Support {

class SqlTypeMetadata {
public:
    SqlTypeMetadata(int16_t tdwType, int16_t sqlType, bool isUnsigned);
    virtual ~SqlTypeMetadata() = default;
    /// A copy of the same class, so that a driver's subclass keeps its fields.
    virtual std::unique_ptr<SqlTypeMetadata> Clone() const { return std::make_unique<SqlTypeMetadata>(*this); }

    int16_t GetTDWType() const { return m_tdwType; }
    int16_t GetSqlType() const { return m_sqlType; }
    bool IsUnsigned() const { return m_isUnsigned; }
    int32_t GetEncoding() const { return m_encoding; }
    uint32_t GetLengthOrIntervalPrecision() const { return m_lengthOrIntervalPrecision; }
    int16_t GetPrecision() const { return m_precision; }
    int16_t GetScale() const { return m_scale; }

    void SetTDWType(int16_t tdwType) { m_tdwType = tdwType; }
    void SetEncoding(int32_t encoding) { m_encoding = encoding; }
    void SetLengthOrIntervalPrecision(uint32_t value) { m_lengthOrIntervalPrecision = value; }
    void SetPrecision(int16_t precision) { m_precision = precision; }
    void SetScale(int16_t scale) { m_scale = scale; }

private:
    int16_t m_tdwType;
    int16_t m_sqlType;
    bool m_isUnsigned;
    int32_t m_encoding = ENC_UTF8;
    uint32_t m_lengthOrIntervalPrecision = 0;
    int16_t m_precision = 0;
    int16_t m_scale = 0;
};

/// Makes column metadata. A driver derives from it and answers CreateCustom for the types it
/// defines (or wants made its own way); everything else gets the standard metadata.
class SqlTypeMetadataFactory {
public:
    virtual ~SqlTypeMetadataFactory() = default;
    std::unique_ptr<SqlTypeMetadata> CreateNewSqlTypeMetadata(int16_t sqlType, bool isUnsigned = false) const;
    /// The kit's own metadata of a standard type with its default length, precision and scale.
    static std::unique_ptr<SqlTypeMetadata> CreateStandard(int16_t sqlType, bool isUnsigned);

    /// The kit code a type the kit does not know travels under: a driver's own types are
    /// carried as one of the kit's (SqlTypeToTDWType asks the installed factory).
    virtual TDWType CustomTDWType(int16_t /*sqlType*/) const { return TDW_SQL_NOTYPE; }

protected:
    /// The driver's hook; null means "use the standard metadata".
    virtual std::unique_ptr<SqlTypeMetadata> CreateCustom(int16_t /*sqlType*/, bool /*isUnsigned*/) const
    {
        return nullptr;
    }
};

class SqlCTypeMetadata {
public:
    explicit SqlCTypeMetadata(int16_t tdwCType);

    int16_t GetTDWType() const { return m_tdwType; }
    int16_t GetCType() const { return m_cType; }
    bool IsFixedSize() const { return m_fixedSize > 0; }
    int64_t GetOctetLength() const { return IsFixedSize() ? m_fixedSize : m_octetLength; }
    int32_t GetEncoding() const { return m_encoding; }
    uint32_t GetLengthOrIntervalPrecision() const { return m_lengthOrIntervalPrecision; }
    int16_t GetPrecision() const { return m_precision; }
    int16_t GetScale() const { return m_scale; }

    void SetOctetLength(int64_t length) { m_octetLength = length; }
    void SetEncoding(int32_t encoding) { m_encoding = encoding; }
    void SetLengthOrIntervalPrecision(uint32_t value) { m_lengthOrIntervalPrecision = value; }
    void SetPrecision(int16_t precision) { m_precision = precision; }
    void SetScale(int16_t scale) { m_scale = scale; }
    void SetFixedSize(int64_t size) { m_fixedSize = size; }
    /// Resolves SQL_C_DEFAULT to a concrete C type (with that type's defaults).
    void ResolveDefault(int16_t tdwCType);

private:
    void ApplyDefaults();

    int16_t m_tdwType;
    int16_t m_cType;
    int64_t m_octetLength = 0;
    int64_t m_fixedSize = 0;
    int32_t m_encoding = ENC_UTF8;
    uint32_t m_lengthOrIntervalPrecision = 2;
    int16_t m_precision = 0;
    int16_t m_scale = 0;
};

/// Makes buffer metadata from an ODBC C type; a driver's subclass adjusts the defaults.
class SqlCTypeMetadataFactory {
public:
    virtual ~SqlCTypeMetadataFactory() = default;
    /// Throws InvalidArgumentException for a C type the kit does not know.
    std::unique_ptr<SqlCTypeMetadata> CreateNewSqlCTypeMetadata(int16_t cType) const;

protected:
    /// The driver's hook, called after the kit's defaults are applied.
    virtual void SetCustomDefaults(SqlCTypeMetadata& /*metadata*/) const {}
};

class SqlDataFactory;
class SqlDataTypeUtilities;

/// The process-wide factories the converters use; a driver installs its own once.
class TypeFactories {
public:
    static const SqlTypeMetadataFactory& SqlTypes();
    static const SqlCTypeMetadataFactory& CTypes();
    static void Install(std::unique_ptr<SqlTypeMetadataFactory> sqlTypes,
                        std::unique_ptr<SqlCTypeMetadataFactory> cTypes);

    static const SqlDataFactory& SqlDatas();
    static const SqlDataTypeUtilities& DataTypeUtilities();
    /// Replaces the value-container factory and the data-type utilities; a null one keeps the
    /// current object.
    static void InstallDataFactories(std::unique_ptr<SqlDataFactory> sqlDatas,
                                     std::unique_ptr<SqlDataTypeUtilities> utilities);
};

} // namespace Support
} // namespace Simba
