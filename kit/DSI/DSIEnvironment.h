#pragma once
#include <memory>

namespace Simba {
namespace DSI {

class DSIConnection;
class DSIDriver;

/// One environment handle's driver object; it makes the connections.
class DSIEnvironment {
public:
    explicit DSIEnvironment(DSIDriver* driver) : m_driver(driver) {}
    virtual ~DSIEnvironment() = default;
    DSIEnvironment(const DSIEnvironment&) = delete;
    DSIEnvironment& operator=(const DSIEnvironment&) = delete;

    virtual std::unique_ptr<DSIConnection> CreateConnection() = 0;
    DSIDriver* GetDriver() const { return m_driver; }

private:
    DSIDriver* m_driver;
};

} // namespace DSI
} // namespace Simba
