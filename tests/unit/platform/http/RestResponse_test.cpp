/*
 * Checks how cx::RestResponse collects a reply body and reads its JSON envelope. It covers the
 * HTTP code, service code, message and SQL state that readEnvelope derives, and the errors it
 * raises. It also checks that reset keeps a prefix of the body, that a subclass overriding
 * writeBody takes the bytes instead of the body, that a very large body parses, and that an
 * unparsable body is logged without its contents. Receive feeds each body through the virtual
 * writeBody in small pieces. RaisedId turns a raised CXIncident into its id, so one table can hold
 * both successes and failures.
 */
#include "Platform/http/RestResponse.h"

#include "support/FreshProcess.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using testing::HasSubstr;
using testing::Not;

// Runs the access and returns the first parameter of any CXIncident it raises, as UTF-8. It
// returns "" when nothing is raised, which is why the table uses "" for success. Any other
// exception type escapes and fails the test.
std::string RaisedId(const std::function<void()>& access)
{
    try {
        access();
    } catch (const cx::CXIncident& incident) {
        return incident.GetParameters().at(0).GetAsUTF8();
    }
    return "";
}

// Bodies arrive in 7-byte pieces, so a 16-byte body takes three writeBody calls of 7, 7 and 2
// bytes. An empty body makes no call at all.
void Receive(cx::RestResponse& response, const std::string& body)
{
    // The transport hands the body over in pieces.
    for (size_t at = 0; at < body.size(); at += 7)
        response.writeBody(body.data() + at, std::min<size_t>(7, body.size() - at));
}

// httpBefore is set on the response before the body arrives, and http is the code expected after
// readEnvelope. raised holds the expected incident id, and "" means none.
struct EnvelopeCase {
    const char* body;
    int httpBefore;
    int http;
    int service;
    const char* message;
    const char* sqlState;
    const char* raised;
};

TEST(RestResponseEnvelope, TableOfReplies)
{
    // The expected values show these rules. A false success turns an HTTP code of 200 into -1,
    // while a true success leaves 503 alone. A string code is read from its leading number, so "
    // -42abc" gives -42. Codes that are non-numeric, fractional, boolean, null or beyond 32 bits
    // give 0. Members of the wrong JSON type raise json_type_mismatch, and a non-object top level
    // or data raises json_not_object. With data [1] the code is already -1 when the error is
    // raised.
    const EnvelopeCase cases[] = {
        {R"({"code":390112,"message":"expired","success":false,"data":{"sqlState":"08001"}})", 200, -1, 390112,
         "expired", "08001", ""},
        {R"({"code":"390112","success":true,"data":null})", 200, 200, 390112, "", "", ""},
        {R"({"code":"  -42abc"})", 200, 200, -42, "", "", ""},
        {R"({"code":"none"})", 200, 200, 0, "", "", ""},
        {R"({"code":"99999999999"})", 200, 200, 0, "", "", ""},
        {R"({"code":1.5})", 200, 200, 0, "", "", ""},
        {R"({"code":true})", 200, 200, 0, "", "", ""},
        {R"({"code":4294967296})", 200, 200, 0, "", "", ""},
        {R"({"code":null,"message":null})", 200, 200, 0, "", "", ""},
        {R"({"success":false,"data":null})", 200, -1, 0, "", "", ""},
        {R"({"success":false})", 200, -1, 0, "", "", ""},
        {R"({"success":false,"data":{"sqlState":null}})", 200, -1, 0, "", "", ""},
        {R"({"success":true,"data":{"sqlState":"08001"}})", 503, 503, 0, "", "", ""},
        {R"({})", 200, 200, 0, "", "", ""},
        {R"({"success":"false"})", 200, 200, 0, "", "", "json_type_mismatch"},
        {R"({"message":5})", 200, 200, 0, "", "", "json_type_mismatch"},
        {R"({"success":false,"data":[1]})", 200, -1, 0, "", "", "json_not_object"},
        {R"({"success":false,"data":{"sqlState":8001}})", 200, -1, 0, "", "", "json_type_mismatch"},
        {R"([1,2])", 200, 200, 0, "", "", "json_not_object"},
        {"", 200, 200, 0, "", "", "error_in_response_json"},
        {"<html><body>502 Bad Gateway</body></html>", 200, 200, 0, "", "", "error_in_response_json"},
        {R"({"code":1,"message":"m")", 200, 200, 0, "", "", "error_in_response_json"},
    };
    for (const EnvelopeCase& c : cases) {
        cx::RestResponse response;
        response.setHttpCode(c.httpBefore);
        Receive(response, c.body);
        // Whatever readEnvelope raises, the fields below are still compared, so each row also pins
        // the partial state left after a failure.
        EXPECT_EQ(RaisedId([&] { response.readEnvelope(); }), c.raised) << c.body;
        EXPECT_EQ(response.httpCode(), c.http) << c.body;
        EXPECT_EQ(response.serviceCode(), c.service) << c.body;
        EXPECT_EQ(response.message(), c.message) << c.body;
        EXPECT_EQ(response.sqlState(), c.sqlState) << c.body;
        EXPECT_EQ(response.body(), c.body); // kept, whatever happened
    }
}

TEST(RestResponseData, LooksAgainUntilFoundAndOutlivesTheResponse)
{
    cx::SharedJsonValue kept;
    {
        cx::RestResponse response;
        Receive(response, R"({"success":true})");
        // data() is called without readEnvelope and still answers from the body. With no data
        // member it gives a JSON null rather than failing.
        EXPECT_TRUE(response.data()->is<picojson::null>());
        // Without the reset, the second reply would be appended to the first and the body would no
        // longer be one object.
        response.reset(0);
        Receive(response, R"({"data":{"token":"abc"}})");
        EXPECT_EQ(cx::json::get<std::string>(cx::json::get(*response.data(), "token")), "abc");
        // Compares addresses: data() shares the node inside json() and does not return a copy of
        // it.
        EXPECT_EQ(&*response.data(), &cx::json::get(*response.json(), "data"));
        // The shared handle taken here is used after the response is destroyed, so the data must
        // stay alive through it.
        kept = response.data();
    }
    EXPECT_EQ(cx::json::get<std::string>(cx::json::get(*kept, "token")), "abc");
}

TEST(RestResponseReset, KeepsTheCallersPrefixAndForgetsTheAttempt)
{
    cx::RestResponse response;
    Receive(response, "{"); // the caller's prefix
    Receive(response, R"("code":5,"message":"m","success":false,"data":{"sqlState":"1"}})");
    response.setHttpCode(200);
    response.readEnvelope();
    const cx::SharedJsonValue oldReply = response.json();

    // reset(1) truncates the body to its first byte and clears every envelope field. It also drops
    // the response's hold on the parsed reply.
    response.reset(1);
    EXPECT_EQ(response.body(), "{");
    EXPECT_EQ(response.httpCode(), 0);
    EXPECT_EQ(response.serviceCode(), 0);
    EXPECT_EQ(response.message(), "");
    EXPECT_EQ(response.sqlState(), "");
    // A use count of 1 means only oldReply still holds the parsed reply.
    EXPECT_EQ(oldReply.useCount(), 1); // the response let go of the old reply
    EXPECT_TRUE(cx::json::contains(*oldReply, "code"));

    // A keepLength longer than the body, here 100 against 1, leaves the body unchanged.
    response.reset(100);
    EXPECT_EQ(response.body(), "{");
    response.reset(0);
    EXPECT_EQ(response.body(), "");
}

// A streaming response: bytes go to its own sink, never to the body.
class CountingResponse : public cx::RestResponse {
public:
    void writeBody(const char*, size_t size) override { received += size; }
    // Chains to the base reset so the base class still clears its own state, as well as the
    // counter.
    void reset(size_t keepLength) override
    {
        received = 0;
        RestResponse::reset(keepLength);
    }
    size_t received = 0;
};

TEST(RestResponseStreaming, ReceivedBytesReachTheDerivedSink)
{
    CountingResponse counting;
    cx::RestResponse& response = counting;
    // The chunks are written through a base-class reference, so the count proves writeBody is
    // dispatched virtually. The pieces of 7, 7 and 2 sum to 16, and the base body stays empty.
    Receive(response, "0123456789abcdef");
    EXPECT_EQ(counting.received, 16u);
    EXPECT_EQ(response.body(), "");
    response.reset(0);
    EXPECT_EQ(counting.received, 0u);
}

TEST(RestResponseJson, AVeryLargeBody)
{
    std::string body = R"({"success":true,"data":{"rowset":[)";
    const std::string row = R"(["some text value","12345","2021-03-04 05:06:07.089",null,"x"],)";
    // Appends rows until the body reaches 32 MiB, which the final check takes as well over 400000
    // rows.
    while (body.size() < 32u * 1024 * 1024)
        body += row;
    // Overwrites the trailing comma of the last row with the array's closing bracket, then closes
    // data and the top-level object.
    body.back() = ']';
    body += "}}";
    cx::RestResponse response;
    response.writeBody(body.data(), body.size());
    response.readEnvelope();
    const picojson::value& rowset = cx::json::get(*response.data(), "rowset");
    EXPECT_GT(cx::json::get<picojson::array>(rowset).size(), 400000u);
    // No HTTP code was ever set and success is true, so the code stays at its initial 0.
    EXPECT_EQ(response.httpCode(), 0);
}

class RestResponseLog : public testing::Test {
protected:
    cxtest::TempDir dir;
    // Points the log at the temporary folder with level 6. The scoped settings apply only for the
    // life of each test.
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "6"}}};
};

TEST_F(RestResponseLog, AnUnparsableBodyIsLoggedByLengthAndShortPrefixOnly)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    // A truncated login reply: its token must not reach the log.
    const std::string secret = "ver:1-hint:1234-SECRETSECRETSECRETSECRET";
    // The body breaks off inside the masterToken string, so it cannot parse, and it holds the
    // secret twice.
    const std::string body = R"({"code":null,"data":{"token":")" + secret + R"(","masterToken":")" + secret;
    cx::RestResponse response;
    Receive(response, body);
    // json() raises the incident by itself, without any call to readEnvelope.
    EXPECT_EQ(RaisedId([&] { response.json(); }), "error_in_response_json");
    const std::string log = cxtest::readFile(dir.file("caldrix_odbc_generic0.log"));
    // The log gives only the body's length and the parser's position, never the raw text of the
    // body.
    EXPECT_THAT(log, HasSubstr("cx::RestResponse::json: Error in unparsing JSON: body of " +
                               std::to_string(body.size()) + " bytes"));
    EXPECT_THAT(log, HasSubstr("Parsing Error: syntax error at line 1"));
    EXPECT_THAT(log, Not(HasSubstr("SECRET")));
    EXPECT_THAT(log, Not(HasSubstr("masterToken")));
}

} // namespace
