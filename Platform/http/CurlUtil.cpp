/*
 * Turns transfer status codes into error messages and decides whether, and after how long a pause,
 * a failed HTTP call is tried again. A status indexes kStatusTable, whose kind selects the message
 * form in formatErrorMessage. A RetryContext spans one call's attempts. Each canRetry records the
 * error, doubles the pause, and checks the retry time-out and the counted-retry limit. It then
 * sleeps on a RetryClock that a cancel flag can interrupt. The clock in use is the system one
 * unless another is installed, so elapsed time and pauses come from one place.
 */
#include "Platform/http/CurlUtil.h"

#include "Platform/support/CXIncident.h"
#include "Platform/http/CurlDesc.h"
#include "Platform/support/Logger.h"
#include "Platform/values/ReportableUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>

namespace cx {

namespace {

// Selects the message form for a status; kindInvalid and kindSuccess have no message form.
enum Kind { kindInvalid = 0, kindSuccess, kindEasy, kindMulti, kindOs, kindSize, kindTimeout, kindHttp };

struct StatusEntry {
    Kind kind;
    const char* text;
};

// Indexed by status value, so the order of rows follows the status numbering; the last row is the
// fallback for an unknown status.
constexpr StatusEntry kStatusTable[] = {
    {kindSuccess, "success"},
    {kindMulti, "curl_multi_timeout() failure"},
    {kindMulti, "curl_multi_fdset() failed"},
    {kindOs, "select"},
    {kindMulti, "curl_multi_status() failed"},
    {kindMulti, "curl_multi_info_read() failed"},
    {kindMulti, "curl_multi_perform() failed"},
    {kindEasy, "curl_easy_pause() failed"},
    {kindEasy, "curl_easy_getinfo(http) failed"},
    {kindEasy, "curl_easy_getinfo(dsize) failed"},
    {kindEasy, "curl_easy_getinfo(clen) failed"},
    {kindEasy, "curl_easy_perform() failed"},
    {kindSize, "not all bytes were transfered"},
    {kindHttp, "http error"},
    {kindTimeout, "transfer timeout"},
    {kindInvalid, "invalid"},
};

const StatusEntry& statusEntry(int status)
{
    // A negative or too-large status falls back to the entry at CurlUtil::invalid instead of
    // reading past the table.
    if (status < 0 || status >= static_cast<int>(std::size(kStatusTable)))
        return kStatusTable[CurlUtil::invalid];
    return kStatusTable[status];
}

std::string osText(long number)
{
    char buffer[256];
    // The GNU form: returns the text, which may or may not be in the buffer.
    return strerror_r(static_cast<int>(number), buffer, sizeof buffer);
}

class SystemRetryClock final : public RetryClock {
public:
    int64_t nowSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }

    // Returns false as soon as the flag is seen set, including before the first slice, and true
    // once the whole pause has passed. A zero pause returns true at once unless cancelled.
    bool sleep(std::chrono::milliseconds pause, const std::atomic<bool>* cancelFlag) override
    {
        // Slices keep a cancel from another thread noticeable within a fraction of a second.
        constexpr std::chrono::milliseconds slice(20);
        const auto end = std::chrono::steady_clock::now() + pause;
        for (;;) {
            if (cancelFlag && cancelFlag->load())
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= end)
                return true;
            // The last slice is cut to the time left, so the sleep ends close to the deadline
            // rather than up to 20 ms after it.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(slice, end - now));
        }
    }
};

int32_t effectiveRetryTimeout(int64_t requested)
{
    // Zero or a negative value means no limit was asked for; it is replaced by a fixed ceiling. A
    // larger value is clamped to int32 range, so 5000000000 becomes 2147483647.
    if (requested <= 0)
        return CurlUtil::RetryContext::kUnlimitedRetryCeilingSeconds;
    return static_cast<int32_t>(std::min<int64_t>(requested, std::numeric_limits<int32_t>::max()));
}

} // namespace

RetryClock& RetryClock::system()
{
    static SystemRetryClock clock;
    return clock;
}

namespace {
std::atomic<RetryClock*> g_installedClock{nullptr};
} // namespace

RetryClock& RetryClock::current()
{
    // A clock installed through install() wins; installing null brings back the system clock. The
    // caller keeps an installed clock alive while it is in use.
    RetryClock* installed = g_installedClock.load();
    return installed ? *installed : system();
}

void RetryClock::install(RetryClock* clock)
{
    g_installedClock.store(clock);
}

CurlUtil& CurlUtil::getInstance()
{
    static CurlUtil instance;
    return instance;
}

std::string CurlUtil::getErrorMessage(int status, long code, const CurlDesc* handle) const
{
    // Copied first, before the libcurl call below can change errno.
    const int runtimeErrno = errno;
    long handleOsErrno = 0;
    // A handle that cannot report its OS error counts as having none (0).
    if (handle && handle->curl() && curl_easy_getinfo(handle->curl(), CURLINFO_OS_ERRNO, &handleOsErrno) != CURLE_OK)
        handleOsErrno = 0;
    return formatErrorMessage(status, code, handleOsErrno, runtimeErrno);
}

std::string CurlUtil::formatErrorMessage(int status, long code, long handleOsErrno, int runtimeErrno)
{
    const StatusEntry& entry = statusEntry(status);
    const std::string text = entry.text;
    const std::string number = std::to_string(code);
    switch (entry.kind) {
    case kindEasy:
    case kindMulti: {
        const bool easy = entry.kind == kindEasy;
        // errno after a transfer is whatever some earlier call left there: only what the
        // transfer itself recorded belongs to its failure.
        const long osErrno = easy ? handleOsErrno : (handleOsErrno != 0 ? handleOsErrno : runtimeErrno);
        std::string message = std::string(easy ? "CURL" : "MCURL") + "error (" + text + ") - code=" + number +
                              " msg='" +
                              (easy ? curl_easy_strerror(static_cast<CURLcode>(code))
                                    : curl_multi_strerror(static_cast<CURLMcode>(code))) +
                              "'";
        if (osErrno != 0)
            message += " osCode=" + std::to_string(osErrno) + " osMsg='" + osText(osErrno) + "'";
        return message;
    }
    case kindOs:
        return "OS error (" + text + ") - code=" + number + " msg='" + osText(code) + "'";
    case kindSize:
        return "Error transfer size mismatch (" + text + "): missing=" + number;
    case kindTimeout:
        return "Error timeout (" + text + "): timeOutMs=" + number;
    case kindHttp:
        // A real HTTP code wins; without one, the handle's OS error explains the failure, and with
        // neither the message is "Unknown error (http error)".
        if (code != 0)
            return "HTTP error (" + text + ") - code=" + number;
        if (handleOsErrno != 0)
            return "OS error (" + text + ") - code=" + std::to_string(handleOsErrno) + " msg='" +
                   osText(handleOsErrno) + "'";
        return "Unknown error (" + text + ")";
    case kindInvalid:
    case kindSuccess:
        break;
    }
    CX_ASSERT(false, "invalid_code");
    return {};
}

bool CurlUtil::isRetriableCurlError(long code)
{
    // Each listed code yields false, so a retry is not attempted; any other code, including those
    // not listed, counts as retriable.
    switch (static_cast<CURLcode>(code)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FUNCTION_NOT_FOUND:
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_BAD_FUNCTION_ARGUMENT:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNKNOWN_OPTION:
    case CURLE_SETOPT_OPTION_SYNTAX:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
        return false;
    default:
        return true;
    }
}

CurlUtil::RetryContext::RetryContext(const CurlDesc* handle, int64_t retryTimeoutSeconds, RetryClock& clock,
                                     const std::atomic<bool>* cancelFlag)
    : m_handle(handle),
      m_retryTimeout(effectiveRetryTimeout(retryTimeoutSeconds)),
      m_startTime(clock.nowSeconds()),
      m_clock(clock),
      m_cancelFlag(cancelFlag)
{
}

std::string CurlUtil::RetryContext::urlText() const
{
    return m_handle ? reportableUrl(m_handle->getUrlString()) : std::string();
}

bool CurlUtil::RetryContext::canRetry(int status, long code, bool retriable)
{
    CX_ASSERT(status != success, "cannot_retry_success");
    // Kept even when no retry follows, so the caller can report the last failure.
    m_lastError = CurlUtil::getInstance().getErrorMessage(status, code, m_handle);
    if (!retriable)
        return false;

    // The pause grows only while it is below kMaxPauseMs; for example, a 400 ms pause becomes 800
    // ms before this attempt's sleep.
    if (m_pauseMs < kMaxPauseMs)
        m_pauseMs *= 2;

    // Clamped at zero in case the clock steps back between the start and now.
    const int64_t elapsed = std::max<int64_t>(0, m_clock.nowSeconds() - m_startTime);
    // At the time-out itself there is no pause left to sleep: that, too, ends the retries.
    if (elapsed >= m_retryTimeout) {
        CX_LOG_ERROR("cx", "CurlUtil", "canRetry",
                     "Rest call %s failed with %u retries: give up retrying because elapsed seconds (%u) is more "
                     "than retry timeout (%u) \n",
                     urlText().c_str(), m_retryCount, static_cast<unsigned>(elapsed),
                     static_cast<unsigned>(m_retryTimeout));
        return false;
    }
    // Only unreadable statuses, failed performs and HTTP 403 count against kMaxCountedRetries;
    // every other retriable failure is limited only by the time-out.
    const bool counted = status == httpStatusUnreadable || status == performFailed ||
                         (status == httpError && code == 403);
    if (counted && m_retryCount >= kMaxCountedRetries) {
        CX_LOG_ERROR("cx", "CurlUtil", "canRetry",
                     "Rest call %s failed with %u retries: give up retrying because max retry count is reached\n",
                     urlText().c_str(), m_retryCount);
        return false;
    }

    // The pause never runs past the retry time-out.
    const int64_t remainingMs = (static_cast<int64_t>(m_retryTimeout) - elapsed) * 1000;
    // Example: a 60 s time-out with 59 s elapsed leaves 1000 ms, so a 1600 ms pause is cut to 1000
    // ms.
    const std::chrono::milliseconds pause(std::min<int64_t>(m_pauseMs, remainingMs));
    if (!m_clock.sleep(pause, m_cancelFlag)) {
        CX_LOG_WARN("cx", "CurlUtil", "canRetry", "Rest call %s cancelled during the retry pause",
                    urlText().c_str());
        return false;
    }
    // Counted only after a full, uncancelled pause, so a cancelled or refused retry does not raise
    // the count.
    ++m_retryCount;
    CX_LOG_WARN("cx", "CurlUtil", "canRetry", "Retry %s, retry count: %u\n", urlText().c_str(), m_retryCount);
    return true;
}

} // namespace cx
