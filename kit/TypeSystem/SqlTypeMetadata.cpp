/*
 * Builds the metadata of result columns and application buffers, and keeps the process-wide
 * factories that make them. A column's metadata comes from the factory's CreateCustom hook when it
 * answers, else from CreateStandard, which maps the ODBC type to a kit code and sets default
 * precisions. A buffer's metadata gets its fixed size, precision and encoding from ApplyDefaults,
 * then the driver's SetCustomDefaults. All four factories live in one static holder behind one
 * mutex, and Install and InstallDataFactories swap them in.
 */
#include "TypeSystem/SqlTypeMetadata.h"

#include "Support/Exceptions.h"
#include "TypeSystem/SqlDataFactory.h"
#include "TypeSystem/SqlDataTypeUtilities.h"
#include "TypeSystem/TypeCodes.h"

#include <sqlext.h>

#include <mutex>

namespace Simba {
namespace Support {

SqlTypeMetadata::SqlTypeMetadata(int16_t tdwType, int16_t sqlType, bool isUnsigned)
    : m_tdwType(tdwType), m_sqlType(sqlType), m_isUnsigned(isUnsigned)
{
}

std::unique_ptr<SqlTypeMetadata> SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(int16_t sqlType, bool isUnsigned) const
{
    // The driver's hook wins; only a null result falls through to the kit's standard metadata.
    if (auto custom = CreateCustom(sqlType, isUnsigned)) {
        return custom;
    }
    return CreateStandard(sqlType, isUnsigned);
}

std::unique_ptr<SqlTypeMetadata> SqlTypeMetadataFactory::CreateStandard(int16_t sqlType, bool isUnsigned)
{
    // A type the kit's table does not hold takes its code from the installed factory's
    // CustomTDWType, TDW_SQL_NOTYPE by default; the unsigned flag changes the code only for the
    // four integer types.
    const TDWType code = SqlTypeToTDWType(sqlType, isUnsigned);
    auto md = std::make_unique<SqlTypeMetadata>(code, sqlType, isUnsigned);
    switch (code) {
    case TDW_SQL_NUMERIC:
    // 38 digits is the most an exact numeric holds; time and timestamp get 6 fractional-second
    // digits.
    case TDW_SQL_DECIMAL: md->SetPrecision(38); break;
    case TDW_SQL_TYPE_TIME:
    case TDW_SQL_TYPE_TIMESTAMP: md->SetPrecision(6); break;
    default:
        // Relies on the interval codes running contiguously from DAY to YEAR_TO_MONTH; INTERVAL
        // DAY TO SECOND, for example, gets leading precision 2 and seconds precision 6.
        if (code >= TDW_SQL_INTERVAL_DAY && code <= TDW_SQL_INTERVAL_YEAR_TO_MONTH) {
            md->SetPrecision(6);                 // seconds precision
            md->SetLengthOrIntervalPrecision(2); // leading precision
        }
        break;
    }
    return md;
}

// The ODBC number is derived from the kit code, and ApplyDefaults then overwrites the in-class
// defaults of size, precision, scale and encoding.
SqlCTypeMetadata::SqlCTypeMetadata(int16_t tdwCType) : m_tdwType(tdwCType), m_cType(TDWTypeToCType(tdwCType))
{
    ApplyDefaults();
}

// Fixed size, precision, scale and encoding are reset to the new type's defaults; octet length and
// interval leading precision set earlier are kept.
void SqlCTypeMetadata::ResolveDefault(int16_t tdwCType)
{
    m_tdwType = tdwCType;
    m_cType = TDWTypeToCType(tdwCType);
    ApplyDefaults();
}

void SqlCTypeMetadata::ApplyDefaults()
{
    // A zero fixed size marks a variable-length buffer, for which GetOctetLength returns the
    // separately set octet length.
    m_fixedSize = 0;
    m_precision = 0;
    m_scale = 0;
    // Only narrow character buffers are UTF-8; every other type, wide characters included, is
    // marked UTF-16LE.
    m_encoding = m_tdwType == TDW_C_CHAR ? ENC_UTF8 : ENC_UTF16_LE;
    switch (m_tdwType) {
    case TDW_C_BIT:
    case TDW_C_STINYINT:
    case TDW_C_UTINYINT:
    case TDW_C_TINYINT: m_fixedSize = 1; break;
    case TDW_C_SSHORT:
    case TDW_C_USHORT:
    case TDW_C_SHORT: m_fixedSize = 2; break;
    case TDW_C_SLONG:
    case TDW_C_ULONG:
    case TDW_C_LONG:
    case TDW_C_FLOAT: m_fixedSize = 4; break;
    case TDW_C_SBIGINT:
    case TDW_C_UBIGINT:
    case TDW_C_DOUBLE: m_fixedSize = 8; break;
    case TDW_C_NUMERIC:
        m_fixedSize = sizeof(SQL_NUMERIC_STRUCT);
        m_precision = 38;
        break;
    case TDW_C_TYPE_DATE:
    // Date and time records are three 16-bit fields each, 6 bytes; a timestamp is 16 bytes with 6
    // fractional-second digits.
    case TDW_C_TYPE_TIME: m_fixedSize = 6; break;
    case TDW_C_TYPE_TIMESTAMP:
        m_fixedSize = 16;
        m_precision = 6;
        break;
    default:
        if (m_tdwType >= TDW_C_INTERVAL_DAY && m_tdwType <= TDW_C_INTERVAL_YEAR_TO_MONTH) {
            m_fixedSize = sizeof(SQL_INTERVAL_STRUCT);
            m_precision = 6;
        }
        break;
    }
}

std::unique_ptr<SqlCTypeMetadata> SqlCTypeMetadataFactory::CreateNewSqlCTypeMetadata(int16_t cType) const
{
    const int16_t code = CTypeToTDWType(cType);
    // A negative code means CTypeToTDWType found no kit code; the exception carries the C type
    // number as text.
    if (code < 0) {
        throw InvalidArgumentException({simba_wstring(std::to_string(cType))});
    }
    auto md = std::make_unique<SqlCTypeMetadata>(code);
    // Runs after the kit's defaults, so whatever the driver sets here overrides them.
    SetCustomDefaults(*md);
    return md;
}

namespace {

// Every pointer starts as the kit's own factory, so the getters never return a null object.
struct FactoryHolder {
    std::mutex lock;
    std::unique_ptr<SqlTypeMetadataFactory> sqlTypes = std::make_unique<SqlTypeMetadataFactory>();
    std::unique_ptr<SqlCTypeMetadataFactory> cTypes = std::make_unique<SqlCTypeMetadataFactory>();
    std::unique_ptr<SqlDataFactory> sqlDatas = std::make_unique<SqlDataFactory>();
    std::unique_ptr<SqlDataTypeUtilities> utilities = std::make_unique<SqlDataTypeUtilities>();
};

FactoryHolder& Holder()
{
    // A function-local static, built on first use with thread-safe initialisation.
    static FactoryHolder holder;
    return holder;
}

} // namespace

const SqlTypeMetadataFactory& TypeFactories::SqlTypes()
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    return *Holder().sqlTypes;
}

const SqlCTypeMetadataFactory& TypeFactories::CTypes()
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    return *Holder().cTypes;
}

void TypeFactories::Install(std::unique_ptr<SqlTypeMetadataFactory> sqlTypes,
                            std::unique_ptr<SqlCTypeMetadataFactory> cTypes)
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    // A null argument keeps the factory already installed.
    if (sqlTypes) Holder().sqlTypes = std::move(sqlTypes);
    if (cTypes) Holder().cTypes = std::move(cTypes);
}

const SqlDataFactory& TypeFactories::SqlDatas()
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    return *Holder().sqlDatas;
}

const SqlDataTypeUtilities& TypeFactories::DataTypeUtilities()
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    return *Holder().utilities;
}

void TypeFactories::InstallDataFactories(std::unique_ptr<SqlDataFactory> sqlDatas,
                                         std::unique_ptr<SqlDataTypeUtilities> utilities)
{
    std::lock_guard<std::mutex> guard(Holder().lock);
    if (sqlDatas) Holder().sqlDatas = std::move(sqlDatas);
    if (utilities) Holder().utilities = std::move(utilities);
}

} // namespace Support
} // namespace Simba
