#pragma once
// The objects behind the ODBC handles. Each has its own lock and diagnostics; a child keeps
// its parent alive, and a parent with live children cannot be freed.
//
// Threading. A call holds its handle's lock (Handle::Lock, taken by Dispatch) from start to end,
// so calls on one handle run one at a time. A call that needs more locks takes them in this order,
// never the other way round:
//
//   descriptor -> statement -> connection's session gate -> connection -> (leaf locks)
//
// - A call on an implicit descriptor takes its statement's lock too; SQLFreeDesc takes the lock
//   of each statement that used the descriptor. SQLCopyDesc reads its source under the source's
//   lock first and writes the target afterwards: it never holds two statements at once.
// - A statement call enters its connection's SessionGate for its whole length (waiting while a
//   connection call changes the session) and takes the connection's lock only for the moments it
//   reads the connection's own state (native SQL, the catalog filter, the bulk converters). The
//   driver's statement objects may use their connection's session meanwhile: it cannot change
//   under them.
// - SQLDisconnect, SQLSetConnectAttr and SQLEndTran change the session: holding the connection's
//   lock, they only try the gate and fail with HY010 while a statement call runs, as ODBC has
//   them do while a statement of the connection is still executing. They never wait, so a long
//   execution cannot hold them up, and they cannot deadlock with it. The application cancels
//   (SQLCancel) or waits, then calls again.
// - SQLCancel takes no handle lock: it reaches the running executor under the statement's small
//   cancel lock, which is held only to publish, clear or cancel that executor. A cancel that comes
//   while a call holds the statement but has not reached its executor yet is kept for that call.
// - The registry's lock, the gate's own mutex, a descriptor's list of users and the cancel lock
//   are leaves: nothing else is taken while one is held (handles are destroyed after the
//   registry's lock is released; the cancel lock only reaches the driver's own cancel).
// - The environment's lock is taken alone; its ODBC version, which statements read, cannot change
//   once a connection exists.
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
#include <condition_variable>
#include <cstdint>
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

class EnvironmentHandle : public Handle {
public:
    EnvironmentHandle();
    DSI::DSIEnvironment& Dsi() { return *m_dsi; }
    DSI::DSIDriver& Driver() { return m_user.Driver(); }
    /// 0 until the application sets SQL_ATTR_ODBC_VERSION.
    SQLINTEGER odbcVersion = 0;

private:
    DSI::DriverUser m_user;   // first member: the driver outlives everything below
    std::unique_ptr<DSI::DSIEnvironment> m_dsi;
};

/// Keeps a connection's session steady under its statement calls: any number of statement calls
/// are inside at once, and a connection call that changes or ends the session gets in only when
/// none is (it is refused, never kept waiting).
class SessionGate {
public:
    /// A statement call's stay: waits while a change is under way.
    class Use {
    public:
        explicit Use(SessionGate& gate);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        /// The number of the session in force when the call got in.
        uint64_t Session() const { return m_session; }

    private:
        SessionGate& m_gate;
        uint64_t m_session;
    };

    /// A change of the session: HY010 while a statement call is inside.
    class Change {
    public:
        explicit Change(SessionGate& gate);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
        /// The session ends with this change: statements allocated in it are gone.
        void EndSession();

    private:
        SessionGate& m_gate;
    };

    /// The number of the session now in force (it counts the sessions ended).
    uint64_t Session();

private:
    std::mutex m_lock;
    std::condition_variable m_settled;
    int m_uses = 0;
    bool m_changing = false;
    uint64_t m_session = 0;
};

class ConnectionHandle : public Handle, private DSI::IWarningListener {
public:
    explicit ConnectionHandle(std::shared_ptr<EnvironmentHandle> environment);
    ~ConnectionHandle() override;
    DSI::DSIConnection& Dsi() { return *m_dsi; }
    EnvironmentHandle& Env() { return *m_environment; }
    const Handle* Parent() const override { return m_environment.get(); }
    SessionGate& Gate() { return m_gate; }

    bool connected = false;
    /// SQLBrowseConnect's settings between its calls; `browsing` while it needs more.
    bool browsing = false;
    DSI::ConnectionSettingsRequest browseRequest;
    /// Attributes the ODBC layer keeps itself (isolation, packet size, quiet mode, ...).
    std::map<SQLINTEGER, SQLULEN> layerAttributes;

private:
    /// The driver posts while a statement call runs, so a connection call may be reading the
    /// same diagnostics: every change to them is made under the connection's lock.
    void PostWarning(const Support::ErrorException& warning) override
    {
        const std::lock_guard<std::recursive_mutex> guard(Lock());
        Diags().Post(warning);
    }

    std::shared_ptr<EnvironmentHandle> m_environment;
    std::unique_ptr<DSI::DSIConnection> m_dsi;
    SessionGate m_gate;
};

class ResultCursor;
class DescriptorHandle;
struct DataAtExecution;

/// How a prepared query's executor is kept: for SQLExecute (SQLPrepare), or for the one
/// execution that follows at once (SQLExecDirect).
enum class Preparation { Kept, Direct };

/// A statement handle: the driver's statement object, the four descriptors and the statement's
/// attributes, and where the statement stands: the prepared query's executor, a data-at-execution
/// sequence, the results being read and, while a result set is current, its cursor. Only the
/// methods below move the statement between states (StatementState.h); the ODBC functions check
/// what a state admits before they call them.
class StatementHandle : public Handle {
public:
    explicit StatementHandle(std::shared_ptr<ConnectionHandle> connection);
    ~StatementHandle() override;
    ConnectionHandle& Conn() { return *m_connection; }
    const Handle* Parent() const override { return m_connection.get(); }
    /// The driver's statement object; null when the driver offers no statements.
    DSI::DSIStatement* Dsi() { return m_dsi.get(); }
    /// Statement functions need the driver's statement object (IM001 without one).
    void RequireDriverStatement(const char* function);
    /// The statement's data engine, made on first use; it follows the application's ODBC version.
    DSI::DSIDataEngine& Engine(const char* function);
    /// The number of the connection's session the statement was allocated in (SessionGate).
    uint64_t Session() const { return m_session; }

    // ---- Where the statement stands ----
    StatementState State() const { return m_state; }
    /// The executor came from SQLPrepare (it stays for SQLExecute) rather than SQLExecDirect.
    bool IsPrepared() const { return m_prepared; }
    /// The prepared query's executor; null when nothing is prepared.
    DSI::IQueryExecutor* Executor() { return m_executor.get(); }
    /// The results being read: the executor's, or a catalog function's own; null when none.
    DSI::IResults* Results() { return m_results; }
    /// The cursor over the current result when it is a result set; null otherwise.
    ResultCursor* Cursor() { return m_cursor.get(); }
    /// The data-at-execution sequence (SQL_NEED_DATA) in progress; null otherwise.
    DataAtExecution* ParameterData() { return m_dataAtExecution.get(); }

    // ---- Preparing ----
    /// Forgets the prepared query, any data-at-execution sequence and the results: Allocated.
    void Discard();
    /// Discards, then has the data engine prepare `text`: Prepared.
    void Prepare(const simba_wstring& text, Preparation preparation, const char* function);
    /// `executor` becomes the prepared query's: Prepared.
    void AdoptExecutor(std::unique_ptr<DSI::IQueryExecutor> executor, Preparation preparation);

    // ---- Executing ----
    /// An execution starts: the results of the last one close.
    void BeginExecution();
    /// The execution waits for the values of its data-at-execution parameters: NeedData.
    void AwaitParameterData(std::unique_ptr<DataAtExecution> pending);
    /// SQLParamData named the parameter SQLPutData sends next: PuttingData.
    void ParameterNamed();
    /// Ends the sequence to execute with the values that came.
    std::unique_ptr<DataAtExecution> TakeParameterData();
    /// SQLCancel during a data-at-execution sequence: it ends without executing.
    void AbandonParameterData();
    /// A failed or abandoned execution: prepared statements stay prepared.
    void ExecutionFailed();
    /// The executor while it runs, where SQLCancel finds it (a scope). A cancel that came while
    /// the call was still on its way to the executor cancels it at once.
    class Running {
    public:
        explicit Running(StatementHandle& statement);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        StatementHandle& m_statement;
    };
    /// SQLCancel while another call holds the statement: cancels the executor that runs now, or
    /// else the one that call starts. Takes only the cancel lock.
    void CancelCall();
    /// One statement call from start to end (a scope): a cancel meant for another call is dropped.
    class Call {
    public:
        explicit Call(StatementHandle& statement);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        StatementHandle& m_statement;
    };

    // ---- Results ----
    /// Makes the current result of `results` the statement's: a cursor when it is a result set.
    void OpenResults(DSI::IResults& results);
    /// A catalog function's result becomes the statement's only result.
    void OpenCatalogResult(std::unique_ptr<DSI::IResult> result);
    /// Fetches the next rowset of the open cursor: Fetching, or CursorOpen past the end.
    SQLRETURN FetchRowset(SQLULEN rowsetSize, SQLULEN* rowsFetched, SQLUSMALLINT* rowStatus);
    /// SQLMoreResults: the next result becomes current; false (and the results close) when
    /// there is none.
    bool NextResult();
    /// SQLCloseCursor and SQLFreeStmt(SQL_CLOSE): the results close and an executed statement
    /// goes back to Prepared or Allocated.
    void CloseCursor();

    // ---- Attributes and descriptors ----
    /// The descriptors in use: the implicit ones unless the application set its own
    /// (SQL_ATTR_APP_ROW_DESC / SQL_ATTR_APP_PARAM_DESC).
    Descriptor& Ard() { return appRowDesc ? *appRowDesc : m_implicitArd; }
    Descriptor& Apd() { return appParamDesc ? *appParamDesc : m_implicitApd; }
    Descriptor& Ird() { return m_ird; }
    Descriptor& Ipd() { return m_ipd; }
    Descriptor* appRowDesc = nullptr;
    Descriptor* appParamDesc = nullptr;
    /// SQL_ATTR_MAX_ROWS: 0 = all rows.
    SQLULEN maxRows = 0;
    /// Statement attributes the ODBC layer keeps itself (metadata id, no-scan, ...).
    std::map<SQLINTEGER, SQLULEN> layerAttributes;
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
    /// Closes the cursor and forgets the results being read.
    void CloseResults();

    std::shared_ptr<ConnectionHandle> m_connection;
    const uint64_t m_session;
    std::unique_ptr<DSI::DSIStatement> m_dsi;
    Descriptor m_implicitArd{DescriptorKind::AppRow};
    Descriptor m_implicitApd{DescriptorKind::AppParam};
    Descriptor m_ird{DescriptorKind::ImpRow};
    Descriptor m_ipd{DescriptorKind::ImpParam};

    StatementState m_state = StatementState::Allocated;
    std::unique_ptr<DSI::DSIDataEngine> m_engine;
    std::unique_ptr<DSI::IQueryExecutor> m_executor;
    bool m_prepared = false;
    std::unique_ptr<DataAtExecution> m_dataAtExecution;
    /// The results being read: the executor's, or `m_catalogResults`.
    DSI::IResults* m_results = nullptr;
    std::unique_ptr<DSI::IResults> m_catalogResults;
    std::unique_ptr<ResultCursor> m_cursor;
    /// The executor while it runs. SQLCancel reaches it under this small lock only, never
    /// under the statement's lock, which the running call holds.
    std::mutex m_cancelLock;
    DSI::IQueryExecutor* m_running = nullptr;
    /// SQLCancel came while the current call had not started its executor yet.
    bool m_cancelPending = false;
};

/// A descriptor handle: an explicitly allocated application descriptor (owned, allocated on a
/// connection) or one of a statement's implicit descriptors (the statement owns it).
class DescriptorHandle : public Handle {
public:
    /// An explicit descriptor on `connection`.
    explicit DescriptorHandle(std::shared_ptr<ConnectionHandle> connection);
    /// The handle of one of `statement`'s implicit descriptors.
    DescriptorHandle(const std::shared_ptr<StatementHandle>& statement, Descriptor& implicit);
    ~DescriptorHandle() override;
    const Handle* Parent() const override { return m_parent; }
    bool IsExplicit() const { return m_owned != nullptr; }
    /// The statement of an implicit descriptor; null when it is gone (or for explicit ones).
    std::shared_ptr<StatementHandle> OwnerStatement() const { return m_statement.lock(); }
    Descriptor& Desc() { return *m_descriptor; }

    /// Statements that use this explicit descriptor as ARD or APD.
    void AddUser(const std::shared_ptr<StatementHandle>& statement);
    std::vector<std::shared_ptr<StatementHandle>> TakeUsers();

private:
    const Handle* m_parent;
    std::shared_ptr<ConnectionHandle> m_connection;
    std::weak_ptr<StatementHandle> m_statement;
    std::unique_ptr<Descriptor> m_owned;
    Descriptor* m_descriptor;
    std::mutex m_usersLock;
    std::vector<std::weak_ptr<StatementHandle>> m_users;
};

} // namespace ODBC
} // namespace Simba
