/*
 * Tests the REST layer against a loopback HTTP server and, further down, a TLS emulator. Each
 * fixture builds scoped settings and a fake retry clock, and the clock records every pause length
 * for later checks. Requests go through RestRequest::postJson or get. The tests then inspect what
 * the server captured (methods, headers, bodies, query parameters, connection counts) or the
 * ErrorException that Catch turns into a Failure. The last tests call the static helpers directly:
 * TLS version names, header masking, CA bundle paths and gzip.
 */
#include "Platform/RestRequest.h"

#include "Platform/CXIncident.h"
#include "Platform/Logger.h"
#include "support/FakeRetryClock.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <cjson/cJSON.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <set>

namespace {

using cx::CXURL;
using cx::RestRequest;
using cx::RestResponse;
using Reply = cxtest::LoopbackHttpServer::Reply;
using testing::HasSubstr;
using testing::Not;
namespace Flags = cx::RequestFlags;

// Outcome of a call run through Catch. raised is set only when a Simba ErrorException escaped; key
// and parameters then hold its message key and parameters as UTF-8. Other exception types are not
// caught and reach the test.
struct Failure {
    bool raised = false;
    std::string key;
    std::vector<std::string> parameters;
};

Failure Catch(const std::function<void()>& call)
{
    Failure failure;
    try {
        call();
    } catch (const Simba::Support::ErrorException& error) {
        failure.raised = true;
        failure.key = error.GetMessageKey().GetAsUTF8();
        // Parameters keep their order, so tests can index them. For CXRestRequestFailed,
        // parameters[0] is the URL and parameters[1] the error text.
        for (const auto& parameter : error.GetParameters())
            failure.parameters.push_back(parameter.GetAsUTF8());
    }
    return failure;
}

// Inflates in a single call into a fixed 1 MiB buffer; windowBits 31 is zlib's 15-bit window plus
// 16, which selects gzip framing. Input that does not reach the end of the stream within that
// buffer returns the marker '<not gzip>'. This covers non-gzip data and output over 1 MiB, and the
// marker then fails the caller's comparison.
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

// Prefixes a scheme and host so CXURL can parse a bare target such as '/r?retryCount=2'. A missing
// key returns '<absent>', which tests use to tell an absent parameter from an empty one.
std::string QueryValue(const std::string& target, const std::string& key)
{
    const CXURL url = CXURL::parse("http://h" + target);
    const auto* param = url.queryParams().find(key);
    return param ? param->value : "<absent>";
}

// Holds a string, an integer and an array, so the body covers several JSON value kinds. Tests
// build it again and serialise it to get the bytes the server must receive.
picojson::object SampleBody()
{
    picojson::object body;
    body["sqlText"] = picojson::value(std::string("select 1"));
    body["sequenceId"] = picojson::value(int64_t(7));
    body["bindings"] = picojson::value(picojson::array{picojson::value(true)});
    return body;
}

// Members are built in declaration order, so settings and the retry clock exist before the server
// starts and are destroyed after it stops.
class RestRequestTest : public testing::Test {
protected:
    CXURL Url(const std::string& pathAndQuery) const { return CXURL::parse(server.baseUrl() + pathAndQuery); }

    // Discards the response, so results show only through the server's captured requests or
    // through a thrown error. retryTimeout defaults to 300; one test passes 0.
    void Post(const std::string& pathAndQuery, uint32_t flags, int64_t retryTimeout = 300,
              const cx::HeaderLines* lines = nullptr)
    {
        RestResponse response;
        RestRequest::postJson(Url(pathAndQuery), SampleBody(), response, "", lines, 10, retryTimeout, flags);
    }

    cxtest::ScopedSettings settings;
    cxtest::ScopedRetryClock retryClock;
    cxtest::LoopbackHttpServer server;
};

TEST_F(RestRequestTest, JsonBodyArrivesIntactWithHeadersInOrder)
{
    const std::string expected = cx::json::serialize(picojson::value(SampleBody()));
    const cx::HeaderLines lines{"Accept: application/json", "Authorization: Caldrix Token=\"t\""};
    // Runs once uncompressed and once with compress_payload. Because these are the only two
    // values, gzip is inferred below from flags != 0.
    for (uint32_t flags : {0u, Flags::compress_payload}) {
        Post("/queries/v1/query-request?requestId=r", flags, 300, &lines);
        const auto request = server.requests().back();
        EXPECT_EQ(request.method, "POST");
        const bool gzip = flags != 0;
        EXPECT_EQ(gzip ? Gunzip(request.body) : request.body, expected);
        std::vector<std::string> names;
        // Collects header names in arrival order, leaving out four whose position is not checked.
        for (const auto& header : request.headers)
            if (header.first != "Host" && header.first != "User-Agent" && header.first != "Accept-Encoding" &&
                header.first != "Content-Length")
                names.push_back(header.first);
        // Expected order: Content-Type, then lower-case content-encoding only when compressed,
        // then the caller's lines as given, then Date.
        std::vector<std::string> wanted{"Content-Type"};
        if (gzip)
            wanted.push_back("content-encoding");
        wanted.insert(wanted.end(), {"Accept", "Authorization", "Date"});
        EXPECT_EQ(names, wanted);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_THAT(request.header("User-Agent"), testing::StartsWith("ODBC/2.21.0 ("));
        // Date must be a GMT timestamp with a three-letter day, a two-digit day of month and a
        // four-digit year.
        EXPECT_THAT(request.header("Date"), testing::MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT"));
    }
}

TEST_F(RestRequestTest, RetriesCarryANewGuidAndTheirCount)
{
    // Three scripted 503s come before the default reply, giving four requests: the original plus
    // three retries.
    server.script({{503}, {503}, {503}});
    Post("/queries/v1/query-request?requestId=r1&request_guid=g0", 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    std::set<std::string> guids;
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(QueryValue(requests[i].target, "requestId"), "r1");
        guids.insert(QueryValue(requests[i].target, "request_guid"));
        // retryCount is absent on the first attempt and equals the attempt index afterwards: 1, 2,
        // 3.
        EXPECT_EQ(QueryValue(requests[i].target, "retryCount"), i == 0 ? "<absent>" : std::to_string(i));
    }
    // Four distinct values mean no two attempts shared a request_guid.
    EXPECT_EQ(guids.size(), 4u);
    // Pauses double from 2000 ms: 2000, 4000, 8000.
    EXPECT_EQ(retryClock.clock.pauses(), (std::vector<int64_t>{2000, 4000, 8000}));
    // Every retry starts on a new connection.
    EXPECT_EQ(server.connections(), 4);
}

TEST_F(RestRequestTest, OtherPathsGetNoRetryCount)
{
    // A login path is retried once after a 500, yet gets no retryCount, which ties the count to
    // the query-request path.
    server.script({{500}});
    Post("/session/v1/login-request?request_guid=g0", 0);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(QueryValue(server.requests()[1].target, "retryCount"), "<absent>");
}

TEST_F(RestRequestTest, WhichStatusesAreRetried)
{
    // Each status is scripted once. A retried status then succeeds on the default reply, so it
    // costs two requests and no error; a status that is not retried throws after one request.
    const std::pair<int, bool> cases[] = {{500, true}, {503, true}, {599, true}, {408, true}, {403, true},
                                          {401, false}, {404, false}, {302, false}};
    for (const auto& [status, retried] : cases) {
        const size_t before = server.requests().size();
        server.script({{status}});
        const Failure failure = Catch([&] { Post("/r", 0); });
        // The server log accumulates across iterations, so only the growth since before is
        // counted.
        EXPECT_EQ(server.requests().size() - before, retried ? 2u : 1u) << status;
        EXPECT_EQ(failure.raised, !retried) << status;
        if (!retried) {
            EXPECT_EQ(failure.key, "CXRestRequestFailed");
            ASSERT_EQ(failure.parameters.size(), 2u);
            EXPECT_EQ(failure.parameters[0], server.baseUrl() + "/r");
            // The status is embedded in the text, e.g. 'HTTP error (http error) - code=404'.
            EXPECT_EQ(failure.parameters[1], "HTTP error (http error) - code=" + std::to_string(status));
        }
    }
}

TEST_F(RestRequestTest, NotRetryOnFailureStopsAtTheFirstAttempt)
{
    server.script({{503}});
    // A 503 that is normally retried ends after one request when not_retry_on_failure is set.
    const Failure failure = Catch([&] { Post("/r", Flags::not_retry_on_failure); });
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(failure.key, "CXRestRequestFailed");
}

TEST_F(RestRequestTest, NoThrowReturnsTheFailedReply)
{
    // With no_throw_on_failure a 404 with a JSON body returns normally, and the service code and
    // sqlState are read from that body.
    server.setDefault({404, "{\"code\":\"390100\",\"message\":\"no\",\"success\":false,\"data\":{\"sqlState\":\"08001\"}}"});
    RestResponse response;
    RestRequest::postJson(Url("/r"), SampleBody(), response, "", nullptr, 10, 300, Flags::no_throw_on_failure);
    EXPECT_EQ(response.serviceCode(), 390100);
    EXPECT_EQ(response.sqlState(), "08001");
    EXPECT_EQ(server.requests().size(), 1u);

    // The same flag still raises CXAssertionFailure when the failed reply is not JSON.
    server.setDefault({404, "<html>not json</html>"});
    RestResponse html;
    const Failure failure = Catch([&] {
        RestRequest::postJson(Url("/r"), SampleBody(), html, "", nullptr, 10, 300, Flags::no_throw_on_failure);
    });
    EXPECT_EQ(failure.key, "CXAssertionFailure");
    EXPECT_EQ(failure.parameters.at(0), "error_in_response_json");
}

TEST_F(RestRequestTest, PersistentRefusalsEndWithoutARetryTimeout)
{
    // retryTimeout 0 is the no-limit case; both a 503 and a 403 that never stop must still end in
    // CXRestRequestFailed.
    for (int status : {503, 403}) {
        server.setDefault({status});
        const Failure failure = Catch([&] { Post("/r", 0, /*retryTimeout=*/0); });
        EXPECT_EQ(failure.key, "CXRestRequestFailed") << status;
    }
    // 403 ends after its few retries; 503 at the ceiling of the "no limit" time-out.
    int64_t slept = 0;
    for (int64_t pause : retryClock.clock.pauses())
        slept += pause;
    // Sums the pauses of both loops and compares them in milliseconds with the unlimited ceiling
    // plus 30 seconds.
    EXPECT_LE(slept, (cx::CurlUtil::RetryContext::kUnlimitedRetryCeilingSeconds + 30) * 1000);
}

TEST_F(RestRequestTest, StalledReplyTimesOutAndGivesUp)
{
    // stall keeps the reply from completing. With the small timeout argument each attempt times
    // out, and four requests mean three retries before the call gives up.
    server.setDefault({200, "", Reply::stall});
    RestResponse response;
    const Failure failure = Catch([&] {
        RestRequest::get(Url("/stall"), nullptr, response, true, "", 1, 300, nullptr, false, 0);
    });
    EXPECT_EQ(server.requests().size(), 4u);
    ASSERT_EQ(failure.parameters.size(), 2u);
    // The second parameter carries the curl_easy_perform error code and message instead of an HTTP
    // status.
    EXPECT_THAT(failure.parameters[1], testing::StartsWith("CURLerror (curl_easy_perform() failed) - code=28 msg='"));
}

TEST_F(RestRequestTest, InjectedTimeoutCountsTheFirstAttemptAsFailed)
{
    RestResponse response;
    // The true argument here makes the first attempt count as timed out. A healthy server
    // therefore still sees two requests, and the call returns the 200.
    RestRequest::get(Url("/q"), nullptr, response, true, "", 10, 300, nullptr, true, 0);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(response.httpCode(), 200);
}

TEST_F(RestRequestTest, ResetConnectionIsRetriedWithTheWholeBody)
{
    // reset drops the connection mid-reply. The retry must open a second connection and resend the
    // identical body.
    server.script({{200, "", Reply::reset}});
    Post("/r", 0);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(RestRequestTest, CancelDuringThePauseEndsTheCall)
{
    server.setDefault({503});
    // The fake clock is set to cancel at its first pause. The 503 loop then ends after one
    // request, even though retryTimeout 0 sets no limit.
    retryClock.clock.cancelAfterPauses = 0;
    std::atomic<bool> cancel{false};
    RestResponse response;
    const Failure failure = Catch([&] {
        RestRequest::get(Url("/r"), nullptr, response, true, "", 10, 0, &cancel, false, 0);
    });
    EXPECT_EQ(failure.key, "CXRestRequestFailed");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RestRequestTest, PresetCancelAbortsTheTransfer)
{
    // A cancel flag already set aborts the transfer itself; the error reports code=42 rather than
    // an HTTP status.
    std::atomic<bool> cancel{true};
    RestResponse response;
    const Failure failure = Catch([&] {
        RestRequest::get(Url("/r"), nullptr, response, true, "", 10, 300, &cancel, false, 0);
    });
    ASSERT_EQ(failure.parameters.size(), 2u);
    EXPECT_THAT(failure.parameters[1], HasSubstr("code=42"));
}

TEST_F(RestRequestTest, SequentialRequestsShareOneConnection)
{
    // One hundred sequential posts must reuse a single kept-alive connection.
    for (int i = 0; i < 100; ++i)
        Post("/r", 0);
    EXPECT_EQ(server.requests().size(), 100u);
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(RestRequestTest, CallsStillWorkAfterTheExitTeardown)
{
    // teardown clears the singleton. Later posts and gets must still reach the server, so calls do
    // not depend on getInstance being non-null.
    RestRequest::teardown();
    EXPECT_EQ(RestRequest::getInstance(), nullptr);
    Post("/r", 0);
    RestResponse response;
    RestRequest::get(Url("/g"), nullptr, response, true, "", 10, 300, nullptr, false, 0);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RestRequestTest, SecretsStayOutOfLogsDumpsAndDiagnostics)
{
    cxtest::TempDir dir;
    // Log level 6 and curl verbose mode put as much as possible into the log files, which are then
    // searched for every secret.
    settings.set("LogPath", dir.path());
    settings.set("LogLevel", "6");
    settings.set("CURLVerboseMode", "true");
    cx::Logger::getInstance()->fileLogger()->SetLogLevel(6);
    // The failed reply itself carries a token that must not surface either.
    server.setDefault({404, "{\"data\":{\"token\":\"REPLYTOKEN\"}}"});
    picojson::object body;
    body["PASSWORD"] = picojson::value(std::string("hunter2"));
    const cx::HeaderLines lines{"Authorization: Caldrix Token=\"SESSIONTOKEN\""};
    RestResponse response;
    const Failure failure = Catch([&] {
        RestRequest::postJson(Url("/stage/obj?X-Amz-Signature=SIGSECRET&X-Amz-Credential=CREDSECRET"), body,
                              response, "", &lines, 10, 300, 0);
    });
    ASSERT_TRUE(failure.raised);
    // Error parameters include the URL, but without the signature and credential query values.
    for (const auto& parameter : failure.parameters) {
        EXPECT_THAT(parameter, Not(HasSubstr("SIGSECRET")));
        EXPECT_THAT(parameter, Not(HasSubstr("CREDSECRET")));
    }
    std::string everything;
    for (const std::string& name : dir.names())
        everything += cxtest::readFile(dir.file(name));
    // The Authorization value is replaced by the mask text. The password, session token, URL
    // secrets and reply token must appear in no log file.
    EXPECT_THAT(everything, HasSubstr("Authorization: *** (masked) ***"));
    for (const char* secret : {"hunter2", "SESSIONTOKEN", "SIGSECRET", "CREDSECRET", "REPLYTOKEN"})
        EXPECT_THAT(everything, Not(HasSubstr(secret))) << secret;
}

TEST_F(RestRequestTest, TelemetryGoesOnlyToTheConfiguredSinkAndItsReplyIsDiscarded)
{
    // A second loopback server stands in for the telemetry sink.
    cxtest::LoopbackHttpServer sink;
    sink.setDefault({200, "SINK-REPLY-BODY"});
    server.setDefault({404});
    Catch([&] { Post("/stage/obj?sig=SIGSECRET", 0); });
    EXPECT_TRUE(sink.requests().empty());   // not configured: nothing sent

    // Once endpoint and key are set, the same failing post emits events to the sink with the key
    // in x-api-key. stdout is captured to show that the sink's reply body is never printed.
    settings.set("TelemetryEndpoint", sink.baseUrl() + "/enqueue");
    settings.set("TelemetryApiKey", "k0123456789");
    testing::internal::CaptureStdout();
    Catch([&] { Post("/stage/obj?sig=SIGSECRET", 0); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, Not(HasSubstr("SINK-REPLY-BODY")));

    const auto events = sink.requests();
    ASSERT_EQ(events.size(), 2u);   // HttpResponseError, then HttpRetryTimeout at the give-up
    EXPECT_EQ(events[0].target, "/enqueue");
    EXPECT_EQ(events[0].header("x-api-key"), "k0123456789");
    std::vector<std::string> names;
    for (const auto& event : events) {
        EXPECT_THAT(event.body, Not(HasSubstr("SIGSECRET")));
        // Each event body is a JSON array. Its first object names the event, gives the request URL
        // without its query, and has sqlState HY000.
        cJSON* array = cJSON_Parse(event.body.c_str());
        ASSERT_TRUE(cJSON_IsArray(array));
        const cJSON* object = cJSON_GetArrayItem(array, 0);
        names.push_back(cJSON_GetObjectItem(object, "Name")->valuestring);
        EXPECT_EQ(std::string(cJSON_GetObjectItem(object, "request")->valuestring), server.baseUrl() + "/stage/obj");
        EXPECT_EQ(std::string(cJSON_GetObjectItem(object, "sqlState")->valuestring), "HY000");
        cJSON_Delete(array);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"HttpResponseError", "HttpRetryTimeout"}));
}

TEST(RestRequestHelpers, SslVersionNames)
{
    // Names match in either case; DEFAULT gives 0, and the empty name gives the same code as
    // TLSv1_3.
    const std::pair<const char*, long> cases[] = {{"DEFAULT", 0}, {"tlsv1", 1}, {"SSLv3", 3}, {"tlsv1_1", 5},
                                                  {"TLSv1_0", 4}, {"", 6}, {"TLSv1_3", 6}};
    for (const auto& [name, code] : cases)
        EXPECT_EQ(RestRequest::sslVersionCode(name), code) << name;
}

TEST(RestRequestHelpers, HeaderLogMasksCredentials)
{
    // Authorization and a bare token line are masked, a line with an empty name passes through
    // unchanged, and every line ends with a newline.
    EXPECT_EQ(RestRequest::headerLogText({"Authorization: Caldrix Token=\"x\"", "token", ":x", "Accept: a"}),
              "Authorization: *** (masked) ***\ntoken: *** (masked) ***\n:x\nAccept: a\n");
}

TEST(RestRequestHelpers, CaBundlePaths)
{
    // Empty stays empty and an absolute path stays as it is; a relative name becomes an absolute
    // path ending in that name.
    EXPECT_EQ(RestRequest::resolveCaBundlePath(""), "");
    EXPECT_EQ(RestRequest::resolveCaBundlePath("/etc/ca.pem"), "/etc/ca.pem");
    const std::string relative = RestRequest::resolveCaBundlePath("ca.pem");
    EXPECT_EQ(relative.front(), '/');
    EXPECT_THAT(relative, testing::EndsWith("/ca.pem"));
}

TEST(RestRequestHelpers, GzipRoundTrip)
{
    // Ten thousand identical bytes must compress below their size and inflate back exactly through
    // Gunzip.
    const std::string text(10000, 'a');
    std::unique_ptr<unsigned char[]> out;
    size_t length = 0;
    ASSERT_TRUE(cx::gzipBuffer(text.data(), text.size(), out, length));
    EXPECT_LT(length, text.size());
    EXPECT_EQ(Gunzip(std::string(reinterpret_cast<char*>(out.get()), length)), text);
}

} // namespace

#include "support/Emulator.h"

namespace {

/// The REST layer against the service emulator over TLS, with the emulator's test CA.
class RestRequestOverTls : public testing::Test {
protected:
    // Returns the emulator's 'requests' array for a path. A parse error is reported as a test
    // failure, but the function still returns.
    static picojson::value Records(const cxtest::Emulator& emulator, const std::string& path)
    {
        picojson::value records;
        const std::string error = cx::json::parse(emulator.requests(path), records);
        EXPECT_EQ(error, "");
        return records.get("requests");
    }
    // Reads one integer counter from the emulator, e.g. handshakes.
    static int64_t Counter(const cxtest::Emulator& emulator, const char* name)
    {
        picojson::value counters;
        cx::json::parse(emulator.counters(), counters);
        return counters.get(name).get<int64_t>();
    }
    // Passes the emulator's CA file as the CA bundle argument, so the TLS connection uses the
    // emulator's test CA.
    void Post(const std::string& pathAndQuery, uint32_t flags)
    {
        RestResponse response;
        RestRequest::postJson(CXURL::parse(emulator.url(pathAndQuery)), SampleBody(), response, emulator.caFile(),
                              nullptr, 10, 300, flags);
    }

    cxtest::ScopedSettings settings;
    cxtest::ScopedRetryClock retryClock;
    cxtest::Emulator emulator;
};

TEST_F(RestRequestOverTls, GzipBodyArrivesIntact)
{
    Post("/echo", Flags::compress_payload);
    const picojson::value records = Records(emulator, "/echo");
    ASSERT_EQ(records.get<picojson::array>().size(), 1u);
    const picojson::value& record = records.get(0);
    EXPECT_EQ(record.get("body").get<std::string>(), cx::json::serialize(picojson::value(SampleBody())));
    // The emulator records that the body arrived gzip-encoded and over TLS.
    EXPECT_EQ(record.get("content_encoding").get<std::string>(), "gzip");
    EXPECT_TRUE(record.get("tls").get<bool>());
}

TEST_F(RestRequestOverTls, HundredRequestsMakeOneHandshakeAndARetryAfterAResetANewOne)
{
    for (int i = 0; i < 100; ++i)
        Post("/echo", 0);
    // One hundred posts cost one handshake. A reset fault then forces a second handshake, and the
    // log holds 102 records: the hundred, the reset attempt and its retry.
    EXPECT_EQ(Counter(emulator, "handshakes"), 1);
    emulator.faults("/echo", R"([{"reset": true}])");
    Post("/echo", 0);
    EXPECT_EQ(Counter(emulator, "handshakes"), 2);
    EXPECT_EQ(Records(emulator, "/echo").get<picojson::array>().size(), 102u);
}

TEST_F(RestRequestOverTls, RetriedQueryRequestsCarryTheirCount)
{
    // Two scripted 503s give three attempts with pauses of 2000 and 4000.
    emulator.faults("/queries/v1/query-request", R"([{"status": 503, "times": 2}])");
    RestResponse response;
    RestRequest::postJson(CXURL::parse(emulator.url("/queries/v1/query-request?requestId=r1&request_guid=g0")),
                          SampleBody(), response, emulator.caFile(), nullptr, 10, 300, 0);
    const picojson::array records = Records(emulator, "/queries/v1/query-request").get<picojson::array>();
    ASSERT_EQ(records.size(), 3u);
    std::set<std::string> guids;
    for (size_t i = 0; i < records.size(); ++i) {
        std::map<std::string, std::string> params;
        // params is an array of [name, value] pairs. A missing retryCount maps to an empty string,
        // which is expected only on the first attempt.
        for (const picojson::value& pair : records[i].get("params").get<picojson::array>())
            params[pair.get(0).get<std::string>()] = pair.get(1).get<std::string>();
        EXPECT_EQ(params["requestId"], "r1");
        guids.insert(params["request_guid"]);
        EXPECT_EQ(params.count("retryCount") ? params["retryCount"] : "", i == 0 ? "" : std::to_string(i));
    }
    EXPECT_EQ(guids.size(), 3u);
    EXPECT_EQ(retryClock.clock.pauses(), (std::vector<int64_t>{2000, 4000}));
}

TEST_F(RestRequestOverTls, TelemetryReachesTheEmulatorSink)
{
    settings.set("TelemetryEndpoint", emulator.url("/enqueue"));
    settings.set("TelemetryApiKey", "k0123456789");
    // The sink is the emulator itself over TLS, so its CA file is also given through settings.
    settings.set("CABundleFile", emulator.caFile());
    emulator.faults("/echo", R"([{"status": 404}])");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Catch([&] { Post("/echo?sig=SIGSECRET", 0); }).raised);
    // The sink's reply must not be echoed to stdout.
    EXPECT_THAT(testing::internal::GetCapturedStdout(), Not(HasSubstr("accepted")));
    const picojson::array events = Records(emulator, "/enqueue").get<picojson::array>();
    ASSERT_EQ(events.size(), 2u);
    for (const picojson::value& event : events)
        EXPECT_THAT(event.get("body").get<std::string>(), Not(HasSubstr("SIGSECRET")));
}

} // namespace
