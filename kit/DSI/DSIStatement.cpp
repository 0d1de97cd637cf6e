/*
 * Keeps a statement's properties in a map of owned values keyed by property id, and hands out
 * clones on read. Logging goes to the parent connection's log, or is null without a connection.
 * The custom-property hooks report no custom properties, and their setter and type query throw.
 */
#include "DSI/DSIStatement.h"

#include "DSI/DSIConnection.h"

namespace Simba {
namespace DSI {

DSIStatement::DSIStatement(DSIConnection* connection) : m_connection(connection)
{
    // Because of this entry, reading the query timeout gives a value before any SetProperty call.
    m_properties[DSI_STMT_QUERY_TIMEOUT] = Support::AttributeData::MakeNativeUIntType(0);
}

DSIFileLogger* DSIStatement::GetLog()
{
    return m_connection ? m_connection->GetLog() : nullptr;
}

std::unique_ptr<Support::AttributeData> DSIStatement::GetProperty(int32_t key) const
{
    const auto it = m_properties.find(key);
    // A key stored with a null value reads the same as a missing key.
    return it == m_properties.end() || !it->second ? nullptr : it->second->Clone();
}

void DSIStatement::SetProperty(int32_t key, std::unique_ptr<Support::AttributeData> value)
{
    m_properties[key] = std::move(value);
}

bool DSIStatement::IsCustomProperty(int32_t)
{
    return false;
}

Support::AttributeType DSIStatement::GetCustomPropertyType(int32_t)
{
    throw FunctionNotSupported("GetCustomPropertyType");
}

const Support::AttributeData* DSIStatement::GetCustomProperty(int32_t)
{
    return nullptr;
}

void DSIStatement::SetCustomProperty(int32_t, std::unique_ptr<Support::AttributeData>)
{
    throw FunctionNotSupported("SetCustomProperty");
}

} // namespace DSI
} // namespace Simba
