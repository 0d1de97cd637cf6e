#pragma once
// Makes the converters of the conversion tables. A driver derives from it and answers the
// custom hooks for the types it converts its own way; every other pair gets the kit's table.

#include "Conversion/CToSqlConverter.h"
#include "Conversion/SqlToCConverter.h"

#include <memory>

namespace Simba {
namespace Support {

class SqlConverterFactory {
public:
    virtual ~SqlConverterFactory() = default;

    /// The driver's converter when its hook makes one; else the kit's, with SQL_C_DEFAULT
    /// resolved. Throws InvalidTypeConversionException (07006) for a pair without a conversion.
    std::unique_ptr<SqlToCConverter> CreateNewSqlToCConverter(const SqlTypeMetadata& source,
                                                              const SqlCTypeMetadata& target) const;
    std::unique_ptr<CToSqlConverter> CreateNewCToSqlConverter(int16_t cTdwType, const SqlTypeMetadata& target) const;

    /// The process-wide factory the cursor and the parameters convert with: the kit's own until
    /// a driver installs its subclass (TypeUtilitiesProvider::Install).
    static const SqlConverterFactory& Installed();
    static void Install(std::unique_ptr<SqlConverterFactory> factory);

protected:
    /// The driver's hooks; null means "use the kit's table".
    virtual std::unique_ptr<SqlToCConverter> CreateCustomSqlToCConverter(const SqlTypeMetadata& /*source*/,
                                                                         const SqlCTypeMetadata& /*target*/) const
    {
        return nullptr;
    }
    virtual std::unique_ptr<CToSqlConverter> CreateCustomCToSqlConverter(int16_t /*cTdwType*/,
                                                                         const SqlTypeMetadata& /*target*/) const
    {
        return nullptr;
    }
};

} // namespace Support
} // namespace Simba
