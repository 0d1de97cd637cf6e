#pragma once
// The connection's bulk-converter builder: a table of factories by (source SQL type code,
// target C type code), filled once when the builder is made. A pair without a factory gets no
// converter, and the cursor converts that column's values one by one.
#include "Conversion/BulkConverterBuilder.h"

#include <array>
#include <memory>

namespace Simba {
namespace DSI {
class DSIConnection;
}
namespace Caldrix {

class CXSqlToCBulkBuilder : public Support::IBulkConverterBuilder {
public:
    using Factory = std::unique_ptr<Support::ISqlToCBulkConverter> (*)(DSI::DSIConnection* owner,
                                                                      const Support::SqlTypeMetadata& source,
                                                                      const Support::SqlCTypeMetadata& target);
    static constexpr int kCodes = 81;  // kit type codes 0-80, C and SQL

    /// `owner` is not owned; it may be null.
    static std::unique_ptr<CXSqlToCBulkBuilder> createForConnection(DSI::DSIConnection* owner);

    /// A target of SQL_C_DEFAULT takes the source type's default C type, with that type's own
    /// precision and scale (nine fractional digits for times and timestamps).
    void Build(std::unique_ptr<Support::ISqlToCBulkConverter>& converter, const Support::SqlTypeMetadata& source,
               const Support::SqlCTypeMetadata& target) override;

private:
    explicit CXSqlToCBulkBuilder(DSI::DSIConnection* owner);
    void FillTable();

    DSI::DSIConnection* m_owner;
    std::array<Factory, kCodes * kCodes> m_table{};
};

/// The rows of the table by group, each in a translation unit of its own (the rows with a
/// functor per pair are split finest, so that they compile in parallel).
void FillCharacterRows(CXSqlToCBulkBuilder::Factory* table);
void FillVarcharRows(CXSqlToCBulkBuilder::Factory* table);
void FillDriverRows(CXSqlToCBulkBuilder::Factory* table);
void FillDatetimeRows(CXSqlToCBulkBuilder::Factory* table);
void FillNumericRows(CXSqlToCBulkBuilder::Factory* table);
void FillIntervalRows(CXSqlToCBulkBuilder::Factory* table);

} // namespace Caldrix
} // namespace Simba
