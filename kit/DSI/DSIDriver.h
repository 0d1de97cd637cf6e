#pragma once
// The driver as the ODBC layer sees it: a property map (the answers to the driver-level
// SQLGetInfo types), a message source, the driver log and the factories of its objects.
#include "DSI/DSIFileLogger.h"
#include "DSI/DSIMessageSource.h"
#include "Support/AttributeData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace Simba {
namespace Support {
class TypeUtilitiesProvider;
} // namespace Support

namespace DSI {

class DSIEnvironment;
class ODBCSemantics;

class DSIDriver {
public:
    DSIDriver() = default;
    virtual ~DSIDriver() = default;
    DSIDriver(const DSIDriver&) = delete;
    DSIDriver& operator=(const DSIDriver&) = delete;

    virtual std::unique_ptr<DSIEnvironment> CreateEnvironment() = 0;
    virtual DSIFileLogger* GetDriverLog() = 0;
    virtual std::unique_ptr<ODBCSemantics> CreateODBCSemantics();
    /// The driver's own types for the kit's type layer, installed once per process when the
    /// first driver object is made; null (the default): the kit's types only.
    virtual std::unique_ptr<Support::TypeUtilitiesProvider> CreateTypeUtilities();

    /// A copy of a property, null when it is not set. Reads and writes of the map are
    /// serialised, so a connection copying the driver name never sees a half-written value.
    std::unique_ptr<Support::AttributeData> GetProperty(int32_t key) const;
    void SetProperty(int32_t key, std::unique_ptr<Support::AttributeData> value);

    DSIMessageSource& GetMessageSource() { return m_messageSource; }

    void* GetInstanceId() const { return m_instanceId; }
    void SetInstanceId(void* id) { m_instanceId = id; }

private:
    mutable std::mutex m_propertyLock;
    std::map<int32_t, std::unique_ptr<Support::AttributeData>> m_properties;
    DSIMessageSource m_messageSource;
    void* m_instanceId = nullptr;
};

} // namespace DSI
} // namespace Simba
