#pragma once
// What a connection offers to convert whole column segments: a builder that picks a bulk
// converter for one bound column, from the column's SQL type and the buffer's C type.

#include "Conversion/SqlToCBulkConverter.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <memory>

namespace Simba {
namespace Support {

class IBulkConverterBuilder {
public:
    virtual ~IBulkConverterBuilder() = default;
    /// Sets `converter` to a converter of the pair, or leaves it empty when the builder has
    /// none for it (the column is then converted value by value).
    virtual void Build(std::unique_ptr<ISqlToCBulkConverter>& converter, const SqlTypeMetadata& source,
                       const SqlCTypeMetadata& target) = 0;
};

} // namespace Support
} // namespace Simba
