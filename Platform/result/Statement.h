#pragma once
// One SQL execution against a logged-in session: the query request, the result fetches while the
// service reports the query as still running, and the mapping of failed replies to errors.
// The driver's own statements (commit, rollback, autocommit, current catalog) run through it.

#include "Platform/session/Connection.h"
#include "Platform/values/Json.h"
#include "Platform/result/ResultSet.h"
#include "Platform/http/RestResponse.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace cx {

/// A describe-only request for a statement the service cannot describe: the caller runs it
/// without the describe step.
class UnSupportedPreparedStatementException : public std::exception {
public:
    const char* what() const noexcept override { return "describe-only is not supported for this statement"; }
};

class Statement {
public:
    /// A statement of the driver's own: no query time-out, result fetches retried for 300 s.
    explicit Statement(Connection& session);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Seconds from a query request to the end of its wait; 0 means none. Passing it ends the
    /// execution with SQLSTATE HYT00.
    void setQueryTimeout(int64_t seconds) { m_queryTimeout = seconds; }
    /// Posts the abort request for the running query and makes the execution end with HY008.
    /// Callable from any thread.
    void cancel();

    /// Runs sql with JSON null as bindings and returns the rows of the finished query.
    std::unique_ptr<IResultSet> executeWithoutBindings(const std::string& sql, bool describeOnly, bool isInternal);
    std::unique_ptr<IResultSet> execute(const std::string& sql, const picojson::value& bindings, bool describeOnly,
                                        bool isInternal);
    /// Sends the query request and fetches the result until the query has ended; the response
    /// then holds the final reply.
    void executeInternal(const std::string& sql, const picojson::value& bindings, bool describeOnly,
                         bool acceptJson, bool isInternal, RestResponse& response);

    /// The query request's body as it is sent.
    static picojson::object requestBody(const std::string& sql, int32_t sequenceId, const picojson::value& bindings,
                                        bool describeOnly, bool isInternal);

private:
    HeaderLines headerLines(bool acceptJson, const std::string& serviceName) const;
    /// Raises the error a failed reply stands for.
    [[noreturn]] void raiseFailure(const RestResponse& response, bool describeOnly) const;
    /// Ends a wait that was canceled (HY008) or has run out of time (HYT00, after an abort).
    void checkWait(const std::string& sql);
    /// Asks the service to stop the query of that request; a failure is only logged.
    void postAbort(const std::string& requestId, const std::string& sql);

    Connection& m_session;
    int32_t m_sequenceId = -1;
    std::string m_requestId;
    int64_t m_retryTimeout = 300;
    int64_t m_queryTimeout = 0;
    std::chrono::steady_clock::time_point m_startTime;
    std::atomic<bool> m_cancelRequested{false};
    std::mutex m_runningLock;   ///< the running request, shared with cancel
    std::string m_runningRequestId;
    std::string m_runningSql;
};

} // namespace cx
