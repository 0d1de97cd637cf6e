#pragma once
// The driver's statement: the query time-out its queries run with, the query id of its latest
// query (the read-only custom attribute 16647) and the data engine that prepares its queries.
#include "DSI/DSIStatement.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

namespace Simba {
namespace Caldrix {

class CXConnection;

enum CustomStmtAttr : int32_t {
    QUERY_ID = 16647,   // wide text, read only: the query id of the statement's latest query
};

/// The custom statement attributes and the type of their values.
extern const std::unordered_map<int32_t, Support::AttributeType> CustomStmtAttrTypes;

class CXStatement : public DSI::DSIStatement {
public:
    CXStatement(CXConnection* connection, uint32_t queryTimeout);

    std::unique_ptr<DSI::DSIDataEngine> CreateDataEngine() override;

    bool IsCustomProperty(int32_t attribute) override;
    Support::AttributeType GetCustomPropertyType(int32_t attribute) override;
    const Support::AttributeData* GetCustomProperty(int32_t attribute) override;
    /// No custom attribute of a statement can be set: every call fails.
    void SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value) override;
    /// The kit's, then a query time-out (key 3) is kept for the next prepared queries.
    void SetProperty(int32_t key, std::unique_ptr<Support::AttributeData> value) override;

    CXConnection& Connection() const { return *m_connection; }
    uint32_t QueryTimeout() const { return m_queryTimeout; }
    const std::string& QueryId() const { return m_queryId; }
    /// Written by the statement's executors with the id of each query they run.
    void SetQueryId(const std::string& queryId) { m_queryId = queryId; }

private:
    /// Makes attribute 16647 read the latest query id.
    void RefreshStringAttribute(int32_t attribute);

    CXConnection* m_connection;
    uint32_t m_queryTimeout;
    std::string m_queryId;
    std::map<int32_t, std::unique_ptr<Support::AttributeData>> m_attributes;
};

} // namespace Caldrix
} // namespace Simba
