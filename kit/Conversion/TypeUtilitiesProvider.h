#pragma once
// What a driver hands the kit to teach its type layer the driver's own SQL types: the factories
// of converters, value containers, metadata and the data-type utilities, each replacing the
// kit's process-wide one.

#include "Conversion/SqlConverterFactory.h"
#include "TypeSystem/SqlDataFactory.h"
#include "TypeSystem/SqlDataTypeUtilities.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <memory>

namespace Simba {
namespace Support {

class TypeUtilitiesProvider {
public:
    virtual ~TypeUtilitiesProvider() = default;

    virtual std::unique_ptr<SqlConverterFactory> CreateSqlConverterFactory() = 0;
    virtual std::unique_ptr<SqlDataFactory> CreateSqlDataFactory() = 0;
    virtual std::unique_ptr<SqlDataTypeUtilities> CreateSqlDataTypeUtilities() = 0;
    virtual std::unique_ptr<SqlTypeMetadataFactory> CreateSqlTypeMetadataFactory() = 0;
    virtual std::unique_ptr<SqlCTypeMetadataFactory> CreateSqlCTypeMetadataFactory() = 0;

    /// Calls the creators in that order and installs what they made in place of the current
    /// process-wide objects.
    static void Install(TypeUtilitiesProvider& provider);
};

} // namespace Support
} // namespace Simba
