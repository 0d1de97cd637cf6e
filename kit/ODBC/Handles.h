#pragma once
// The objects behind the ODBC handles. Each has its own lock and diagnostics; a child keeps
// its parent alive, and a parent with live children cannot be freed.
#include "DSI/ConnectionSettingsRequest.h"
#include "DSI/DSIConnection.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DriverSingleton.h"
#include "DSI/DSIDataEngine.h"
#include "DSI/DSIStatement.h"
#include "ODBC/Descriptor.h"
#include "ODBC/Diagnostics.h"
#include "ODBC/StatementState.h"

#include <sql.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Simba {
namespace ODBC {

class Handle {
public:
    explicit Handle(SQLSMALLINT type) : m_type(type) {}
    virtual ~Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLSMALLINT Type() const { return m_type; }
    std::recursive_mutex& Lock() { return m_lock; }
    Diagnostics& Diags() { return m_diagnostics; }
    /// Live child handles; a handle with children cannot be freed.
    std::atomic<int>& Children() { return m_children; }
    /// The handle this one was allocated on; null for an environment.
    virtual const Handle* Parent() const { return nullptr; }

private:
    const SQLSMALLINT m_type;
    std::recursive_mutex m_lock;
    Diagnostics m_diagnostics;
    std::atomic<int> m_children{0};
};

class Environment : public Handle {
public:
    Environment();
    DSI::DSIEnvironment& Dsi() { return *m_dsi; }
    DSI::DSIDriver& Driver() { return m_user.Driver(); }
    /// 0 until the application sets SQL_ATTR_ODBC_VERSION.
    SQLINTEGER odbcVersion = 0;

private:
    DSI::DriverUser m_user;   // first member: the driver outlives everything below
    std::unique_ptr<DSI::DSIEnvironment> m_dsi;
};

class Connection : public Handle, private DSI::IWarningListener {
public:
    explicit Connection(std::shared_ptr<Environment> environment);
    ~Connection() override;
    DSI::DSIConnection& Dsi() { return *m_dsi; }
    Environment& Env() { return *m_environment; }
    const Handle* Parent() const override { return m_environment.get(); }

    bool connected = false;
    /// SQLBrowseConnect's settings between its calls; `browsing` while it needs more.
    bool browsing = false;
    DSI::ConnectionSettingsRequest browseRequest;
    /// Attributes the ODBC layer keeps itself (isolation, packet size, quiet mode, ...).
    std::map<SQLINTEGER, SQLULEN> layerAttributes;

private:
    void PostWarning(const Support::ErrorException& warning) override { Diags().Post(warning); }

    std::shared_ptr<Environment> m_environment;
    std::unique_ptr<DSI::DSIConnection> m_dsi;
};

class ResultCursor;
class DescriptorHandle;
struct DataAtExecution;

/// A statement handle: the driver's statement object, the four descriptors, the prepared
/// query's executor and, while a result set is current, its cursor.
class Statement : public Handle {
public:
    explicit Statement(std::shared_ptr<Connection> connection);
    ~Statement() override;
    Connection& Conn() { return *m_connection; }
    const Handle* Parent() const override { return m_connection.get(); }
    /// The driver's statement object; null when the driver offers no statements.
    DSI::DSIStatement* Dsi() { return m_dsi.get(); }

    StatementState state = StatementState::Allocated;

    /// The descriptors in use: the implicit ones unless the application set its own
    /// (SQL_ATTR_APP_ROW_DESC / SQL_ATTR_APP_PARAM_DESC).
    Descriptor& Ard() { return appRowDesc ? *appRowDesc : m_implicitArd; }
    Descriptor& Apd() { return appParamDesc ? *appParamDesc : m_implicitApd; }
    Descriptor& Ird() { return m_ird; }
    Descriptor& Ipd() { return m_ipd; }
    Descriptor* appRowDesc = nullptr;
    Descriptor* appParamDesc = nullptr;

    std::unique_ptr<DSI::DSIDataEngine> engine;
    std::unique_ptr<DSI::IQueryExecutor> executor;
    /// The results being read: the executor's, or a catalog function's own (`catalogResults`).
    DSI::IResults* results = nullptr;
    std::unique_ptr<DSI::IResults> catalogResults;
    /// The cursor over the current result when it is a result set.
    std::unique_ptr<ResultCursor> cursor;
    /// SQL_ATTR_MAX_ROWS: 0 = all rows.
    SQLULEN maxRows = 0;

    // ---- Execution, parameters, attributes and descriptor handles (stmt) ----
    /// The executor came from SQLPrepare (it stays for SQLExecute) rather than SQLExecDirect.
    bool prepared = false;
    /// A data-at-execution sequence (SQL_NEED_DATA) in progress; null otherwise.
    std::unique_ptr<DataAtExecution> dataAtExecution;
    /// Statement attributes the ODBC layer keeps itself (metadata id, no-scan, ...).
    std::map<SQLINTEGER, SQLULEN> layerAttributes;
    /// The executor while Execute runs. SQLCancel reaches it under this small lock only, never
    /// under the statement's lock, which the running call holds.
    std::mutex cancelLock;
    DSI::IQueryExecutor* running = nullptr;
    /// The explicitly allocated descriptors in use as ARD and APD (they own `appRowDesc` and
    /// `appParamDesc`), and the handles of the implicit descriptors once an application asked.
    std::shared_ptr<DescriptorHandle> appRowDescHandle;
    std::shared_ptr<DescriptorHandle> appParamDescHandle;
    SQLHANDLE implicitDescHandles[4] = {};
    /// SQL_ATTR_ROW_NUMBER: the number of the current row, which the cursor keeps.
    SQLULEN rowNumber = 0;
    /// The implicit descriptor of a kind (what SQL_ATTR_APP_*_DESC reverts to).
    Descriptor& Implicit(DescriptorKind kind);

private:
    std::shared_ptr<Connection> m_connection;
    std::unique_ptr<DSI::DSIStatement> m_dsi;
    Descriptor m_implicitArd{DescriptorKind::AppRow};
    Descriptor m_implicitApd{DescriptorKind::AppParam};
    Descriptor m_ird{DescriptorKind::ImpRow};
    Descriptor m_ipd{DescriptorKind::ImpParam};
};

/// A descriptor handle: an explicitly allocated application descriptor (owned, allocated on a
/// connection) or one of a statement's implicit descriptors (the statement owns it).
class DescriptorHandle : public Handle {
public:
    /// An explicit descriptor on `connection`.
    explicit DescriptorHandle(std::shared_ptr<Connection> connection);
    /// The handle of one of `statement`'s implicit descriptors.
    DescriptorHandle(const std::shared_ptr<Statement>& statement, Descriptor& implicit);
    ~DescriptorHandle() override;
    const Handle* Parent() const override { return m_parent; }
    bool IsExplicit() const { return m_owned != nullptr; }
    /// The statement of an implicit descriptor; null when it is gone (or for explicit ones).
    std::shared_ptr<Statement> OwnerStatement() const { return m_statement.lock(); }
    Descriptor& Desc() { return *m_descriptor; }

    /// Statements that use this explicit descriptor as ARD or APD.
    void AddUser(const std::shared_ptr<Statement>& statement);
    std::vector<std::shared_ptr<Statement>> TakeUsers();

private:
    const Handle* m_parent;
    std::shared_ptr<Connection> m_connection;
    std::weak_ptr<Statement> m_statement;
    std::unique_ptr<Descriptor> m_owned;
    Descriptor* m_descriptor;
    std::mutex m_usersLock;
    std::vector<std::weak_ptr<Statement>> m_users;
};

} // namespace ODBC
} // namespace Simba
