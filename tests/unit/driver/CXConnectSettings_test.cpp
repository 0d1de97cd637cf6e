// Connect-time settings resolution: connection keys and driver-wide settings into CXSettings.
#include "Core/CXConnectSettings.h"
#include "Platform/support/Logger.h"
#include "constants/CXConstants.h"
#include "Support/ErrorException.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <string>

using Simba::Caldrix::CXSettings;
using Simba::Caldrix::ResolveConnectSettings;
using Simba::DSI::DSIConnSettingsMap;
using Simba::Support::ErrorException;

namespace {

DSIConnSettingsMap Map(std::map<std::string, std::string> values)
{
    DSIConnSettingsMap map;
    for (const auto& [key, value] : values)
        map[simba_wstring(key)] = Simba::Support::Variant(value);
    return map;
}

const std::map<std::string, std::string> kBase = {{"SERVER", "acme-eu.global.caldrix.cloud"}, {"UID", "alice"},
                                                  {"PWD", "secret"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> extra)
{
    auto all = kBase;
    for (auto& [k, v] : extra)
        all[k] = v;
    return all;
}

struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    std::map<std::string, std::string> driverWide;
    std::function<void(const CXSettings&)> check;
};

class ResolveTable : public ::testing::TestWithParam<Case> {};

TEST_P(ResolveTable, Resolves)
{
    const Case& c = GetParam();
    cxtest::ScopedSettings settings(c.driverWide);
    CXSettings s;
    ResolveConnectSettings(Map(c.keys), s);
    c.check(s);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ResolveTable,
    ::testing::Values(
        Case{"Defaults", kBase, {},
             [](const CXSettings& s) {
                 EXPECT_EQ(s.authenticator, "caldrix");
                 EXPECT_EQ(s.port, "443");
                 EXPECT_EQ(s.account, "acme");   // global address: cut before the last "-"
                 EXPECT_TRUE(s.ssl);
                 EXPECT_EQ(s.loginTimeout, 120u);
                 EXPECT_EQ(s.networkTimeout, 0u);
                 EXPECT_EQ(s.queryTimeout, 0u);
                 EXPECT_EQ(s.curlTimeout, 300u);
                 EXPECT_EQ(s.curlTimeoutForLogin, 300u);
                 EXPECT_EQ(s.ocspMode, 0);
                 EXPECT_FALSE(s.translate);
                 EXPECT_FALSE(s.storeTemporaryCredential);
                 EXPECT_FALSE(s.application.empty());   // the executable's name, filtered
             }},
        Case{"AccountGivenWithRegion", With({{"ACCOUNT", "acme.eu-west"}}), {},
             [](const CXSettings& s) { EXPECT_EQ(s.account, "acme"); }},
        Case{"EmptyLoginTimeoutIsDefault", With({{"LOGIN_TIMEOUT", ""}}), {},
             [](const CXSettings& s) { EXPECT_EQ(s.loginTimeout, 120u); }},
        Case{"DigitsThenLettersReadsTheDigits", With({{"LOGIN_TIMEOUT", "45s"}}), {},
             [](const CXSettings& s) { EXPECT_EQ(s.loginTimeout, 45u); }},
        Case{"SslOffInCapitals", With({{"SSL", "OFF"}}), {}, [](const CXSettings& s) { EXPECT_FALSE(s.ssl); }},
        Case{"SslOtherTextIsOn", With({{"SSL", "maybe"}}), {}, [](const CXSettings& s) { EXPECT_TRUE(s.ssl); }},
        Case{"TranslateOnRule", With({{"TRANSLATE", "On"}, {"PASSCODEINPASSWORD", "yes"}}), {},
             [](const CXSettings& s) {
                 EXPECT_TRUE(s.translate);
                 EXPECT_FALSE(s.passcodeInPassword);   // only "on" switches it on
             }},
        Case{"DisableOcspWinsOverFailOpen", With({{"OCSP_FAIL_OPEN", "false"}}), {{"DisableOCSPCheck", "TRUE"}},
             [](const CXSettings& s) { EXPECT_EQ(s.ocspMode, 2); }},
        Case{"FailOpenFalseIsFailClosed", With({{"OCSP_FAIL_OPEN", "FALSE"}}), {{"OCSPFailOpen", "true"}},
             [](const CXSettings& s) { EXPECT_EQ(s.ocspMode, 1); }},
        Case{"DriverWideFailOpenWhenKeyAbsent", kBase, {{"OCSPFailOpen", "false"}},
             [](const CXSettings& s) { EXPECT_EQ(s.ocspMode, 1); }},
        Case{"CurlTimeoutRaisedToMinimum", kBase, {{"CURLTimeout", "10"}},
             [](const CXSettings& s) { EXPECT_EQ(s.curlTimeout, 60u); }},
        Case{"KeyWinsOverDriverWideSessionParameter", With({{"TIMEZONE", "UTC"}}),
             {{"TIMEZONE", "Europe/Paris"}, {"SERVICE_NAME", "svc"}},
             [](const CXSettings& s) {
                 EXPECT_EQ(s.sessionParameters.at("TIMEZONE"), "UTC");
                 EXPECT_EQ(s.sessionParameters.at("SERVICE_NAME"), "svc");
             }},
        Case{"ExternalBrowserOverriddenByKey",
             {{"SERVER", "h"}, {"UID", "u"}, {"AUTHENTICATOR", "externalbrowser"},
              {"CLIENT_STORE_TEMPORARY_CREDENTIAL", "false"}},
             {},
             [](const CXSettings& s) {
                 EXPECT_FALSE(s.storeTemporaryCredential);
                 EXPECT_EQ(s.sessionParameters.at("CLIENT_STORE_TEMPORARY_CREDENTIAL"), "false");
             }},
        Case{"DriverWideTokenCaching", kBase, {{"ClientStoreTemporaryCredential", "TRUEish"}},
             [](const CXSettings& s) { EXPECT_TRUE(s.storeTemporaryCredential); }},
        Case{"StandardTimestampBooleanReading", With({{"ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE", "n"}}), {},
             [](const CXSettings& s) { EXPECT_FALSE(s.useStandardTimestampColumnSize); }},
        Case{"StandardTimestampOtherTextIsTrue", With({{"ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE", "yes"}}), {},
             [](const CXSettings& s) { EXPECT_TRUE(s.useStandardTimestampColumnSize); }},
        Case{"ApplicationFiltered", With({{"APPLICATION", "my app-1.0"}}), {},
             [](const CXSettings& s) { EXPECT_EQ(s.application, "myapp10"); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    std::map<std::string, std::string> keys;
    const char* sqlState;
    const char* messageKey;
};

class ResolveErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ResolveErrors, Fails)
{
    const ErrorCase& c = GetParam();
    cxtest::ScopedSettings settings;
    CXSettings s;
    try {
        ResolveConnectSettings(Map(c.keys), s);
        FAIL() << "no error";
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.GetSqlState(), c.sqlState);
        EXPECT_EQ(e.GetMessageKey().GetAsUTF8(), c.messageKey);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ResolveErrors,
    ::testing::Values(ErrorCase{"MissingPwd", {{"SERVER", "h"}, {"UID", "u"}}, "28000", "DSIReqSettingNotFound"},
                      ErrorCase{"MissingServer", {{"UID", "u"}, {"PWD", "p"}}, "28000", "DSIReqSettingNotFound"},
                      ErrorCase{"EmptyUser", {{"SERVER", "h"}, {"UID", ""}, {"PWD", "p"}}, "28000", "CXUserNotFound"},
                      ErrorCase{"EmptyPassword", {{"SERVER", "h"}, {"UID", "u"}, {"PWD", ""}}, "28000",
                                "CXPasswordNotFound"},
                      ErrorCase{"OauthWithoutToken", {{"SERVER", "h"}, {"AUTHENTICATOR", "OAUTH"}, {"TOKEN", ""}},
                                "28000", "CXTokenNotFound"},
                      ErrorCase{"LineFeedInDatabase", {{"SERVER", "h"}, {"UID", "u"}, {"PWD", "p"}, {"DATABASE", "db\n"}},
                                "HY000", "CXInvalidConnectionParameterValue"},
                      ErrorCase{"JwtWithoutKeyFile", {{"SERVER", "h"}, {"UID", "u"}, {"AUTHENTICATOR", "caldrix_jwt"}},
                                "28000", "DSIReqSettingNotFound"},
                      ErrorCase{"JwtWithMissingKeyFile",
                                {{"SERVER", "h"}, {"UID", "u"}, {"AUTHENTICATOR", "caldrix_jwt"},
                                 {"PRIV_KEY_FILE", "/nonexistent/key.pem"}},
                                "HY000", "CXPrivKeyFile"}),
    [](const auto& info) { return std::string(info.param.name); });

/// The key (or setting) a refused value's error names, or what went wrong instead.
std::string RefusedKey(const std::map<std::string, std::string>& keys,
                       const std::map<std::string, std::string>& driverWide = {})
{
    cxtest::ScopedSettings settings(driverWide);
    CXSettings s;
    try {
        ResolveConnectSettings(Map(keys), s);
    } catch (const ErrorException& e) {
        if (e.GetMessageKey().GetAsUTF8() != "CXInvalidSettingValue" || e.GetSqlState() != "HY000")
            return "other error " + e.GetMessageKey().GetAsUTF8();
        return e.GetParameters().at(0).GetAsUTF8();
    }
    return "accepted";
}

TEST(ResolveSettings, NumbersThatAreNotNumbersOrBeyondThirtyTwoBitsNameTheirKey)
{
    for (const char* key : {"LOGIN_TIMEOUT", "NETWORK_TIMEOUT", "QUERY_TIMEOUT", "TRACING"}) {
        for (const char* bad : {"abc", "-1", "+5", " ", "99999999999", "4294967296", "x12"})
            EXPECT_EQ(RefusedKey(With({{key, bad}})), key) << key << "=" << bad;
        EXPECT_EQ(RefusedKey(With({{key, "4294967295"}})), "accepted") << key;
    }
    for (const char* bad : {"abc", "-5"})
        EXPECT_EQ(RefusedKey({{"SERVER", "h"}, {"UID", "u"}, {"AUTHENTICATOR", "caldrix_jwt"}, {"JWT_TIMEOUT", bad}}),
                  "JWT_TIMEOUT");
    for (const char* setting : {"CURLTimeout", "LogLevel"})
        EXPECT_EQ(RefusedKey(kBase, {{setting, "-3"}}), setting);
}

TEST(ResolveSettings, ServerAndPortAreOnlyAHostAndANumber)
{
    for (const char* port : {"1@0.0.0.0:8080", "443/evil?x=1#", "443#", "[::1]:443", " 443", "0", "65536", "-1", "4a"})
        EXPECT_EQ(RefusedKey(With({{"PORT", port}})), "PORT") << port;
    for (const char* port : {"1", "8080", "65535"})
        EXPECT_EQ(RefusedKey(With({{"PORT", port}})), "accepted") << port;
    for (const char* server : {"evil@127.0.0.1", "127.0.0.1:443", "h/path", "h?x=1", "h#f", "[127.0.0.1]", "[::1",
                               "::1", "a b", "h\\x", "", "h%2f"})
        EXPECT_EQ(RefusedKey(With({{"SERVER", server}})), "SERVER") << server;
    for (const char* server : {"acme.caldrix.cloud", "127.0.0.1", "[::1]", "my_host-1", "h\xc3\xa9.example"})
        EXPECT_EQ(RefusedKey(With({{"SERVER", server}})), "accepted") << server;
}

TEST(ResolveSettings, TheLoginTimeoutKeyWinsOverTheAttributeWhichWinsOverTheDefault)
{
    cxtest::ScopedSettings settings;
    struct Case {
        uint32_t attribute;
        const char* key;   // null: absent
        uint32_t expected;
    } cases[] = {{3, nullptr, 3}, {3, "", 3}, {3, "10", 10}, {0, nullptr, 120}, {0, "7", 7}};
    for (const Case& c : cases) {
        CXSettings s;
        s.loginTimeout = c.attribute;
        ResolveConnectSettings(Map(c.key ? With({{"LOGIN_TIMEOUT", c.key}}) : kBase), s);
        EXPECT_EQ(s.loginTimeout, c.expected) << c.attribute << " " << (c.key ? c.key : "-");
    }
}

TEST(ResolveSettings, TracingCappedAtSixAndKeyWinsOverLogLevel)
{
    cxtest::ScopedSettings settings(std::map<std::string, std::string>{{"LogLevel", "2"}});
    EXPECT_EQ(Simba::Caldrix::ResolveTracingLevel(Map({{"TRACING", "9"}})), 6u);
    EXPECT_EQ(Simba::Caldrix::ResolveTracingLevel(Map({})), 2u);
}

TEST(ResolveSettings, TransportTlsLibraryIsCheckedAtEveryConnectUnlessSkipped)
{
    // The generic log is the process's: it may have been opened by an earlier test, in another
    // folder, with lines of its own. Count the checks this test adds, wherever the log is.
    cxtest::TempDir dir;
    cxtest::ScopedSettings settings(std::map<std::string, std::string>{{"LogPath", dir.path()}});
    const auto checks = [] {
        cx::Logger* logger = cx::Logger::getInstance();
        const std::string path = logger ? logger->fileLogger()->GetFilePath() : std::string();
        const std::string log = path.empty() ? std::string() : cxtest::readFile(path);
        size_t count = 0;
        for (size_t at = log.find("ssl version: "); at != std::string::npos; at = log.find("ssl version: ", at + 1))
            ++count;
        return count;
    };
    const size_t before = checks();
    CXSettings s;
    ResolveConnectSettings(Map(With({{"TRACING", "6"}})), s);
    EXPECT_EQ(checks(), before + 1);
    ResolveConnectSettings(Map(With({{"TRACING", "6"}})), s);
    EXPECT_EQ(checks(), before + 2) << "checked at every connect";
    settings.set("SkipSSLCheck", "TRUE");
    ResolveConnectSettings(Map(With({{"TRACING", "6"}})), s);
    EXPECT_EQ(checks(), before + 2);
}

class PrivateKeyFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string dir = m_dir.path();
        const std::string cmd = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + dir +
                                "/plain.pem 2>/dev/null && openssl pkcs8 -topk8 -in " + dir +
                                "/plain.pem -out " + dir + "/enc.pem -passout pass:right 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    CXSettings Resolve(const std::string& file, const std::string& pass)
    {
        CXSettings s;
        ResolveConnectSettings(Map({{"SERVER", "h"}, {"UID", "u"}, {"AUTHENTICATOR", "caldrix_jwt"},
                                    {"PRIV_KEY_FILE", m_dir.file(file)}, {"PRIV_KEY_FILE_PWD", pass}}),
                               s);
        return s;
    }
    cxtest::ScopedSettings m_settings;
    cxtest::TempDir m_dir;
};

TEST_F(PrivateKeyFiles, LoadsPlainAndEncryptedKeys)
{
    EXPECT_NE(Resolve("plain.pem", "").privateKeyHandle, nullptr);
    const CXSettings encrypted = Resolve("enc.pem", "right");
    EXPECT_NE(encrypted.privateKeyHandle, nullptr);
    EXPECT_EQ(encrypted.jwtTimeout, 60u);
}

TEST_F(PrivateKeyFiles, WrongOrEmptyPassPhraseAndUnreadableFilesFail)
{
    for (const char* pass : {"wrong", ""}) {
        try {
            Resolve("enc.pem", pass);
            ADD_FAILURE() << "no error for pass phrase '" << pass << "'";
        } catch (const ErrorException& e) {
            EXPECT_EQ(e.GetMessageKey().GetAsUTF8(), "CXSettingError");
        }
    }
    m_dir.write("garbage.pem", "not a key");
    EXPECT_THROW(Resolve("garbage.pem", ""), ErrorException);
    if (geteuid() != 0) {
        const std::string locked = m_dir.file("plain.pem");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        try {
            Resolve("plain.pem", "");
            ADD_FAILURE() << "no error for an unreadable file";
        } catch (const ErrorException& e) {
            EXPECT_EQ(e.GetMessageKey().GetAsUTF8(), "CXPrivKeyFile");
            EXPECT_EQ(e.GetParameters().at(0).GetAsUTF8(), "Permission denied");
        }
    }
}

// The key table says which logins need a key; each login must resolve with just those keys
// and fail with 28000 without any one of them.
TEST_F(PrivateKeyFiles, EachLoginNeedsExactlyTheKeysTheTableNamesForIt)
{
    const std::pair<cx::AuthenticatorType, std::map<std::string, std::string>> logins[] = {
        {cx::AUTH_PASSWORD, {{"UID", "u"}, {"PWD", "p"}}},
        {cx::AUTH_OKTA, {{"AUTHENTICATOR", "https://idp.example"}, {"UID", "u"}, {"PWD", "p"}}},
        {cx::AUTH_BROWSER, {{"AUTHENTICATOR", "externalbrowser"}, {"UID", "u"}}},
        {cx::AUTH_JWT, {{"AUTHENTICATOR", "caldrix_jwt"}, {"UID", "u"}, {"PRIV_KEY_FILE", m_dir.file("plain.pem")}}},
        {cx::AUTH_OAUTH, {{"AUTHENTICATOR", "oauth"}, {"TOKEN", "t"}}},
    };
    for (const auto& [type, keys] : logins) {
        auto complete = keys;
        complete["SERVER"] = "h";
        size_t needed = 0;
        {
            CXSettings s;
            EXPECT_NO_THROW(ResolveConnectSettings(Map(complete), s)) << "login " << type;
        }
        for (const auto& key : cx::ConnectionKeys::Table) {
            if (!(key.neededBy & cx::ConnectionKeys::Login(type)) && !(key.roles & cx::ConnectionKeys::REQUIRED))
                continue;
            ++needed;
            auto without = complete;
            ASSERT_EQ(without.erase(simba_wstring(key.name).GetAsUTF8()), 1u) << "login " << type;
            CXSettings s;
            try {
                ResolveConnectSettings(Map(without), s);
                ADD_FAILURE() << "login " << type << " resolved without " << simba_wstring(key.name).GetAsUTF8();
            } catch (const ErrorException& e) {
                EXPECT_EQ(e.GetSqlState(), "28000") << simba_wstring(key.name).GetAsUTF8();
            }
        }
        // Every key given (but the authenticator) was needed.
        EXPECT_EQ(needed, complete.size() - complete.count("AUTHENTICATOR")) << "login " << type;
    }
}

TEST(CXSettingsRecord, KeyHandedInIsNotFreedByTheRecord)
{
    EVP_PKEY* key = EVP_PKEY_new();
    {
        CXSettings s;
        s.setPrivateKey(key);
    }
    // Still valid: the application owns it (the sanitizer build would flag a double free).
    EXPECT_EQ(EVP_PKEY_up_ref(key), 1);
    EVP_PKEY_free(key);
    EVP_PKEY_free(key);
}

TEST(CXSettingsRecord, AccountAndApplicationRules)
{
    CXSettings s;
    s.accountFromHost("acme");
    EXPECT_EQ(s.account, "acme");
    s.accountFromHost("acme.global.caldrix.cloud");
    EXPECT_EQ(s.account, "acme");
    s.setApplication(std::string(80, 'a'));
    EXPECT_EQ(s.application.size(), 50u);
    s.setApplication("-.-");
    EXPECT_EQ(s.application, "");
    s.user = "u\n";   // not a validated field
    EXPECT_EQ(s.user, "u\n");
}

} // namespace
