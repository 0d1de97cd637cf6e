// Connection-string negotiation: the response entries and the warning for unexpected keys; the
// connection's properties, custom attributes, own log file and the commands it sends.
#include "Core/CXConnection.h"
#include "Core/CXDriver.h"
#include "ODBC/InfoTable.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Simba;

namespace {

class CapturingListener : public DSI::IWarningListener {
public:
    void PostWarning(const Support::ErrorException& warning) override { warnings.push_back(warning); }
    std::vector<Support::ErrorException> warnings;
};

class Negotiation : public ::testing::Test {
protected:
    Negotiation() : m_environment(&m_driver), m_connection(&m_environment) { m_connection.SetWarningListener(&m_listener); }

    DSI::DSIConnSettingResponseMap Negotiate(std::vector<std::string> keys)
    {
        DSI::ConnectionSettingsRequest request;
        for (const auto& key : keys)
            request.SetSetting(simba_wstring(key), Support::Variant(std::string()));
        DSI::DSIConnSettingResponseMap response;
        m_connection.UpdateConnectionSettings(request, response);
        return response;
    }

    cxtest::ScopedSettings m_settings;
    Caldrix::CXDriver m_driver;
    Caldrix::CXEnvironment m_environment;
    Caldrix::CXConnection m_connection;
    CapturingListener m_listener;
};

TEST_F(Negotiation, DsnAndEmptyServerLeaveThirtySevenOptionalEntries)
{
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
    ASSERT_EQ(m_listener.warnings.size(), 1u);
    const auto& warning = m_listener.warnings.front();
    EXPECT_EQ(warning.GetSqlState(), "01S00");
    EXPECT_EQ(warning.GetMessageKey().GetAsUTF8(), "CXInvalidConnStr");
    EXPECT_EQ(warning.GetComponentId(), Support::DRIVER_COMPONENT_ID);
    ASSERT_EQ(warning.GetParameters().size(), 2u);
    EXPECT_EQ(warning.GetParameters()[0].GetAsUTF8(), GetParam().count);
    EXPECT_EQ(warning.GetParameters()[1].GetAsUTF8(), GetParam().list);
}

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
    EXPECT_EQ(cx::KnownConnectionKeys.size(), 44u);
    EXPECT_EQ(cx::KnownConnectionKeys.count(simba_wstring(u"TOKEN")), 0u);
    EXPECT_EQ(cx::KnownConnectionKeys.count(simba_wstring(u"AUTHENTICATOR")), 0u);
    EXPECT_EQ(cx::KnownConnectionKeys.count(simba_wstring(u"CABundleFile")), 1u);
}

TEST(CustomConnAttr, TypesAndUnknownIds)
{
    EXPECT_EQ(Caldrix::CXConnAttrHandle::GET_TYPE(Caldrix::PRIV_KEY), Support::ATTR_POINTER);
    EXPECT_EQ(Caldrix::CXConnAttrHandle::GET_TYPE(Caldrix::APPLICATION), Support::ATTR_WSTRING);
    EXPECT_THROW(Caldrix::CXConnAttrHandle::GET_TYPE(16647), Support::ErrorException);
}

TEST(CXDriverProperties, NameVersionAndKeepZerosRule)
{
    for (const auto& [setting, keep, leading] :
         std::vector<std::tuple<std::string, uint32_t, uint32_t>>{{"", 0, 1}, {"FALSEly", 1, 0}, {"true", 0, 1}}) {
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
    std::thread a([&] { first = driver.GetDriverLog(); });
    std::thread b([&] { second = driver.GetDriverLog(); });
    a.join();
    b.join();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
}

// --- the connection's properties -------------------------------------------------------------

class ConnectionFixture : public ::testing::Test {
protected:
    ConnectionFixture() : m_environment(&m_driver), m_connection(&m_environment) {}

    cxtest::ScopedSettings m_settings;
    Caldrix::CXDriver m_driver;
    Caldrix::CXEnvironment m_environment;
    Caldrix::CXConnection m_connection;
};

struct InfoCase {
    SQLUSMALLINT type;
    ODBC::InfoWidth width;
    const char* text;
    uint32_t number;
};

class ConnectionInfo : public ConnectionFixture, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(ConnectionInfo, AnswersWithTheWidthOdbcGivesIt)
{
    const auto answer = ODBC::AnswerInfo(GetParam().type, m_connection);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->width, GetParam().width);
    if (GetParam().width == ODBC::InfoWidth::Text)
        EXPECT_EQ(answer->text.GetAsUTF8(), GetParam().text);
    else
        EXPECT_EQ(answer->number, GetParam().number);
}

constexpr auto kText = ODBC::InfoWidth::Text;
constexpr auto kShort = ODBC::InfoWidth::UInt16;
constexpr auto kLong = ODBC::InfoWidth::UInt32;

INSTANTIATE_TEST_SUITE_P(
    BeforeConnect, ConnectionInfo,
    ::testing::Values(InfoCase{SQL_DRIVER_NAME, kText, "Caldrix", 0}, InfoCase{SQL_DRIVER_VER, kText, "2.21.0", 0},
                      InfoCase{SQL_SERVER_NAME, kText, "Caldrix", 0}, InfoCase{SQL_DBMS_NAME, kText, "Caldrix", 0},
                      InfoCase{SQL_DBMS_VER, kText, "1.0.0", 0}, InfoCase{SQL_DATABASE_NAME, kText, "", 0},
                      InfoCase{SQL_CATALOG_TERM, kText, "database", 0}, InfoCase{SQL_KEYWORDS, kText, "", 0},
                      InfoCase{SQL_PROCEDURE_TERM, kText, "procedure", 0},
                      InfoCase{SQL_DATA_SOURCE_READ_ONLY, kText, "N", 0},
                      InfoCase{SQL_MULTIPLE_ACTIVE_TXN, kText, "Y", 0},
                      // The driver's 3 replaces the transaction routine's 2.
                      InfoCase{SQL_TXN_CAPABLE, kShort, nullptr, 3},
                      InfoCase{SQL_MAX_COLUMNS_IN_SELECT, kShort, nullptr, 0xffff},
                      InfoCase{SQL_ODBC_SQL_CONFORMANCE, kShort, nullptr, 1},
                      InfoCase{SQL_QUOTED_IDENTIFIER_CASE, kShort, nullptr, 3},
                      InfoCase{SQL_CONVERT_VARCHAR, kLong, nullptr, 0xa38daf},
                      InfoCase{SQL_MAX_CHAR_LITERAL_LEN, kLong, nullptr, 0x1000000},
                      InfoCase{SQL_SQL92_GRANT, kLong, nullptr, 0xd70},
                      InfoCase{SQL_INFO_SCHEMA_VIEWS, kLong, nullptr, 0x4bb040},
                      InfoCase{SQL_DEFAULT_TXN_ISOLATION, kLong, nullptr, 2}),
    [](const auto& info) { return "Type" + std::to_string(info.param.type); });

TEST_F(ConnectionFixture, AttributePropertiesStartAtTheirDefaults)
{
    const std::pair<int32_t, uint32_t> expected[] = {
        {DSI::DSI_CONN_ACCESS_MODE, 0}, {DSI::DSI_CONN_INTERNAL_18, 1}, {DSI::DSI_CONN_AUTOCOMMIT, 1},
        {DSI::DSI_CONN_CONNECTION_TIMEOUT, 0}, {DSI::DSI_CONN_LOGIN_TIMEOUT, 0}, {DSI::DSI_CONN_INTERNAL_24, 0x400},
        {DSI::DSI_CONN_INTERNAL_26, 1},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(m_connection.GetProperty(key)->GetUInt32Value(), value) << key;
}

TEST_F(ConnectionFixture, PropertiesSetBeforeConnectOnlyChangeWhatIsKept)
{
    m_connection.SetProperty(DSI::DSI_CONN_LOGIN_TIMEOUT, Support::AttributeData::MakeUInt32Type(17));
    m_connection.SetProperty(DSI::DSI_CONN_CONNECTION_TIMEOUT, Support::AttributeData::MakeUInt32Type(42));
    m_connection.SetProperty(DSI::DSI_CONN_AUTOCOMMIT, Support::AttributeData::MakeUInt32Type(SQL_AUTOCOMMIT_OFF));
    m_connection.SetProperty(DSI::DSI_CONN_CURRENT_CATALOG,
                             Support::AttributeData::MakeWStringType(simba_wstring(u"SALES")));
    EXPECT_EQ(m_connection.Settings().loginTimeout, 17u);
    EXPECT_EQ(m_connection.Settings().curlTimeout, 42u);
    EXPECT_EQ(m_connection.GetProperty(DSI::DSI_CONN_AUTOCOMMIT)->GetUInt32Value(), 0u);
    EXPECT_EQ(m_connection.GetProperty(DSI::DSI_CONN_CURRENT_CATALOG)->GetWStringValue().GetAsUTF8(), "SALES");
    // Nothing is pending without a session: both end silently.
    EXPECT_NO_THROW(m_connection.Commit());
    EXPECT_NO_THROW(m_connection.Rollback());
    EXPECT_NO_THROW(m_connection.BeginTransaction());
}

TEST_F(ConnectionFixture, NonNumericLoginTimeoutIsASettingsErrorNamingTheKey)
{
    DSI::DSIConnSettingsMap settings;
    settings[simba_wstring(u"SERVER")] = Support::Variant(simba_wstring(u"127.0.0.1"));
    settings[simba_wstring(u"UID")] = Support::Variant(simba_wstring(u"u"));
    settings[simba_wstring(u"PWD")] = Support::Variant(simba_wstring(u"p"));
    settings[simba_wstring(u"LOGIN_TIMEOUT")] = Support::Variant(simba_wstring(u"soon"));
    try {
        m_connection.Connect(settings);
        FAIL() << "connected";
    } catch (const Support::ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "HY000");
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXInvalidSettingValue");
        EXPECT_EQ(error.GetParameters().at(0).GetAsUTF8(), "LOGIN_TIMEOUT");
    }
    EXPECT_EQ(m_connection.Session(), nullptr);
}

// A connect resolves the credentials of its own connection string only: nothing of an earlier
// connect on the same connection stays, but what the application set through attributes does.
TEST_F(ConnectionFixture, AReconnectKeepsNothingOfTheEarlierConnectButTheAttributes)
{
    auto settings = [](std::map<std::u16string, std::u16string> keys) {
        DSI::DSIConnSettingsMap map;
        keys[u"SERVER"] = u"127.0.0.1";
        keys[u"PORT"] = u"1";   // nothing listens: the login fails at once
        keys[u"LOGIN_TIMEOUT"] = u"1";
        for (const auto& [key, value] : keys)
            map[simba_wstring(key)] = Support::Variant(simba_wstring(value));
        return map;
    };
    m_connection.SetCustomProperty(Caldrix::APPLICATION, Support::AttributeData::MakeWStringType(simba_wstring(u"App_1")));
    EXPECT_THROW(m_connection.Connect(settings({{u"AUTHENTICATOR", u"oauth"}, {u"TOKEN", u"Earlier-Token"},
                                                {u"TIMEZONE", u"UTC"}})),
                 Support::ErrorException);
    EXPECT_EQ(m_connection.Settings().token, "Earlier-Token");
    try {
        m_connection.Connect(settings({{u"AUTHENTICATOR", u"oauth"}}));
        FAIL() << "the earlier token was used";
    } catch (const Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXTokenNotFound");
    }
    EXPECT_EQ(m_connection.Settings().token, "");
    EXPECT_EQ(m_connection.Settings().sessionParameters.count("TIMEZONE"), 0u);
    EXPECT_EQ(m_connection.Settings().application, "App_1");
    EXPECT_EQ(m_connection.GetCustomProperty(Caldrix::APPLICATION)->GetWStringValue().GetAsUTF8(), "App_1");
}

// --- custom attributes --------------------------------------------------------------------------

std::string CustomAttrErrorText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXCustomConnAttrError");
        EXPECT_EQ(error.GetSqlState(), "HY000");
        return error.GetParameters().empty() ? "" : error.GetParameters()[0].GetAsUTF8();
    }
    return "no error";
}

TEST_F(ConnectionFixture, CustomAttributeRules)
{
    auto wide = [](const char16_t* text) { return Support::AttributeData::MakeWStringType(simba_wstring(text)); };
    auto set = [&](int32_t id, std::unique_ptr<Support::AttributeData> value) {
        return [&, id, v = std::shared_ptr<Support::AttributeData>(std::move(value))]() mutable {
            m_connection.SetCustomProperty(id, v ? v->Clone() : nullptr);
        };
    };
    auto get = [&](int32_t id) { return [&, id] { m_connection.GetCustomProperty(id); }; };

    EXPECT_EQ(CustomAttrErrorText(get(Caldrix::PRIV_KEY)), "Attribute not set");
    EXPECT_EQ(CustomAttrErrorText(set(Caldrix::PRIV_KEY, wide(u"text"))), "Attribute type mismatch");
    EXPECT_EQ(CustomAttrErrorText(get(Caldrix::PRIV_KEY)), "Attribute not set") << "a failed set keeps nothing";
    EXPECT_EQ(CustomAttrErrorText(set(16470, Support::AttributeData::MakeUInt32Type(1))), "Attribute not defined");
    EXPECT_EQ(CustomAttrErrorText([&] { m_connection.GetCustomPropertyType(16470); }), "Attribute not defined");
    EXPECT_EQ(CustomAttrErrorText(set(16470, nullptr)), "null attribute") << "checked before the id";

    // The settings keep letters, digits and underscores: other names do not read back.
    for (const char16_t* name : {u"my app", u"my-app"}) {
        set(Caldrix::APPLICATION, wide(name))();
        EXPECT_EQ(CustomAttrErrorText(get(Caldrix::APPLICATION)), "attribute value mismatch for APPLICATION");
    }
    set(Caldrix::APPLICATION, wide(u"Report_2024"))();
    EXPECT_EQ(m_connection.GetCustomProperty(Caldrix::APPLICATION)->GetWStringValue().GetAsUTF8(), "Report_2024");
    EXPECT_EQ(m_connection.Settings().application, "Report_2024");

    EVP_PKEY* key = EVP_PKEY_new();
    m_connection.SetCustomProperty(Caldrix::PRIV_KEY, Support::AttributeData::MakePointerType(key));
    const Support::AttributeData* stored = m_connection.GetCustomProperty(Caldrix::PRIV_KEY);
    EXPECT_EQ(stored->GetPointerValue(), key);
    EXPECT_EQ(m_connection.GetCustomProperty(Caldrix::PRIV_KEY), stored) << "the same object each time";
    EXPECT_EQ(m_connection.Settings().privateKeyHandle.get(), key);
    EVP_PKEY_free(key);   // the application's: the connection never frees it
}

TEST_F(ConnectionFixture, OnlyTheTwoCustomIdsAreTheDriversAndTheSelfTestIsOff)
{
    EXPECT_TRUE(m_connection.IsCustomProperty(Caldrix::PRIV_KEY));
    EXPECT_TRUE(m_connection.IsCustomProperty(Caldrix::APPLICATION));
    EXPECT_FALSE(m_connection.IsCustomProperty(Caldrix::TEST_INCIDENT));
    EXPECT_FALSE(m_connection.IsCustomProperty(16470));
}

// --- the connection's log -----------------------------------------------------------------------

TEST(ConnectionLog, EachConnectionItsOwnNumberedPrivateFile)
{
    cxtest::TempDir logs;
    cxtest::ScopedSettings settings({{"LogLevel", "6"}, {"LogPath", logs.path()}});
    Caldrix::CXDriver driver;
    Caldrix::CXEnvironment environment(&driver);
    Caldrix::CXConnection first(&environment);
    Caldrix::CXConnection second(&environment);
    const std::string a = first.GetLog()->GetFilePath(), b = second.GetLog()->GetFilePath();
    EXPECT_EQ(first.GetLog(), first.GetLog());
    const std::string prefix = logs.path() + "/caldrix_odbc_connection_";
    ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
    ASSERT_EQ(b.rfind(prefix, 0), 0u) << b;
    const unsigned long n = std::stoul(a.substr(prefix.size())), m = std::stoul(b.substr(prefix.size()));
    EXPECT_EQ(m, n + 1);
    EXPECT_EQ(b.substr(b.size() - 4), ".log");
    // The construction trace makes the file exist at the trace level.
    struct stat info {};
    ASSERT_EQ(::stat(a.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(cxtest::readFile(a).find("CXConnection::CXConnection"), std::string::npos);
}

TEST(ConnectionLog, ConnectLineHoldsNoSecret)
{
    cxtest::ScopedSettings scoped;
    Caldrix::CXSettings settings;
    settings.host = "acme.caldrix.cloud";
    settings.user = "jane";
    settings.password = "Pw-Secret-1";
    settings.passcode = "918273";
    settings.token = "Tok-Secret-2";
    settings.proxy = "http://proxyuser:Proxy-Secret-3@proxy.example:8080";
    const std::string line = Caldrix::CXConnection::ConnectLogLine(settings);
    EXPECT_NE(line.find("host=acme.caldrix.cloud"), std::string::npos) << line;
    EXPECT_NE(line.find("proxy=http://***@proxy.example:8080"), std::string::npos) << line;
    for (const char* secret : {"Pw-Secret-1", "918273", "Tok-Secret-2", "Proxy-Secret-3", "proxyuser"})
        EXPECT_EQ(line.find(secret), std::string::npos) << secret;
}

// --- the "use" command of the current catalog ------------------------------------------------------

TEST(UseCommand, ConnectionSchemaJoinsItsDatabaseAndNamesCannotAddSql)
{
    Caldrix::CXSettings settings;
    settings.database = "DB";
    settings.schema = "PUBLIC";
    const std::pair<const char*, const char*> cases[] = {
        {"DB", "use DB.PUBLIC"},
        {"db", "use db"},   // byte-wise: another name
        {"OTHER", "use OTHER"},
        {"SALES.EU", "use SALES.EU"},
        {"\"Mixed Case\".S", "use \"Mixed Case\".S"},
        {"X; drop table t", "use \"X; drop table t\""},
        {"a\"b", "use \"a\"\"b\""},
        {"\"open", "use \"\"\"open\""},
        {"", "use \"\""},
        {"DB.", "use \"DB.\""},
    };
    for (const auto& [catalog, command] : cases)
        EXPECT_EQ(Caldrix::CXConnection::UseCommandFor(catalog, settings), command) << catalog;
    settings.database = "X; drop table t";
    settings.schema = "S; drop";
    EXPECT_EQ(Caldrix::CXConnection::UseCommandFor("X; drop table t", settings),
              "use \"X; drop table t\".\"S; drop\"");
}

} // namespace
