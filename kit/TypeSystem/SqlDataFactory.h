#pragma once
// Makes the value container of a result column or parameter. A driver derives from it and
// answers CreateCustomSqlData for the types whose values it keeps its own way.

#include "TypeSystem/SqlData.h"

#include <memory>

namespace Simba {
namespace Support {

class SqlDataFactory {
public:
    virtual ~SqlDataFactory() = default;
    /// The driver's container when its hook makes one, else the kit's; throws
    /// InvalidArgumentException for a type the kit does not know and the driver does not make.
    std::unique_ptr<SqlData> CreateNewSqlData(const SqlTypeMetadata& metadata) const;

protected:
    /// The driver's hook; null means "use the kit's container".
    virtual std::unique_ptr<SqlData> CreateCustomSqlData(const SqlTypeMetadata& /*metadata*/) const { return nullptr; }
};

} // namespace Support
} // namespace Simba
