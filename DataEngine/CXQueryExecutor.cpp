/*
 * Runs one prepared SQL text against the service session. The constructor classifies the text and
 * either sends a describe-only request or counts '?' markers itself. Execute builds the bindings
 * of all parameter sets, sends them in one request through Run, and TakeResult turns the reply
 * into a rows or row-count result. Run publishes the live cx::Statement in m_running under
 * m_runningLock so CancelExecute can cancel it from another thread. m_canceled stops a request
 * that has not started yet, until ClearCancel.
 */
#include "DataEngine/CXQueryExecutor.h"

#include "Core/CXConnection.h"
#include "Core/CXStatement.h"
#include "DataEngine/CXParameterBindings.h"
#include "DataEngine/CXQueryResult.h"
#include "Platform/support/Logger.h"
#include "Support/ErrorException.h"
#include "Support/Exceptions.h"
#include "TypeSystem/NumberConverter.h"

#include <sqlext.h>

namespace Simba {
namespace Caldrix {

using Support::ErrorException;

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXQueryExecutor";

/// What SQLDescribeParam reports of every parameter.
constexpr uint64_t kParameterLength = 16777216;
constexpr int32_t kTimestampNtzMapping = 7;

bool ReturnsRows(const cx::StatementType& type)
{
    switch (type.id) {
    case cx::StatementType::SELECT:
    case cx::StatementType::SHOW:
    case cx::StatementType::DESCRIBE:
    case cx::StatementType::EXPLAIN:
    case cx::StatementType::COPY: return true;
    default: return type.isFileCommand();
    }
}

/// The rows of a reply as the kit reads them: those of a statement that returns rows, and of one
/// the service did not name that came back with columns.
bool IsRowResult(const cx::StatementType& type, const cx::IResultSet& rows)
{
    // An unclassified statement counts as returning rows only if the reply has columns.
    return ReturnsRows(type) || (!type.isKnown() && !rows.columns().empty());
}

/// The request's running statement for as long as it runs: where CancelExecute finds it.
class RunningStatement {
public:
    // The caller holds lock while constructing. A cancel already recorded throws before the slot
    // is filled, so no request is sent.
    RunningStatement(std::mutex& lock, std::shared_ptr<cx::Statement>& slot, bool canceled,
                     std::shared_ptr<cx::Statement> statement)
        : m_lock(lock), m_slot(slot)
    {
        if (canceled)
            throw Support::OperationCanceledException();
        m_slot = std::move(statement);
    }
    ~RunningStatement()
    {
        // Clearing under the lock means CancelExecute sees either this statement or none; a copy
        // it took earlier keeps the object alive.
        std::lock_guard<std::mutex> guard(m_lock);
        m_slot.reset();
    }
    RunningStatement(const RunningStatement&) = delete;
    RunningStatement& operator=(const RunningStatement&) = delete;

private:
    std::mutex& m_lock;
    std::shared_ptr<cx::Statement>& m_slot;
};

} // namespace

uint16_t CountParameterMarkers(const std::string& sql)
{
    uint16_t markers = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        // Quoted literals and identifiers, line comments and block comments are skipped. In SELECT
        // '?''?', ? -- ? the doubled quote stays inside the literal, and only the ? after the
        // comma is counted, giving 1.
        if (c == '\'' || c == '"') {
            // A doubled quote stays inside the literal or the name.
            for (++i; i < sql.size(); ++i)
                if (sql[i] == c && (i + 1 >= sql.size() || sql[i + 1] != c))
                    break;
                else if (sql[i] == c)
                    ++i;
        } else if (sql.compare(i, 2, "--") == 0) {
            i = sql.find('\n', i);
            if (i == std::string::npos)
                break;
        } else if (sql.compare(i, 2, "/*") == 0) {
            i = sql.find("*/", i + 2);
            if (i == std::string::npos)
                break;
            ++i;
        } else if (c == '?') {
            ++markers;
        }
    }
    return markers;
}

CXQueryExecutor::CXQueryExecutor(const simba_wstring& sql, CXConnection& connection, CXStatement& statement)
    : m_connection(connection),
      m_statement(statement),
      m_sql(sql.GetAsUTF8()),
      m_type(ClassifyStatement(sql)),
      m_queryTimeout(statement.QueryTimeout())
{
    CX_LOG_INFO(NS, CLS, "CXQueryExecutor", "Entering function");
    // The text may carry secrets (credentials of a stage, a user's password): trace level only.
    CX_LOG_TRACE(NS, CLS, "CXQueryExecutor", "Query starts: %s", m_sql.c_str());
    // PUT and GET move files when they run, never at prepare: they are not described.
    if (!IsTransfer() && (!m_type.isKnown() || m_type.isQueryKind()))
        Describe();
    else
        m_parameterCount = CountParameterMarkers(m_sql);
}

CXQueryExecutor::~CXQueryExecutor() = default;

bool CXQueryExecutor::IsTransfer() const
{
    return m_type.id == cx::StatementType::PUT || m_type.id == cx::StatementType::GET;
}

cx::Connection& CXQueryExecutor::Session() const
{
    cx::Connection* session = m_connection.Session();
    if (session == nullptr)
        throw ErrorException(Support::DIAG_CONN_NOT_OPEN, Support::KIT_COMPONENT_ID, u"ConnectionNotOpen");
    return *session;
}

void CXQueryExecutor::Describe()
{
    std::unique_ptr<cx::IResultSet> described;
    try {
        described = Run(picojson::value(), true);
    } catch (const cx::UnSupportedPreparedStatementException&) {
        // The statement runs at execution like any other; its parameters are its markers.
        CX_LOG_DEBUG(NS, CLS, "Describe", "describe-only not supported%s", "");
        m_parameterCount = CountParameterMarkers(m_sql);
        return;
    }
    m_statement.SetQueryId(described->getQueryId());
    // The id is kept so each later execution names this describe-only request.
    m_describedJobId = described->getQueryId();
    const int32_t binds = described->getNumberOfBinds();
    // The bind count is clamped into uint16_t: a negative count gives 0 and 70000 gives 65535.
    m_parameterCount = static_cast<uint16_t>(binds > 0 ? (binds > UINT16_MAX ? UINT16_MAX : binds) : 0);
    if (!m_type.isKnown())
        m_type = cx::StatementType(described->statementTypeId());
    // The columns of a prepared query are known before it runs.
    if (ReturnsRows(m_type))
        m_results.Add(std::make_unique<CXQueryResult>(std::move(described), Session().outOfRangeTimestampError()));
}

void CXQueryExecutor::CancelExecute()
{
    CX_LOG_INFO(NS, CLS, "CancelExecute", "Entering function");
    std::shared_ptr<cx::Statement> running;
    {
        std::lock_guard<std::mutex> guard(m_runningLock);
        m_canceled = true;
        // The pointer is copied under the lock and cancel() is called outside it, so a slow cancel
        // does not hold up Run's cleanup. m_canceled is set either way, so a request that has not
        // started yet throws OperationCanceledException.
        running = m_running;
    }
    if (running)
        running->cancel();
    else
        CX_LOG_TRACE(NS, CLS, "CancelExecute", "Do nothing for cancel since statement has been executed already%s", "");
}

void CXQueryExecutor::ClearCancel()
{
    std::lock_guard<std::mutex> guard(m_runningLock);
    m_canceled = false;
}

void CXQueryExecutor::PopulateParameters(DSI::ParameterManager& manager)
{
    // Describes parameters up to the smaller of the manager's count and the known count. With 5 in
    // the manager and 3 markers, parameters 1 to 3 are described, each as VARCHAR input of length
    // kParameterLength.
    for (uint16_t number = 1; number <= manager.Count() && number <= m_parameterCount; ++number) {
        DSI::ParameterDescription& description = manager.Get(number);
        description.sqlType = SQL_VARCHAR;
        description.parameterType = SQL_PARAM_INPUT;
        description.length = kParameterLength;
    }
}

std::unique_ptr<cx::IResultSet> CXQueryExecutor::Run(const picojson::value& bindings, bool describeOnly)
{
    // An execution names the describe-only request it follows; the retries of its requests end
    // within the connection's NETWORK_TIMEOUT.
    auto statement = std::make_shared<cx::Statement>(Session(), m_queryTimeout, m_connection.Settings().networkTimeout,
                                                     describeOnly ? std::string() : m_describedJobId);
    std::unique_lock<std::mutex> guard(m_runningLock);
    RunningStatement running(m_runningLock, m_running, m_canceled, statement);
    // The lock must be released before the request runs and before running is destroyed, since its
    // destructor locks the same mutex. If the constructor throws, guard unlocks while unwinding.
    guard.unlock();
    if (IsTransfer() && !describeOnly)
        return statement->executeTransfer(m_sql);
    return statement->execute(m_sql, bindings, describeOnly, false);
}

void CXQueryExecutor::Execute(DSI::IWarningListener*, DSI::ParameterSetIterator& inputs,
                              DSI::ParameterSetStatusSet& statuses)
{
    CX_LOG_INFO(NS, CLS, "Execute", "Entering function");
    BindingContext context;
    context.timestampsAreNtz = Session().timestampTypeMapping() == kTimestampNtzMapping;
    // Bindings are built before anything is sent, so an unsupported type or an out-of-range
    // timestamp fails without a request.
    const picojson::value bindings = CXParameterBindings::Build(inputs, context);
    CX_LOG_TRACE(NS, CLS, "Execute", "submit query (2): %s", m_sql.c_str());
    std::unique_ptr<cx::IResultSet> rows = Run(bindings, false);
    // Only now has every set run.
    for (size_t set = 0; set < statuses.Size(); ++set)
        statuses.Set(set, DSI::PARAM_SET_SUCCESS);
    m_statement.SetQueryId(rows->getQueryId());
    TakeResult(std::move(rows));
}

void CXQueryExecutor::TakeResult(std::unique_ptr<cx::IResultSet> rows)
{
    // The reply's statement type wins when it is nonzero; otherwise the prepared classification is
    // used.
    const cx::StatementType type = rows->statementTypeId() != 0 ? cx::StatementType(rows->statementTypeId()) : m_type;
    m_connection.NoteStatementRan(type.belongsTo(cx::StatementType::DML), EndsTransaction(simba_wstring(m_sql)));
    // This also drops a result added by Describe, so only the executed reply remains.
    m_results.Clear();
    if (IsRowResult(type, *rows)) {
        m_results.Add(std::make_unique<CXQueryResult>(std::move(rows), Session().outOfRangeTimestampError()));
    } else if (type.belongsTo(cx::StatementType::DML)) {
        // DML reports the sum of its count cells; any other statement gets a row-count result
        // built without a count.
        m_results.Add(std::make_unique<DSI::DSIRowCountResult>(SumRowCounts(*rows)));
    } else {
        m_results.Add(std::make_unique<DSI::DSIRowCountResult>());
    }
}

uint64_t CXQueryExecutor::SumRowCounts(cx::IResultSet& rows)
{
    uint64_t sum = 0;
    const size_t columns = rows.columns().size();
    // Every non-null cell of every row is added: rows (3, null) and (2, 4) give 9.
    while (rows.next()) {
        for (size_t column = 0; column < columns; ++column) {
            if (rows.isNull(static_cast<uint32_t>(column)))
                continue;
            const cx::StringView cell = rows.getStringView(static_cast<uint32_t>(column));
            sum += static_cast<uint64_t>(Support::StringToInteger<int64_t>(cell.data(), cell.size()));
        }
    }
    return sum;
}

} // namespace Caldrix
} // namespace Simba
