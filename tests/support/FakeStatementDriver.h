#pragma once
// A driver of fakes for tests of the ODBC layer's statement functions: connecting always works,
// and every prepared query becomes a FakeExecutor that records what the ODBC layer hands it and
// answers as the test's FakeBackend says (a row count, rows of text, failures, a blocking
// execute that only a cancel ends). Install it for one test with ScopedFakeDriver.
#include "DSI/DSIConnection.h"
#include "DSI/DSIDataEngine.h"
#include "DSI/DSIDriver.h"
#include "DSI/DSIEnvironment.h"
#include "DSI/DSIStatement.h"
#include "DSI/DriverSingleton.h"
#include "DSI/IQueryExecutor.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cxtest {

/// One parameter value as the executor received it.
struct RecordedValue {
    uint16_t number = 0;
    int16_t sqlType = 0;
    bool isNull = false;
    bool isDefault = false;
    bool isPushed = false;
    bool isUnsigned = false;
    int32_t encoding = 0;
    std::string bytes;   // the converted value (GetInputData)
    std::string name;    // UTF-8, empty when unnamed

    template <typename T>
    T As() const
    {
        T value{};
        std::memcpy(&value, bytes.data(), std::min(sizeof(T), bytes.size()));
        return value;
    }
};
using RecordedSet = std::vector<RecordedValue>;

/// What the fake executors do, and what they saw. One per test (ScopedFakeDriver resets it).
struct FakeBackend {
    // ---- behaviour ----
    uint16_t numParams = 0;
    /// What PopulateParameters describes (index 0 = parameter 1); empty leaves the defaults.
    std::vector<Simba::DSI::ParameterDescription> descriptions;
    /// The results of each execution: a row count per entry of `rowCounts` (-1 = none known),
    /// after a result set of `rows` when `columns` is not empty.
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    std::vector<int64_t> rowCounts{1};
    /// Statuses Execute gives the sets (default: success for every set).
    std::vector<Simba::DSI::ParameterSetStatus> statuses;
    /// Execute fails (after setting the statuses) with this SQLSTATE when not empty.
    std::string failWith;
    /// Execute waits until CancelExecute, then throws OperationCanceledException.
    bool blockUntilCancel = false;
    /// The call stops before its executor runs (in FinalizePushedParamData) until Resume.
    bool pauseBeforeExecute = false;
    /// Execute posts this many warnings to its connection (as a driver's session code may).
    int connectionWarnings = 0;

    // ---- observations ----
    std::vector<std::string> prepared;            // the SQL texts, UTF-8
    std::vector<std::vector<RecordedSet>> executions;
    int finalizeCalls = 0;
    int clearCancelCalls = 0;
    int cancelCalls = 0;
    uint64_t lastQueryTimeout = 0;

    // ---- cross-thread cancel ----
    std::mutex lock;
    std::condition_variable changed;
    bool executing = false;
    bool cancelled = false;
    bool paused = false;

    /// Waits until an Execute is blocked (for the cancelling thread).
    void WaitUntilExecuting();
    /// Waits until a call stopped before its executor (pauseBeforeExecute); Resume lets it go on.
    void WaitUntilPaused();
    void Resume();
};

FakeBackend& Backend();

/// Custom statement attribute the fake statements offer: a 32-bit unsigned number.
constexpr int32_t FAKE_CUSTOM_NUMBER_ATTRIBUTE = 16700;
/// ... and a text.
constexpr int32_t FAKE_CUSTOM_TEXT_ATTRIBUTE = 16701;

/// Makes the ODBC layer's next driver object a fake one for the life of this object; the
/// backend starts fresh. No environment may be alive when it is made or destroyed.
class ScopedFakeDriver {
public:
    ScopedFakeDriver();
    ~ScopedFakeDriver();
    ScopedFakeDriver(const ScopedFakeDriver&) = delete;
    ScopedFakeDriver& operator=(const ScopedFakeDriver&) = delete;

private:
    Simba::DSI::DriverFactory m_previous;
};

/// An environment (ODBC 3 unless told), a connection to the fake driver and one statement,
/// freed in order at the end.
class FakeSession {
public:
    explicit FakeSession(SQLINTEGER odbcVersion = SQL_OV_ODBC3);
    ~FakeSession();
    FakeSession(const FakeSession&) = delete;
    FakeSession& operator=(const FakeSession&) = delete;

    /// A further statement on the connection.
    SQLHSTMT NewStatement();
    /// The SQLSTATE of a handle's diagnostic record ("" when there is none).
    static std::string State(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record = 1);
    std::string StatementState(SQLSMALLINT record = 1) const { return State(SQL_HANDLE_STMT, stmt, record); }
    /// The row number of a statement's diagnostic record.
    SQLLEN DiagRow(SQLSMALLINT record = 1) const;

    ScopedFakeDriver driver;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

} // namespace cxtest
