/*
 * Builds all five factories from the provider before installing any of them. The converter factory
 * is installed first, then the data factories with the data-type utilities, then the SQL and C
 * type metadata factories.
 */
#include "Conversion/TypeUtilitiesProvider.h"

namespace Simba {
namespace Support {

void TypeUtilitiesProvider::Install(TypeUtilitiesProvider& provider)
{
    auto converters = provider.CreateSqlConverterFactory();
    auto datas = provider.CreateSqlDataFactory();
    auto utilities = provider.CreateSqlDataTypeUtilities();
    auto sqlTypes = provider.CreateSqlTypeMetadataFactory();
    auto cTypes = provider.CreateSqlCTypeMetadataFactory();
    SqlConverterFactory::Install(std::move(converters));
    TypeFactories::InstallDataFactories(std::move(datas), std::move(utilities));
    TypeFactories::Install(std::move(sqlTypes), std::move(cTypes));
}

} // namespace Support
} // namespace Simba
