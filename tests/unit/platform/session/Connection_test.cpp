// The session: its login body, the session parameters of a reply, and against the emulator its
// login, token renewal and re-login, current objects and logout.
#include "Platform/session/Connection.h"
#include "Platform/support/CXIncident.h"
#include "Platform/values/Json.h"
#include "Support/ErrorException.h"
#include "support/SessionFixtures.h"
#include "support/EmulatorRecords.h"
#include "tests/support/Emulator.h"
#include "tests/support/TestSettings.h"

#include <map>
#include <set>

#include "support/EmulatorSuite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ConnectionLogin, MultiFactorMembers)
{
    // Each case gives the passcode, whether it is part of the password, the expected method member
    // and whether a separate PASSCODE member is sent: an empty passcode outside the password gives
    // "push", and whenever the passcode is in the password the method is "passcode" with no
    // PASSCODE member, even if the passcode is empty.
    struct Case {
        std::string passcode;
        bool inPassword;
        const char* method;
        bool sendsPasscode;
    } cases[] = {
        {"", false, "push", false},
        {"123456", false, "passcode", true},
        {"123456", true, "passcode", false},
        {"", true, "passcode", false},
    };
    for (const Case& c : cases) {
        cx::SessionSettings settings = cxtest::PasswordSettings();
        settings.passcode = c.passcode;
        settings.passcodeInPassword = c.inPassword;
        // buildLoginData sends nothing over the network, so these cases need no emulator.
        const picojson::object data = cx::Connection(settings).buildLoginData();
        EXPECT_EQ(data.at("EXT_AUTHN_DUO_METHOD").get<std::string>(), c.method) << c.passcode << c.inPassword;
        EXPECT_EQ(data.count("PASSCODE") == 1, c.sendsPasscode) << c.passcode << c.inPassword;
        // In all four cases the password is sent unchanged, whatever the passcode settings are.
        EXPECT_EQ(data.at("PASSWORD").get<std::string>(), "pw");
    }
}

TEST(ConnectionLogin, OAuthSendsTokenAndNoPassword)
{
    cx::SessionSettings settings = cxtest::PasswordSettings();
    // "OAuth" given in mixed case is sent as the lower-case constant, and a TOKEN member takes the
    // place of PASSWORD.
    settings.authenticator = "OAuth";
    settings.token = "tok";
    const picojson::object data = cx::Connection(settings).buildLoginData();
    EXPECT_EQ(data.at("TOKEN").get<std::string>(), "tok");
    EXPECT_EQ(data.at("AUTHENTICATOR").get<std::string>(), "oauth");
    EXPECT_EQ(data.count("PASSWORD"), 0u);
}

TEST(ConnectionLogin, SessionParametersAreTypedByTheTable)
{
    cx::SessionSettings settings = cxtest::PasswordSettings();
    // The two known boolean parameters become JSON booleans: "TRUE" reads as true without regard
    // to case, and "yes" reads as false, so only a true text counts; the timestamp mapping and any
    // unknown name stay as strings, even when the text looks like a boolean.
    settings.sessionParameters = {{"CLIENT_SESSION_KEEP_ALIVE", "TRUE"},
                                  {"CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX", "yes"},
                                  {"CLIENT_TIMESTAMP_TYPE_MAPPING", "TIMESTAMP_NTZ"},
                                  {"SOMETHING_ELSE", "true"}};
    const picojson::object data = cx::Connection(settings).buildLoginData();
    const picojson::object& sent = data.at("SESSION_PARAMETERS").get<picojson::object>();
    EXPECT_TRUE(sent.at("CLIENT_SESSION_KEEP_ALIVE").get<bool>());
    EXPECT_FALSE(sent.at("CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX").get<bool>());
    EXPECT_EQ(sent.at("CLIENT_TIMESTAMP_TYPE_MAPPING").get<std::string>(), "TIMESTAMP_NTZ");
    EXPECT_EQ(sent.at("SOMETHING_ELSE").get<std::string>(), "true");
}

TEST(ConnectionSessionParameters, ReplyParametersReachTheSession)
{
    // applySessionParameters takes the list of name/value pairs a reply carries; a name it does
    // not know, such as UNKNOWN_ONE, is ignored without an error.
    cx::Connection session(cxtest::PasswordSettings());
    session.applySessionParameters(cx::CommonSessionParameters(cxtest::ParseJson(R"([
        {"name": "AUTOCOMMIT", "value": false},
        {"name": "CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX", "value": true},
        {"name": "ODBC_ENABLE_COMBINED_DESCRIBE", "value": null},
        {"name": "ODBC_ENABLE_PUT_GET", "value": false},
        {"name": "CLIENT_TIMESTAMP_TYPE_MAPPING", "value": "timestamp_ntz"},
        {"name": "SERVICE_NAME", "value": "svc"},
        {"name": "ODBC_TREAT_DECIMAL_AS_INT", "value": true},
        {"name": "UNKNOWN_ONE", "value": 42}])")));
    EXPECT_FALSE(session.autocommit());
    EXPECT_TRUE(session.metadataUsesConnectionContext());
    EXPECT_FALSE(session.combinedDescribe());   // null reads as the parameter's default
    EXPECT_TRUE(session.compression());         // absent: unchanged
    EXPECT_FALSE(session.putGetEnabled());
    // The text mapping, given here in lower case, is stored as a numeric code.
    EXPECT_EQ(session.timestampTypeMapping(), 7);
    EXPECT_EQ(session.getServiceName(), "svc");
    // ODBC_TREAT_DECIMAL_AS_INT sets only the decimalAsInt flag, and customTypes stays false.
    EXPECT_TRUE(session.getTypeMappingFlags().decimalAsInt);
    EXPECT_FALSE(session.getTypeMappingFlags().customTypes);
}

TEST(ConnectionSessionParameters, TypedValues)
{
    // Values are sorted by name into integers, booleans and texts; a null takes the parameter's
    // default (1536 for CLIENT_MEMORY_LIMIT, true for CLIENT_DISABLE_INCIDENTS).
    const cx::CommonSessionParameters parameters(cxtest::ParseJson(R"([
        {"name": "CLIENT_PREFETCH_THREADS", "value": 8},
        {"name": "CLIENT_MEMORY_LIMIT", "value": null},
        {"name": "CLIENT_DISABLE_INCIDENTS", "value": null},
        {"name": "DATE_OUTPUT_FORMAT", "value": "YYYY-MM-DD"},
        {"name": "CLIENT_PREFETCH_THREADS", "value": 2}])"));
    EXPECT_EQ(parameters.integers.at("CLIENT_PREFETCH_THREADS"), 2);   // the later one wins
    EXPECT_EQ(parameters.integers.at("CLIENT_MEMORY_LIMIT"), 1536);
    EXPECT_TRUE(parameters.booleans.at("CLIENT_DISABLE_INCIDENTS"));
    EXPECT_EQ(parameters.texts.at("DATE_OUTPUT_FORMAT"), "YYYY-MM-DD");
    // A value of the wrong kind is the JSON layer's assertion, never a guess.
    EXPECT_THROW(cx::CommonSessionParameters(cxtest::ParseJson(R"([{"name": "AUTOCOMMIT", "value": "true"}])")),
                 Simba::Support::ErrorException);
    EXPECT_THROW(cx::CommonSessionParameters(cxtest::ParseJson(R"([{"name": "SERVICE_NAME", "value": null}])")),
                 Simba::Support::ErrorException);
    // A JSON null in place of the list gives empty maps instead of an error.
    EXPECT_TRUE(cx::CommonSessionParameters(cxtest::ParseJson("null")).booleans.empty());
}

TEST(ConnectionEmulator, LoginStoresTheReplyAndLogoutEndsTheSession)
{
    // This test builds its own emulator instead of using the suite fixture, so its users and
    // records belong to it alone.
    cxtest::Emulator emulator;
    cx::SessionSettings settings = cxtest::PasswordSettings();
    settings.port = std::to_string(emulator.port());
    settings.caBundleFile = emulator.caFile();
    settings.ocspMode = cx::INSECURE;
    settings.password = "secret";
    emulator.control("POST", "users", R"({"account": "testacct", "user": "alice", "password": "secret"})");
    {
        cx::Connection session(settings);
        const std::string token = session.connect();
        EXPECT_FALSE(token.empty());
        EXPECT_FALSE(session.isLoggedOut());
        // The server version has to be a single word with no blank in it.
        EXPECT_EQ(session.getServerVersion().find(' '), std::string::npos);
        EXPECT_NE(emulator.control("GET", "sessions").find(token), std::string::npos);
    }   // the destructor logs out
    // Logout is recognised by the delete=true query parameter on the /session path.
    EXPECT_NE(emulator.requests("/session").find("delete=true"), std::string::npos);

    settings.password = "wrong";
    cx::Connection refused(settings);
    try {
        refused.connect();
        FAIL() << "the login passed";
    } catch (const Simba::Support::ErrorException& error) {
        // A wrong password gives SQL state 28000 with native code 390100, and the refused session
        // then counts as logged out.
        EXPECT_EQ(error.GetSqlState(), "28000");
        EXPECT_EQ(error.GetNativeErrorCode(), 390100);
    }
    EXPECT_TRUE(refused.isLoggedOut());
}

TEST(ConnectionLogText, ProxyCredentialsAreMasked)
{
    // Everything after "://" (when present) up to the last '@' becomes "***", so a password that
    // itself holds '@' is masked whole and a lone user name is masked too; an address without '@'
    // comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"http://proxy.example:8080", "http://proxy.example:8080"},
        {"http://user:pw@proxy.example:8080", "http://***@proxy.example:8080"},
        {"user:p@ss@proxy:3128", "***@proxy:3128"},
        {"https://only-user@proxy", "https://***@proxy"},
    };
    for (const auto& [proxy, masked] : cases)
        EXPECT_EQ(cx::maskProxyCredentials(proxy), masked) << proxy;
}

TEST(ConnectionProxy, TheSessionsOwnProxyElseTheDriverWideOne)
{
    // The session's own proxy wins when it is set, keeping its empty noProxy; when it is not set
    // and the driver-wide settings have a Proxy, both proxy and noProxy come from the driver-wide
    // settings, even if that leaves noProxy empty; when no driver-wide Proxy exists, the session's
    // noProxy is kept.
    struct Case {
        const char* proxy;
        const char* noProxy;
        std::map<std::string, std::string> driverWide;
        const char* expectedProxy;
        const char* expectedNoProxy;
    } cases[] = {
        {"http://p:1", "", {{"Proxy", "http://wide:2"}, {"NoProxy", "wide.example"}}, "http://p:1", ""},
        {"", "local.example", {{"Proxy", "http://wide:2"}, {"NoProxy", "wide.example"}}, "http://wide:2",
         "wide.example"},
        {"", "local.example", {{"Proxy", "http://wide:2"}}, "http://wide:2", ""},
        {"", "local.example", {{"NoProxy", "wide.example"}}, "", "local.example"},
    };
    for (const Case& c : cases) {
        // A new ScopedSettings on each pass gives every case its own driver-wide values.
        cxtest::ScopedSettings settings(c.driverWide);
        cx::SessionSettings session = cxtest::PasswordSettings();
        session.proxy = c.proxy;
        session.noProxy = c.noProxy;
        const cx::Connection connection(session);
        EXPECT_EQ(connection.proxy().proxy, c.expectedProxy) << c.proxy << "|" << c.noProxy;
        EXPECT_EQ(connection.proxy().noProxy, c.expectedNoProxy) << c.proxy << "|" << c.noProxy;
    }
}

// ---- token renewal, re-login, current objects, logout ---------------------------------------

/// A failed service reply as the emulator's fault step sends it.
std::string RefusalStep(int32_t code, const char* message = "refused")
{
    // Builds a fault step whose JSON reply fails with the code given as a string, SQL state 08001
    // in its data, and the message inserted as is, so the message must not contain a double quote.
    return std::string(R"({"json": {"data": {"sqlState": "08001"}, "code": ")") + std::to_string(code) +
           R"(", "message": ")" + message + R"(", "success": false}})";
}

/// The statements a session asked to run, in order; optionally failing one of them.
struct RecordingRunner {
    struct Call {
        std::string sql;
        picojson::value bindings;
    };
    std::vector<Call> calls;
    std::string failOn;   // a text of the SQL that fails

    // Each call is recorded before the failure check, so the failing statement still shows among
    // the calls; the lambda captures this, so the RecordingRunner has to outlive every use of the
    // runner it returns.
    cx::InternalStatementRunner runner()
    {
        return [this](const std::string& sql, const picojson::value& bindings) {
            calls.push_back({sql, bindings});
            if (!failOn.empty() && sql.find(failOn) != std::string::npos)
                throw std::runtime_error("no such object");
        };
    }
};

class SessionOnEmulator : public cxtest::EmulatorSuite {
protected:
    // Each test starts with a clean emulator and alice, whose login sets database DB and schema
    // PUBLIC.
    void SetUp() override
    {
        s_emulator->reset();
        s_emulator->control("POST", "users",
                            R"({"account": "testacct", "user": "alice", "password": "secret", "database": "DB",
                                "schema": "PUBLIC"})");
    }

    static cx::SessionSettings Settings()
    {
        cx::SessionSettings settings = cxtest::PasswordSettings();
        settings.port = std::to_string(s_emulator->port());
        settings.caBundleFile = s_emulator->caFile();
        settings.ocspMode = cx::INSECURE;
        settings.password = "secret";
        settings.loginTimeout = 10;
        return settings;
    }
    static std::unique_ptr<cx::Connection> LoggedIn(cx::SessionSettings settings = Settings())
    {
        auto session = std::make_unique<cx::Connection>(std::move(settings));
        session->connect();
        return session;
    }
    // Counts what the emulator recorded for one path, since the last reset.
    static size_t Count(const std::string& path) { return cxtest::recordedRequests(*s_emulator, path).size(); }

};

TEST_F(SessionOnEmulator, RenewalReplacesTheTokensOnceForAStaleCaller)
{
    auto session = LoggedIn();
    const std::string oldToken = session->getSessionToken();
    const std::string oldMaster = session->getMasterToken();
    // A renewal sends the master token in Authorization and the old session token with requestType
    // 0 in the body; the query starts with requestId and also carries request_guid.
    session->tokenRequest(cx::TOKEN_RENEW, oldToken);
    EXPECT_NE(session->getSessionToken(), oldToken);
    EXPECT_FALSE(session->isLoggedOut());

    const auto sent = cxtest::recordedRequests(*s_emulator, "/session/token-request");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Caldrix Token=\"" + oldMaster + "\"");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].json().get("data").serialize(),
              R"({"oldSessionToken":")" + oldToken + R"(","requestType":0})");
    EXPECT_EQ(sent[0].query.find("requestId="), 0u) << sent[0].query;
    EXPECT_NE(sent[0].query.find("&request_guid="), std::string::npos) << sent[0].query;

    // A caller whose request carried the old token finds it renewed: nothing is sent.
    const std::string renewed = session->getSessionToken();
    // The old token is stale by now, so the session sees the renewal has already happened and
    // sends no second request.
    session->tokenRequest(cx::TOKEN_RENEW, oldToken);
    EXPECT_EQ(session->getSessionToken(), renewed);
    EXPECT_EQ(Count("/session/token-request"), 1u);
}

TEST_F(SessionOnEmulator, IssueSendsTheIdentityTokenInBodyAndHeader)
{
    cx::SessionSettings settings = Settings();
    // CLIENT_STORE_TEMPORARY_CREDENTIAL is set so the login returns an identity token; TOKEN_ISSUE
    // then sends that token both in Authorization and in the body with requestType 2.
    settings.sessionParameters["CLIENT_STORE_TEMPORARY_CREDENTIAL"] = "true";
    auto session = LoggedIn(settings);
    const std::string idToken = session->getIdToken();
    ASSERT_FALSE(idToken.empty());
    const std::string before = session->getSessionToken();
    session->tokenRequest(cx::TOKEN_ISSUE, "");
    EXPECT_NE(session->getSessionToken(), before);
    const auto sent = cxtest::recordedRequests(*s_emulator, "/session/token-request");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), "Caldrix Token=\"" + idToken + "\"");
    EXPECT_EQ(sent[0].json().get("data").serialize(), R"({"idToken":")" + idToken + R"(","requestType":2})");
}

TEST_F(SessionOnEmulator, RefusedRenewalsByCode)
{
    // Codes 390110, 390111, 390113, 390114 and 390115 surface as ReauthenticationRequest with
    // their code and message; 390109, 390112 and 390116 surface as an error with state 08001 and
    // the code; a reply with no code or data surfaces as a CXIncident with CXConnectionFailed.
    enum Outcome { RELOGIN_SIGNAL, STATE_08001, INCIDENT };
    const struct {
        std::string step;
        int32_t code;
        Outcome outcome;
    } cases[] = {
        {RefusalStep(390110), 390110, RELOGIN_SIGNAL}, {RefusalStep(390111), 390111, RELOGIN_SIGNAL},
        {RefusalStep(390113), 390113, RELOGIN_SIGNAL}, {RefusalStep(390114), 390114, RELOGIN_SIGNAL},
        {RefusalStep(390115), 390115, RELOGIN_SIGNAL}, {RefusalStep(390112), 390112, STATE_08001},
        {RefusalStep(390116), 390116, STATE_08001},    {RefusalStep(390109), 390109, STATE_08001},
        {R"({"json": {"data": null, "code": null, "message": "", "success": false}})", 0, INCIDENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto session = LoggedIn();
        s_emulator->faults("/session/token-request", "[" + c.step + "]");
        // outcome is set by whichever catch clause runs and is compared with the case's
        // expectation after the try.
        Outcome outcome = INCIDENT;
        try {
            session->tokenRequest(cx::TOKEN_RENEW, session->getSessionToken());
            ADD_FAILURE() << "the refusal passed";
        } catch (const cx::ReauthenticationRequest& refusal) {
            outcome = RELOGIN_SIGNAL;
            EXPECT_EQ(refusal.code(), c.code);
            EXPECT_EQ(refusal.message(), "refused");
        } catch (const cx::CXIncident& incident) {
            outcome = INCIDENT;
            EXPECT_EQ(incident.messageKey(), "CXConnectionFailed");
        } catch (const Simba::Support::ErrorException& error) {
            outcome = STATE_08001;
            EXPECT_EQ(error.GetSqlState(), "08001");
            EXPECT_EQ(error.GetNativeErrorCode(), c.code);
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_TRUE(session->isLoggedOut()) << "every failed token request leaves the session logged out";
        // With the single fault step used up, renewing the current token succeeds and clears the
        // logged-out state.
        session->tokenRequest(cx::TOKEN_RENEW, session->getSessionToken());
        EXPECT_FALSE(session->isLoggedOut());
    }
}

TEST_F(SessionOnEmulator, RefusedRenewalLogsInAgainAndRestoresTheObjectsItHad)
{
    auto session = LoggedIn();
    // Names with a quote, a blank and lower case travel as bound values, unchanged.
    session->updateCurrentObjects("Other DB", "Sch\"ema", "wh", "ANALYST");
    const std::string oldToken = session->getSessionToken();
    // 390114 is one of the codes that ask for a new login, so renewSession logs in again instead
    // of passing the error on.
    s_emulator->faults("/session/token-request", "[" + RefusalStep(390114) + "]");
    RecordingRunner statements;
    session->renewSession(oldToken, statements.runner());

    EXPECT_EQ(Count("/session/v1/login-request"), 2u);
    EXPECT_NE(session->getSessionToken(), oldToken);
    EXPECT_FALSE(session->isLoggedOut());
    const auto objects = session->getCurrentObjects();
    EXPECT_EQ(objects.database, "Other DB");
    EXPECT_EQ(objects.schema, "Sch\"ema");
    EXPECT_EQ(objects.warehouse, "wh");
    EXPECT_EQ(objects.role, "ANALYST");

    // They are replayed in the order role, warehouse, database, schema, each as a USE statement
    // with its name bound as TEXT parameter "1", followed by a plain select with null bindings,
    // five calls in all.
    const std::pair<const char*, const char*> expected[] = {
        {"USE /* ODBC:setCurrentObjects */ ROLE IDENTIFIER(?)", "ANALYST"},
        {"USE /* ODBC:setCurrentObjects */ WAREHOUSE IDENTIFIER(?)", "wh"},
        {"USE /* ODBC:setCurrentObjects */ DATABASE IDENTIFIER(?)", "Other DB"},
        {"USE /* ODBC:setCurrentObjects */ SCHEMA IDENTIFIER(?)", "Sch\"ema"},
    };
    ASSERT_EQ(statements.calls.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(statements.calls[i].sql, expected[i].first);
        picojson::object value{{"type", picojson::value(std::string("TEXT"))},
                               {"value", picojson::value(std::string(expected[i].second))}};
        EXPECT_EQ(statements.calls[i].bindings.serialize(), picojson::value(picojson::object{{"1", picojson::value(value)}}).serialize());
    }
    EXPECT_EQ(statements.calls[4].sql, "select /* ODBC:setCurrentObjects */ 1");
    EXPECT_TRUE(statements.calls[4].bindings.is<picojson::null>());
}

TEST_F(SessionOnEmulator, ReloginNeedsAnAuthenticatorSetting)
{
    // The new login happens only when the authenticator is "caldrix" or "oauth"; with an empty
    // setting the ReauthenticationRequest reaches the caller, the session stays logged out, and no
    // statement runs.
    const struct {
        const char* authenticator;
        bool logsInAgain;
    } cases[] = {{"caldrix", true}, {"oauth", true}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authenticator);
        s_emulator->reset();
        // Each case starts from a reset emulator and registers alice with both a password and an
        // OAuth token, so either authenticator can log in.
        s_emulator->control("POST", "users",
                            R"({"account": "testacct", "user": "alice", "password": "secret", "oauth_token": "tok"})");
        cx::SessionSettings settings = Settings();
        settings.authenticator = c.authenticator;
        settings.token = "tok";
        auto session = LoggedIn(settings);
        s_emulator->faults("/session/token-request", "[" + RefusalStep(390113, "master token expired") + "]");
        RecordingRunner statements;
        if (c.logsInAgain) {
            session->renewSession(session->getSessionToken(), statements.runner());
            EXPECT_FALSE(session->isLoggedOut());
        } else {
            try {
                session->renewSession(session->getSessionToken(), statements.runner());
                ADD_FAILURE() << "the refusal passed";
            } catch (const cx::ReauthenticationRequest& refusal) {
                EXPECT_EQ(refusal.code(), 390113);
                EXPECT_EQ(refusal.message(), "master token expired");
            }
            EXPECT_TRUE(session->isLoggedOut());
            EXPECT_TRUE(statements.calls.empty());
        }
        // The count is the first login plus the second one, when it happens.
        EXPECT_EQ(Count("/session/v1/login-request"), c.logsInAgain ? 2u : 1u);
    }
}

TEST_F(SessionOnEmulator, CurrentObjectsStatementsInOrderAndStopAtTheFirstFailure)
{
    auto session = LoggedIn();
    // An empty name sends no USE statement, and the select runs only after every USE has
    // succeeded; a failing statement stops the sequence and its exception reaches the caller, so
    // the third case records only ROLE and WAREHOUSE.
    const struct {
        cx::Connection::CurrentObjects objects;
        std::string failOn;
        std::vector<std::string> names;   // what the USE statements name, then "select" when reached
    } cases[] = {
        {{"", "", "", ""}, "", {"select"}},
        {{"DB", "S", "", ""}, "", {"DATABASE", "SCHEMA", "select"}},
        {{"DB", "S", "W", "R"}, "WAREHOUSE", {"ROLE", "WAREHOUSE"}},
    };
    for (const auto& c : cases) {
        session->updateCurrentObjects(c.objects.database, c.objects.schema, c.objects.warehouse, c.objects.role);
        RecordingRunner statements;
        statements.failOn = c.failOn;
        if (c.failOn.empty())
            session->setCurrentObjects(statements.runner());
        else
            EXPECT_THROW(session->setCurrentObjects(statements.runner()), std::runtime_error);
        std::vector<std::string> names;
        for (const auto& call : statements.calls) {
            const size_t start = call.sql.find("*/ ") + 3;
            names.push_back(call.sql.rfind("USE", 0) == 0 ? call.sql.substr(start, call.sql.find(' ', start) - start)
                                                          : "select");
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(SessionOnEmulator, ThreadsMeetingOneExpiredTokenCauseOneTokenRequest)
{
    auto session = LoggedIn();
    const std::string oldToken = session->getSessionToken();
    // The renewal takes a while, so the other threads arrive while it runs.
    s_emulator->faults("/session/token-request", R"([{"delay": 0.5}])");
    // The eight threads spin until all of them have started, so they call renewSession with the
    // same stale token at nearly the same moment; only one token request may go out, and no thread
    // may fail.
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            try {
                session->renewSession(oldToken, RecordingRunner().runner());
            } catch (...) {
                ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(Count("/session/token-request"), 1u);
    EXPECT_NE(session->getSessionToken(), oldToken);
}

TEST_F(SessionOnEmulator, LogoutOutcomes)
{
    // The logout completes on the emulator's own reply and on codes 390111, 390112 and 390114;
    // codes 390113 and 390199 raise CXDisconnectFailed, and the session counts as logged out
    // either way.
    const struct {
        std::string step;   // empty: the emulator's own reply
        bool completes;
    } cases[] = {
        {"", true},
        {RefusalStep(390111), true},
        {RefusalStep(390112), true},
        {RefusalStep(390114), true},
        {RefusalStep(390113), false},
        {RefusalStep(390199), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        auto session = LoggedIn();
        if (!c.step.empty())
            s_emulator->faults("/session", "[" + c.step + "]");
        if (c.completes) {
            session->disconnect();
            EXPECT_TRUE(session->isLoggedOut());
        } else {
            try {
                session->disconnect();
                ADD_FAILURE() << "the logout passed";
            } catch (const cx::CXIncident& incident) {
                EXPECT_EQ(incident.messageKey(), "CXDisconnectFailed");
            }
            EXPECT_TRUE(session->isLoggedOut()) << "an unconfirmed logout is not tried again";
        }
    }
}

TEST_F(SessionOnEmulator, AnUnconfirmedLogoutIsOneBoundedSequenceNeverRepeated)
{
    // Every reply to /session is a 503, for as long as the test runs.
    s_emulator->faults("/session", R"([{"status": 503, "times": -1}])");
    {
        auto session = LoggedIn();
        EXPECT_THROW(session->disconnect(), Simba::Support::ErrorException);
        EXPECT_TRUE(session->isLoggedOut());
        EXPECT_NO_THROW(session->disconnect()) << "nothing is sent again";
    }   // nor by the destructor
    // Retries within one bounded sequence share a requestId, so a single distinct value shows that
    // neither the second disconnect nor the destructor started a new one.
    std::set<std::string> sequences;
    const auto logouts = cxtest::recordedRequests(*s_emulator, "/session");
    for (const auto& logout : logouts)
        sequences.insert(logout.param("requestId"));
    EXPECT_GE(logouts.size(), 2u) << "the 503 is retried within the bound";
    EXPECT_EQ(sequences.size(), 1u) << "one attempt sequence";
}

TEST_F(SessionOnEmulator, ALoginReplyWithoutTokenIsRefused)
{
    // The reply is marked successful but has no session token, so the login must be refused with
    // CXMalformedLoginReply and state 08001, and the master token in that reply must not be kept.
    s_emulator->faults("/session/v1/login-request",
                       R"([{"json": {"code": null, "message": null, "success": true,
                                     "data": {"masterToken": "m", "sessionInfo": {}}}}])");
    cx::Connection session(Settings());
    try {
        session.connect();
        FAIL() << "logged in without a token";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "08001");
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXMalformedLoginReply");
    }
    EXPECT_TRUE(session.isLoggedOut());
    EXPECT_EQ(session.getMasterToken(), "") << "nothing of the reply is kept";
}

TEST(ConnectionPrivateLink, OnlyAPrivateLinkHostNamesAnOcspCacheServer)
{
    const std::pair<const char*, const char*> cases[] = {
        {"acct.eu.privatelink.caldrix.cloud", "http://ocsp.acct.eu.privatelink.caldrix.cloud/ocsp_response_cache.json"},
        {"acct.caldrix.cloud", ""},
        {"acct.privatelink.caldrix.cloud.evil.test", ""},
        {"acct.PRIVATELINK.caldrix.cloud", ""},
        {"privatelink.caldrix.cloud", ""},
    };
    for (const auto& [host, url] : cases)
        EXPECT_EQ(cx::privateLinkCacheServerUrl(host), url) << host;
}

} // namespace
