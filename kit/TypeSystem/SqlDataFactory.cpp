/*
 * Chooses the value container for a column or parameter. The driver's hook is asked first, and
 * only when it returns null does the kit check the type code and build a plain SqlData.
 */
#include "TypeSystem/SqlDataFactory.h"

#include "Support/Exceptions.h"
#include "TypeSystem/TypeCodes.h"

namespace Simba {
namespace Support {

std::unique_ptr<SqlData> SqlDataFactory::CreateNewSqlData(const SqlTypeMetadata& metadata) const
{
    if (auto custom = CreateCustomSqlData(metadata)) {
        return custom;
    }
    const int16_t code = metadata.GetTDWType();
    // The kit's own container refuses NOTYPE and CUSTOM, so a custom type gets a container only
    // when the hook supplies one.
    if (!IsTDWSqlType(code) || code == TDW_SQL_NOTYPE || code == TDW_SQL_CUSTOM) {
        throw InvalidArgumentException({simba_wstring(TDWTypeName(code))});
    }
    return std::make_unique<SqlData>(metadata);
}

} // namespace Support
} // namespace Simba
