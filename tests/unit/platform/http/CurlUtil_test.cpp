/*
 * Tests the failure texts and the retry policy of the curl helpers. formatErrorMessage turns a
 * status, a code and two errno values into one line. RetryContext decides after each failed
 * attempt whether to retry and sleeps its pause on an injected RetryClock. FakeRetryClock records
 * pauses, advances time and simulates a cancel without real waiting. A context keeps its retry
 * count and the last failure text, and gets an overall time-out in seconds.
 */
#include "Platform/http/CurlUtil.h"

#include "Platform/support/CXIncident.h"
#include "support/FakeRetryClock.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using cx::CurlUtil;
using Context = cx::CurlUtil::RetryContext;
using testing::ElementsAre;

// Returns the first parameter of a thrown CXIncident; at(0) throws if the incident has none.
std::string IncidentParameterOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const cx::CXIncident& incident) {
        return incident.GetParameters().at(0).GetAsUTF8();
    }
    return "nothing raised";
}

TEST(CurlUtil, FailureTexts)
{
    // Each case is a status, a code, the errno taken from the handle, the errno the runtime holds,
    // and the exact text. A nonzero handle errno adds an OS text, and the runtime errno never
    // appears.
    struct Case {
        int status;
        long code;
        long handleErrno;
        int runtimeErrno;
        std::string expected;
    } cases[] = {
        {13, 404, 0, 0, "HTTP error (http error) - code=404"},
        {13, 0, 0, 0, "Unknown error (http error)"},
        {13, 0, ECONNREFUSED, 0, "OS error (http error) - code=" + std::to_string(ECONNREFUSED) + " msg='" +
                                     std::strerror(ECONNREFUSED) + "'"},
        {11, 28, 0, 0, std::string("CURLerror (curl_easy_perform() failed) - code=28 msg='") +
                           curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + "'"},
        {11, 7, ECONNRESET, 0, std::string("CURLerror (curl_easy_perform() failed) - code=7 msg='") +
                                   curl_easy_strerror(CURLE_COULDNT_CONNECT) + "' osCode=" +
                                   std::to_string(ECONNRESET) + " osMsg='" + std::strerror(ECONNRESET) + "'"},
        // errno left behind by some earlier call is not the transfer's error.
        {11, 77, 0, ENOENT, std::string("CURLerror (curl_easy_perform() failed) - code=77 msg='") +
                                curl_easy_strerror(CURLE_SSL_CACERT_BADFILE) + "'"},
        {6, 1, 0, 0, std::string("MCURLerror (curl_multi_perform() failed) - code=1 msg='") +
                         curl_multi_strerror(CURLM_BAD_HANDLE) + "'"},
        {12, 512, 0, 0, "Error transfer size mismatch (not all bytes were transfered): missing=512"},
        {14, 3000, 0, 0, "Error timeout (transfer timeout): timeOutMs=3000"},
        {3, EINTR, 0, 0, std::string("OS error (select) - code=") + std::to_string(EINTR) + " msg='" +
                             std::strerror(EINTR) + "'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CurlUtil::formatErrorMessage(c.status, c.code, c.handleErrno, c.runtimeErrno), c.expected)
            << "status " << c.status;
}

TEST(CurlUtil, SuccessAndInvalidHaveNoFailureText)
{
    // These statuses have no failure text, and the call raises invalid_code.
    for (int status : {0, 15, -1, 99})
        EXPECT_EQ(IncidentParameterOf([&] { CurlUtil::formatErrorMessage(status, 0, 0, 0); }), "invalid_code");
}

TEST(RetryContext, PausesDoubleFromTwoSecondsUpToSixteen)
{
    cxtest::FakeRetryClock clock;
    Context retry(nullptr, 3600, clock);
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(retry.canRetry(13, 503, true));
    // Pauses start at 2 s and double each retry, then stay at 16 s; a 3600 s time-out leaves room
    // for all six.
    EXPECT_THAT(clock.pauses(), ElementsAre(2000, 4000, 8000, 16000, 16000, 16000));
    EXPECT_EQ(retry.retryCount(), 6u);
    EXPECT_EQ(retry.lastError(), "HTTP error (http error) - code=503");
}

TEST(RetryContext, TransferFailuresGetThreeRetriesAndNoFourthPause)
{
    for (int status : {8, 11}) {
        cxtest::FakeRetryClock clock;
        Context retry(nullptr, 3600, clock);
        // With code 28 these two statuses get three retries, and the fourth request is refused
        // without a pause.
        EXPECT_TRUE(retry.canRetry(status, 28, true));
        EXPECT_TRUE(retry.canRetry(status, 28, true));
        EXPECT_TRUE(retry.canRetry(status, 28, true));
        EXPECT_FALSE(retry.canRetry(status, 28, true));
        EXPECT_EQ(clock.pauses().size(), 3u);
        EXPECT_EQ(retry.retryCount(), 3u);
    }
}

TEST(RetryContext, ForbiddenIsRetriedAFewTimesOnly)
{
    cxtest::FakeRetryClock clock;
    Context retry(nullptr, 0, clock);
    int granted = 0;
    // With a time-out of 0, a 403 is granted exactly three retries; the bound of 100 only guards
    // against an endless loop.
    while (retry.canRetry(13, 403, true) && granted < 100)
        ++granted;
    EXPECT_EQ(granted, 3);
}

TEST(RetryContext, NotRetriableSetsTheTextWithoutPausing)
{
    cxtest::FakeRetryClock clock;
    Context retry(nullptr, 300, clock);
    // A false retriable flag ends retries at once, yet the failure text is still recorded.
    EXPECT_FALSE(retry.canRetry(13, 404, false));
    EXPECT_TRUE(clock.pauses().empty());
    EXPECT_EQ(retry.lastError(), "HTTP error (http error) - code=404");
}

TEST(RetryContext, SuccessIsNoFailure)
{
    cxtest::FakeRetryClock clock;
    Context retry(nullptr, 300, clock);
    EXPECT_EQ(IncidentParameterOf([&] { retry.canRetry(0, 0, true); }), "cannot_retry_success");
}

TEST(RetryContext, GivesUpOncePastTheRetryTimeoutAndNeverPausesBeyondIt)
{
    cxtest::FakeRetryClock clock;
    Context retry(nullptr, 30, clock);
    int granted = 0;
    // A fifth pause of 16 s would reach 46 s past the 30 s time-out, so it is refused rather than
    // taken.
    while (retry.canRetry(13, 503, true))
        ++granted;
    // 2 + 4 + 8 + 16 = 30 s of pauses; nothing slept past the time-out.
    EXPECT_EQ(granted, 4);
    int64_t slept = 0;
    for (int64_t pause : clock.pauses())
        slept += pause;
    EXPECT_LE(slept, 30'000);
}

TEST(RetryContext, ElapsedTimeOfTheAttemptsCounts)
{
    cxtest::FakeRetryClock clock;
    Context retry(nullptr, 30, clock);
    // Time spent before the call counts: 31 s elapsed already exceeds the 30 s time-out.
    clock.advanceSeconds(31);
    EXPECT_FALSE(retry.canRetry(13, 503, true));
    EXPECT_TRUE(clock.pauses().empty());
}

TEST(RetryContext, NoTimeoutStillHasACeiling)
{
    // 0 ("no limit") and negative time-outs end at the ceiling instead of retrying for ever.
    for (int64_t timeout : {int64_t(0), int64_t(-1), int64_t(-5000)}) {
        cxtest::FakeRetryClock clock;
        Context retry(nullptr, timeout, clock);
        int granted = 0;
        while (retry.canRetry(13, 503, true) && granted < 100000)
            ++granted;
        // Retries end, and the clock stops within one 16 s pause below
        // kUnlimitedRetryCeilingSeconds, measured from the offset the test subtracts.
        EXPECT_LT(granted, 100000) << timeout;
        EXPECT_GE(clock.nowSeconds() - 1'700'000'000, Context::kUnlimitedRetryCeilingSeconds - 16);
        EXPECT_LE(clock.nowSeconds() - 1'700'000'000, Context::kUnlimitedRetryCeilingSeconds);
    }
}

TEST(RetryContext, HugeTimeoutsSaturateInsteadOfWrapping)
{
    cxtest::FakeRetryClock clock;
    // Cut to 32 bits, 2^32 + 5 seconds would wrap to 5; the value saturates at the int32 maximum
    // instead.
    Context wrapped(nullptr, (int64_t(1) << 32) + 5, clock);
    EXPECT_EQ(wrapped.retryTimeoutSeconds(), std::numeric_limits<int32_t>::max());
}

TEST(RetryContext, CancelDuringThePauseEndsTheRetries)
{
    cxtest::FakeRetryClock clock;
    // With cancelAfterPauses set to 1, the first retry is granted and the second call ends the
    // retries, so the count stays at 1.
    clock.cancelAfterPauses = 1;
    std::atomic<bool> cancel{false};
    Context retry(nullptr, 300, clock, &cancel);
    EXPECT_TRUE(retry.canRetry(13, 503, true));
    EXPECT_FALSE(retry.canRetry(13, 503, true));
    EXPECT_EQ(retry.retryCount(), 1u);
}

TEST(RetryClock, SystemPauseEndsSoonAfterACancel)
{
    std::atomic<bool> cancel{false};
    // The flag is set after about 50 ms, and sleep must notice it and return false long before the
    // 16 s pause ends.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel = true;
    });
    // A 16 s pause that must come back (false) once the flag is set.
    EXPECT_FALSE(cx::RetryClock::system().sleep(std::chrono::milliseconds(16000), &cancel));
    canceller.join();
}

} // namespace
