#pragma once
// The texts of failed transfer attempts and the retry decision of one REST call.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace cx {

class CurlDesc;

/// The wall clock and the pause of the retry decision. Tests replace both.
class RetryClock {
public:
    virtual ~RetryClock() = default;
    /// Wall-clock seconds since the Unix epoch.
    virtual int64_t nowSeconds() = 0;
    /// Sleeps `pause`; returns early, with false, as soon as the cancel flag (when given) is set.
    virtual bool sleep(std::chrono::milliseconds pause, const std::atomic<bool>* cancelFlag) = 0;

    static RetryClock& system();
    /// The clock REST calls use: the system's unless a test installed another (null restores it).
    static RetryClock& current();
    static void install(RetryClock* clock);
};

class CurlUtil {
public:
    /// Transfer statuses; the transfer loop produces success, httpStatusUnreadable,
    /// performFailed and httpError.
    enum Status : int {
        success = 0,
        httpStatusUnreadable = 8,
        performFailed = 11,
        httpError = 13,
        invalid = 15,
    };

    static CurlUtil& getInstance();
    virtual ~CurlUtil() = default;

    /// The text of a failed attempt. A transfer failure names the operating-system error only
    /// when the failed transfer set one (CURLINFO_OS_ERRNO); a failure of the multi interface
    /// names errno.
    std::string getErrorMessage(int status, long code, const CurlDesc* handle) const;

    /// The same with the error numbers given: `handleOsErrno` as the handle reports it and
    /// `runtimeErrno` as errno held at the failure.
    static std::string formatErrorMessage(int status, long code, long handleOsErrno, int runtimeErrno);

    /// False for the transfer failures that no retry can mend: a malformed URL, a host or proxy
    /// that does not resolve, a refused or unreadable certificate or CA file, an option or
    /// feature the library lacks, a transfer aborted on purpose.
    static bool isRetriableCurlError(long code);

    /// The retry state of one call: retries granted, the pause, the start time, the last text.
    class RetryContext {
    public:
        /// Calls may retry for at most this long when their retry time-out is 0 (or negative):
        /// no call waits without bound for a service that keeps refusing it.
        static constexpr int32_t kUnlimitedRetryCeilingSeconds = 600;
        /// Retries granted at most for transfer failures, unreadable statuses and HTTP 403.
        static constexpr uint32_t kMaxCountedRetries = 3;
        static constexpr int32_t kMaxPauseMs = 16000;

        RetryContext(const CurlDesc* handle, int64_t retryTimeoutSeconds,
                     RetryClock& clock = RetryClock::current(),
                     const std::atomic<bool>* cancelFlag = nullptr);

        /// True when the caller shall try again, after the pause has been slept. Leaves the
        /// failure's text in lastError().
        bool canRetry(int status, long code, bool retriable);

        const std::string& lastError() const { return m_lastError; }
        uint32_t retryCount() const { return m_retryCount; }
        int32_t retryTimeoutSeconds() const { return m_retryTimeout; }

    private:
        std::string urlText() const;

        const CurlDesc* m_handle;
        int32_t m_retryTimeout;
        uint32_t m_retryCount = 0;
        int64_t m_startTime;
        int32_t m_pauseMs = 1000;
        std::string m_lastError;
        RetryClock& m_clock;
        const std::atomic<bool>* m_cancelFlag;
    };

private:
    CurlUtil() = default;
};

} // namespace cx
