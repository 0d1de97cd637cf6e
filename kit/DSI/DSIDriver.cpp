/*
 * Supplies the driver's default factories and its lock-guarded property map, plus the default
 * catalog filter of the ODBC semantics, which comes from a connection's current-catalog property.
 */
#include "DSI/DSIDriver.h"

#include "DSI/DSIConnection.h"
#include "DSI/ODBCSemantics.h"
#include "Conversion/TypeUtilitiesProvider.h"

namespace Simba {
namespace DSI {

std::unique_ptr<ODBCSemantics> DSIDriver::CreateODBCSemantics()
{
    return std::make_unique<ODBCSemantics>();
}

std::unique_ptr<Support::TypeUtilitiesProvider> DSIDriver::CreateTypeUtilities()
{
    return nullptr;
}

std::unique_ptr<Support::AttributeData> DSIDriver::GetProperty(int32_t key) const
{
    // The lock makes the find and the clone one step, so a concurrent SetProperty cannot destroy
    // the value while it is being copied.
    std::lock_guard<std::mutex> guard(m_propertyLock);
    const auto it = m_properties.find(key);
    return it == m_properties.end() ? nullptr : it->second->Clone();
}

void DSIDriver::SetProperty(int32_t key, std::unique_ptr<Support::AttributeData> value)
{
    std::lock_guard<std::mutex> guard(m_propertyLock);
    m_properties[key] = std::move(value);
}

simba_wstring ODBCSemantics::GetDefaultCatalogFilter(DSIConnection& connection)
{
    const auto catalog = connection.GetProperty(DSI_CONN_CURRENT_CATALOG);
    // An unset catalog gives an empty filter; SetDefaultProperties starts the key as an empty
    // string, so both cases give the same result.
    return catalog ? catalog->GetWStringValue() : simba_wstring(u"");
}

} // namespace DSI
} // namespace Simba
