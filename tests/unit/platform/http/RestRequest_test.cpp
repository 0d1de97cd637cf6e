/*
 * Tests the REST layer against the emulator over TLS. The areas covered are body and header
 * layout, which statuses are retried and how retries are marked, pauses recorded by a fake retry
 * clock rather than slept, time-outs, cancel flags, proxies, connection reuse, secret masking and
 * telemetry, plus a few static helpers. The RestRequestTest fixture makes the emulator's CA the
 * bundle. Post and Get wrap RestRequest with the revocation check off. Records and Counter read
 * back what the emulator saw. Catch turns an ErrorException into a Failure value that tests
 * compare field by field.
 */
#include "Platform/http/RestRequest.h"

#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"
#include "support/FakeRetryClock.h"
#include "support/Emulator.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <set>
#include <strings.h>

namespace {

using cx::CXURL;
using cx::RestRequest;
using cx::RestResponse;
using testing::HasSubstr;
using testing::Not;
namespace Flags = cx::RequestFlags;

// raised stays false when nothing was thrown. In these tests parameters[0] is the URL and
// parameters[1] the failure details.
struct Failure {
    bool raised = false;
    std::string key;
    std::vector<std::string> parameters;
};

// Catches only ErrorException; any other exception type propagates out of the test.
Failure Catch(const std::function<void()>& call)
{
    Failure failure;
    try {
        call();
    } catch (const Simba::Support::ErrorException& error) {
        failure.raised = true;
        failure.key = error.GetMessageKey().GetAsUTF8();
        for (const auto& parameter : error.GetParameters())
            failure.parameters.push_back(parameter.GetAsUTF8());
    }
    return failure;
}

// Window bits of 31 (15 plus 16) tell zlib to expect a gzip header. Output is capped at 1 MiB: a
// larger or malformed stream never reaches Z_STREAM_END and yields "<not gzip>".
std::string Gunzip(const std::string& data)
{
    z_stream stream{};
    inflateInit2(&stream, 31);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return ret == Z_STREAM_END ? out : "<not gzip>";
}

// Every request sends this same body, so its serialized form can be compared with what the
// emulator logged.
picojson::object SampleBody()
{
    picojson::object body;
    body["sqlText"] = picojson::value(std::string("select 1"));
    body["sequenceId"] = picojson::value(int64_t(7));
    body["bindings"] = picojson::value(picojson::array{picojson::value(true)});
    return body;
}

/// The REST layer against the service emulator over TLS, with the emulator's test CA as the
/// driver-wide CA bundle.
class RestRequestTest : public testing::Test {
protected:
    // The emulator is declared after the other members, so it is already running here and caFile()
    // is known.
    RestRequestTest() { settings.set("CABundleFile", emulator.caFile()); }

    /// The build's shared test PKI names no OCSP responder: these calls are not about revocation
    /// (OcspHandshake_test.cpp is).
    static constexpr uint32_t kUnchecked = Flags::ocsp_insecure;

    CXURL Url(const std::string& pathAndQuery) const { return CXURL::parse(emulator.url(pathAndQuery)); }

    // kUnchecked is always ORed in, so callers pass only the flags under test.
    void Post(const std::string& pathAndQuery, uint32_t flags, int64_t retryTimeout = 300,
              const cx::HeaderLines* lines = nullptr)
    {
        RestResponse response;
        RestRequest::postJson(Url(pathAndQuery), SampleBody(), response, "", lines, 10, retryTimeout,
                              flags | kUnchecked);
    }
    // A null cancel means the call has no cancel flag; injectTimeout is passed through unchanged.
    void Get(const std::string& pathAndQuery, const std::atomic<bool>* cancel = nullptr, int64_t timeout = 10,
             int64_t retryTimeout = 300, bool injectTimeout = false)
    {
        RestResponse response;
        RestRequest::get(Url(pathAndQuery), nullptr, response, true, "", timeout, retryTimeout, cancel, injectTimeout,
                         kUnchecked);
    }
    void Faults(const std::string& path, const std::string& steps) { emulator.faults(path, steps); }

    struct Record {
        std::string body;
        std::string contentEncoding;
        std::vector<std::pair<std::string, std::string>> headers;
        std::map<std::string, std::string> params;
        // Case-insensitive lookup returning the first match; an absent header and an empty one
        // both give "".
        std::string header(const std::string& name) const
        {
            for (const auto& [key, value] : headers)
                if (strcasecmp(key.c_str(), name.c_str()) == 0)
                    return value;
            return "";
        }
        // "<absent>" keeps a missing parameter apart from one sent with an empty value.
        std::string param(const std::string& name) const
        {
            const auto found = params.find(name);
            return found == params.end() ? "<absent>" : found->second;
        }
    };

    // A body that is absent or not a string becomes empty. A repeated query parameter keeps its
    // last value.
    std::vector<Record> Records(const std::string& path) const
    {
        picojson::value records;
        EXPECT_EQ(cx::json::parse(emulator.requests(path), records), "");
        std::vector<Record> out;
        for (const picojson::value& item : records.get("requests").get<picojson::array>()) {
            Record record;
            record.body = item.get("body").is<std::string>() ? item.get("body").get<std::string>() : "";
            if (item.get("content_encoding").is<std::string>())
                record.contentEncoding = item.get("content_encoding").get<std::string>();
            for (const picojson::value& pair : item.get("headers").get<picojson::array>())
                record.headers.emplace_back(pair.get(0).get<std::string>(), pair.get(1).get<std::string>());
            for (const picojson::value& pair : item.get("params").get<picojson::array>())
                record.params[pair.get(0).get<std::string>()] = pair.get(1).get<std::string>();
            out.push_back(std::move(record));
        }
        return out;
    }
    int64_t Counter(const char* name) const
    {
        picojson::value counters;
        cx::json::parse(emulator.counters(), counters);
        return counters.get(name).get<int64_t>();
    }

    // Destroyed in reverse order: the emulator stops first, then the retry clock and the settings
    // are restored.
    cxtest::ScopedSettings settings;
    cxtest::ScopedRetryClock retryClock;
    cxtest::Emulator emulator;
};

TEST_F(RestRequestTest, JsonBodyArrivesIntactWithHeadersInOrder)
{
    const std::string expected = cx::json::serialize(picojson::value(SampleBody()));
    const cx::HeaderLines lines{"Accept: application/json", "Authorization: Caldrix Token=\"t\""};
    // Runs once plain and once with a gzip body.
    for (uint32_t flags : {0u, Flags::compress_payload}) {
        Post("/echo", flags, 300, &lines);
        const Record request = Records("/echo").back();
        const bool gzip = flags != 0;
        EXPECT_EQ(request.body, expected);   // the emulator records the inflated body
        EXPECT_EQ(request.contentEncoding, gzip ? "gzip" : "");
        std::vector<std::string> names;
        // Host, User-Agent, Accept-Encoding and Content-Length are left out, so the order check
        // covers only the remaining headers.
        for (const auto& header : request.headers)
            if (header.first != "Host" && header.first != "User-Agent" && header.first != "Accept-Encoding" &&
                header.first != "Content-Length")
                names.push_back(header.first);
        std::vector<std::string> wanted{"Content-Type"};
        if (gzip)
            wanted.push_back("content-encoding");
        // Expected order: Content-Type, then content-encoding in lower case when gzipped, then the
        // caller's lines in their given order, then Date.
        wanted.insert(wanted.end(), {"Accept", "Authorization", "Date"});
        EXPECT_EQ(names, wanted);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_THAT(request.header("User-Agent"), testing::StartsWith("ODBC/2.21.0 ("));
        // An RFC 1123 date in GMT, for example "Tue, 04 Mar 2025 10:00:00 GMT".
        EXPECT_THAT(request.header("Date"), testing::MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT"));
    }
}

TEST_F(RestRequestTest, RetriesCarryANewGuidAndTheirCount)
{
    // Three 503 replies, then a normal one: four requests in all.
    Faults("/queries/v1/query-request", R"([{"status": 503, "times": 3}])");
    Post("/queries/v1/query-request?requestId=r1&request_guid=g0", 0);
    const auto requests = Records("/queries/v1/query-request");
    ASSERT_EQ(requests.size(), 4u);
    std::set<std::string> guids;
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].param("requestId"), "r1");
        guids.insert(requests[i].param("request_guid"));
        // The first attempt has no retryCount, and retry n carries n. requestId stays the same on
        // every attempt while request_guid changes each time.
        EXPECT_EQ(requests[i].param("retryCount"), i == 0 ? "<absent>" : std::to_string(i));
    }
    EXPECT_EQ(guids.size(), 4u);
    // Pauses double from 2000 ms, one before each retry; the fake clock records them instead of
    // sleeping.
    EXPECT_EQ(retryClock.clock.pauses(), (std::vector<int64_t>{2000, 4000, 8000}));
    // Every retry starts on a new connection.
    EXPECT_EQ(Counter("connections"), 4);
    EXPECT_EQ(Counter("handshakes"), 4);
}

// A missing CA file or a URL libcurl cannot parse fails the same way on every attempt: no
// pause, no second attempt, and the text names no system error the failure did not set.
TEST_F(RestRequestTest, FailuresNoRetryCanMendEndAtTheFirstAttempt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CA", "code=77"},
        {"URL", "code=3"},
    };
    for (const auto& [what, code] : cases) {
        RestResponse response;
        CXURL url = Url("/echo");
        std::string caBundle;
        if (std::string(what) == "CA")
            caBundle = "/nonexistent/ca.pem";
        else
            url.setHost("bad host");
        // A stale errno is planted to show the failure text does not pick it up as an osCode.
        errno = ENOENT;   // what some earlier call may leave behind
        const Failure failure = Catch([&] {
            RestRequest::postJson(url, SampleBody(), response, caBundle, nullptr, 10, 300, kUnchecked);
        });
        EXPECT_EQ(failure.key, "CXRestRequestFailed") << what;
        ASSERT_EQ(failure.parameters.size(), 2u) << what;
        // 77 and 3 are libcurl's CURLE_SSL_CACERT_BADFILE and CURLE_URL_MALFORMAT.
        EXPECT_THAT(failure.parameters[1], HasSubstr(code)) << what;
        EXPECT_THAT(failure.parameters[1], Not(HasSubstr("osCode"))) << what;
    }
    EXPECT_TRUE(retryClock.clock.pauses().empty());
    // Neither case reached the emulator.
    EXPECT_EQ(Counter("requests"), 0);
}

TEST_F(RestRequestTest, AProxyGoesWithItsRequestOnly)
{
    // A proxy where nothing listens: a request that takes it fails, one that does not passes.
    const cx::ProxySettings through{"http://127.0.0.1:1", ""};
    RestResponse response;
    const Failure failed = Catch([&] {
        // A one-second retry time-out and not_retry_on_failure make the failing proxy attempt end
        // at once.
        RestRequest::postJson(Url("/echo"), SampleBody(), response, "", nullptr, 10, 1,
                              Flags::not_retry_on_failure | kUnchecked, &through);
    });
    EXPECT_TRUE(failed.raised);
    EXPECT_EQ(Counter("requests"), 0);
    RestResponse direct;
    RestRequest::postJson(Url("/echo"), SampleBody(), direct, "", nullptr, 10, 1,
                          Flags::not_retry_on_failure | kUnchecked);
    EXPECT_EQ(Counter("requests"), 1) << "the pooled handle forgot the proxy of its earlier request";
    // A no-proxy list naming the host lets the request bypass the dead proxy.
    const cx::ProxySettings bypass{"http://127.0.0.1:1", "127.0.0.1"};
    RestResponse bypassed;
    RestRequest::postJson(Url("/echo"), SampleBody(), bypassed, "", nullptr, 10, 1,
                          Flags::not_retry_on_failure | kUnchecked, &bypass);
    EXPECT_EQ(Counter("requests"), 2) << "the no-proxy list goes with the proxy";
}

TEST_F(RestRequestTest, OtherPathsGetNoRetryCount)
{
    // One 500 is retried. This path, unlike the query path, gets no retryCount, but its
    // request_guid is still replaced.
    Faults("/echo", R"([{"status": 500}])");
    Post("/echo?request_guid=g0", 0);
    const auto requests = Records("/echo");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].param("retryCount"), "<absent>");
    EXPECT_NE(requests[1].param("request_guid"), "g0");
}

TEST_F(RestRequestTest, WhichStatusesAreRetried)
{
    // Server errors, 408 and 403 are retried; 401, 404 and 302 are not. A retried case meets one
    // fault and then a normal reply, so it logs 2 records and throws nothing. A non-retried case
    // logs 1 record and throws with the URL and "HTTP error (http error) - code=N".
    const std::pair<int, bool> cases[] = {{500, true}, {503, true}, {599, true}, {408, true}, {403, true},
                                          {401, false}, {404, false}, {302, false}};
    for (const auto& [status, retried] : cases) {
        // Records pile up across iterations on the same emulator, so only the increase is
        // compared.
        const size_t before = Records("/echo").size();
        Faults("/echo", "[{\"status\": " + std::to_string(status) + "}]");
        const Failure failure = Catch([&] { Post("/echo", 0); });
        EXPECT_EQ(Records("/echo").size() - before, retried ? 2u : 1u) << status;
        EXPECT_EQ(failure.raised, !retried) << status;
        if (!retried) {
            EXPECT_EQ(failure.key, "CXRestRequestFailed");
            ASSERT_EQ(failure.parameters.size(), 2u);
            EXPECT_EQ(failure.parameters[0], emulator.url("/echo"));
            EXPECT_EQ(failure.parameters[1], "HTTP error (http error) - code=" + std::to_string(status));
        }
    }
}

TEST_F(RestRequestTest, NotRetryOnFailureStopsAtTheFirstAttempt)
{
    // A 503 that would normally be retried ends the call at once with this flag.
    Faults("/echo", R"([{"status": 503}])");
    const Failure failure = Catch([&] { Post("/echo", Flags::not_retry_on_failure); });
    EXPECT_EQ(Records("/echo").size(), 1u);
    EXPECT_EQ(failure.key, "CXRestRequestFailed");
}

TEST_F(RestRequestTest, NoThrowReturnsTheFailedReply)
{
    // Two fault steps: a 404 carrying a JSON error body, then a 404 whose body is not JSON.
    Faults("/echo", R"([{"status": 404, "json": {"code": "390100", "message": "no", "success": false,
                                                "data": {"sqlState": "08001"}}},
                        {"status": 404, "not_json": true}])");
    RestResponse response;
    RestRequest::postJson(Url("/echo"), SampleBody(), response, "", nullptr, 10, 300,
                          Flags::no_throw_on_failure | kUnchecked);
    // The string code "390100" comes back as a number and the sqlState is read from data. The
    // failed reply is returned, not retried.
    EXPECT_EQ(response.serviceCode(), 390100);
    EXPECT_EQ(response.sqlState(), "08001");
    EXPECT_EQ(Records("/echo").size(), 1u);

    RestResponse html;
    const Failure failure = Catch([&] {
        RestRequest::postJson(Url("/echo"), SampleBody(), html, "", nullptr, 10, 300,
                              Flags::no_throw_on_failure | kUnchecked);
    });
    // no_throw_on_failure does not cover a body that is not JSON: that still throws, as an
    // assertion failure with id error_in_response_json.
    EXPECT_EQ(failure.key, "CXAssertionFailure");
    EXPECT_EQ(failure.parameters.at(0), "error_in_response_json");
}

TEST_F(RestRequestTest, PersistentRefusalsEndWithoutARetryTimeout)
{
    for (int status : {503, 403}) {
        Faults("/echo", "[{\"status\": " + std::to_string(status) + ", \"times\": -1}]");
        // A retry time-out of 0 is the "no limit" case named below.
        const Failure failure = Catch([&] { Post("/echo", 0, /*retryTimeout=*/0); });
        EXPECT_EQ(failure.key, "CXRestRequestFailed") << status;
    }
    // 403 ends after its few retries; 503 at the ceiling of the "no limit" time-out.
    int64_t slept = 0;
    for (int64_t pause : retryClock.clock.pauses())
        slept += pause;
    // The sum of recorded pauses must stay within the ceiling plus 30 s; the fake clock keeps the
    // test fast.
    EXPECT_LE(slept, (cx::CurlUtil::RetryContext::kUnlimitedRetryCeilingSeconds + 30) * 1000);
}

TEST_F(RestRequestTest, StalledReplyTimesOutAndGivesUp)
{
    // Every reply stalls 20 s against a 1 s transfer time-out. The test expects 4 attempts before
    // giving up, ending with libcurl code 28, CURLE_OPERATION_TIMEDOUT.
    Faults("/echo", R"([{"stall": true, "seconds": 20, "times": -1}])");
    const Failure failure = Catch([&] { Get("/echo", nullptr, /*timeout=*/1); });
    EXPECT_EQ(Records("/echo").size(), 4u);
    ASSERT_EQ(failure.parameters.size(), 2u);
    EXPECT_THAT(failure.parameters[1], testing::StartsWith("CURLerror (curl_easy_perform() failed) - code=28 msg='"));
}

TEST_F(RestRequestTest, RetryTimeoutBoundsTheWholeCallWhenAsked)
{
    // The login's way: the 10 s transfer time-out is cut to the 1 s left of the retry time-out,
    // and no attempt starts without time left (the fake retry clock never runs out by itself).
    Faults("/echo", R"([{"stall": true, "seconds": 20, "times": -1}])");
    // With retry_timeout_bounds_call and a 1 s retry time-out, only one attempt is made.
    const Failure failure = Catch([&] { Post("/echo", Flags::retry_timeout_bounds_call, /*retryTimeout=*/1); });
    EXPECT_EQ(failure.key, "CXRestRequestFailed");
    EXPECT_EQ(Records("/echo").size(), 1u);
    ASSERT_EQ(failure.parameters.size(), 2u);
    EXPECT_THAT(failure.parameters[1], testing::StartsWith("CURLerror (curl_easy_perform() failed) - code=28 msg='"));
}

TEST_F(RestRequestTest, InjectedTimeoutCountsTheFirstAttemptAsFailed)
{
    // The emulator answers normally, yet the first attempt is treated as timed out, so a second
    // request is logged.
    Get("/echo", nullptr, 10, 300, /*injectTimeout=*/true);
    EXPECT_EQ(Records("/echo").size(), 2u);
}

TEST_F(RestRequestTest, ResetConnectionIsRetriedWithTheWholeBody)
{
    // A single reset: the retry resends the whole body on a new connection with a new handshake.
    Faults("/echo", R"([{"reset": true}])");
    Post("/echo", 0);
    const auto requests = Records("/echo");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(Counter("connections"), 2);
    EXPECT_EQ(Counter("handshakes"), 2);
}

TEST_F(RestRequestTest, CancelDuringThePauseEndsTheCall)
{
    Faults("/echo", R"([{"status": 503, "times": -1}])");
    // With cancelAfterPauses at 0 the call is expected to end at its first pause, after a single
    // attempt.
    retryClock.clock.cancelAfterPauses = 0;
    std::atomic<bool> cancel{false};
    // Retry time-out 0 would otherwise retry the endless 503s without limit.
    const Failure failure = Catch([&] { Get("/echo", &cancel, 10, 0); });
    EXPECT_EQ(failure.key, "CXRestRequestFailed");
    EXPECT_EQ(Records("/echo").size(), 1u);
}

TEST_F(RestRequestTest, CancelFlagOfAPostsResponseEndsItsRetries)
{
    // A POST takes its cancel flag from the response it fills.
    Faults("/echo", R"([{"status": 503, "times": -1}])");
    retryClock.clock.cancelAfterPauses = 0;
    std::atomic<bool> cancel{false};
    const Failure failure = Catch([&] {
        RestResponse response;
        // postJson takes no cancel argument; the flag set on the response is the one it obeys.
        response.setCancelFlag(&cancel);
        RestRequest::postJson(Url("/echo"), SampleBody(), response, "", nullptr, 10, 300, kUnchecked);
    });
    EXPECT_EQ(failure.key, "CXRestRequestFailed");
    EXPECT_EQ(Records("/echo").size(), 1u);
}

TEST_F(RestRequestTest, PresetCancelAbortsTheTransfer)
{
    // The flag is already set before the call: the transfer is aborted with code 42,
    // CURLE_ABORTED_BY_CALLBACK.
    std::atomic<bool> cancel{true};
    const Failure failure = Catch([&] { Get("/echo", &cancel); });
    ASSERT_EQ(failure.parameters.size(), 2u);
    EXPECT_THAT(failure.parameters[1], HasSubstr("code=42"));
}

TEST_F(RestRequestTest, SequentialRequestsShareOneConnection)
{
    // One hundred posts over one connection with one handshake shows the pooled handle is reused.
    for (int i = 0; i < 100; ++i)
        Post("/echo", 0);
    EXPECT_EQ(Records("/echo").size(), 100u);
    EXPECT_EQ(Counter("connections"), 1);
    EXPECT_EQ(Counter("handshakes"), 1);
}

TEST_F(RestRequestTest, CallsStillWorkAfterTheExitTeardown)
{
    // teardown clears the singleton, yet later calls still reach the emulator.
    RestRequest::teardown();
    EXPECT_EQ(RestRequest::getInstance(), nullptr);
    Post("/echo", 0);
    Get("/echo");
    EXPECT_EQ(Records("/echo").size(), 2u);
}

TEST_F(RestRequestTest, SecretsStayOutOfLogsDumpsAndDiagnostics)
{
    cxtest::TempDir dir;
    settings.set("LogPath", dir.path());
    settings.set("LogLevel", "6");
    settings.set("CURLVerboseMode", "true");
    cx::Logger::getInstance()->fileLogger()->SetLogLevel(6);
    // The error reply carries a token in its data, which must not reach the logs either.
    Faults("/echo", R"([{"status": 404, "json": {"data": {"token": "REPLYTOKEN"}}}])");
    picojson::object body;
    body["PASSWORD"] = picojson::value(std::string("hunter2"));
    const cx::HeaderLines lines{"Authorization: Caldrix Token=\"SESSIONTOKEN\""};
    RestResponse response;
    const Failure failure = Catch([&] {
        RestRequest::postJson(Url("/echo?X-Amz-Signature=SIGSECRET&X-Amz-Credential=CREDSECRET"), body, response, "",
                              &lines, 10, 300, kUnchecked);
    });
    ASSERT_TRUE(failure.raised);
    // The exception's parameters omit the signature and credential query values.
    for (const auto& parameter : failure.parameters) {
        EXPECT_THAT(parameter, Not(HasSubstr("SIGSECRET")));
        EXPECT_THAT(parameter, Not(HasSubstr("CREDSECRET")));
    }
    std::string everything;
    // Concatenates every file the run wrote to the log folder.
    for (const std::string& name : dir.names())
        everything += cxtest::readFile(dir.file(name));
    // Shows the header line did reach the logs, so the absence checks below are not passing on
    // empty output.
    EXPECT_THAT(everything, HasSubstr("Authorization: *** (masked) ***"));
    for (const char* secret : {"hunter2", "SESSIONTOKEN", "SIGSECRET", "CREDSECRET", "REPLYTOKEN"})
        EXPECT_THAT(everything, Not(HasSubstr(secret))) << secret;
}

TEST_F(RestRequestTest, TelemetryGoesOnlyToTheConfiguredSinkAndItsReplyIsDiscarded)
{
    // A 404 is not retried and throws; Catch swallows it.
    Faults("/echo", R"([{"status": 404, "times": -1}])");
    Catch([&] { Post("/echo?sig=SIGSECRET", 0); });
    EXPECT_TRUE(Records("/enqueue").empty());   // not configured: nothing sent

    settings.set("TelemetryEndpoint", emulator.url("/enqueue"));
    settings.set("TelemetryApiKey", "k0123456789");
    // Stdout is captured to show the telemetry sink's reply is not printed.
    testing::internal::CaptureStdout();
    Catch([&] { Post("/echo?sig=SIGSECRET", 0); });
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("accepted")));

    const auto events = Records("/enqueue");
    ASSERT_EQ(events.size(), 2u);   // HttpResponseError, then HttpRetryTimeout at the give-up
    EXPECT_EQ(events[0].header("x-api-key"), "k0123456789");
    std::vector<std::string> names;
    for (const auto& event : events) {
        EXPECT_THAT(event.body, Not(HasSubstr("SIGSECRET")));
        cJSON* array = cJSON_Parse(event.body.c_str());
        ASSERT_TRUE(cJSON_IsArray(array));
        const cJSON* object = cJSON_GetArrayItem(array, 0);
        names.push_back(cJSON_GetObjectItem(object, "Name")->valuestring);
        // The logged request URL has no query string, so SIGSECRET never reaches the event.
        EXPECT_EQ(std::string(cJSON_GetObjectItem(object, "request")->valuestring), emulator.url("/echo"));
        EXPECT_EQ(std::string(cJSON_GetObjectItem(object, "sqlState")->valuestring), "HY000");
        cJSON_Delete(array);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HttpResponseError", "HttpRetryTimeout"}));
}

TEST(RestRequestHelpers, SslVersionNames)
{
    // The codes are libcurl's CURL_SSLVERSION values. Names match without case. An empty name and
    // "TLSv1_3" both give 6, which is TLSv1_2.
    const std::pair<const char*, long> cases[] = {{"DEFAULT", 0}, {"tlsv1", 1}, {"SSLv3", 3}, {"tlsv1_1", 5},
                                                  {"TLSv1_0", 4}, {"", 6}, {"TLSv1_3", 6}};
    for (const auto& [name, code] : cases)
        EXPECT_EQ(RestRequest::sslVersionCode(name), code) << name;
}

TEST(RestRequestHelpers, HeaderLogMasksCredentials)
{
    // Each line is masked on its own and ends with "\n"; an empty name is left as it is.
    EXPECT_EQ(RestRequest::headerLogText({"Authorization: Caldrix Token=\"x\"", "token", ":x", "Accept: a"}),
              "Authorization: *** (masked) ***\ntoken: *** (masked) ***\n:x\nAccept: a\n");
}

TEST(RestRequestHelpers, CaBundlePaths)
{
    // An empty path stays empty and an absolute one is unchanged. A relative one becomes an
    // absolute path ending in the name.
    EXPECT_EQ(RestRequest::resolveCaBundlePath(""), "");
    EXPECT_EQ(RestRequest::resolveCaBundlePath("/etc/ca.pem"), "/etc/ca.pem");
    const std::string relative = RestRequest::resolveCaBundlePath("ca.pem");
    EXPECT_EQ(relative.front(), '/');
    EXPECT_THAT(relative, testing::EndsWith("/ca.pem"));
}

TEST(RestRequestHelpers, GzipRoundTrip)
{
    // 10000 identical bytes compress well, so a shorter output shows real compression; Gunzip then
    // restores the input.
    const std::string text(10000, 'a');
    std::unique_ptr<unsigned char[]> out;
    size_t length = 0;
    ASSERT_TRUE(cx::gzipBuffer(text.data(), text.size(), out, length));
    EXPECT_LT(length, text.size());
    EXPECT_EQ(Gunzip(std::string(reinterpret_cast<char*>(out.get()), length)), text);
}

} // namespace
