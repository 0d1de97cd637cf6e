#pragma once
// One statement handle's driver object: its parent connection, the standard statement
// properties the ODBC layer keeps for it, and the data engine the driver makes its queries with.
#include "DSI/DSIFileLogger.h"
#include "Support/AttributeData.h"

#include <cstdint>
#include <map>
#include <memory>

namespace Simba {
namespace DSI {

class DSIConnection;
class DSIDataEngine;

/// Statement property keys.
enum DSIStmtPropertyKey : int32_t {
    DSI_STMT_QUERY_TIMEOUT = 3,   // seconds, native unsigned integer; 0 = no limit
};

class DSIStatement {
public:
    explicit DSIStatement(DSIConnection* connection);
    virtual ~DSIStatement() = default;
    DSIStatement(const DSIStatement&) = delete;
    DSIStatement& operator=(const DSIStatement&) = delete;

    /// May be called more than once on one statement; each engine prepares its own queries.
    virtual std::unique_ptr<DSIDataEngine> CreateDataEngine() = 0;

    /// The connection's log unless the driver keeps one per statement.
    virtual DSIFileLogger* GetLog();

    /// A copy of a property, null when it is not set.
    virtual std::unique_ptr<Support::AttributeData> GetProperty(int32_t key) const;
    virtual void SetProperty(int32_t key, std::unique_ptr<Support::AttributeData> value);

    /// Statement attributes the ODBC layer does not know are asked of the driver.
    virtual bool IsCustomProperty(int32_t attribute);
    virtual Support::AttributeType GetCustomPropertyType(int32_t attribute);
    /// The value stays owned by the statement; null when it was never set.
    virtual const Support::AttributeData* GetCustomProperty(int32_t attribute);
    virtual void SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value);

    DSIConnection* GetParentConnection() const { return m_connection; }

private:
    DSIConnection* m_connection;
    std::map<int32_t, std::unique_ptr<Support::AttributeData>> m_properties;
};

} // namespace DSI
} // namespace Simba
