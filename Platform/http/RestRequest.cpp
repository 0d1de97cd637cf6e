/*
 * Runs REST GETs and POSTs over pooled libcurl handles, retrying failed attempts. Each entry point
 * builds a RequestState, which borrows a handle from the pool's sub-pool for the URL and OCSP
 * switches and sets its headers, time-outs, OCSP switches, proxy and body. httpPerform then runs
 * the attempt loop: it sorts each outcome into a CurlUtil status and asks a RetryContext whether
 * to try again, after its pause. Between attempts it resets the handle, and it ends by breaking
 * out, continuing or throwing. The state gives its handle back to the pool on destruction, and
 * JSON posts may be gzip-compressed first.
 */
#include "Platform/http/RestRequest.h"

#include "Platform/support/CXIncident.h"
#include "Platform/http/CurlCall.h"
#include "Platform/http/CurlUtil.h"
#include "Platform/http/HeaderMask.h"
#include "Platform/support/Logger.h"
#include "Platform/values/ReportableUrl.h"
#include "Support/SettingReader.h"
#include "ocsp/Telemetry.h"

#include <cjson/cJSON.h>
#include <dlfcn.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace cx {

namespace {

// Set by any IRestRequest destruction and by teardown; once set, getInstance returns null and the
// entry points fall back to a temporary RestRequest.
std::atomic<bool> g_destroyed{false};

// libcurl needs at least CURL_ERROR_SIZE bytes here; the larger buffer also holds revocation
// failure texts copied in with snprintf, which truncates anything longer.
constexpr size_t kErrorBufferSize = 5000;

bool startsWithTrue(const std::string& value)
{
    // A case-insensitive prefix test: "TRUE" and "true1" count as true, while "1" or "yes" do not.
    return value.size() >= 4 && strncasecmp(value.c_str(), "true", 4) == 0;
}

std::string setting(const char* name)
{
    return Simba::Support::SimbaSettingReader::ReadSetting(name);
}

/// One out-of-band event of a failed call; sent only when telemetry is configured.
void sendTransferEvent(const char* name, long errorCode, const std::string& message, const std::string& url)
{
    cx_oob_set_event_field(CX_OOB_EVENT_NAME, name, 0);
    cx_oob_set_event_field(CX_OOB_ERROR_CODE, nullptr, static_cast<int>(errorCode));
    cx_oob_set_event_field(CX_OOB_EXCEPTION_MESSAGE, message.c_str(), 0);
    cx_oob_set_event_field(CX_OOB_REQUEST, reportableUrl(url).c_str(), 0);
    cx_oob_set_event_field(CX_OOB_SQLSTATE, "HY000", 0);
    if (char* text = cx_oob_build_event(nullptr)) {
        cx_oob_send_event(text);
        cJSON_free(text);
    }
}

std::string moduleDirectory()
{
    Dl_info info{};
    // dladdr on a function of this module finds the shared object this code was loaded from.
    if (dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) == 0 || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved))
        return {};
    std::string path = resolved;
    const size_t slash = path.rfind('/');
    // Returns the directory with its trailing slash, so a relative path can be appended directly;
    // on any failure it returns empty.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

const HeaderLines& RestRequest::RequestState::noHeaderLines()
{
    // A shared empty list, so that m_headerLines is never null and setUpHandle can iterate it
    // without a check.
    static const HeaderLines none;
    return none;
}

IRestRequest::~IRestRequest()
{
    // A function-local static is destroyed at exit, and any later call must not touch it; this
    // flag is what getInstance checks.
    g_destroyed.store(true);
}

// ---- request state ------------------------------------------------------------------------

RestRequest::RequestState::RequestState(const CXURL& url, int32_t requestType, const HeaderLines* headerLines,
                                        const Payload* payload, int64_t timeout, uint32_t flags,
                                        const ProxySettings* proxy)
    : m_requestType(requestType),
      m_url(&url),
      m_headerLines(headerLines ? headerLines : &noHeaderLines()),
      m_timeout(timeout),
      m_flags(flags),
      m_payload(payload),
      m_proxy(proxy),
      m_subPool(&CurlDescPool::getInstance().getSubPool(url, OcspSwitches::fromFlags(flags)))
{
    // The handle comes from the sub-pool matching the URL and OCSP switches. If setUpHandle
    // throws, the destructor will not run for this half-built object, so the handle is returned
    // here before rethrowing.
    m_subPool->newCurlDesc(m_handle);
    try {
        setUpHandle();
    } catch (...) {
        m_subPool->freeCurlDesc(m_handle);
        throw;
    }
}

RestRequest::RequestState::~RequestState()
{
    if (m_subPool && m_handle) {
        try {
            m_subPool->freeCurlDesc(m_handle);
            CX_LOG_TRACE("cx", "RestRequest", "~RestRequestState", "Freed descriptor to pool%s", "");
        } catch (...) {
            m_handle.reset();   // a handle that cannot be reset is closed, not pooled
        }
    }
}

void RestRequest::RequestState::setUpHandle()
{
    for (const std::string& line : *m_headerLines)
        m_handle->addHeader(line);
    m_handle->appendDateHeader("");
    // The total transfer time-out applies unless no_total_timeout is set.
    m_handle->prepare(*m_url, m_requestType, m_timeout, (m_flags & RequestFlags::no_total_timeout) == 0);
    m_handle->setOcspSwitches(OcspSwitches::fromFlags(m_flags));
    if (m_proxy)
        m_handle->setProxy(*m_proxy);
    // The payload is given by pointer and length; the caller's buffer must stay alive for every
    // attempt of the call.
    if (m_payload)
        m_handle->setBody(m_payload->bytes, m_payload->total);
}

void RestRequest::RequestState::resetForRetry()
{
    // setUpHandle runs again after the reset, so the next attempt gets the same headers,
    // time-outs, OCSP switches, proxy and body as the first.
    m_handle->reset(true);
    setUpHandle();
}

// ---- callbacks (never throw into libcurl) ---------------------------------------------------

size_t RestRequest::writeCallback(char* data, size_t size, size_t count, void* response)
{
    try {
        // libcurl treats any return other than size * count as a write error.
        static_cast<RestResponse*>(response)->writeBody(data, size * count);
    } catch (...) {
        return 0;   // libcurl ends the transfer with a write error
    }
    return size * count;
}

int RestRequest::progressCallBack(void* response, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
    const std::atomic<bool>* flag = static_cast<RestResponse*>(response)->cancelFlag();
    if (flag && flag->load()) {
        CX_LOG_TRACE("cx", "RestRequest", "progressCallBack", "Request has been canceled, return 1 to abort the request%s",
                     "");
        return 1;
    }
    return 0;
}

std::string RestRequest::headerLogText(const HeaderLines& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        // Each line is masked on its own, then joined with LF, so credentials never reach the log.
        text += maskHeaderLine(line);
        text += '\n';
    }
    return text;
}

void RestRequest::logHttpHeader(const RequestState& state)
{
    CX_LOG_INFO("cx", "RestRequest", "httpPerform", "http request headers: %s",
                headerLogText(state.headerLines()).c_str());
}

// ---- settings --------------------------------------------------------------------------------

long RestRequest::sslVersionCode(const std::string& value)
{
    // The names match without regard to case.
    static const struct {
        const char* name;
        long code;
    } versions[] = {{"DEFAULT", 0}, {"TLSv1", 1}, {"SSLv2", 2}, {"SSLv3", 3}, {"TLSv1_0", 4}, {"TLSv1_1", 5}};
    for (const auto& version : versions) {
        if (strcasecmp(value.c_str(), version.name) == 0)
            return version.code;
    }
    // An empty or unknown setting picks TLS 1.2.
    return CURL_SSLVERSION_TLSv1_2;
}

std::string RestRequest::resolveCaBundlePath(const std::string& path)
{
    // An empty or absolute path is used as given. A relative one is resolved against this module's
    // directory: with the module in "/opt/lib/", "certs/ca.pem" becomes "/opt/lib/certs/ca.pem".
    // If that directory is unknown, the path stays relative.
    if (path.empty() || path[0] == '/')
        return path;
    return moduleDirectory() + path;
}

// ---- the transfer loop -----------------------------------------------------------------------

namespace {

// A bounded call does not start another attempt when less than this is left before its deadline.
constexpr std::chrono::milliseconds kShortestBoundedAttempt{200};

/// Shortens an attempt's connect and transfer time-outs to what is left before the deadline.
void limitAttemptToDeadline(CURL* curl, int64_t transferTimeoutSeconds,
                            std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    // The remainder is kept at 1 ms or more, because 0 would mean "no time-out" to libcurl. With
    // 45 s left and a 30 s transfer time-out the limit is 30000 ms; with 10 s left it is 10000 ms.
    const int64_t leftMs = std::max<int64_t>(1, duration_cast<milliseconds>(deadline - steady_clock::now()).count());
    const int64_t limitMs = transferTimeoutSeconds > 0 ? std::min(leftMs, transferTimeoutSeconds * 1000) : leftMs;
    CX_CURL_SETOPT(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limitMs));
    CX_CURL_SETOPT(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limitMs));
}

} // namespace

void RestRequest::httpPerform(RequestState& state, RestResponse& response, bool parseReply,
                              const std::string& caBundlePath, int64_t retryTimeout,
                              const std::atomic<bool>* cancelFlag, bool injectTimeout)
{
    // A flag given here, else the one the caller put on the response (a POST has no parameter
    // for it), ends the transfer, the retry pauses and the retries.
    if (cancelFlag)
        response.setCancelFlag(cancelFlag);
    else
        cancelFlag = response.cancelFlag();
    // One retry context per call counts retries, pauses and the elapsed time on the currently
    // installed clock.
    CurlUtil::RetryContext retry(&state.handle(), retryTimeout, RetryClock::current(), cancelFlag);

    // An explicit path wins over the "CABundleFile" setting. Settings are read once per call, not
    // per attempt.
    const std::string caBundle = resolveCaBundlePath(caBundlePath.empty() ? setting("CABundleFile") : caBundlePath);
    CX_LOG_TRACE("cx", "RestRequest", "httpPerform", "CA (Certificate Authority) Bundle file=%s", caBundle.c_str());
    const bool disableVerifyPeer = startsWithTrue(setting("DisableVerifyPeer"));
    const bool verbose = startsWithTrue(setting("CURLVerboseMode"));
    // The dump goes where the log files go: "LogPath", else the current folder.
    const std::string logPath = setting("LogPath");
    const std::string dumpFolder = logPath.empty() ? std::string(".") : logPath;
    const std::string sslVersionSetting = setting("SSLVersion");
    const long sslVersion = sslVersionCode(sslVersionSetting);
    CX_LOG_TRACE("cx", "RestRequest", "httpPerform", "SSL version setting=%s, SSL version picked=%ld",
                 sslVersionSetting.c_str(), sslVersion);
    // The body length held before the call. Each attempt passes it to response.reset, so content
    // the caller already held is the base for every attempt.
    const size_t keepLength = response.body().size();
    const OcspSwitches ocsp = OcspSwitches::fromFlags(state.flags());

    // Only a call with retry_timeout_bounds_call and a positive retry time-out is bounded; the
    // deadline is computed either way but used only then.
    const bool boundedCall = (state.flags() & RequestFlags::retry_timeout_bounds_call) != 0 && retryTimeout > 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(retryTimeout);

    unsigned failuresSinceEvent = 0;
    std::string revocationFailure;   // why the last attempt's handshake was refused
    // The loop is left only by break (success or no_throw_on_failure) or by throw.
    for (uint32_t attempt = 0;; ++attempt) {
        CurlDesc& handle = state.handle();
        CURL* curl = handle.curl();
        // These options are set on every attempt because setUpHandle, which resetForRetry reruns,
        // does not restore them.
        if (disableVerifyPeer) {
            handle.disableVerifyPeer(caBundle);
            CX_LOG_WARN("cx", "RestRequest", "httpPerform", "Disable verifying peer%s", "");
        }
        if (!ocsp.check)
            CX_LOG_TRACE("cx", "RestRequest", "httpPerform", "OCSP: INSECURE%s", "");
        else
            CX_LOG_TRACE("cx", "RestRequest", "httpPerform", ocsp.failOpen ? "OCSP: FAIL_OPEN%s" : "OCSP: FAIL_CLOSED%s",
                         "");
        if (!caBundle.empty()) {
            CX_LOG_TRACE("cx", "RestRequest", "httpPerform", "Setting CURLOPT_CAINFO to: %s", caBundle.c_str());
            cx_oob_set_event_field(CX_OOB_CA_BUNDLE, caBundle.c_str(), 0);
            CX_CURL_SETOPT(curl, CURLOPT_CAINFO, caBundle.c_str());
        } else {
            CX_LOG_TRACE("cx", "RestRequest", "httpPerform", "No Setting CURLOPT_CAINFO%s", "");
        }
        if (verbose) {
            CX_CURL_SETOPT(curl, CURLOPT_VERBOSE, 1L);
            CX_CURL_SETOPT(curl, CURLOPT_DEBUGFUNCTION, &CurlDesc::debugCallback);
            CX_CURL_SETOPT(curl, CURLOPT_DEBUGDATA, const_cast<char*>(dumpFolder.c_str()));
            handle.setVerboseDump(dumpFolder.c_str());
        }
        CX_CURL_SETOPT(curl, CURLOPT_SSLVERSION, sslVersion);
        if (attempt > 0) {
            // From the second attempt on, the handle rewrites its URL with the current retry
            // count.
            handle.updateUrlForRetry(retry.retryCount());
            CX_LOG_TRACE("cx", "RestRequest", "httpPerform", "Reset CURL URL for retry to: %s",
                         reportableUrl(handle.getUrlString()).c_str());
        }
        response.reset(keepLength);
        handle.setWriteFct(&RestRequest::writeCallback, &response);
        handle.setProgressFct(&RestRequest::progressCallBack, &response);
        // Shrinks this attempt's connect and transfer time-outs to the time left before the
        // deadline.
        if (boundedCall)
            limitAttemptToDeadline(curl, state.timeout(), deadline);
        char errorBuffer[kErrorBufferSize] = {};
        CX_CURL_SETOPT(curl, CURLOPT_ERRORBUFFER, errorBuffer);

        // Starts the handshake check's bookkeeping for this transfer, so that rejected() below
        // refers to this attempt only.
        handle.handshakeCheck().beginTransfer();
        CURLcode result = curl_easy_perform(curl);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);   // the buffer ends with this attempt
        // Makes the first attempt look like a time-out whatever really happened, so the retry path
        // can be driven on demand.
        if (injectTimeout && attempt == 0)
            result = CURLE_OPERATION_TIMEDOUT;
        // libcurl reports a handshake the revocation check refused as a failed peer verification.
        revocationFailure.clear();
        // The substitution happens only when the transfer failed and the revocation check rejected
        // the handshake; its text replaces libcurl's message in errorBuffer.
        if (result != CURLE_OK && handle.handshakeCheck().rejected()) {
            result = CURLE_SSL_INVALIDCERTSTATUS;
            revocationFailure = handle.handshakeCheck().failureText();
            std::snprintf(errorBuffer, sizeof errorBuffer, "%s", revocationFailure.c_str());
        }

        // Only failures name the URL: a successful attempt never builds its text.
        std::string urlText;
        // Built on first use and then cached for the rest of the attempt.
        const auto reportedUrl = [&]() -> const std::string& {
            if (urlText.empty())
                urlText = reportableUrl(handle.getUrlString());
            return urlText;
        };
        int status = CurlUtil::success;
        long code = 0;
        bool retriable = true;
        // Outcomes map to statuses: a libcurl failure becomes performFailed with the CURLcode, an
        // unreadable status becomes httpStatusUnreadable with the getinfo code, and any HTTP
        // status other than 200 becomes httpError with that status.
        if (result != CURLE_OK) {
            status = CurlUtil::performFailed;
            code = result;
            retriable = CurlUtil::isRetriableCurlError(result);
            CX_LOG_WARN("cx", "RestRequest", "httpPerform",
                        "Got CURL(%p) error: %s when fetching data from %s. Status code: %d, curl error code: %ld",
                        curl, errorBuffer, reportedUrl().c_str(), status, code);
            if (!retriable)
                CX_LOG_ERROR("cx", "RestRequest", "httpPerform",
                             "Not retrying %s because no retry can mend curl error %ld", reportedUrl().c_str(), code);
        } else {
            long httpStatus = 0;
            const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &httpStatus);
            if (info != CURLE_OK) {
                status = CurlUtil::httpStatusUnreadable;
                code = info;
                httpStatus = 0;
                CX_LOG_WARN("cx", "RestRequest", "httpPerform",
                            "Failed to get http code, status code: %d, error code: %ld", status, code);
            } else if (httpStatus != 200) {
                status = CurlUtil::httpError;
                code = httpStatus;
                CX_LOG_WARN("cx", "RestRequest", "httpPerform", "HTTP response code not ok, status code: %d, http code: %ld",
                            status, httpStatus);
                // Only 5xx, 0, 403 and 408 are retriable: 503 is retried, while 404 stops at once.
                retriable = (httpStatus >= 500 && httpStatus <= 599) || httpStatus == 0 || httpStatus == 403 ||
                            httpStatus == 408;
                if (!retriable)
                    CX_LOG_ERROR("cx", "RestRequest", "httpPerform",
                                 "Not retrying %s because the http status is not retriable. Http code = %ld",
                                 reportedUrl().c_str(), httpStatus);
                char message[512];
                std::snprintf(message, sizeof message,
                              "RestRequest httpPerform HTTP response code not ok status code %d and errorcode %ld",
                              status, httpStatus);
                sendTransferEvent("HttpResponseError", httpStatus, message, reportedUrl());
            }
            // The HTTP code is recorded for successes and HTTP errors alike, and as 0 when it
            // could not be read; a libcurl failure leaves it untouched.
            response.setHttpCode(static_cast<int32_t>(httpStatus));
        }
        // Request headers are logged masked after every attempt, successful or not.
        logHttpHeader(state);
        if (status == CurlUtil::success)
            break;
        reportedUrl();   // this attempt's URL, before resetForRetry below puts the first one back

        // not_retry_on_failure only clears retriable. canRetry is still called so that lastError()
        // holds this failure's text.
        if (retriable && (state.flags() & RequestFlags::not_retry_on_failure)) {
            retriable = false;
            CX_LOG_ERROR("cx", "RestRequest", "httpPerform", "Not retrying %s because not_retry_on_failure is specified ",
                         reportedUrl().c_str());
        }
        bool again = retry.canRetry(status, code, retriable);
        // An attempt that could only time out at once would hide the failure seen so far.
        if (again && boundedCall && std::chrono::steady_clock::now() + kShortestBoundedAttempt >= deadline)
            again = false;
        // Cancellation wins over any retry decision, including one whose pause has already been
        // slept.
        if (cancelFlag && cancelFlag->load())
            again = false;
        const std::string failure =
            revocationFailure.empty() ? retry.lastError() : retry.lastError() + " (" + revocationFailure + ")";
        // Request bodies carry passwords and reply bodies tokens: only their sizes are logged.
        CX_LOG_WARN("cx", "RestRequest", "httpPerform", "Rest request failed with error: %s", failure.c_str());
        CX_LOG_INFO("cx", "RestRequest", "httpPerform", "http request payload size: %zu",
                    state.payloadRecord() ? static_cast<size_t>(state.payloadRecord()->total) : size_t(0));
        CX_LOG_INFO("cx", "RestRequest", "httpPerform", "http response body size: %zu", response.body().size());

        // An out-of-band event is sent every tenth failed attempt of the call, and the counter
        // then restarts.
        if (++failuresSinceEvent == 10) {
            failuresSinceEvent = 0;
            sendTransferEvent("HttpRetryTimeout", code, "Http Retry Timeout after 10 times.", reportedUrl());
        }
        // The handle is reset even when no retry follows, so it goes back to the pool in its
        // set-up state.
        state.resetForRetry();
        if (again)
            continue;
        // With no_throw_on_failure the loop ends quietly; the response keeps the last attempt's
        // code and body, and the caller must check them.
        if (state.flags() & RequestFlags::no_throw_on_failure)
            break;
        // The final failure is reported out of band, then thrown with the URL and failure text as
        // message parameters.
        sendTransferEvent("HttpRetryTimeout", code, failure, reportedUrl());
        throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                             simba_wstring("CXRestRequestFailed"),
                                             {simba_wstring(reportedUrl()), simba_wstring(failure)});
    }

    // Reached after a success or a quiet failure; the envelope is parsed in both cases.
    if (parseReply) {
        response.readEnvelope();
        // A 408 is flagged as a time-out in the log line.
        if (response.httpCode() != 200)
            CX_LOG_WARN("cx", "RestRequest", "httpPerform",
                        "GS request failure - code=%u gsCode=%u timeOut=%u url=%s resp size=%zu payload size=%zu",
                        static_cast<unsigned>(response.httpCode()), static_cast<unsigned>(response.serviceCode()),
                        response.httpCode() == 408 ? 1u : 0u, reportableUrl(state.handle().getUrlString()).c_str(),
                        response.body().size(),
                        state.payloadRecord() ? static_cast<size_t>(state.payloadRecord()->total) : size_t(0));
    }
}

// ---- entry points ----------------------------------------------------------------------------

RestRequest* RestRequest::getInstance()
{
    static RestRequest instance;
    // The static itself still exists after the flag is set, but it is no longer handed out.
    return g_destroyed.load() ? nullptr : &instance;
}

void RestRequest::teardown()
{
    g_destroyed.store(true);
}

void RestRequest::postJson(const CXURL& url, const picojson::object& body, RestResponse& response,
                           const std::string& caBundlePath, const HeaderLines* headerLines, int64_t timeout,
                           int64_t retryTimeout, uint32_t flags, const ProxySettings* proxy)
{
    if (RestRequest* instance = getInstance()) {
        instance->postJsonInternal(url, body, response, caBundlePath, headerLines, timeout, retryTimeout, flags,
                                   proxy);
        return;
    }
    // Once the singleton is gone, a stack instance serves this one call.
    RestRequest temporary;
    temporary.postJsonInternal(url, body, response, caBundlePath, headerLines, timeout, retryTimeout, flags, proxy);
}

void RestRequest::get(const CXURL& url, const HeaderLines* headerLines, RestResponse& response, bool parseReply,
                      const std::string& caBundlePath, int64_t timeout, int64_t retryTimeout,
                      const std::atomic<bool>* cancelFlag, bool injectTimeout, uint32_t flags,
                      const ProxySettings* proxy)
{
    if (RestRequest* instance = getInstance()) {
        instance->getInternal(url, headerLines, response, parseReply, caBundlePath, timeout, retryTimeout, cancelFlag,
                              injectTimeout, flags, proxy);
        return;
    }
    RestRequest temporary;
    temporary.getInternal(url, headerLines, response, parseReply, caBundlePath, timeout, retryTimeout, cancelFlag,
                          injectTimeout, flags, proxy);
}

void RestRequest::getInternal(const CXURL& url, const HeaderLines* headerLines, RestResponse& response,
                              bool parseReply, const std::string& caBundlePath, int64_t timeout, int64_t retryTimeout,
                              const std::atomic<bool>* cancelFlag, bool injectTimeout, uint32_t flags,
                              const ProxySettings* proxy)
{
    RequestState state(url, CurlDesc::get, headerLines, nullptr, timeout, flags, proxy);
    httpPerform(state, response, parseReply, caBundlePath, retryTimeout, cancelFlag, injectTimeout);
}

void RestRequest::postInternal(const CXURL& url, const std::string& contentType, const char* payload,
                               size_t payloadLength, RestResponse& response, const std::string& caBundlePath,
                               const HeaderLines* headerLines, int64_t timeout, int64_t retryTimeout, uint32_t flags,
                               const ProxySettings* proxy)
{
    // The payload length must fit in 32 bits, because Payload stores it as uint32_t.
    CX_ASSERT(payloadLength <= std::numeric_limits<uint32_t>::max(), "payload_too_large");
    HeaderLines lines;
    lines.reserve(1 + (headerLines ? headerLines->size() : 0));
    // Content-Type comes first, then the caller's lines in their order.
    lines.push_back("Content-Type: " + contentType);
    if (headerLines)
        lines.insert(lines.end(), headerLines->begin(), headerLines->end());
    const Payload body{payload, static_cast<uint32_t>(payloadLength)};
    RequestState state(url, CurlDesc::post, &lines, &body, timeout, flags, proxy);
    // POSTs never pass a cancel flag or inject a time-out, and always parse the reply; a cancel
    // flag already set on the response still applies.
    httpPerform(state, response, true, caBundlePath, retryTimeout, nullptr, false);
}

void RestRequest::postJsonInternal(const CXURL& url, const picojson::object& body, RestResponse& response,
                                   const std::string& caBundlePath, const HeaderLines* headerLines, int64_t timeout,
                                   int64_t retryTimeout, uint32_t flags, const ProxySettings* proxy)
{
    const std::string text = json::serialize(picojson::value(body));
    // When compression fails, the uncompressed text is posted instead.
    if (flags & RequestFlags::compress_payload) {
        std::unique_ptr<unsigned char[]> compressed;
        size_t compressedLength = 0;
        if (gzipBuffer(text.data(), text.size(), compressed, compressedLength)) {
            // The encoding header goes first, so postInternal's Content-Type ends up ahead of it.
            HeaderLines lines{"content-encoding: gzip"};
            if (headerLines)
                lines.insert(lines.end(), headerLines->begin(), headerLines->end());
            postInternal(url, "application/json", reinterpret_cast<const char*>(compressed.get()), compressedLength,
                         response, caBundlePath, &lines, timeout, retryTimeout, flags, proxy);
            return;
        }
    }
    postInternal(url, "application/json", text.data(), text.size(), response, caBundlePath, headerLines, timeout,
                 retryTimeout, flags, proxy);
}

bool gzipBuffer(const char* data, size_t length, std::unique_ptr<unsigned char[]>& outBuffer, size_t& outLength)
{
    z_stream stream{};
    // windowBits 31 (15 plus 16) makes zlib write a gzip wrapper rather than a raw zlib stream.
    int ret = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (ret != Z_OK) {
        CX_LOG_TRACE("cx", "RestRequest", "postJsonInternal", "failed to initialize deflate, ret code=%d", ret);
        return false;
    }
    // deflateBound gives the worst-case output size, so a single Z_FINISH call can finish; 20
    // bytes are added as margin.
    const uLong bound = deflateBound(&stream, static_cast<uLong>(length)) + 20;
    outBuffer.reset(new unsigned char[bound]);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = outBuffer.get();
    stream.avail_out = static_cast<uInt>(bound);
    ret = deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd frees the stream state.
    outLength = stream.total_out;
    deflateEnd(&stream);
    // Any result other than Z_STREAM_END means the output is incomplete; the caller then sends the
    // text uncompressed.
    if (ret != Z_STREAM_END) {
        CX_LOG_TRACE("cx", "RestRequest", "postJsonInternal", "payload failed to be compressed, ret code=%d", ret);
        return false;
    }
    CX_LOG_TRACE("cx", "RestRequest", "postJsonInternal", "payload successfully compressed%s", "");
    return true;
}

} // namespace cx
