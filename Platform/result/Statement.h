#pragma once
// One SQL execution against a logged-in session: the query request, the result fetches while the
// service reports the query as still running, the renewal of an expired session, the query
// time-out, the abort of the running query from another thread, and the mapping of failed
// replies to errors. The driver front's queries and the driver's own statements (commit,
// rollback, autocommit, current catalog and objects) run through it.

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
    /// A statement of the query executor: its query time-out (0 = none), the retry time-out of
    /// result fetches (0 = the transport's own bound), and the query id of the describe-only
    /// request whose execution this is (empty when there was none).
    Statement(Connection& session, int64_t queryTimeout, int64_t retryTimeout, std::string describedJobId = {});
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Seconds from a query request to the end of its wait; 0 means none. Passing it ends the
    /// execution with SQLSTATE HYT00 after an abort request for the query.
    void setQueryTimeout(int64_t seconds) { m_queryTimeout = seconds; }

    /// Runs sql with JSON null as bindings and returns the rows of the finished query.
    std::unique_ptr<IResultSet> executeWithoutBindings(const std::string& sql, bool describeOnly, bool isInternal);
    /// Runs sql and returns the rows of the finished query. Failures: the service's sqlState
    /// with its code as native error and its message; HY008 after cancel; HYT00 after the
    /// query time-out; 08001 when an expired session can be neither renewed nor logged in
    /// again; UnSupportedPreparedStatementException for a describe-only request the service
    /// refuses with code 7.
    std::unique_ptr<IResultSet> execute(const std::string& sql, const picojson::value& bindings, bool describeOnly,
                                        bool isInternal);
    /// Runs a PUT or GET: the file-transfer agent moves the files; one row per file.
    /// "CXFileTransferUnsupported" when the session does not allow file transfers,
    /// "CXFileTransferError" when the command cannot run; errors of the query request unchanged.
    std::unique_ptr<IResultSet> executeTransfer(const std::string& command);
    /// Sends the query request and fetches the result until the query has ended; the response
    /// then holds the final reply.
    void executeInternal(const std::string& sql, const picojson::value& bindings, bool describeOnly,
                         bool acceptJson, bool isInternal, RestResponse& response);

    /// Aborts the running query, if any: posts the abort request for it and makes the waiting
    /// execution end with HY008 at once (its waits for the service and its retry pauses are
    /// interrupted). Callable from any thread. A refused abort raises the service's sqlState,
    /// or "CXExecuteCancelFailed".
    void cancel();

    /// The query request's body as it is sent.
    static picojson::object requestBody(const std::string& sql, int32_t sequenceId, const picojson::value& bindings,
                                        bool describeOnly, bool isInternal, const std::string& describedJobId);
    /// What the log shows of bindings: each parameter's name, type and value length, never a
    /// value ("1:TEXT(5) 2:FIXED(null) 3:REAL[4 values]").
    static std::string bindingsLogText(const picojson::value& bindings);
    /// Runs the session's internal statements (the current objects of a re-login, for one).
    static InternalStatementRunner internalStatements(Connection& session);

private:
    using Clock = std::chrono::steady_clock;

    /// The headers of one request and the session token they carry (the token a renewal is told
    /// about).
    struct SentHeaders {
        HeaderLines lines;
        std::string token;
        std::string serviceName;
    };
    SentHeaders headers(bool acceptJson, std::string serviceName) const;

    void postQuery(const std::string& sql, const picojson::value& bindings, bool describeOnly, bool acceptJson,
                   bool isInternal, const std::string& requestId, SentHeaders& sent, RestResponse& response);
    void fetchResult(const std::string& resultUrl, const SentHeaders& sent, RestResponse& response);
    /// The retry time-out and flags of one request: bounded by what is left of the query
    /// time-out, else by `fallback`.
    int64_t retryTimeoutFor(int64_t fallback, uint32_t& flags) const;
    /// The query time-out has passed, or will within `slack`.
    bool timedOut(Clock::duration slack = Clock::duration::zero()) const;
    [[noreturn]] void raiseTimeout();
    /// Raises HY008 when a cancel asked the execution to end.
    void checkCanceled() const;
    /// A transport failure as the caller sees it: HY008 after a cancel, HYT00 after the query
    /// time-out, else unchanged.
    [[noreturn]] void raiseTransportFailure();
    void renewSession(const std::string& token);
    void postAbort(const std::string& requestId, const std::string& sql, int32_t sequenceId);
    /// Raises the error a failed reply stands for.
    [[noreturn]] void raiseFailure(const RestResponse& response, bool describeOnly) const;

    Connection& m_session;
    int64_t m_queryTimeout = 0;
    int64_t m_retryTimeout = 300;
    std::string m_describedJobId;
    Clock::time_point m_startTime = Clock::now();

    // Shared with cancel on another thread.
    std::mutex m_mutex;
    int32_t m_sequenceId = -1;
    std::string m_sqlText;
    std::string m_requestId;
    bool m_canceled = false;            ///< an abort request for the running query succeeded
    std::atomic<bool> m_cancelRequested{false};   ///< interrupts the waits of the execution
};

} // namespace cx
