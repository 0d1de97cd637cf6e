#include "Conversion/SqlConverterFactory.h"

namespace Simba {
namespace Support {

std::unique_ptr<SqlToCConverter> SqlConverterFactory::CreateNewSqlToCConverter(const SqlTypeMetadata& source,
                                                                               const SqlCTypeMetadata& target) const
{
    if (auto custom = CreateCustomSqlToCConverter(source, target)) {
        return custom;
    }
    return std::make_unique<SqlToCConverter>(source, target);
}

std::unique_ptr<CToSqlConverter> SqlConverterFactory::CreateNewCToSqlConverter(int16_t cTdwType,
                                                                               const SqlTypeMetadata& target) const
{
    if (auto custom = CreateCustomCToSqlConverter(cTdwType, target)) {
        return custom;
    }
    return std::make_unique<CToSqlConverter>(cTdwType, target);
}

} // namespace Support
} // namespace Simba
