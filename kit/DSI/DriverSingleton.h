#pragma once
// The process's one driver object. The first user (an environment handle) makes it through
// the registered factory; when the last user is gone it is deleted, and a later first user
// makes a new one.
#include "DSI/DSIDriver.h"

namespace Simba {
namespace DSI {

/// The driver's factory: fills the instance id and returns a new driver owned by the kit.
using DriverFactory = DSIDriver* (*)(void*& instanceId);

/// Installs the factory (the driver does so while its library loads; tests may replace it and
/// put the previous one, which this returns, back afterwards).
DriverFactory RegisterDriverFactory(DriverFactory factory);

/// One user of the driver object, for as long as it lives.
class DriverUser {
public:
    DriverUser();
    ~DriverUser();
    DriverUser(const DriverUser&) = delete;
    DriverUser& operator=(const DriverUser&) = delete;
    DSIDriver& Driver() const { return *m_driver; }

private:
    DSIDriver* m_driver;
};

/// The current driver object, null when it has no user.
DSIDriver* CurrentDriver();

class DSIMessageSource;
/// The message source diagnostics are formatted with: the current driver's, else the kit's own.
DSIMessageSource& CurrentMessageSource();

} // namespace DSI
} // namespace Simba
