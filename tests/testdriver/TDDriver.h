#pragma once
// The test driver's objects on the kit: a driver, its environments, connections that accept any
// settings and keep their own tables, and statements whose data engine prepares the command
// language of TDCommand.h. Nothing here touches the network or the file system.
#include "DSI/DSIConnection.h"
#include "DSI/DSIDataEngine.h"
#include "DSI/DSIDriver.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DSIStatement.h"
#include "TDTable.h"

#include <memory>

namespace Simba {
namespace TestDriver {

class TDDriver : public DSI::DSIDriver {
public:
    TDDriver();
    std::unique_ptr<DSI::DSIEnvironment> CreateEnvironment() override;
    DSI::DSIFileLogger* GetDriverLog() override { return &m_log; }

private:
    DSI::DSIFileLogger m_log;
};

class TDEnvironment : public DSI::DSIEnvironment {
public:
    using DSIEnvironment::DSIEnvironment;
    std::unique_ptr<DSI::DSIConnection> CreateConnection() override;
};

class TDConnection : public DSI::DSIConnection {
public:
    explicit TDConnection(DSI::DSIEnvironment* environment);
    /// Nothing is required: every key is accepted as it is.
    void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest&, DSI::DSIConnSettingResponseMap&) override {}
    void Connect(const DSI::DSIConnSettingsMap&) override {}
    void Disconnect() override {}
    std::unique_ptr<DSI::DSIStatement> CreateStatement() override;

    TableStore& Tables() { return m_tables; }

private:
    TableStore m_tables;
};

class TDStatement : public DSI::DSIStatement {
public:
    explicit TDStatement(TDConnection* connection) : DSIStatement(connection), m_connection(*connection) {}
    std::unique_ptr<DSI::DSIDataEngine> CreateDataEngine() override;

private:
    TDConnection& m_connection;
};

class TDDataEngine : public DSI::DSIDataEngine {
public:
    TDDataEngine(DSI::DSIStatement* statement, TableStore& tables) : DSIDataEngine(statement), m_tables(tables) {}
    std::unique_ptr<DSI::IQueryExecutor> Prepare(const simba_wstring& sql) override;

private:
    TableStore& m_tables;
};

/// The factory the kit calls for the driver object.
DSI::DSIDriver* CreateTestDriver(void*& instanceId);

} // namespace TestDriver
} // namespace Simba
