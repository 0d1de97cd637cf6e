// Connection-string negotiation: the response entries and the warning for unexpected keys.
#include "Core/CXConnection.h"
#include "Core/CXDriver.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Simba;

namespace {

// Warnings are copied in, so tests can inspect them after negotiation returns.
class CapturingListener : public DSI::IWarningListener {
public:
    void PostWarning(const Support::ErrorException& warning) override { warnings.push_back(warning); }
    std::vector<Support::ErrorException> warnings;
};

class Negotiation : public ::testing::Test {
protected:
    // Members are built in declaration order: settings, driver, environment, connection, then
    // listener. The listener is attached in the body, after all of them exist.
    Negotiation() : m_environment(&m_driver), m_connection(&m_environment) { m_connection.SetWarningListener(&m_listener); }

    // Each key is supplied with an empty string value; only the keys' presence is tested.
    DSI::DSIConnSettingResponseMap Negotiate(std::vector<std::string> keys)
    {
        DSI::ConnectionSettingsRequest request;
        for (const auto& key : keys)
            request.SetSetting(simba_wstring(key), Support::Variant(std::string()));
        DSI::DSIConnSettingResponseMap response;
        m_connection.UpdateConnectionSettings(request, response);
        return response;
    }

    // Declared first, so the overridden settings are in place before the driver reads them.
    cxtest::ScopedSettings m_settings;
    Caldrix::CXDriver m_driver;
    Caldrix::CXEnvironment m_environment;
    Caldrix::CXConnection m_connection;
    CapturingListener m_listener;
};

TEST_F(Negotiation, DsnAndEmptyServerLeaveThirtySevenOptionalEntries)
{
    // An empty SERVER value still counts as supplied, leaving no required entry and 37 optional
    // ones.
    const auto response = Negotiate({"DSN", "SERVER"});
    EXPECT_EQ(response.Entries().size(), 37u);
    EXPECT_FALSE(response.HasRequiredSettings());
    EXPECT_TRUE(m_listener.warnings.empty());
}

TEST_F(Negotiation, MissingServerIsTheOneRequiredEntry)
{
    const auto response = Negotiate({"uid", "Pwd"});   // any case counts as supplied
    EXPECT_TRUE(response.HasRequiredSettings());
    EXPECT_EQ(response.FirstRequiredKey().GetAsUTF8(), "SERVER");
    EXPECT_EQ(response.Entries().size(), 37u);
    const std::string browse = response.ToBrowseString().GetAsUTF8();
    // In the browse string, required keys appear without a prefix and optional ones with a leading
    // "*".
    EXPECT_NE(browse.find("SERVER:SERVER=?;"), std::string::npos);
    EXPECT_EQ(browse.find("*SERVER"), std::string::npos);
    EXPECT_NE(browse.find("*APPLICATION:APPLICATION=?;"), std::string::npos);
}

struct WarningCase {
    std::vector<std::string> keys;
    const char* count;   // null: no warning
    const char* list;
};

class UnexpectedKeys : public Negotiation, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(UnexpectedKeys, Warn)
{
    Negotiate(GetParam().keys);
    if (!GetParam().count) {
        EXPECT_TRUE(m_listener.warnings.empty());
        return;
    }
    // Exactly one warning is expected, with SQLSTATE 01S00 and two parameters: the count, then the
    // space-terminated list.
    ASSERT_EQ(m_listener.warnings.size(), 1u);
    const auto& warning = m_listener.warnings.front();
    EXPECT_EQ(warning.GetSqlState(), "01S00");
    EXPECT_EQ(warning.GetMessageKey().GetAsUTF8(), "CXInvalidConnStr");
    EXPECT_EQ(warning.GetComponentId(), Support::DRIVER_COMPONENT_ID);
    ASSERT_EQ(warning.GetParameters().size(), 2u);
    EXPECT_EQ(warning.GetParameters()[0].GetAsUTF8(), GetParam().count);
    EXPECT_EQ(warning.GetParameters()[1].GetAsUTF8(), GetParam().list);
}

// The fourth case yields a count of 1 with an empty list; the last two cases raise no warning,
// whatever the case of the key's letters.
INSTANTIATE_TEST_SUITE_P(
    Negotiation, UnexpectedKeys,
    ::testing::Values(WarningCase{{"SERVER", "Bogus"}, "1", "Bogus "},
                      // The count uses the verified keys, the list the known-key set.
                      WarningCase{{"SERVER", "AUTHENTICATOR", "Bogus"}, "1", "AUTHENTICATOR Bogus "},
                      WarningCase{{"SERVER", "OCSP_FAIL_OPEN"}, "1", "OCSP_FAIL_OPEN "},
                      WarningCase{{"SERVER", "INJECT_CURL_TIMEOUT"}, "1", ""},
                      WarningCase{{"SERVER", "CLIENT_SESSION_KEEP_ALIVE"}, nullptr, nullptr},
                      WarningCase{{"SERVER", "client_store_temporary_credential"}, nullptr, nullptr}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(KnownConnectionKeys, HoldsFortyFourNamesWithoutTokenAndAuthenticator)
{
    // The set has 44 names, excludes TOKEN and AUTHENTICATOR, and contains the mixed-case
    // CABundleFile.
    EXPECT_EQ(cx::KnownConnectionKeys.size(), 44u);
    EXPECT_EQ(cx::KnownConnectionKeys.count(simba_wstring(u"TOKEN")), 0u);
    EXPECT_EQ(cx::KnownConnectionKeys.count(simba_wstring(u"AUTHENTICATOR")), 0u);
    EXPECT_EQ(cx::KnownConnectionKeys.count(simba_wstring(u"CABundleFile")), 1u);
}

TEST(CustomConnAttr, TypesAndUnknownIds)
{
    EXPECT_EQ(Caldrix::CXConnAttrHandle::GET_TYPE(Caldrix::PRIV_KEY), Support::ATTR_POINTER);
    EXPECT_EQ(Caldrix::CXConnAttrHandle::GET_TYPE(Caldrix::APPLICATION), Support::ATTR_WSTRING);
    // An id the handle does not recognize throws instead of returning a type.
    EXPECT_THROW(Caldrix::CXConnAttrHandle::GET_TYPE(16647), Support::ErrorException);
}

TEST(CXDriverProperties, NameVersionAndKeepZerosRule)
{
    // Each tuple gives the setting's text, the expected keep-trailing-zeros value and the expected
    // leading-zero value. An empty value and "true" give 0 and 1; "FALSEly" gives 1 and 0.
    for (const auto& [setting, keep, leading] :
         std::vector<std::tuple<std::string, uint32_t, uint32_t>>{{"", 0, 1}, {"FALSEly", 1, 0}, {"true", 0, 1}}) {
        // Each iteration installs its own settings before building a new driver, because the
        // properties are read at construction.
        cxtest::ScopedSettings settings(std::map<std::string, std::string>{{"KeepLeadingTrailingZeros", setting}});
        Caldrix::CXDriver driver;
        EXPECT_EQ(driver.GetProperty(DSI::DSI_DRIVER_DRIVER_NAME)->GetWStringValue().GetAsUTF8(), "Caldrix");
        EXPECT_EQ(driver.GetProperty(DSI::DSI_DRIVER_DRIVER_VERSION)->GetWStringValue().GetAsUTF8(), "2.21.0");
        EXPECT_EQ(driver.GetProperty(DSI::DSI_DRIVER_KEEP_TRAILING_ZEROS)->GetUInt32Value(), keep) << setting;
        EXPECT_EQ(driver.GetProperty(DSI::DSI_DRIVER_LEADING_ZERO)->GetUInt32Value(), leading) << setting;
        EXPECT_EQ(driver.GetProperty(DSI::DSI_DRIVER_CHAR_ENCODING)->GetInt16Value(), 0);
        EXPECT_EQ(driver.GetProperty(DSI::DSI_DRIVER_WCHAR_ENCODING)->GetInt16Value(), 1);
    }
}

TEST(CXDriverProperties, LatestVersionReachesLaterConnectionsOnly)
{
    cxtest::ScopedSettings settings;
    Caldrix::CXDriver driver;
    Caldrix::CXEnvironment environment(&driver);
    Caldrix::CXConnection before(&environment);
    // The version is appended only to the name of connections created afterwards; `before` keeps
    // the plain name.
    driver.appendLatestVersion("3.0.0");
    Caldrix::CXConnection after(&environment);
    EXPECT_EQ(before.GetProperty(DSI::DSI_CONN_DRIVER_NAME)->GetWStringValue().GetAsUTF8(), "Caldrix");
    EXPECT_EQ(after.GetProperty(DSI::DSI_CONN_DRIVER_NAME)->GetWStringValue().GetAsUTF8(),
              "Caldrix - Latest version supported by Caldrix: 3.0.0");
}

TEST(CXDriverLog, TwoThreadsGetTheSameLog)
{
    cxtest::ScopedSettings settings;
    Caldrix::CXDriver driver;
    DSI::DSIFileLogger* first = nullptr;
    DSI::DSIFileLogger* second = nullptr;
    // Both threads may race on the first call; each must get the same non-null logger.
    std::thread a([&] { first = driver.GetDriverLog(); });
    std::thread b([&] { second = driver.GetDriverLog(); });
    a.join();
    b.join();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

} // namespace
