#include "Core/CXConnection.h"

#include "Core/CXConnectSettings.h"
#include "KitCodes.h"
#include "Platform/Logger.h"
#include "constants/CXConstants.h"

#include <stdexcept>

namespace cx {
std::set<simba_wstring> KnownConnectionKeys;
} // namespace cx

namespace Simba {
namespace Caldrix {

using Support::ErrorException;
namespace Keys = cx::ConnectionKeys;

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXConnection";

/// The keys negotiated, in order; only SERVER is required.
const simba_wstring* const kVerifiedKeys[] = {
    &Keys::APPLICATION, &Keys::SERVER, &Keys::UID, &Keys::PWD, &Keys::ACCOUNT, &Keys::TOKEN,
    &Keys::AUTHENTICATOR, &Keys::PORT, &Keys::DATABASE, &Keys::SCHEMA, &Keys::WAREHOUSE, &Keys::TRACING,
    &Keys::ROLE, &Keys::PASSCODE, &Keys::PASSCODEINPASSWORD, &Keys::SSL, &Keys::LOGIN_TIMEOUT,
    &Keys::NETWORK_TIMEOUT, &Keys::QUERY_TIMEOUT, &Keys::TRANSLATE, &Keys::DSN, &Keys::DESCRIPTION,
    &Keys::DRIVER, &Keys::LOCALE, &Keys::SETUP, &Keys::DriverODBCVer, &Keys::APILevel, &Keys::SQLLevel,
    &Keys::ConnectFunctions, &Keys::CPTIMEOUT, &Keys::OUT_OF_RANGE_TIMESTAMP_EXCEPTION, &Keys::PROXY,
    &Keys::NO_PROXY, &Keys::CLIENT_STORE_TEMPORARY_CREDENTIAL, &Keys::ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE,
    &Keys::JWT_TIMEOUT, &Keys::PRIV_KEY_FILE_PWD, &Keys::PRIV_KEY_FILE, &Keys::CABundleFile,
};

bool IsVerifiedOrSessionParameter(const simba_wstring& key)
{
    for (const simba_wstring* verified : kVerifiedKeys)
        if (verified->IsEqual(key, false))
            return true;
    for (const auto& entry : cx::SessionParameterTypes)
        if (entry.first.IsEqual(key, false))
            return true;
    return false;
}

bool IsKnownKey(const simba_wstring& key)
{
    for (const auto& known : cx::KnownConnectionKeys)
        if (known.IsEqual(key, false))
            return true;
    return false;
}

const bool kKnownKeysReady = CXConnection::InitKnownConnectionKeys();

} // namespace

const std::unordered_map<int32_t, Support::AttributeType> CustomConnAttrTypes = {
    {PRIV_KEY, Support::ATTR_POINTER},
    {APPLICATION, Support::ATTR_WSTRING},
};

Support::AttributeType CXConnAttrHandle::GET_TYPE(int32_t attribute)
{
    const auto it = CustomConnAttrTypes.find(attribute);
    if (it == CustomConnAttrTypes.end()) {
        CX_LOG_ERROR(NS, "CXConnAttrHandle", "GET_TYPE", "attribute not defined %d", attribute);
        throw ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, u"CXCustomConnAttrError",
                             {simba_wstring(u"Attribute not defined")});
    }
    return it->second;
}

bool CXConnection::InitKnownConnectionKeys()
{
    const simba_wstring* const keys[] = {
        &Keys::APPLICATION, &Keys::DSN, &Keys::SERVER, &Keys::PORT, &Keys::UID, &Keys::PWD, &Keys::ACCOUNT,
        &Keys::DATABASE, &Keys::SCHEMA, &Keys::WAREHOUSE, &Keys::TRACING, &Keys::ROLE, &Keys::SSL,
        &Keys::LOGIN_TIMEOUT, &Keys::NETWORK_TIMEOUT, &Keys::QUERY_TIMEOUT, &Keys::INJECT_CURL_TIMEOUT,
        &Keys::TRANSLATE, &Keys::INJECT_INCIDENT1, &Keys::DESCRIPTION, &Keys::DRIVER, &Keys::LOCALE, &Keys::SETUP,
        &Keys::PASSCODE, &Keys::PASSCODEINPASSWORD, &Keys::DriverODBCVer, &Keys::APILevel, &Keys::SQLLevel,
        &Keys::ConnectFunctions, &Keys::CPTIMEOUT, &Keys::OUT_OF_RANGE_TIMESTAMP_EXCEPTION, &Keys::PROXY,
        &Keys::NO_PROXY, &Keys::CLIENT_STORE_TEMPORARY_CREDENTIAL, &Keys::ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE,
        &Keys::JWT_TIMEOUT, &Keys::PRIV_KEY_FILE, &Keys::PRIV_KEY_FILE_PWD, &Keys::CABundleFile,
    };
    for (const simba_wstring* key : keys)
        cx::KnownConnectionKeys.insert(*key);
    for (const auto& entry : cx::SessionParameterTypes)
        cx::KnownConnectionKeys.insert(entry.first);
    return true;
}

CXConnection::CXConnection(DSI::DSIEnvironment* environment) : DSIConnection(environment)
{
    (void)kKnownKeysReady;
    CX_LOG_INFO(NS, CLS, "CXConnection", "Entering function");
}

void CXConnection::UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& request,
                                            DSI::DSIConnSettingResponseMap& response)
{
    CX_LOG_INFO(NS, CLS, "UpdateConnectionSettings", "Entering function");
    const auto& settings = request.GetSettings();
    for (const simba_wstring* key : kVerifiedKeys) {
        if (key == &Keys::SERVER)
            DSI::VerifyRequiredSetting(*key, settings, response, true);
        else
            DSI::VerifyOptionalSetting(*key, settings, response, true);
    }
    size_t accepted = 0;
    for (const auto& entry : settings)
        if (IsVerifiedOrSessionParameter(entry.first))
            ++accepted;
    if (accepted >= settings.size())
        return;
    std::string list;
    for (const auto& entry : settings)
        if (!IsKnownKey(entry.first))
            list += entry.first.GetAsUTF8() + " ";
    CX_LOG_INFO(NS, CLS, "UpdateConnectionSettings", "Unexpected connection keys: %s", list.c_str());
    PostWarning(Support::DIAG_INVALID_CONN_STR_ATTR, Support::DRIVER_COMPONENT_ID, u"CXInvalidConnStr",
                {simba_wstring(std::to_string(settings.size() - accepted)), simba_wstring(list)});
}

void CXConnection::Connect(const DSI::DSIConnSettingsMap& settings)
{
    CX_LOG_INFO(NS, CLS, "Connect", "Entering function");
    try {
        ResolveConnectSettings(settings, m_settings);
    } catch (const ErrorException&) {
        throw;
    } catch (const std::exception& error) {
        throw ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, u"CXUnexpectedException",
                             {simba_wstring(error.what())});
    }
    auto session = std::make_unique<cx::Connection>(SessionSettingsOf(m_settings));
    session->connect();
    m_session = std::move(session);
}

void CXConnection::Disconnect()
{
    CX_LOG_INFO(NS, CLS, "Disconnect", "Entering function");
    std::unique_ptr<cx::Connection> session = std::move(m_session);
    if (session)
        session->disconnect();
}

cx::SessionSettings CXConnection::SessionSettingsOf(const CXSettings& s)
{
    cx::SessionSettings session;
    session.host = s.host;
    session.port = s.port.empty() ? "443" : s.port;
    session.account = s.account;
    session.user = s.user;
    session.password = s.password;
    session.token = s.token;
    session.authenticator = s.authenticator;
    session.passcode = s.passcode;
    session.passcodeInPassword = s.passcodeInPassword;
    session.database = s.database;
    session.schema = s.schema;
    session.warehouse = s.warehouse;
    session.role = s.role;
    session.ssl = s.ssl;
    session.loginTimeout = static_cast<int32_t>(s.loginTimeout);
    session.networkTimeout = static_cast<int32_t>(s.networkTimeout);
    session.curlTimeout = static_cast<int32_t>(s.curlTimeout);
    session.application = s.application;
    session.sessionParameters = s.sessionParameters;
    session.jwtTimeout = static_cast<int32_t>(s.jwtTimeout);
    session.injectCurlTimeout = s.injectCurlTimeout;
    session.outOfRangeTimestampException = s.outOfRangeTimestampException;
    session.proxy = s.proxy;
    session.noProxy = s.noProxy;
    session.ocspMode = s.ocspMode;
    session.caBundleFile = s.caBundleFile;
    return session;
}

bool CXConnection::IsCustomProperty(int32_t attribute)
{
    return CustomConnAttrTypes.count(attribute) != 0;
}

Support::AttributeType CXConnection::GetCustomPropertyType(int32_t attribute)
{
    return CXConnAttrHandle::GET_TYPE(attribute);
}

const Support::AttributeData* CXConnection::GetCustomProperty(int32_t attribute)
{
    CXConnAttrHandle::GET_TYPE(attribute);
    const auto it = m_customValues.find(attribute);
    return it == m_customValues.end() ? nullptr : it->second.get();
}

void CXConnection::SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value)
{
    if (CXConnAttrHandle::GET_TYPE(attribute) == Support::ATTR_POINTER)
        m_settings.setPrivateKey(static_cast<EVP_PKEY*>(value->GetPointerValue()));
    else
        m_settings.setApplication(value->GetWStringValue().GetAsUTF8());
    m_customValues[attribute] = std::move(value);
}

} // namespace Caldrix
} // namespace Simba
