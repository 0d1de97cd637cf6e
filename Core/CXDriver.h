#pragma once
// The driver object: its properties, message file and log; and the environment that makes
// connections.
#include "DSI/DSIDriver.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/ODBCSemantics.h"

#include <memory>
#include <mutex>
#include <string>

namespace Simba {
namespace Caldrix {

class CXDriver : public DSI::DSIDriver {
public:
    CXDriver();
    ~CXDriver() override;

    std::unique_ptr<DSI::DSIEnvironment> CreateEnvironment() override;
    DSI::DSIFileLogger* GetDriverLog() override;
    std::unique_ptr<DSI::ODBCSemantics> CreateODBCSemantics() override;
    /// The driver's SQL types 2000-2005 and nine-digit C times and timestamps.
    std::unique_ptr<Support::TypeUtilitiesProvider> CreateTypeUtilities() override;

    /// Names the newer version the service reported in the driver name of later connections.
    void appendLatestVersion(std::string latest);

    /// "2.21.0".
    static std::string DriverVersionText();

private:
    void SetDriverPropertyValues();

    std::unique_ptr<DSI::DSIFileLogger> m_driverLog;
    std::mutex m_logLock;
};

class CXEnvironment : public DSI::DSIEnvironment {
public:
    explicit CXEnvironment(DSI::DSIDriver* driver);
    std::unique_ptr<DSI::DSIConnection> CreateConnection() override;
};

class CXODBCSemantics : public DSI::ODBCSemantics {
public:
    simba_wstring GetDefaultCatalogFilter(DSI::DSIConnection&) override { return simba_wstring(u""); }
    bool EmptyCatalogFilterMatchesAll() override { return true; }
};

/// The factory the ODBC layer calls for its driver object.
DSI::DSIDriver* CreateDriver(void*& instanceId);

} // namespace Caldrix
} // namespace Simba
