/*
 * Sends SQL to the service and waits for its result. execute builds the request body and postQuery
 * posts it. executeInternal then loops on the reply: it polls getResultUrl while the service
 * reports the query still running, renews the session on expiry, and turns any other failure into
 * an ErrorException before the reply becomes a ResultSet. A mutex guards the request id, sequence
 * id, SQL text and canceled flag that cancel reads from another thread; cancel sets the atomic
 * m_cancelRequested, which the transfers and the polling loop check, and then posts an abort.
 * m_startTime, reset at each post, bounds both the retries and the polling by the query time-out.
 */
#include "Platform/result/Statement.h"

#include "KitCodes.h"
#include "Platform/support/CXIncident.h"
#include "Platform/http/IncidentReport.h"
#include "Platform/support/Logger.h"
#include "Platform/http/RequestFlags.h"
#include "Platform/http/RestRequest.h"
#include "Platform/session/SessionParameters.h"
#include "Platform/support/UUID.h"
#include "Support/ErrorException.h"
#include "Support/Exceptions.h"
#include "Support/TimeText.h"

#include <algorithm>
#include <utility>

namespace cx {

namespace {

using Simba::Support::ErrorException;

const char* const NS = "cx";
const char* const CLS = "Statement";
const char* const kQueryPath = "/queries/v1/query-request";
const char* const kAbortPath = "/queries/v1/abort-request";

// Service codes: either still-running code keeps the polling loop going; the others mark an
// expired session token, a canceled query, and a describe the service refuses.
constexpr int32_t kStillRunning = 333333;
constexpr int32_t kStillRunningAsync = 333334;
constexpr int32_t kSessionExpired = 390112;
constexpr int32_t kCanceled = 604;
constexpr int32_t kDescribeUnsupported = 7;
/// Expired sessions met in a row while fetching one result before the statement gives up.
constexpr uint64_t kMostRenewalsWhileFetching = 10;

bool isStillRunning(int32_t code)
{
    return code == kStillRunning || code == kStillRunningAsync;
}

// Only HTTP 200 counts as success; the service code is not consulted.
bool succeeded(const RestResponse& response)
{
    return response.httpCode() == 200;
}

/// A failed reply as a message-key error: (HTTP status, service code, message).
ErrorException replyError(const char16_t* key, const RestResponse& response)
{
    // Message parameters are, in order, the HTTP status, the service code and the message text;
    // unlike expiredAgain, no native error is given.
    return ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID, key,
                          {simba_wstring(std::to_string(response.httpCode())),
                           simba_wstring(std::to_string(response.serviceCode())), simba_wstring(response.message())});
}

/// The session expired again after every renewal: the statement gives up, with a general error
/// that says so and the service's code as native error.
ErrorException expiredAgain(uint64_t renewals, const RestResponse& response)
{
    return ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                          u"CXSessionExpiredAgain",
                          {simba_wstring(std::to_string(renewals)), simba_wstring(std::to_string(response.serviceCode())),
                           simba_wstring(response.message())},
                          response.serviceCode());
}

ErrorException refusedForGood(const ReauthenticationRequest& refusal)
{
    // A renewal the service refuses ends the statement as SQLSTATE 08001, with the refusal's own
    // code and message, instead of being retried.
    return ErrorException::WithText("08001", refusal.code(), simba_wstring(refusal.message()));
}

std::string authorization(const std::string& token)
{
    // Each request builds this header from the token current at that moment, so a request built
    // after a renewal carries the renewed token.
    return "Authorization: Caldrix Token=\"" + token + "\"";
}

} // namespace

Statement::Statement(Connection& session) : m_session(session)
{
    CX_LOG_TRACE(NS, CLS, "Statement", "Constructing statement%s", "");
}

Statement::Statement(Connection& session, int64_t queryTimeout, int64_t retryTimeout, std::string describedJobId)
    : m_session(session),
      m_queryTimeout(queryTimeout),
      m_retryTimeout(retryTimeout),
      m_describedJobId(std::move(describedJobId))
{
    CX_LOG_TRACE(NS, CLS, "Statement", "Constructing statement%s", "");
}

Statement::~Statement()
{
    CX_LOG_TRACE(NS, CLS, "~Statement", "Destructing statement%s", "");
}

// describedJobId goes into the body only for an execution with a non-empty id, never with a
// describe-only request; isInternal is sent only when true.
picojson::object Statement::requestBody(const std::string& sql, int32_t sequenceId, const picojson::value& bindings,
                                        bool describeOnly, bool isInternal, const std::string& describedJobId)
{
    picojson::object body;
    body["sqlText"] = picojson::value(sql);
    body["sequenceId"] = picojson::value(static_cast<int64_t>(sequenceId));
    body["describeOnly"] = picojson::value(describeOnly);
    body["bindings"] = bindings;
    if (isInternal)
        body["isInternal"] = picojson::value(true);
    if (!describeOnly && !describedJobId.empty()) {
        CX_LOG_TRACE(NS, CLS, "executeInternal", "Put describe Job ID %s in post body", describedJobId.c_str());
        body["describedJobId"] = picojson::value(describedJobId);
    }
    return body;
}

// Log text showing each parameter's name, type and value size but never the value:
// {"1":{"type":"TEXT","value":"abc"}} gives "1:TEXT(3)", an array of 5 values gives "1:TEXT[5
// values]", a missing or null value gives "(null)", and a number 42 gives "(2)" from its
// serialized length.
std::string Statement::bindingsLogText(const picojson::value& bindings)
{
    if (!bindings.is<picojson::object>())
        return bindings.is<picojson::null>() ? "null" : "(not an object)";
    std::string text;
    for (const auto& [name, parameter] : bindings.get<picojson::object>()) {
        if (!text.empty())
            text += ' ';
        text += name + ':';
        const picojson::value* type = nullptr;
        const picojson::value* value = nullptr;
        if (parameter.is<picojson::object>()) {
            const picojson::object& members = parameter.get<picojson::object>();
            const auto typeMember = members.find("type");
            const auto valueMember = members.find("value");
            type = typeMember == members.end() ? nullptr : &typeMember->second;
            value = valueMember == members.end() ? nullptr : &valueMember->second;
        }
        text += type && type->is<std::string>() ? type->get<std::string>() : "?";
        if (!value || value->is<picojson::null>())
            text += "(null)";
        else if (value->is<picojson::array>())
            text += "[" + std::to_string(value->get<picojson::array>().size()) + " values]";
        else if (value->is<std::string>())
            text += "(" + std::to_string(value->get<std::string>().size()) + ")";
        else
            text += "(" + std::to_string(value->serialize().size()) + ")";
    }
    return text;
}

// Runner handed to session renewal for the statements the session must run itself; each call runs
// a fresh internal Statement and drops its result. It captures the session by reference, so it
// must not outlive it.
InternalStatementRunner Statement::internalStatements(Connection& session)
{
    return [&session](const std::string& sql, const picojson::value& bindings) {
        Statement(session).execute(sql, bindings, false, true);
    };
}

// Keeps the token used next to the header lines, so that an expiry renews exactly that token and
// the result polls reuse the same headers.
Statement::SentHeaders Statement::headers(bool acceptJson, std::string serviceName) const
{
    SentHeaders sent;
    sent.token = m_session.getSessionToken();
    sent.serviceName = std::move(serviceName);
    sent.lines = {acceptJson ? "Accept: application/json" : "Accept: application/caldrix", authorization(sent.token)};
    if (!sent.serviceName.empty())
        sent.lines.push_back("X-Caldrix-Service: " + sent.serviceName);
    return sent;
}

std::unique_ptr<IResultSet> Statement::executeWithoutBindings(const std::string& sql, bool describeOnly,
                                                              bool isInternal)
{
    return execute(sql, picojson::value(), describeOnly, isInternal);
}

std::unique_ptr<IResultSet> Statement::execute(const std::string& sql, const picojson::value& bindings,
                                               bool describeOnly, bool isInternal)
{
    RestResponse response;
    // acceptJson is false, so the query asks for the non-JSON Accept type.
    executeInternal(sql, bindings, describeOnly, false, isInternal, response);
    // The reply body's byte size becomes the result set's initial result size.
    const SharedJsonValue& data = response.data();
    // The result set hands the reply's parameters and current objects to the session.
    return std::make_unique<ResultSet>(data, &m_session, static_cast<int64_t>(response.body().size()), describeOnly);
}

// Retry bound in seconds for one request. With no query time-out, the fallback is used as is.
// Otherwise it is the seconds left of the time-out, rounded up and at least 1, capped by a
// positive fallback. For example, 800 ms left gives 1, 45 s left with fallback 30 gives 30, and an
// already passed end gives 1.
int64_t Statement::retryTimeoutFor(int64_t fallback, uint32_t& flags) const
{
    if (m_queryTimeout <= 0)
        return fallback;
    // What is left of the query time-out bounds the whole call, a stalled transfer included;
    // whole seconds, rounded up, at least one (0 would mean no bound at all).
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_startTime + std::chrono::seconds(m_queryTimeout) - Clock::now());
    const int64_t seconds = std::max<int64_t>(1, (left.count() + 999) / 1000);
    flags |= RequestFlags::retry_timeout_bounds_call;
    return fallback > 0 ? std::min(fallback, seconds) : seconds;
}

bool Statement::timedOut(Clock::duration slack) const
{
    // Never true without a positive query time-out; slack makes the check fire that much earlier.
    return m_queryTimeout > 0 && Clock::now() + slack - m_startTime > std::chrono::seconds(m_queryTimeout);
}

void Statement::raiseTimeout()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_startTime).count();
    std::string sql;
    {
        // The fields that cancel and executeInternal write are guarded by m_mutex, so the SQL text
        // is copied under it.
        std::lock_guard<std::mutex> guard(m_mutex);
        sql = m_sqlText;
    }
    CX_LOG_TRACE(NS, CLS, "executeInternal",
                 "Timeout waiting for the query result (elapsed seconds: %u, query timeout: %u). Query text: %s\n",
                 static_cast<unsigned>(elapsed), static_cast<unsigned>(m_queryTimeout), sql.c_str());
    // The time-out is what the caller learns; an abort the service refuses (the query may have
    // ended meanwhile) only goes to the log.
    try {
        cancel();
    } catch (const std::exception& error) {
        CX_LOG_WARN(NS, CLS, "executeInternal", "Abort after the query time-out failed: %s", error.what());
    }
    // The error carries the configured time-out and the elapsed seconds as its message parameters.
    throw ErrorException(Simba::Support::DIAG_TIMEOUT_EXPIRED, Simba::Support::DRIVER_COMPONENT_ID,
                         u"CXExecuteQueryTimeout",
                         {simba_wstring(std::to_string(m_queryTimeout)), simba_wstring(std::to_string(elapsed))});
}

void Statement::checkCanceled() const
{
    // Fires as soon as a cancel is requested, before the service has answered the abort.
    if (m_cancelRequested.load())
        throw Simba::Support::OperationCanceledException();
}

void Statement::raiseTransportFailure()
{
    // A requested cancel takes precedence over the time-out, and both over the transport error.
    // The bare throw below rethrows the exception being handled, so this must run inside a catch
    // handler.
    checkCanceled();
    // A transfer bounded by the time-out's end may give up a moment before the clock here says
    // the end has come.
    if (timedOut(std::chrono::milliseconds(100)))
        raiseTimeout();
    throw;
}

void Statement::renewSession(const std::string& token)
{
    try {
        // Renews for the token the failed request used, passing a runner for the session's own
        // internal statements.
        m_session.renewSession(token, internalStatements(m_session));
    } catch (const ReauthenticationRequest& refusal) {
        throw refusedForGood(refusal);
    }
}

void Statement::postQuery(const std::string& sql, const picojson::value& bindings, bool describeOnly, bool acceptJson,
                          bool isInternal, const std::string& requestId, SentHeaders& sent, RestResponse& response)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The sequence id reads -1 while the post is being prepared, so a cancel in this window
        // logs no stale id from the previous post.
        m_sequenceId = -1;
    }
    // The same response object carries the previous post or fetch, so it is reset before reuse.
    response.reset(0);
    CXURL url = m_session.getServerURL();
    url.setPath(kQueryPath);
    url.queryParams().set("requestId", requestId);
    url.queryParams().set("request_guid", UUID::generateString());
    url.queryParams().set("clientStartTime", std::to_string(Simba::Support::NowMilliseconds()));
    sent = headers(acceptJson, m_session.getServiceName());

    int32_t sequenceId = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Each post takes a fresh sequence id from the session, the repost after a renewal
        // included.
        sequenceId = m_sequenceId = m_session.nextSequenceId();
    }
    const picojson::object body = requestBody(sql, sequenceId, bindings, describeOnly, isInternal, m_describedJobId);
    // The start time is reset at each post, so a repost after renewal restarts the query time-out.
    m_startTime = Clock::now();
    if (m_session.combinedDescribe()) {
        url.queryParams().set("combinedDescribe", "true");
        CX_LOG_TRACE(NS, CLS, "executeInternal", "combined describe/execute use jobUUID: %s url:%s",
                     m_describedJobId.c_str(), url.toString().c_str());
    }
    uint32_t flags = m_session.addOcspRequestFlags(m_session.compression() ? RequestFlags::compress_payload : 0u);
    // Retries of the query request end: within the query time-out, else the network time-out,
    // else the login time-out. A dead service must not hang the statement.
    const int64_t fallback = m_session.networkTimeout() > 0 ? m_session.networkTimeout() : m_session.loginTimeout();
    const int64_t retryTimeout = retryTimeoutFor(fallback, flags);
    try {
        RestRequest::postJson(url, body, response, m_session.caBundleFile(), &sent.lines, m_session.getCurlTimeout(),
                              retryTimeout, flags, &m_session.proxy());
    } catch (const ErrorException&) {
        raiseTransportFailure();
    }
}

void Statement::fetchResult(const std::string& resultUrl, const SentHeaders& sent, RestResponse& response)
{
    response.reset(0);
    CX_LOG_TRACE(NS, CLS, "executeInternal", "Fetching result: %s\n", resultUrl.c_str());
    CXURL url = m_session.getServerURL();
    url.setPath(resultUrl);
    url.queryParams().set("requestId", UUID::generateString());
    url.queryParams().set("request_guid", UUID::generateString());
    uint32_t flags = m_session.addOcspRequestFlags(m_session.compression() ? RequestFlags::compress_payload : 0u);
    // Polls are bounded by the statement's retry time-out, cut down to what is left of the query
    // time-out; m_cancelRequested lets a cancel interrupt the transfer.
    const int64_t retryTimeout = retryTimeoutFor(m_retryTimeout, flags);
    try {
        RestRequest::get(url, &sent.lines, response, true, m_session.caBundleFile(), m_session.getCurlTimeout(),
                         retryTimeout, &m_cancelRequested, m_session.injectCurlTimeout(), flags, &m_session.proxy());
    } catch (const ErrorException&) {
        raiseTransportFailure();
    }
}

void Statement::executeInternal(const std::string& sql, const picojson::value& bindings, bool describeOnly,
                                bool acceptJson, bool isInternal, RestResponse& response)
{
    CX_LOG_TRACE(NS, CLS, "executeInternal", "Entering executing query: %s", sql.c_str());
    // Bound values may be secrets: the log sees their types and lengths only.
    CX_LOG_TRACE(NS, CLS, "executeInternal", "parameter binds: %s, describeOnly: %s",
                 bindingsLogText(bindings).c_str(), describeOnly ? "true" : "false");
    // One request id spans the whole execution, reposts included; cancel and incident reports name
    // it.
    const std::string requestId = UUID::generateString();
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_requestId = requestId;
        m_sqlText = sql;
        // Both cancel flags are cleared, so a cancel of an earlier execution does not end this
        // one.
        m_canceled = false;
        m_cancelRequested = false;
    }
    // A cancel reaches the transfers through the response; the flag is the statement's, so
    // the response forgets it when the execution ends.
    struct CancelFlagScope {
        RestResponse& response;
        ~CancelFlagScope() { response.setCancelFlag(nullptr); }
    } cancelFlagScope{response};
    response.setCancelFlag(&m_cancelRequested);
    try {
        // renewals counts session renewals and fetches counts result polls; together they decide
        // when polling gives up.
        uint64_t renewals = 0;
        uint64_t fetches = 0;
        std::string resultUrl;
        SentHeaders sent;
        postQuery(sql, bindings, describeOnly, acceptJson, isInternal, requestId, sent, response);
        // first stays true only while handling a reply to the query post itself; later replies
        // come from polls of the result URL.
        bool first = true;
        for (;;) {
            const int32_t code = response.serviceCode();
            bool renewed = false;
            if (succeeded(response) || isStillRunning(code)) {
                // A good first reply forgets renewals made before the post succeeded, so the
                // polling limit counts only renewals made while fetching.
                if (first)
                    renewals = 0;
            } else if (code == kSessionExpired) {
                renewSession(sent.token);
                ++renewals;
                renewed = true;
                if (first) {
                    // The query request goes out at most twice for expired sessions.
                    if (renewals >= 2)
                        throw expiredAgain(renewals, response);
                    CX_LOG_TRACE(NS, CLS, "executeInternal", "Retry executing query: %s\n", sql.c_str());
                    checkCanceled();
                    postQuery(sql, bindings, describeOnly, acceptJson, isInternal, requestId, sent, response);
                    continue;
                }
            } else {
                // Every path of raiseFailure throws, so no other kind of reply gets past this
                // point.
                raiseFailure(response, describeOnly);
            }
            first = false;
            // A reply that is neither still running nor followed by a renewal ends the loop, and
            // its data stays in the response.
            if (!isStillRunning(code) && !renewed)
                break;

            checkCanceled();
            if (timedOut())
                raiseTimeout();
            // After a renewal while polling, the same result URL is fetched again instead of one
            // being read from the expiry reply.
            if (renewed) {
                // The same result again, with the renewed token.
                sent = headers(false, sent.serviceName);
                // Polling gives up only when renewals outnumber polls and exceed 10, e.g. 11
                // renewals after 3 polls.
                if (renewals > fetches && renewals > kMostRenewalsWhileFetching)
                    throw expiredAgain(renewals, response);
                CX_LOG_TRACE(NS, CLS, "executeInternal", "session renewed, use previous get result URL: %s\n",
                             resultUrl.c_str());
            } else {
                ++fetches;
                const picojson::value& data = *response.data();
                // A reply whose data is not an object or lacks getResultUrl leaves the URL empty,
                // which raises the incident below.
                resultUrl = data.is<picojson::object>()
                                ? json::getd<std::string>(json::get(data, "getResultUrl"), "")
                                : std::string();
            }
            if (resultUrl.empty())
                CX_THROW_INCIDENT("CXMissingResultURL");
            fetchResult(resultUrl, sent, response);
        }
    } catch (CXIncident& incident) {
        // Incidents are tagged with this execution's request id and reported before being
        // rethrown; other exceptions pass through unchanged.
        incident.setRequestId(requestId);
        reportIncident(incident, m_session.incidentDestination());
        throw;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Clearing the request id tells a later cancel that no query is running.
        m_requestId.clear();
        m_sequenceId = -1;
    }
    CX_LOG_INFO(NS, CLS, "executeInternal", "Query ends and results parsed for: %s", sql.c_str());
}

void Statement::raiseFailure(const RestResponse& response, bool describeOnly) const
{
    const std::string& sqlState = response.sqlState();
    // A reply without an SQLSTATE gives a general error with the status, code and message.
    // Otherwise code 604 becomes HY008, code 7 on a describe becomes the unsupported prepared
    // statement exception, and any other code keeps the service's SQLSTATE and code.
    if (sqlState.empty())
        throw replyError(u"CXExecuteQueryFailed", response);
    if (response.serviceCode() == kCanceled)
        throw ErrorException::WithText("HY008", kCanceled, simba_wstring(response.message()));
    if (response.serviceCode() == kDescribeUnsupported && describeOnly)
        throw UnSupportedPreparedStatementException();
    throw ErrorException::WithText(sqlState, response.serviceCode(), simba_wstring(response.message()));
}

void Statement::cancel()
{
    std::string requestId, sql;
    int32_t sequenceId = -1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        CX_LOG_TRACE(NS, CLS, "cancel", "Cancel query: %s, seq_id=%d, request id = %s", m_sqlText.c_str(),
                     m_sequenceId, m_requestId.c_str());
        // Nothing is aborted when no execution holds a request id, or a second time for the same
        // execution.
        if (m_requestId.empty()) {
            CX_LOG_TRACE(NS, CLS, "cancel", "No query is running%s", "");
            return;
        }
        if (m_canceled) {
            CX_LOG_TRACE(NS, CLS, "cancel", "Query has already been canceled: %s, seq_id=%d", m_sqlText.c_str(),
                         m_sequenceId);
            return;
        }
        requestId = m_requestId;
        sql = m_sqlText;
        sequenceId = m_sequenceId;
        // The waiting execution ends now, whatever the service makes of the abort.
        m_cancelRequested = true;
    }
    // The abort is posted outside the lock, so the executing thread can still take the mutex
    // during this network call.
    postAbort(requestId, sql, sequenceId);
    std::lock_guard<std::mutex> guard(m_mutex);
    // Marked canceled only if the same execution is still current; an execution started meanwhile
    // keeps its own state.
    if (m_requestId == requestId) {
        m_requestId.clear();
        m_sequenceId = -1;
        m_canceled = true;
    }
}

// Posts the abort with the query's request id and SQL text. On an expired session it renews and
// retries once, so there are at most two posts. Any other failure throws, with the service's
// SQLSTATE when the reply gives one.
void Statement::postAbort(const std::string& requestId, const std::string& sql, int32_t sequenceId)
{
    picojson::object body;
    body["sqlText"] = picojson::value(sql);
    body["requestId"] = picojson::value(requestId);
    for (int attempts = 0;;) {
        CXURL url = m_session.getServerURL();
        url.setPath(kAbortPath);
        url.queryParams().set("requestId", UUID::generateString());
        url.queryParams().set("request_guid", UUID::generateString());
        url.queryParams().set("clientStartTime", std::to_string(Simba::Support::NowMilliseconds()));
        url.queryParams().set("retryCount", "0");
        // The token is read again on each attempt, so the retry after a renewal carries the
        // renewed token.
        const std::string token = m_session.getSessionToken();
        const HeaderLines lines = {"Accept: application/caldrix", authorization(token)};
        RestResponse response;
        // Retries of the abort are bounded by the login time-out, and no compression flag is
        // added.
        RestRequest::postJson(url, body, response, m_session.caBundleFile(), &lines, m_session.getCurlTimeout(),
                              m_session.loginTimeout(), m_session.addOcspRequestFlags(0), &m_session.proxy());
        if (succeeded(response))
            return;
        if (response.serviceCode() == kSessionExpired) {
            renewSession(token);
            if (++attempts >= 2)
                throw replyError(u"CXExecuteCancelFailed", response);
            CX_LOG_TRACE(NS, CLS, "cancel",
                         "Retry canceling query after session renewal: %s, sequence id = %d, request_id=%s",
                         sql.c_str(), sequenceId, requestId.c_str());
            continue;
        }
        if (!response.sqlState().empty())
            throw ErrorException::WithText(response.sqlState(), response.serviceCode(),
                                           simba_wstring(response.message()));
        throw replyError(u"CXExecuteCancelFailed", response);
    }
}

} // namespace cx
