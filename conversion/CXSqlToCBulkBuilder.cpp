/*
 * Builds a bulk converter for a (source SQL type, target C type) pair from a flat table of
 * factories. The six row-group fillers populate the table once, at construction. Build resolves
 * SQL_C_DEFAULT first. It leaves the converter empty for out-of-range codes or unfilled cells, and
 * the cursor then converts value by value.
 */
#include "conversion/CXSqlToCBulkBuilder.h"

#include "TypeSystem/TypeCodes.h"
#include "conversion/CXTypeUtilities.h"

namespace Simba {
namespace Caldrix {

std::unique_ptr<CXSqlToCBulkBuilder> CXSqlToCBulkBuilder::createForConnection(DSI::DSIConnection* owner)
{
    return std::unique_ptr<CXSqlToCBulkBuilder>(new CXSqlToCBulkBuilder(owner));
}

CXSqlToCBulkBuilder::CXSqlToCBulkBuilder(DSI::DSIConnection* owner) : m_owner(owner)
{
    // The table must be full before any Build, because an empty cell means no converter.
    FillTable();
}

void CXSqlToCBulkBuilder::FillTable()
{
    FillCharacterRows(m_table.data());
    FillVarcharRows(m_table.data());
    FillDriverRows(m_table.data());
    FillDatetimeRows(m_table.data());
    FillNumericRows(m_table.data());
    FillIntervalRows(m_table.data());
}

void CXSqlToCBulkBuilder::Build(std::unique_ptr<Support::ISqlToCBulkConverter>& converter,
                                const Support::SqlTypeMetadata& source, const Support::SqlCTypeMetadata& target)
{
    // Resetting first means every early return leaves the caller with no converter.
    converter.reset();
    const int16_t s = source.GetTDWType();
    int16_t c = target.GetTDWType();
    const Support::SqlCTypeMetadata* state = &target;
    std::unique_ptr<Support::SqlCTypeMetadata> resolved;
    if (c == Support::TDW_C_DEFAULT) {
        static const CXSqlCTypeMetadataFactory defaults;
        c = Support::TypeConversionInfo::GetCDefaultType(s);
        resolved = defaults.CreateNewSqlCTypeMetadata(Support::TDWTypeToCType(c));
        // The factory then sees the resolved type's metadata, not the SQL_C_DEFAULT metadata the
        // caller passed.
        state = resolved.get();
    }
    // The check comes after resolving, because the default C type is also a code that must lie
    // within 0-80 to index the table.
    if (s < 0 || s >= kCodes || c < 0 || c >= kCodes)
        return;
    // The table is row-major, so source 3 with target 5 is cell 3 * 81 + 5 = 248.
    if (const Factory factory = m_table[static_cast<size_t>(s) * kCodes + static_cast<size_t>(c)])
        converter = factory(m_owner, source, *state);
}

} // namespace Caldrix
} // namespace Simba
