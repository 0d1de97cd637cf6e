// The client core against the service emulator: login, term, the request loop's retries,
// renewal and polling, and the transport's time-out and TLS settings.

#include "caldrix/core/Connection.h"
#include "caldrix/core/Globals.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/Request.h"
#include "caldrix/core/caldrix_core.h"
#include "CoreEmulatorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace coretest;

class CoreOnEmulator : public CoreEmulatorFixture {
protected:
    // A query sent through the request loop as the statements will send it.
    static bool query(CX_CONNECTION* c, const char* sql, Json& reply)
    {
        // The body comes from cx_query_body and is printed unformatted. It is sent with one
        // requestId URL parameter and the connection's own error record. The printed text is freed
        // with cJSON_free after the send.
        Json body(cx_query_body(sql, 1, nullptr), cJSON_Delete);
        char* text = cJSON_PrintUnformatted(body.get());
        // A fixed 36-character id, passed as the only URL parameter.
        char requestId[] = "01234567-89ab-cdef-0123-456789abcdef";
        CX_URL_PARAM param{"requestId=", requestId, nullptr, nullptr, 0, 0};
        cJSON* out = nullptr;
        bool ok = cx_send_request(c, &out, "/queries/v1/query-request", &param, 1, text, nullptr, CX_HTTP_POST,
                                  &c->error, false);
        cJSON_free(text);
        // The reply, possibly null, passes to the caller's Json, which frees it.
        reply.reset(out);
        return ok;
    }
};

TEST_F(CoreOnEmulator, LoginKeepsTokensAndSessionAndWipesThePassword)
{
    CX_CONNECTION* c = connection();
    // The database is sent in the login params as databaseName; the secondary secret is set so its
    // wipe can be checked.
    caldrix_connection_attribute_set(c, CX_CON_DATABASE, "DB");
    caldrix_connection_attribute_set(c, CX_CON_SECONDARY_SECRET, "second");
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK) << c->error.message;
    EXPECT_NE(c->session_token, nullptr);
    EXPECT_NE(c->master_token, nullptr);
    void* value = nullptr;
    // Each session object must read back as the value the user was registered with in SetUp.
    for (auto [attribute, expected] : std::vector<std::pair<int, const char*>>{
             {CX_CON_DATABASE, "DB"}, {CX_CON_SCHEMA, "PUBLIC"}, {CX_CON_WAREHOUSE, "WH"}, {CX_CON_ROLE, "R"}}) {
        ASSERT_EQ(caldrix_connection_attribute_get(c, attribute, &value), CX_RC_OK);
        EXPECT_STREQ(static_cast<const char*>(value), expected) << attribute;
    }
    // Both secrets read back as null after a successful login.
    for (int secret : {CX_CON_PASSWORD, CX_CON_SECONDARY_SECRET}) {
        caldrix_connection_attribute_get(c, secret, &value);
        EXPECT_EQ(value, nullptr) << secret;
    }
    Json recorded = requests("/session/v1/login-request");
    const cJSON* login = cJSON_GetArrayItem(cJSON_GetObjectItem(recorded.get(), "requests"), 0);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(pairValue(login, "params", "databaseName"), "DB");
    EXPECT_EQ(pairValue(login, "params", "request_id"), std::string(c->request_id));
    EXPECT_EQ(pairValue(login, "params", "request_guid").size(), 36u);
    EXPECT_EQ(pairValue(login, "headers", "accept"), "application/caldrix");
    // The User-Agent must begin with the client name and its version.
    EXPECT_EQ(pairValue(login, "headers", "User-Agent").rfind("C API/0.4.5 (", 0), 0u);
    Json body = parse(member(login, "body"));
    const cJSON* data = cJSON_GetObjectItem(body.get(), "data");
    // The login body carries the password itself, even though the connection wipes it afterwards.
    EXPECT_EQ(member(data, "PASSWORD"), "pw-alice");
    EXPECT_EQ(member(data, "ACCOUNT_NAME"), "testacct");
    // A second connect on a connected handle fails with SQLSTATE 08002.
    EXPECT_EQ(caldrix_connect(c), CX_RC_ERROR);
    EXPECT_STREQ(c->error.sqlstate, "08002");
}

TEST_F(CoreOnEmulator, LoginFailuresCarryCodeAndMessage)
{
    struct Case {
        const char* steps;   // the login's scripted reply; empty: the real one
        const char* password;
        int32_t code;
        const char* message;
    };
    // Besides the wrong password, each scripted reply reaches one failure branch. These are:
    // success false with a null code (-1, generic message), no success flag (no valid JSON), no
    // code, unparseable text, no session token, and 404 or 204 statuses.
    const std::vector<Case> cases = {
        {"", "wrong", 390100, nullptr},
        {R"([{"json": {"success": false, "code": null, "message": null}}])", "pw-alice", -1, "Query was not successful"},
        {R"([{"json": {"code": null, "data": {}}}])", "pw-alice", CX_RC_BAD_JSON, "No valid JSON response"},
        {R"([{"json": {"success": true}}])", "pw-alice", CX_RC_BAD_JSON, "\"Query code\" missing from JSON response"},
        {R"([{"not_json": true}])", "pw-alice", CX_RC_BAD_JSON, "Unable to parse JSON text response."},
        {R"([{"json": {"success": true, "code": null, "data": {"masterToken": "M"}}}])", "pw-alice", CX_RC_BAD_JSON,
         "Cannot find valid session token in response"},
        {R"([{"status": 404}])", "pw-alice", CX_RC_HTTP_STATUS, "Received unretryable http code"},
        {R"([{"status": 204, "body": ""}])", "pw-alice", CX_RC_HTTP_STATUS, "Received unretryable http code"},
    };
    for (const Case& k : cases) {
        s_emulator->reset();
        // Reset per case so one case's script does not carry over; the user is registered again
        // without session objects.
        s_emulator->control("POST", "users", R"({"account": "testacct", "user": "alice", "password": "pw-alice"})");
        if (*k.steps) {
            script("/session/v1/login-request", k.steps);
        }
        CX_CONNECTION* c = connection(k.password);
        EXPECT_EQ(caldrix_connect(c), CX_RC_ERROR) << k.steps;
        EXPECT_EQ(c->error.code, k.code) << k.steps;
        // Every case reports SQLSTATE 08001 and leaves the password wiped.
        EXPECT_STREQ(c->error.sqlstate, "08001") << k.steps;
        ASSERT_NE(c->error.message, nullptr);
        if (k.message) {
            EXPECT_STREQ(c->error.message, k.message) << k.steps;
        } else {
            EXPECT_STRNE(c->error.message, "") << k.steps;
        }
        EXPECT_EQ(c->password, nullptr);
    }
}

TEST_F(CoreOnEmulator, RequestedSessionObjectsMustBeConfirmed)
{
    // The scripted login confirms no database (null) and returns schema S, unlike the requested
    // values.
    script("/session/v1/login-request",
           R"([{"json": {"success": true, "code": null, "data": {"token": "T", "masterToken": "M",
               "sessionInfo": {"databaseName": null, "schemaName": "S"}}}}])");
    CX_CONNECTION* c = connection();
    caldrix_connection_attribute_set(c, CX_CON_DATABASE, "NODB");
    caldrix_connection_attribute_set(c, CX_CON_SCHEMA, "KEPT");
    // The unconfirmed database fails the connect with CX_RC_INVALID_STATE after the session token
    // was already stored.
    EXPECT_EQ(caldrix_connect(c), CX_RC_ERROR);
    EXPECT_EQ(c->error.code, CX_RC_INVALID_STATE);
    EXPECT_STREQ(c->error.message, "Specified database doesn't exists: [NODB]");
    EXPECT_STREQ(c->session_token, "T");
    EXPECT_STREQ(c->schema, "KEPT");   // the later fields stay as they were
    // Taken out of the teardown list so it is terminated once, below.
    forget(c);
    c->session_token[0] = 'X';   // the scripted tokens name no live session: term's logout is refused
    caldrix_connection_term(c);
}

TEST_F(CoreOnEmulator, TermLogsOutOnlyAfterALogin)
{
    CX_CONNECTION* never = connection();
    forget(never);
    // A connection that never logged in terms cleanly, with no request under /session recorded.
    EXPECT_EQ(caldrix_connection_term(never), CX_RC_OK);
    EXPECT_EQ(count("/session"), 0);

    CX_CONNECTION* c = connection();
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK);
    forget(c);
    EXPECT_EQ(caldrix_connection_term(c), CX_RC_OK);
    Json recorded = requests("/session");
    const cJSON* logout = cJSON_GetArrayItem(cJSON_GetObjectItem(recorded.get(), "requests"), 0);
    ASSERT_NE(logout, nullptr);
    // The logout carries delete=true and a token-style Authorization header.
    EXPECT_EQ(pairValue(logout, "params", "delete"), "true");
    EXPECT_EQ(pairValue(logout, "headers", "Authorization").rfind("Caldrix Token=\"", 0), 0u);
    // A null connection is reported as CX_RC_NO_CONNECTION.
    EXPECT_EQ(caldrix_connection_term(nullptr), CX_RC_NO_CONNECTION);
}

TEST_F(CoreOnEmulator, DirectModeSendsNothing)
{
    CX_CONNECTION* c = connection();
    caldrix_connection_attribute_set(c, CX_CON_DIRECT_QUERY_URL, "/direct");
    // A direct query URL alone is refused as bad settings, and the password is still wiped.
    EXPECT_EQ(caldrix_connect(c), CX_RC_BAD_CONNECT_SETTINGS);
    EXPECT_EQ(c->password, nullptr);   // wiped on this path too
    caldrix_connection_attribute_set(c, CX_CON_DIRECT_QUERY_URL_PARAM, "vqn=1");
    caldrix_connection_attribute_set(c, CX_CON_DIRECT_QUERY_TOKEN, "DQ");
    // With the param and token also set, connect succeeds and no login request reaches the
    // emulator.
    EXPECT_EQ(caldrix_connect(c), CX_RC_OK);
    EXPECT_EQ(count("/session/v1/login-request"), 0);
}

TEST_F(CoreOnEmulator, RetryableStatusRepeatsWithANewRequestGuid)
{
    // One 503 step; the retry reaches the real login, so exactly two requests are recorded.
    script("/session/v1/login-request", R"([{"status": 503}])");
    CX_CONNECTION* c = connection();
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK) << c->error.message;
    Json recorded = requests("/session/v1/login-request");
    const cJSON* list = cJSON_GetObjectItem(recorded.get(), "requests");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    std::string first = pairValue(cJSON_GetArrayItem(list, 0), "params", "request_guid");
    std::string second = pairValue(cJSON_GetArrayItem(list, 1), "params", "request_guid");
    EXPECT_EQ(first.size(), 36u);
    EXPECT_NE(first, second);
    // The login's request id stays the same on the repeat.
    EXPECT_EQ(pairValue(cJSON_GetArrayItem(list, 0), "params", "request_id"),
              pairValue(cJSON_GetArrayItem(list, 1), "params", "request_id"));
}

TEST_F(CoreOnEmulator, ClientErrorStatusesAreRetriedAFewTimesOnly)
{
    // With times -1 the 403 answers every attempt, so the count is the first try plus
    // CX_MAX_CLIENT_ERROR_RETRIES.
    script("/session/v1/login-request", R"([{"status": 403, "times": -1}])");
    CX_CONNECTION* c = connection();
    EXPECT_EQ(caldrix_connect(c), CX_RC_ERROR);
    EXPECT_EQ(c->error.code, CX_RC_HTTP_STATUS);
    EXPECT_EQ(count("/session/v1/login-request"), 1 + CX_MAX_CLIENT_ERROR_RETRIES);
}

TEST_F(CoreOnEmulator, StalledReplyEndsWithinTheNetworkTimeout)
{
    // The reply stalls for 60 s while the network timeout is 1, so the transfer fails with curl's
    // error text long before the stall ends.
    script("/session/v1/login-request", R"([{"stall": true, "seconds": 60}])");
    CX_CONNECTION* c = connection("pw-alice", 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(caldrix_connect(c), CX_RC_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));   // bound on a wait, not a timing
    EXPECT_EQ(c->error.code, CX_RC_HTTP_FAILURE);
    EXPECT_NE(std::string(c->error.message).find("curl_easy_perform() failed"), std::string::npos);
}

TEST_F(CoreOnEmulator, ExpiredSessionRenewsOnceAndRepeats)
{
    CX_CONNECTION* c = connection();
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK);
    const std::string token = c->session_token, master = c->master_token;
    // The renewal's reply hands back the live token, so the repeat reaches the real endpoint.
    script("/session/token-request", R"([{"json": {"success": true, "code": null, "data": {"sessionToken": ")" +
                                         token + R"(", "masterToken": "M2"}}}])");
    // One expired-session reply (390112): the loop renews and repeats, and the repeat reaches the
    // real endpoint, so two query requests are recorded.
    script("/queries/v1/query-request", R"([{"json": {"success": false, "code": "390112", "data": {}}}])");
    Json reply(nullptr, cJSON_Delete);
    ASSERT_TRUE(query(c, "select 1", reply)) << c->error.message;
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(reply.get(), "success")));
    EXPECT_STREQ(c->master_token, "M2");
    EXPECT_EQ(count("/queries/v1/query-request"), 2);
    Json renewals = requests("/session/token-request");
    const cJSON* renewal = cJSON_GetArrayItem(cJSON_GetObjectItem(renewals.get(), "requests"), 0);
    ASSERT_NE(renewal, nullptr);
    // The renewal authenticates with the master token from login, and its body names the old
    // session token.
    EXPECT_EQ(pairValue(renewal, "headers", "Authorization"), "Caldrix Token=\"" + master + "\"");
    Json body = parse(member(renewal, "body"));
    EXPECT_EQ(member(body.get(), "requestType"), "RENEW");
    EXPECT_EQ(member(body.get(), "oldSessionToken"), token);

    // Expired again after the renewal: the request fails instead of renewing without end.
    script("/session/token-request", R"([{"json": {"success": true, "code": null, "data": {"sessionToken": ")" +
                                         token + R"(", "masterToken": "M3"}}}])");
    // With times 2 both the first query and its repeat see the expiry, so the request fails with
    // CX_RC_NO_CONNECTION. Two renewals are recorded in all: the earlier one and this one.
    script("/queries/v1/query-request", R"([{"json": {"success": false, "code": "390112"}, "times": 2}])");
    EXPECT_FALSE(query(c, "select 1", reply));
    EXPECT_EQ(c->error.code, CX_RC_NO_CONNECTION);
    EXPECT_EQ(count("/session/token-request"), 2);
}

TEST_F(CoreOnEmulator, SessionGoneCodes)
{
    CX_CONNECTION* c = connection();
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK);
    // Codes 390104 and 390111 each end the request with CX_RC_NO_CONNECTION and SQLSTATE 08003.
    for (const char* code : {"390104", "390111"}) {
        script("/queries/v1/query-request", std::string(R"([{"json": {"success": false, "code": ")") + code + "\"}}]");
        Json reply(nullptr, cJSON_Delete);
        EXPECT_FALSE(query(c, "select 1", reply));
        EXPECT_EQ(c->error.code, CX_RC_NO_CONNECTION) << code;
        EXPECT_STREQ(c->error.sqlstate, "08003");
    }
    // A success reply without a code member still fails, with the missing-code message.
    script("/queries/v1/query-request", R"([{"json": {"success": true, "data": {}}}])");
    Json reply(nullptr, cJSON_Delete);
    EXPECT_FALSE(query(c, "select 1", reply));
    EXPECT_STREQ(c->error.message, "\"Query code\" missing from JSON response");
}

TEST_F(CoreOnEmulator, RunningQueryIsPolledUntilDone)
{
    CX_CONNECTION* c = connection();
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK);
    // The emulator keeps select 42 running for 2 polls, so the loop must follow the result URL
    // until the rowset arrives.
    s_emulator->control("POST", "slow-query", R"({"sql": "select 42", "polls": 2, "hold": 0})");
    Json reply(nullptr, cJSON_Delete);
    ASSERT_TRUE(query(c, "select 42", reply)) << c->error.message;
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItem(reply.get(), "code")));
    EXPECT_NE(cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "rowset"), nullptr);
    Json polls = requests();
    int pollCount = 0;
    const cJSON* request;
    cJSON_ArrayForEach(request, cJSON_GetObjectItem(polls.get(), "requests"))
    {
        // Counts every recorded path containing /result, which are the polls.
        pollCount += member(request, "path").find("/result") != std::string::npos;
    }
    EXPECT_GE(pollCount, 2);
}

TEST_F(CoreOnEmulator, EndlessPollingStopsAtTheTimeout)
{
    // A 2-second timeout bounds the polling. The query reply reports running code 333334 with a
    // result URL, and every poll repeats it endlessly via times -1.
    CX_CONNECTION* c = connection("pw-alice", 2);
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK);
    const std::string running =
        R"("json": {"success": true, "code": "333334", "data": {"getResultUrl": "/queries/q1/result"}})";
    script("/queries/v1/query-request", "[{" + running + "}]");
    script("/queries/q1/result", "[{" + running + R"(, "times": -1}])");
    auto start = std::chrono::steady_clock::now();
    Json reply(nullptr, cJSON_Delete);
    EXPECT_FALSE(query(c, "select 1", reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Polling ended by the timeout reports SQLSTATE HYT00.
    EXPECT_STREQ(c->error.sqlstate, "HYT00");
}

TEST_F(CoreOnEmulator, DebugTraceMasksSecrets)
{
    unsigned char on = 1;
    caldrix_global_attribute_set(CX_GLOBAL_DEBUG, &on);
    // Stderr is captured across connect and term, so the trace covers both the login and the
    // logout.
    testing::internal::CaptureStderr();
    CX_CONNECTION* c = connection("pw-very-secret");
    // The user is registered again with this password so the login succeeds.
    s_emulator->control("POST", "users", R"({"account": "testacct", "user": "alice", "password": "pw-very-secret"})");
    ASSERT_EQ(caldrix_connect(c), CX_RC_OK);
    const std::string token = c->session_token;
    forget(c);
    caldrix_connection_term(c);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("=> Send header"), std::string::npos);
    // Headers are traced, but Authorization is masked, and neither the password nor the session
    // token appears anywhere.
    EXPECT_NE(trace.find("Authorization: ******"), std::string::npos);
    EXPECT_EQ(trace.find("pw-very-secret"), std::string::npos);
    EXPECT_EQ(trace.find(token), std::string::npos);
}

TEST(CoreConnectSettings, AccountForms)
{
    struct Case {
        const char* account;
        const char* region;
        const char* host;
        const char* expectedHost;
        const char* expectedAccount;
        const char* expectedRegion;
    };
    // For example, acct.us-east-2 splits into account acct and region us-east-2, giving host
    // acct.us-east-2.caldrix.cloud. acct-ab12.global keeps the full text in the host but stores
    // acct. An explicit host overrides any derived one.
    const std::vector<Case> cases = {
        {"acct", nullptr, nullptr, "acct.caldrix.cloud", "acct", nullptr},
        {"acct", "eu-west-1", nullptr, "acct.eu-west-1.caldrix.cloud", "acct", "eu-west-1"},
        {"acct.us-east-2", nullptr, nullptr, "acct.us-east-2.caldrix.cloud", "acct", "us-east-2"},
        {"acct-ab12.global", nullptr, nullptr, "acct-ab12.global.caldrix.cloud", "acct", "global"},
        {"acct.global", nullptr, "h.example", "h.example", "acct", "global"},
    };
    for (const Case& k : cases) {
        CX_CONNECTION* c = caldrix_connection_create();
        caldrix_connection_attribute_set(c, CX_CON_ACCOUNT, k.account);
        caldrix_connection_attribute_set(c, CX_CON_REGION, k.region);
        caldrix_connection_attribute_set(c, CX_CON_HOST, k.host);
        caldrix_connection_attribute_set(c, CX_CON_USER, "u");
        caldrix_connection_attribute_set(c, CX_CON_PASSWORD, "p");
        ASSERT_EQ(cx_complete_connect_settings(c), CX_RC_OK) << k.account;
        EXPECT_STREQ(c->host, k.expectedHost) << k.account;
        EXPECT_STREQ(c->account, k.expectedAccount) << k.account;
        if (k.expectedRegion) {
            EXPECT_STREQ(c->region, k.expectedRegion) << k.account;
        } else {
            EXPECT_EQ(c->region, nullptr) << k.account;
        }
        // Port 443 and https are filled in when neither is set.
        EXPECT_STREQ(c->port, "443");
        EXPECT_STREQ(c->protocol, "https");
        caldrix_connection_term(c);
    }
}

TEST(CoreConnectSettings, MissingSettingsAndAttributes)
{
    CX_CONNECTION* c = caldrix_connection_create();
    caldrix_connection_attribute_set(c, CX_CON_ACCOUNT, "acct");
    caldrix_connection_attribute_set(c, CX_CON_PASSWORD, "p");
    // Without a user, connect fails with this message and still wipes the password.
    EXPECT_EQ(caldrix_connect(c), CX_RC_ERROR);
    EXPECT_EQ(c->error.code, CX_RC_BAD_CONNECT_SETTINGS);
    EXPECT_STREQ(c->error.message, "user parameter is missing");
    EXPECT_EQ(c->password, nullptr);

    // The network timeout starts at 0, and setting it with null applies 120.
    EXPECT_EQ(c->network_timeout, 0);
    EXPECT_EQ(caldrix_connection_attribute_set(c, CX_CON_NETWORK_TIMEOUT, nullptr), CX_RC_OK);
    EXPECT_EQ(c->network_timeout, 120);
    // A string for CX_CON_SERVICE_NAME is refused as the wrong type, and the unknown attribute 99
    // is refused as well.
    EXPECT_EQ(caldrix_connection_attribute_set(c, CX_CON_SERVICE_NAME, "x"), CX_RC_INVALID_STATE);
    EXPECT_EQ(c->error.code, CX_RC_INVALID_ATTRIBUTE);
    EXPECT_STREQ(c->error.message, "Invalid attribute type");
    EXPECT_EQ(caldrix_connection_attribute_set(c, 99, "x"), CX_RC_INVALID_STATE);
    void* value = nullptr;
    // Defaults are autocommit true and application name "C API".
    EXPECT_EQ(caldrix_connection_attribute_get(c, CX_CON_AUTOCOMMIT, &value), CX_RC_OK);
    EXPECT_TRUE(*static_cast<bool*>(value));
    EXPECT_EQ(caldrix_connection_attribute_get(c, CX_CON_APPLICATION_NAME, &value), CX_RC_OK);
    EXPECT_STREQ(static_cast<const char*>(value), "C API");
    EXPECT_EQ(caldrix_connection_attribute_set(nullptr, CX_CON_USER, "x"), CX_RC_NO_CONNECTION);
    EXPECT_EQ(caldrix_connection_error(nullptr), nullptr);
    caldrix_connection_term(c);
}

} // namespace

namespace {

// Over HTTPS the transfer verifies the emulator's certificate against the CA bundle attribute;
// without it the login fails, unless peer verification is turned off.
TEST(CoreOverTls, CaBundleAndPeerVerification)
{
    // Without plainHttp the emulator serves TLS; the logins set no protocol, so the https default
    // applies.
    cxtest::Emulator emulator;
    cxtest::TempDir logs;
    ASSERT_EQ(caldrix_global_init(logs.path().c_str(), 3, nullptr), CX_RC_OK);
    emulator.control("POST", "users", R"({"account": "testacct", "user": "alice", "password": "pw"})");
    const std::string port = std::to_string(emulator.port());
    // Each login creates, connects and terms its own connection, returning the status and the
    // error code.
    auto login = [&] {
        CX_CONNECTION* c = caldrix_connection_create();
        caldrix_connection_attribute_set(c, CX_CON_ACCOUNT, "testacct");
        caldrix_connection_attribute_set(c, CX_CON_USER, "alice");
        caldrix_connection_attribute_set(c, CX_CON_PASSWORD, "pw");
        caldrix_connection_attribute_set(c, CX_CON_HOST, emulator.host().c_str());
        caldrix_connection_attribute_set(c, CX_CON_PORT, port.c_str());
        int64_t timeout = 10;
        caldrix_connection_attribute_set(c, CX_CON_NETWORK_TIMEOUT, &timeout);
        CX_STATUS status = caldrix_connect(c);
        int32_t code = c->error.code;
        caldrix_connection_term(c);
        return std::make_pair(status, code);
    };
    // A nonexistent bundle makes the login fail as an HTTP failure.
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, "/nonexistent/ca.pem");
    EXPECT_EQ(login(), std::make_pair(int32_t{CX_RC_ERROR}, int32_t{CX_RC_HTTP_FAILURE}));

    // The emulator's own CA file lets verification succeed.
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, emulator.caFile().c_str());
    EXPECT_EQ(login(), std::make_pair(int32_t{CX_RC_OK}, int32_t{0}));

    // With the bundle cleared, the login still succeeds only because peer verification is turned
    // off next.
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, nullptr);
    unsigned char off = 1;
    caldrix_global_attribute_set(CX_GLOBAL_DISABLE_VERIFY_PEER, &off);
    EXPECT_EQ(login(), std::make_pair(int32_t{CX_RC_OK}, int32_t{0}));
    caldrix_global_term();
}

} // namespace
