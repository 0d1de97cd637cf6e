#include "constants/CXConstants.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ConnectionKeys, AllFortyTwoKeysInDeclarationOrder)
{
    const std::vector<std::string> expected = {
        "APPLICATION", "DSN", "SERVER", "PORT", "UID", "PWD", "TOKEN", "AUTHENTICATOR", "PASSCODE",
        "PASSCODEINPASSWORD", "ACCOUNT", "DATABASE", "SCHEMA", "WAREHOUSE", "ROLE", "TRACING", "SSL",
        "CPTIMEOUT", "LOGIN_TIMEOUT", "NETWORK_TIMEOUT", "QUERY_TIMEOUT", "INJECT_CURL_TIMEOUT",
        "JWT_TIMEOUT", "PRIV_KEY_FILE", "PRIV_KEY_FILE_PWD", "TRANSLATE", "INJECT_INCIDENT1", "PROXY",
        "NO_PROXY", "OCSP_FAIL_OPEN", "CLIENT_STORE_TEMPORARY_CREDENTIAL",
        "OUT_OF_RANGE_TIMESTAMP_EXCEPTION", "DESCRIPTION", "DRIVER", "LOCALE", "SETUP", "DriverODBCVer",
        "APILevel", "SQLLevel", "ConnectFunctions", "CABundleFile", "ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE"};
    const auto& all = cx::ConnectionKeys::All;
    ASSERT_EQ(std::size(all), 42u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(all[i]->GetAsUTF8(), expected[i]) << "key " << i + 1;
}

TEST(ConnectionKeys, NarrowBuiltKeysEqualWideBuiltOnes)
{
    EXPECT_EQ(cx::ConnectionKeys::PRIV_KEY_FILE, simba_wstring(u"PRIV_KEY_FILE"));
    EXPECT_EQ(cx::ConnectionKeys::PRIV_KEY_FILE_PWD, simba_wstring(u"PRIV_KEY_FILE_PWD"));
    EXPECT_FALSE(cx::ConnectionKeys::PRIV_KEY_FILE.IsNull());
}

TEST(SessionParameterTypes, IteratesInNameOrderWithTheirTypes)
{
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX", "BOOLEAN"},
        {"CLIENT_SESSION_KEEP_ALIVE", "BOOLEAN"},
        {"CLIENT_STORE_TEMPORARY_CREDENTIAL", "BOOLEAN"},
        {"CLIENT_TIMESTAMP_TYPE_MAPPING", "TEXT"},
        {"SERVICE_NAME", "TEXT"},
        {"TIMEZONE", "TEXT"},
    };
    std::vector<std::pair<std::string, std::string>> actual;
    for (const auto& [name, type] : cx::SessionParameterTypes)
        actual.emplace_back(name.GetAsUTF8(), type);
    EXPECT_EQ(actual, expected);
}

TEST(SessionParameterTypes, NamesAreExactAndCaseSensitive)
{
    for (const char16_t* miss : {u"client_session_keep_alive", u"AUTOCOMMIT", u"autocommit", u"TIMEZONE "})
        EXPECT_EQ(cx::SessionParameterTypes.count(simba_wstring(miss)), 0u);
    // The session parameter and the connection key of the same name are separate constants.
    EXPECT_EQ(cx::SessionParameterTypes.count(cx::ConnectionKeys::CLIENT_STORE_TEMPORARY_CREDENTIAL), 1u);
}

} // namespace
