/*
 * Implements the fake driver chain. ScopedFakeDriver registers a factory for FakeDriver, whose
 * environment, connection and statement each create the next fake, down to FakeEngine, which logs
 * the SQL text and hands out one FakeExecutor per Prepare. All of them read and write one
 * process-wide FakeBackend reached through Backend(), and the ScopedFakeDriver constructor
 * replaces it with a fresh one. Executors copy each parameter set into RecordedValues, then build
 * their results from the backend's columns, rows and row counts. Threads coordinate through the
 * backend's mutex and condition variable: Execute and FinalizePushedParamData block on flags that
 * CancelExecute and Resume change.
 */
#include "support/FakeStatementDriver.h"

#include "DSI/DSISimpleResultSet.h"
#include "Support/Exceptions.h"
#include "TypeSystem/SqlTypeMetadata.h"
#include "support/DiagState.h"

#include <sql.h>
#include <sqlext.h>

#include <map>

namespace cxtest {

using namespace Simba;

namespace {

// A function-local static, so Backend() works even before any ScopedFakeDriver exists; replacing
// the pointee destroys the old backend, so a reference taken before a new ScopedFakeDriver no
// longer refers to a live object.
std::unique_ptr<FakeBackend>& BackendSlot()
{
    static std::unique_ptr<FakeBackend> backend = std::make_unique<FakeBackend>();
    return backend;
}

/// Rows of VARCHAR text.
class FakeRows : public DSI::DSISimpleResultSet {
public:
    // Every column is VARCHAR, and each row holds one text cell per column, indexed by the
    // zero-based column number.
    FakeRows(const std::vector<std::string>& names, std::vector<std::vector<std::string>> rows)
        : m_rows(std::move(rows))
    {
        for (const auto& name : names)
            m_columns.Add(std::make_unique<DSI::DSIResultSetColumn>(
                simba_wstring(name), Support::SqlTypeMetadataFactory::CreateStandard(SQL_VARCHAR, false)));
    }
    const DSI::DSIResultSetColumns& GetSelectColumns() const override { return m_columns; }
    // Hands out a cell in pieces and returns true while bytes remain past the piece. For the cell
    // "hello" at offset 2 with maxSize 2, from is 2 and count is 2, so "ll" is set and it returns
    // true. A negative maxSize takes the rest, and an offset past the end is clamped, giving zero
    // bytes and false.
    bool RetrieveData(uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) override
    {
        const std::string& cell = m_rows.at(m_current).at(column);
        const size_t from = std::min(static_cast<size_t>(offset), cell.size());
        const size_t count = maxSize < 0 ? cell.size() - from : std::min(cell.size() - from, static_cast<size_t>(maxSize));
        data.SetBytes(cell.data() + from, count);
        return from + count < cell.size();
    }

protected:
    // The first call wraps m_current from its sentinel to 0, landing on the first row; with no
    // rows, that first call already returns false.
    bool MoveToNextRow() override { return ++m_current < m_rows.size(); }
    void DoCloseCursor() override {}

private:
    DSI::DSIResultSetColumns m_columns;
    std::vector<std::vector<std::string>> m_rows;
    size_t m_current = static_cast<size_t>(-1);
};

// Copies what the executor received so tests can inspect it after the ODBC call returns.
RecordedValue Record(const DSI::ParameterSource& source)
{
    RecordedValue value;
    value.number = source.GetNumber();
    value.sqlType = source.GetSQLType();
    value.isNull = source.IsNull();
    value.isDefault = source.IsInputDefaultValue();
    value.isPushed = source.IsPushedValue();
    value.isUnsigned = source.IsUnsigned();
    value.encoding = source.GetEncoding();
    // Null and default values carry no converted input data, so their bytes stay empty.
    if (!source.IsNull() && !source.IsInputDefaultValue()) {
        const auto& data = source.GetInputData();
        value.bytes.assign(static_cast<const char*>(data.GetBuffer()), static_cast<size_t>(data.GetLength()));
    }
    if (!source.IsUnnamed())
        value.name = source.GetName().GetAsUTF8();
    return value;
}

class FakeExecutor : public DSI::IQueryExecutor {
public:
    FakeExecutor(uint64_t queryTimeout, DSI::DSIConnection* connection)
        : m_queryTimeout(queryTimeout), m_connection(connection)
    {
    }

    // Sets the flag under the lock and wakes every waiter, which releases an Execute blocked by
    // blockUntilCancel.
    void CancelExecute() override
    {
        auto& backend = Backend();
        std::lock_guard<std::mutex> guard(backend.lock);
        ++backend.cancelCalls;
        backend.cancelled = true;
        backend.changed.notify_all();
    }
    // Only resets the flag; nothing waits for it to become false, so no notification is needed.
    void ClearCancel() override
    {
        auto& backend = Backend();
        std::lock_guard<std::mutex> guard(backend.lock);
        ++backend.clearCancelCalls;
        backend.cancelled = false;
    }
    uint16_t GetNumParams() override { return Backend().numParams; }
    void PopulateParameters(DSI::ParameterManager& manager) override
    {
        const auto& descriptions = Backend().descriptions;
        // Parameter numbers are 1-based, so description number-1 goes to parameter number. With 3
        // parameters and 2 descriptions, parameters 1 and 2 are set and parameter 3 keeps its
        // defaults.
        for (uint16_t number = 1; number <= manager.Count() && number <= descriptions.size(); ++number)
            manager.Get(number) = descriptions[number - 1];
    }
    // With pauseBeforeExecute it raises paused, wakes WaitUntilPaused and blocks until Resume
    // clears the flag.
    void FinalizePushedParamData() override
    {
        auto& backend = Backend();
        ++backend.finalizeCalls;
        if (!backend.pauseBeforeExecute)
            return;
        std::unique_lock<std::mutex> guard(backend.lock);
        backend.paused = true;
        backend.changed.notify_all();
        backend.changed.wait(guard, [&] { return !backend.paused; });
    }

    // The order matters: the timeout, the parameter sets, the warnings and the statuses are all
    // recorded before any block or failure, so tests can still see them when the call is cancelled
    // or fails. Sets beyond backend.statuses get success; with 3 sets and one ERROR status, set 0
    // fails and sets 1 and 2 succeed.
    void Execute(DSI::IWarningListener*, DSI::ParameterSetIterator& inputs,
                 DSI::ParameterSetStatusSet& statuses) override
    {
        auto& backend = Backend();
        backend.lastQueryTimeout = m_queryTimeout;
        std::vector<RecordedSet> sets;
        while (const DSI::ParameterSet* set = inputs.Next()) {
            RecordedSet recorded;
            for (const auto& source : *set)
                recorded.push_back(Record(source));
            sets.push_back(std::move(recorded));
        }
        backend.executions.push_back(sets);
        for (int i = 0; i < backend.connectionWarnings; ++i)
            m_connection->PostWarning(Support::DIAG_GENERAL_WARNING, Support::KIT_COMPONENT_ID, u"UnexpectedError",
                                      {simba_wstring(u"a warning of the fake executor")});
        for (size_t i = 0; i < statuses.Size(); ++i)
            statuses.Set(i, i < backend.statuses.size() ? backend.statuses[i] : DSI::PARAM_SET_SUCCESS);
        // Raises executing for WaitUntilExecuting, then waits for CancelExecute. The throw skips
        // the result rebuild, so m_results keeps what an earlier Execute left.
        if (backend.blockUntilCancel) {
            std::unique_lock<std::mutex> guard(backend.lock);
            backend.executing = true;
            backend.changed.notify_all();
            backend.changed.wait(guard, [&] { return backend.cancelled; });
            backend.executing = false;
            throw Support::OperationCanceledException();
        }
        if (!backend.failWith.empty())
            throw Support::ErrorException(backend.failWith, Support::KIT_COMPONENT_ID, u"UnexpectedError",
                                          {simba_wstring(u"the fake executor fails")});
        // Clears the results of this executor's previous run. A result set comes first, then one
        // row-count result per entry, with a negative count mapped to ROW_COUNT_UNKNOWN. The
        // default rowCounts{1} yields one row count of 1. Rewind lets the caller start at the
        // first result.
        m_results.Clear();
        if (!backend.columns.empty())
            m_results.Add(std::make_unique<FakeRows>(backend.columns, backend.rows));
        for (int64_t count : backend.rowCounts)
            m_results.Add(std::make_unique<DSI::DSIRowCountResult>(
                count < 0 ? DSI::IResult::ROW_COUNT_UNKNOWN : static_cast<uint64_t>(count)));
        m_results.Rewind();
    }
    DSI::IResults& GetResults() override { return m_results; }

private:
    uint64_t m_queryTimeout;
    DSI::DSIConnection* m_connection;
    DSI::IResults m_results;
};

class FakeEngine : public DSI::DSIDataEngine {
public:
    explicit FakeEngine(DSI::DSIStatement* statement) : DSIDataEngine(statement) {}
    // The query timeout is read here, when the statement is prepared, and is 0 when unset.
    // lastQueryTimeout therefore reports the value at Prepare, not a later change.
    std::unique_ptr<DSI::IQueryExecutor> Prepare(const simba_wstring& sql) override
    {
        Backend().prepared.push_back(sql.GetAsUTF8());
        const auto timeout = GetStatement()->GetProperty(DSI::DSI_STMT_QUERY_TIMEOUT);
        return std::make_unique<FakeExecutor>(timeout ? timeout->GetNativeUIntValue() : 0,
                                              GetStatement()->GetParentConnection());
    }
};

class FakeStatement : public DSI::DSIStatement {
public:
    explicit FakeStatement(DSI::DSIConnection* connection) : DSIStatement(connection) {}
    std::unique_ptr<DSI::DSIDataEngine> CreateDataEngine() override { return std::make_unique<FakeEngine>(this); }
    // Only the two fake attributes count as custom.
    bool IsCustomProperty(int32_t attribute) override
    {
        return attribute == FAKE_CUSTOM_NUMBER_ATTRIBUTE || attribute == FAKE_CUSTOM_TEXT_ATTRIBUTE;
    }
    Support::AttributeType GetCustomPropertyType(int32_t attribute) override
    {
        // The text attribute is a wide string, and any other attribute is treated as a 32-bit
        // unsigned number.
        return attribute == FAKE_CUSTOM_TEXT_ATTRIBUTE ? Support::ATTR_WSTRING : Support::ATTR_UINT32;
    }
    const Support::AttributeData* GetCustomProperty(int32_t attribute) override
    {
        // Returns null for an attribute never set; SetCustomProperty replaces any earlier value.
        const auto it = m_custom.find(attribute);
        return it == m_custom.end() ? nullptr : it->second.get();
    }
    void SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value) override
    {
        m_custom[attribute] = std::move(value);
    }

private:
    std::map<int32_t, std::unique_ptr<Support::AttributeData>> m_custom;
};

class FakeConnection : public DSI::DSIConnection {
public:
    explicit FakeConnection(DSI::DSIEnvironment* environment) : DSIConnection(environment) {}
    void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest&, DSI::DSIConnSettingResponseMap&) override {}
    void Connect(const DSI::DSIConnSettingsMap&) override {}
    void Disconnect() override {}
    std::unique_ptr<DSI::DSIStatement> CreateStatement() override { return std::make_unique<FakeStatement>(this); }
};

class FakeEnvironment : public DSI::DSIEnvironment {
public:
    explicit FakeEnvironment(DSI::DSIDriver* driver) : DSIEnvironment(driver) {}
    std::unique_ptr<DSI::DSIConnection> CreateConnection() override { return std::make_unique<FakeConnection>(this); }
};

class FakeDriver : public DSI::DSIDriver {
public:
    std::unique_ptr<DSI::DSIEnvironment> CreateEnvironment() override { return std::make_unique<FakeEnvironment>(this); }
    DSI::DSIFileLogger* GetDriverLog() override { return nullptr; }
};

// Ignores its argument and returns a newly allocated driver to its caller.
DSI::DSIDriver* MakeFakeDriver(void*&)
{
    return new FakeDriver();
}

} // namespace

// The predicate is checked before waiting, so it returns at once if an Execute is already blocked.
void FakeBackend::WaitUntilExecuting()
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return executing; });
}

void FakeBackend::WaitUntilPaused()
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return paused; });
}

// Clears paused under the lock and wakes FinalizePushedParamData's wait.
void FakeBackend::Resume()
{
    std::lock_guard<std::mutex> guard(lock);
    paused = false;
    changed.notify_all();
}

FakeBackend& Backend()
{
    return *BackendSlot();
}

// The previous factory is kept for the destructor. Resetting the backend gives each test the
// default behaviour and empty observations.
ScopedFakeDriver::ScopedFakeDriver() : m_previous(DSI::RegisterDriverFactory(&MakeFakeDriver))
{
    BackendSlot() = std::make_unique<FakeBackend>();
}

ScopedFakeDriver::~ScopedFakeDriver()
{
    // The backend is not reset here, so observations stay readable after the scope ends.
    DSI::RegisterDriverFactory(m_previous);
}

// The driver member is declared first, so the fake factory is registered before any handle is
// allocated. ODBC requires the version attribute before a connection handle can be allocated from
// the environment.
FakeSession::FakeSession(SQLINTEGER odbcVersion)
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(odbcVersion)), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLCHAR text[] = "DRIVER=fake";
    SQLDriverConnect(dbc, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    stmt = NewStatement();
}

FakeSession::~FakeSession()
{
    // Handles are freed connection first, then environment; the driver member is destroyed after
    // this body, so the factory is restored only once no environment is alive.
    SQLDisconnect(dbc);   // frees the statements and explicit descriptors
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

SQLHSTMT FakeSession::NewStatement()
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement);
    return statement;
}

std::string FakeSession::State(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record)
{
    return DiagState(type, handle, record);
}

SQLLEN FakeSession::DiagRow(SQLSMALLINT record) const
{
    // Stays 0 when the statement has no such diagnostic record or field.
    SQLLEN row = 0;
    SQLGetDiagField(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr);
    return row;
}

} // namespace cxtest
