/*
 * Builds the environment, connection, statement and descriptor handle objects, each wrapping a
 * driver object created from its parent's driver object. Every child keeps a shared_ptr to its
 * parent and adds one to the parent's Children count while it lives, except descriptors that point
 * at a statement's implicit descriptors. SessionGate lets statement calls run at the same time
 * unless a session change is under way, and a change is refused while any call is active. A
 * StatementHandle moves through Allocated, Prepared, NeedData, PuttingData, CursorOpen and
 * Fetching as it is prepared, executed, fetched and closed. Cancellation is coordinated under
 * m_cancelLock by the Running and Call guards together with CancelCall.
 */
#include "ODBC/Handles.h"

#include "DSI/DSISimpleResultSet.h"
#include "ODBC/ApiSupport.h"
#include "ODBC/Dispatch.h"
#include "ODBC/ResultCursor.h"
#include "ODBC/StatementExecution.h"

#include <sqlext.h>

namespace Simba {
namespace ODBC {

// m_dsi is built from m_user during initialisation, so m_user must be declared before m_dsi,
// because members are initialised in declaration order.
EnvironmentHandle::EnvironmentHandle() : Handle(SQL_HANDLE_ENV), m_dsi(m_user.Driver().CreateEnvironment()) {}

// ---- SessionGate ----------------------------------------------------------------------------

SessionGate::Use::Use(SessionGate& gate) : m_gate(gate)
{
    // A Use blocks while a Change is in progress, then counts itself and takes a snapshot of the
    // session number under the same lock.
    std::unique_lock<std::mutex> lock(m_gate.m_lock);
    m_gate.m_settled.wait(lock, [this] { return !m_gate.m_changing; });
    ++m_gate.m_uses;
    m_session = m_gate.m_session;
}

SessionGate::Use::~Use()
{
    std::lock_guard<std::mutex> guard(m_gate.m_lock);
    // Does not notify, since a Change never waits for Uses; it refuses to start instead.
    --m_gate.m_uses;
}

SessionGate::Change::Change(SessionGate& gate) : m_gate(gate)
{
    std::lock_guard<std::mutex> guard(m_gate.m_lock);
    // A change is refused rather than queued whenever any Use is active or another Change already
    // holds the gate, and the caller gets a function sequence error.
    if (m_gate.m_uses > 0 || m_gate.m_changing)
        throw LayerError(Support::DIAG_FUNC_SEQ_ERR, u"StatementCallRunning");
    m_gate.m_changing = true;
}

SessionGate::Change::~Change()
{
    {
        std::lock_guard<std::mutex> guard(m_gate.m_lock);
        // The flag is cleared under the lock, and notify_all is called after the lock is released
        // so that the woken Uses do not immediately block on the mutex again.
        m_gate.m_changing = false;
    }
    m_gate.m_settled.notify_all();
}

void SessionGate::Change::EndSession()
{
    std::lock_guard<std::mutex> guard(m_gate.m_lock);
    // Moving the counter makes session numbers captured earlier, such as a StatementHandle's
    // m_session, differ from those taken afterwards.
    ++m_gate.m_session;
}

uint64_t SessionGate::Session()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_session;
}

// ---- ConnectionHandle -----------------------------------------------------------------------

ConnectionHandle::ConnectionHandle(std::shared_ptr<EnvironmentHandle> environment)
    : Handle(SQL_HANDLE_DBC), m_environment(std::move(environment)), m_dsi(m_environment->Dsi().CreateConnection())
{
    // The connection listens for driver warnings; the destructor clears the listener before
    // releasing m_dsi, so the driver never calls back into a destroyed handle.
    m_dsi->SetWarningListener(this);
    // These are the layer-level defaults; a new statement copies SQL_ATTR_METADATA_ID from here
    // when it is allocated.
    layerAttributes = {{SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED}, {SQL_ATTR_PACKET_SIZE, 0},
                       {SQL_ATTR_QUIET_MODE, 0}, {SQL_ATTR_METADATA_ID, SQL_FALSE},
                       {SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF}};
    // The environment's Children count goes up here and back down in the destructor, so it equals
    // the number of live connections.
    m_environment->Children()++;
}

ConnectionHandle::~ConnectionHandle()
{
    m_dsi->SetWarningListener(nullptr);
    m_dsi.reset();
    // The count is dropped last, after the driver connection is gone.
    m_environment->Children()--;
}

// ---- StatementHandle ------------------------------------------------------------------------

StatementHandle::StatementHandle(std::shared_ptr<ConnectionHandle> connection)
    : Handle(SQL_HANDLE_STMT), m_connection(std::move(connection)), m_session(m_connection->Gate().Session()),
      m_dsi(m_connection->Dsi().CreateStatement())
{
    m_connection->Children()++;
    // Only the value at allocation time is copied; later changes on the connection do not reach
    // statements that already exist.
    layerAttributes[SQL_ATTR_METADATA_ID] = m_connection->layerAttributes[SQL_ATTR_METADATA_ID];
}

StatementHandle::~StatementHandle()
{
    // Empty slots are skipped, so only implicit descriptor handles that were handed out are
    // removed from the registry.
    for (SQLHANDLE& handle : implicitDescHandles)
        if (handle)
            HandleRegistry::Remove(handle);
    // The driver's objects go from the newest to the oldest: the cursor before its results,
    // the results before their executor, the executor before the engine and the statement.
    m_dataAtExecution.reset();
    m_cursor.reset();
    m_catalogResults.reset();
    m_executor.reset();
    m_engine.reset();
    m_dsi.reset();
    // Releasing the parent's count comes after all driver objects are released.
    m_connection->Children()--;
}

void StatementHandle::RequireDriverStatement(const char* function)
{
    // A statement without a driver object reports "not supported" and names the calling function
    // in the error.
    if (!m_dsi)
        throw LayerError(Support::DIAG_DRIVER_NOT_SUPPORT_FUNCTION, u"FuncNotSupportedYet",
                         {simba_wstring(function)});
}

DSI::DSIDataEngine& StatementHandle::Engine(const char* function)
{
    RequireDriverStatement(function);
    // The engine is created once and then reused; a driver that returns null still produces the
    // "not supported" error.
    if (!m_engine)
        m_engine = m_dsi->CreateDataEngine();
    if (!m_engine)
        throw LayerError(Support::DIAG_DRIVER_NOT_SUPPORT_FUNCTION, u"FuncNotSupportedYet",
                         {simba_wstring(function)});
    // This is re-applied on every call, so it follows the environment's current version; any value
    // other than SQL_OV_ODBC2 counts as ODBC 3.
    m_engine->SetODBC3(Conn().Env().odbcVersion != SQL_OV_ODBC2);
    return *m_engine;
}

Descriptor& StatementHandle::Implicit(DescriptorKind kind)
{
    switch (kind) {
    case DescriptorKind::AppRow: return m_implicitArd;
    case DescriptorKind::AppParam: return m_implicitApd;
    case DescriptorKind::ImpRow: return m_ird;
    case DescriptorKind::ImpParam: return m_ipd;
    }
    // Any value outside the four kinds falls back to the implicit ARD.
    return m_implicitArd;
}

void StatementHandle::Discard()
{
    // Discard returns the statement to Allocated, dropping results, pending parameter data, the
    // executor and the prepared mark.
    CloseResults();
    m_dataAtExecution.reset();
    m_executor.reset();
    m_prepared = false;
    m_state = StatementState::Allocated;
}

void StatementHandle::Prepare(const simba_wstring& text, Preparation preparation, const char* function)
{
    // Discard runs before Engine, so the old statement is gone even if creating the engine or
    // preparing throws.
    Discard();
    AdoptExecutor(Engine(function).Prepare(text), preparation);
}

void StatementHandle::AdoptExecutor(std::unique_ptr<DSI::IQueryExecutor> executor, Preparation preparation)
{
    // A null executor leaves the statement as Discard left it, Allocated with no executor.
    if (!executor)
        throw LayerError(Support::DIAG_GENERAL_ERROR, u"UnexpectedError", {simba_wstring(u"no executor")});
    m_executor = std::move(executor);
    // Only Preparation::Kept sets m_prepared, which AfterClose later uses to pick the state after
    // a close or failure.
    m_prepared = preparation == Preparation::Kept;
    m_state = StatementState::Prepared;
}

void StatementHandle::BeginExecution()
{
    // Any earlier results and cursor are closed before a new execution begins.
    CloseResults();
}

void StatementHandle::AwaitParameterData(std::unique_ptr<DataAtExecution> pending)
{
    m_dataAtExecution = std::move(pending);
    // Parameter data is now pending, so the statement waits in NeedData.
    m_state = StatementState::NeedData;
}

void StatementHandle::ParameterNamed()
{
    // The statement enters PuttingData.
    m_state = StatementState::PuttingData;
}

std::unique_ptr<DataAtExecution> StatementHandle::TakeParameterData()
{
    // Moving out leaves the member null, so a later AbandonParameterData does nothing.
    return std::move(m_dataAtExecution);
}

void StatementHandle::AbandonParameterData()
{
    // Returns without changing the state when no data is pending.
    if (!m_dataAtExecution)
        return;
    m_dataAtExecution.reset();
    ExecutionFailed();
}

void StatementHandle::ExecutionFailed()
{
    // The state reached depends on m_prepared, through AfterClose.
    m_state = AfterClose(m_prepared);
}

StatementHandle::Running::Running(StatementHandle& statement) : m_statement(statement)
{
    std::lock_guard<std::mutex> guard(m_statement.m_cancelLock);
    // Publishing the executor lets CancelCall on another thread reach it; a cancel that arrived
    // before this point is applied at once and then cleared.
    m_statement.m_running = m_statement.m_executor.get();
    if (m_statement.m_cancelPending) {
        m_statement.m_cancelPending = false;
        m_statement.m_running->CancelExecute();
    }
}

StatementHandle::Running::~Running()
{
    std::lock_guard<std::mutex> guard(m_statement.m_cancelLock);
    // After this, CancelCall records a pending cancel instead of reaching the executor.
    m_statement.m_running = nullptr;
}

void StatementHandle::CancelCall()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    // With an execution running, the cancel goes straight to its executor; otherwise it is
    // remembered for the next Running.
    if (m_running)
        m_running->CancelExecute();
    else
        m_cancelPending = true;
}

StatementHandle::Call::Call(StatementHandle& statement) : m_statement(statement)
{
    std::lock_guard<std::mutex> guard(m_statement.m_cancelLock);
    // The pending flag is cleared both when a call starts and when it ends, so a cancel requested
    // outside a call is never carried into the next one.
    m_statement.m_cancelPending = false;
}

StatementHandle::Call::~Call()
{
    std::lock_guard<std::mutex> guard(m_statement.m_cancelLock);
    m_statement.m_cancelPending = false;
}

void StatementHandle::CloseResults()
{
    // The cursor is released first because it refers to the results that are dropped next;
    // rowNumber goes back to 0.
    m_cursor.reset();
    rowNumber = 0;
    m_results = nullptr;
    m_catalogResults.reset();
}

void StatementHandle::OpenResults(DSI::IResults& results)
{
    m_cursor.reset();
    m_results = &results;
    DSI::IResult* current = results.GetCurrentResult();
    // Only a current result of type RESULT_SET gets a cursor; for a row count or a null result
    // m_cursor stays empty, and AfterExecute is given false.
    const bool isSet = current != nullptr && current->GetResultType() == DSI::RESULT_SET;
    if (isSet)
        m_cursor = std::make_unique<ResultCursor>(*this, static_cast<DSI::DSISimpleResultSet&>(*current));
    m_state = AfterExecute(isSet);
}

void StatementHandle::OpenCatalogResult(std::unique_ptr<DSI::IResult> result)
{
    // The handle owns catalog results, and m_results points into them through OpenResults.
    CloseResults();
    m_catalogResults = std::make_unique<DSI::IResults>();
    m_catalogResults->Add(std::move(result));
    OpenResults(*m_catalogResults);
}

SQLRETURN StatementHandle::FetchRowset(SQLULEN rowsetSize, SQLULEN* rowsFetched, SQLUSMALLINT* rowStatus)
{
    // Fetching with no open cursor raises an invalid cursor state error.
    if (!m_cursor)
        throw ResultError(Support::DIAG_INVALID_CURSOR_STATE, u"InvalidCursorState");
    const SQLRETURN rc = m_cursor->Fetch(rowsetSize, rowsFetched, rowStatus);
    // SQL_NO_DATA leaves the cursor open but moves the state back to CursorOpen, while any other
    // return code sets Fetching.
    m_state = rc == SQL_NO_DATA ? StatementState::CursorOpen : StatementState::Fetching;
    return rc;
}

bool StatementHandle::NextResult()
{
    m_cursor.reset();
    // When another result exists, it is opened and true is returned; otherwise everything is
    // closed, the state comes from AfterClose, and false is returned.
    if (m_results && m_results->MoveToNextResult()) {
        OpenResults(*m_results);
        return true;
    }
    CloseResults();
    m_state = AfterClose(m_prepared);
    return false;
}

void StatementHandle::CloseCursor()
{
    CloseResults();
    // Results are always dropped, but the state moves only when the statement was beyond Prepared,
    // so closing an Allocated or Prepared statement keeps its state.
    if (m_state != StatementState::Allocated && m_state != StatementState::Prepared)
        m_state = AfterClose(m_prepared);
}

// ---- DescriptorHandle -----------------------------------------------------------------------

DescriptorHandle::DescriptorHandle(std::shared_ptr<ConnectionHandle> connection)
    : Handle(SQL_HANDLE_DESC), m_parent(connection.get()), m_connection(std::move(connection)),
      m_owned(std::make_unique<Descriptor>(DescriptorKind::AppRow, SQL_DESC_ALLOC_USER)), m_descriptor(m_owned.get())
{
    m_connection->Children()++;
}

// An implicit descriptor only points at the statement's Descriptor, owns nothing and leaves
// m_connection empty, so no Children count is taken or released.
DescriptorHandle::DescriptorHandle(const std::shared_ptr<StatementHandle>& statement, Descriptor& implicit)
    : Handle(SQL_HANDLE_DESC), m_parent(statement.get()), m_statement(statement), m_descriptor(&implicit)
{
}

DescriptorHandle::~DescriptorHandle()
{
    // Only connection-allocated descriptors took a count, so only they release one.
    if (m_connection)
        m_connection->Children()--;
}

void DescriptorHandle::AddUser(const std::shared_ptr<StatementHandle>& statement)
{
    std::lock_guard<std::mutex> guard(m_usersLock);
    // Each statement that uses this descriptor is recorded under m_usersLock.
    m_users.push_back(statement);
}

std::vector<std::shared_ptr<StatementHandle>> DescriptorHandle::TakeUsers()
{
    std::lock_guard<std::mutex> guard(m_usersLock);
    std::vector<std::shared_ptr<StatementHandle>> alive;
    // Statements that have already been destroyed are dropped, and the list is emptied, so each
    // live user is returned once.
    for (const auto& user : m_users)
        if (auto statement = user.lock())
            alive.push_back(std::move(statement));
    m_users.clear();
    return alive;
}

} // namespace ODBC
} // namespace Simba
