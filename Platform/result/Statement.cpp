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

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "Statement";
const char* const kQueryPath = "/queries/v1/query-request";

constexpr int32_t kStillRunning = 333333;
constexpr int32_t kStillRunningAsync = 333334;
constexpr int32_t kSessionExpired = 390112;
constexpr int32_t kCanceled = 604;

bool isStillRunning(int32_t code)
{
    return code == kStillRunning || code == kStillRunningAsync;
}

Simba::Support::ErrorException executeQueryFailed(const RestResponse& response)
{
    return Simba::Support::ErrorException(
        Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID, u"CXExecuteQueryFailed",
        {simba_wstring(std::to_string(response.httpCode())), simba_wstring(std::to_string(response.serviceCode())),
         simba_wstring(response.message())});
}

} // namespace

Statement::Statement(Connection& session) : m_session(session)
{
    CX_LOG_TRACE(NS, CLS, "Statement", "Constructing statement%s", "");
}

Statement::~Statement()
{
    CX_LOG_TRACE(NS, CLS, "~Statement", "Destructing statement%s", "");
}

picojson::object Statement::requestBody(const std::string& sql, int32_t sequenceId, const picojson::value& bindings,
                                        bool describeOnly, bool isInternal)
{
    picojson::object body;
    body["sqlText"] = picojson::value(sql);
    body["sequenceId"] = picojson::value(static_cast<int64_t>(sequenceId));
    body["describeOnly"] = picojson::value(describeOnly);
    body["bindings"] = bindings;
    if (isInternal)
        body["isInternal"] = picojson::value(true);
    return body;
}

HeaderLines Statement::headerLines(bool acceptJson, const std::string& serviceName) const
{
    HeaderLines lines = {acceptJson ? "Accept: application/json" : "Accept: application/caldrix",
                         "Authorization: Caldrix Token=\"" + m_session.getSessionToken() + "\""};
    if (!serviceName.empty())
        lines.push_back("X-Caldrix-Service: " + serviceName);
    return lines;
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
    executeInternal(sql, bindings, describeOnly, false, isInternal, response);
    const SharedJsonValue& data = response.data();
    // The result set hands the reply's parameters and current objects to the session.
    return std::make_unique<ResultSet>(data, &m_session, static_cast<int64_t>(response.body().size()), describeOnly);
}

void Statement::executeInternal(const std::string& sql, const picojson::value& bindings, bool describeOnly,
                                bool acceptJson, bool isInternal, RestResponse& response)
{
    CX_LOG_TRACE(NS, CLS, "executeInternal", "Entering executing query: %s", sql.c_str());
    m_requestId = UUID::generateString();
    m_sequenceId = -1;
    response.reset(0);
    const std::string serviceName = m_session.getServiceName();

    CXURL url = m_session.getServerURL();
    url.setPath(kQueryPath);
    url.queryParams().set("requestId", m_requestId);
    url.queryParams().set("request_guid", UUID::generateString());
    url.queryParams().set("clientStartTime", std::to_string(Simba::Support::NowMilliseconds()));
    if (m_session.combinedDescribe())
        url.queryParams().set("combinedDescribe", "true");

    m_sequenceId = m_session.nextSequenceId();
    const picojson::object body = requestBody(sql, m_sequenceId, bindings, describeOnly, isInternal);
    HeaderLines lines = headerLines(acceptJson, serviceName);
    const uint32_t flags =
        m_session.addOcspRequestFlags(m_session.compression() ? RequestFlags::compress_payload : 0u);
    try {
        // The transport's own retries of the query request end within the login time-out:
        // a dead service must not hang the statement.
        RestRequest::postJson(url, body, response, m_session.caBundleFile(), &lines, m_session.getCurlTimeout(),
                              m_session.loginTimeout(), flags);
        lines = headerLines(false, serviceName);
        for (;;) {
            const bool succeeded = response.httpCode() == 200;
            if (!succeeded && !isStillRunning(response.serviceCode()))
                raiseFailure(response);
            if (!isStillRunning(response.serviceCode()))
                break;
            const std::string resultUrl =
                json::getd<std::string>(json::get(*response.data(), "getResultUrl"), "");
            if (resultUrl.empty())
                CX_THROW_INCIDENT("CXMissingResultURL");
            CX_LOG_TRACE(NS, CLS, "executeInternal", "Fetching result: %s\n", resultUrl.c_str());
            CXURL fetch = m_session.getServerURL();
            fetch.setPath(resultUrl);
            fetch.queryParams().set("requestId", UUID::generateString());
            fetch.queryParams().set("request_guid", UUID::generateString());
            response.reset(0);
            RestRequest::get(fetch, &lines, response, true, m_session.caBundleFile(), m_session.getCurlTimeout(),
                             m_retryTimeout, nullptr, m_session.injectCurlTimeout(), flags);
        }
    } catch (CXIncident& incident) {
        incident.setRequestId(m_requestId);
        reportIncident(incident, m_session.incidentDestination());
        throw;
    }
    m_requestId.clear();
    m_sequenceId = -1;
    CX_LOG_INFO(NS, CLS, "executeInternal", "Query ends and results parsed for: %s", sql.c_str());
}

void Statement::raiseFailure(const RestResponse& response) const
{
    const std::string& sqlState = response.sqlState();
    // An expired session is renewed by the token renewal of the statements; until then it ends
    // the statement.
    if (sqlState.empty() || response.serviceCode() == kSessionExpired)
        throw executeQueryFailed(response);
    if (response.serviceCode() == kCanceled)
        throw Simba::Support::OperationCanceledException();
    throw Simba::Support::ErrorException::WithText(sqlState, response.serviceCode(), simba_wstring(response.message()));
}

} // namespace cx
