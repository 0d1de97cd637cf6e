// The session: its login body, the session parameters of a reply, and a login and logout
// against the emulator.
#include "Platform/session/Connection.h"
#include "Platform/values/Json.h"
#include "Support/ErrorException.h"
#include "tests/support/Emulator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

cx::SessionSettings PasswordSettings()
{
    cx::SessionSettings settings;
    settings.host = "127.0.0.1";
    settings.account = "testacct";
    settings.user = "alice";
    settings.password = "pw";
    return settings;
}

picojson::value Parse(const std::string& text)
{
    picojson::value value;
    EXPECT_EQ(cx::json::parse(text, value), "") << text;
    return value;
}

TEST(ConnectionLogin, MultiFactorMembers)
{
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
        cx::SessionSettings settings = PasswordSettings();
        settings.passcode = c.passcode;
        settings.passcodeInPassword = c.inPassword;
        const picojson::object data = cx::Connection(settings).buildLoginData();
        EXPECT_EQ(data.at("EXT_AUTHN_DUO_METHOD").get<std::string>(), c.method) << c.passcode << c.inPassword;
        EXPECT_EQ(data.count("PASSCODE") == 1, c.sendsPasscode) << c.passcode << c.inPassword;
        EXPECT_EQ(data.at("PASSWORD").get<std::string>(), "pw");
    }
}

TEST(ConnectionLogin, OAuthSendsTokenAndNoPassword)
{
    cx::SessionSettings settings = PasswordSettings();
    settings.authenticator = "OAuth";
    settings.token = "tok";
    const picojson::object data = cx::Connection(settings).buildLoginData();
    EXPECT_EQ(data.at("TOKEN").get<std::string>(), "tok");
    EXPECT_EQ(data.at("AUTHENTICATOR").get<std::string>(), "oauth");
    EXPECT_EQ(data.count("PASSWORD"), 0u);
}

TEST(ConnectionLogin, OtherAuthenticatorsAreNotSupportedYet)
{
    for (const char* name : {"caldrix_jwt", "externalbrowser", "https://idp.example"}) {
        cx::SessionSettings settings = PasswordSettings();
        settings.authenticator = name;
        EXPECT_THROW(cx::Connection(settings).buildLoginData(), Simba::Support::ErrorException) << name;
    }
}

TEST(ConnectionLogin, SessionParametersAreTypedByTheTable)
{
    cx::SessionSettings settings = PasswordSettings();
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
    cx::Connection session(PasswordSettings());
    session.applySessionParameters(cx::CommonSessionParameters(Parse(R"([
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
    EXPECT_EQ(session.timestampTypeMapping(), 7);
    EXPECT_EQ(session.getServiceName(), "svc");
    EXPECT_TRUE(session.getTypeMappingFlags().decimalAsInt);
    EXPECT_FALSE(session.getTypeMappingFlags().customTypes);
}

TEST(ConnectionSessionParameters, TypedValues)
{
    const cx::CommonSessionParameters parameters(Parse(R"([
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
    EXPECT_THROW(cx::CommonSessionParameters(Parse(R"([{"name": "AUTOCOMMIT", "value": "true"}])")),
                 Simba::Support::ErrorException);
    EXPECT_THROW(cx::CommonSessionParameters(Parse(R"([{"name": "SERVICE_NAME", "value": null}])")),
                 Simba::Support::ErrorException);
    EXPECT_TRUE(cx::CommonSessionParameters(Parse("null")).booleans.empty());
}

TEST(ConnectionEmulator, LoginStoresTheReplyAndLogoutEndsTheSession)
{
    cxtest::Emulator emulator;
    cx::SessionSettings settings = PasswordSettings();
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
        EXPECT_EQ(session.getServerVersion().find(' '), std::string::npos);
        EXPECT_NE(emulator.control("GET", "sessions").find(token), std::string::npos);
    }   // the destructor logs out
    EXPECT_NE(emulator.requests("/session").find("delete=true"), std::string::npos);

    settings.password = "wrong";
    cx::Connection refused(settings);
    try {
        refused.connect();
        FAIL() << "the login passed";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "28000");
        EXPECT_EQ(error.GetNativeErrorCode(), 390100);
    }
    EXPECT_TRUE(refused.isLoggedOut());
}

TEST(ConnectionLogText, ProxyCredentialsAreMasked)
{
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

} // namespace
