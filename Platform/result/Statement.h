#pragma once
// One SQL execution against a logged-in session: the query request, the result fetches while the
// service reports the query as still running, and the mapping of failed replies to errors.
// The driver's own statements (commit, rollback, autocommit, current catalog) run through it.

#include "Platform/session/Connection.h"
#include "Platform/values/Json.h"
#include "Platform/result/ResultSet.h"
#include "Platform/http/RestResponse.h"

#include <cstdint>
#include <memory>
#include <string>

namespace cx {

class Statement {
public:
    /// A statement of the driver's own: no query time-out, result fetches retried for 300 s.
    explicit Statement(Connection& session);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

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
    [[noreturn]] void raiseFailure(const RestResponse& response) const;

    Connection& m_session;
    int32_t m_sequenceId = -1;
    std::string m_requestId;
    int64_t m_retryTimeout = 300;
};

} // namespace cx
