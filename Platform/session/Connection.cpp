/*
 * Runs one service session: the login, token renewal, heartbeat and logout requests, and the
 * session state that other threads read. The constructor resolves the proxy and builds the
 * authenticator. connect() builds the login request from the authenticator and the settings, then
 * stores the tokens, the current objects and the parameters from the reply. The three tokens and
 * the master validity are guarded by the recursive m_tokenLock, which renewSession, tokenRequest
 * and connect take nested. Smaller mutexes guard the current objects, timeouts, type mapping,
 * service name, session flags and heartbeat state. m_loggedOut tells whether logout is still owed.
 */
#include "Platform/session/Connection.h"

#include "KitCodes.h"
#include "Platform/support/CXIncident.h"
#include "Platform/http/IncidentReport.h"
#include "Platform/support/Logger.h"
#include "Platform/http/RequestFlags.h"
#include "Platform/http/RestRequest.h"
#include "Platform/http/RestResponse.h"
#include "Platform/support/UUID.h"
#include "Platform/values/UserAgent.h"
#include "Support/ErrorException.h"
#include "Support/SettingReader.h"
#include "constants/CXConstants.h"
#include "constants/Version.h"
#include "ocsp/RevocationCheck.h"

#include <strings.h>

#include <utility>

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "Connection";
const char* const kAcceptJson = "Accept: application/json";

bool equalsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// A linear search by exact, case-sensitive name. A name missing from the table counts as not
// boolean, so buildLoginData sends its value as text.
bool isBooleanSessionParameter(const std::string& name)
{
    for (const auto& entry : SessionParameterTypes)
        if (entry.first.GetAsUTF8() == name)
            return entry.second == "BOOLEAN";
    return false;
}

// Named because the logout-completion, re-login and heartbeat checks below each treat this code
// differently.
constexpr int32_t kSessionExpired = 390112;

// Codes after which a logout counts as done even though the status was not 200.
bool isLogoutCompletionCode(int32_t code)
{
    return code == 390111 || code == kSessionExpired || code == 390114;
}

/// Refusals of a renewal that a new login can mend: the master token itself is gone.
bool isReloginCode(int32_t code)
{
    // The range minus the expired-session code leaves exactly 390110, 390111, 390113, 390114 and
    // 390115.
    return code >= 390110 && code <= 390115 && code != kSessionExpired;
}

std::string readDriverSetting(const char* name)
{
    return Simba::Support::SimbaSettingReader::ReadSetting(name);
}

/// The session's own proxy, else the driver-wide one (whose no-proxy list then comes along).
ProxySettings resolveProxy(const SessionSettings& settings)
{
    // The driver-wide pair replaces the session's only when the session names no proxy. In that
    // case the session's own no-proxy list is dropped. For example, session proxy "" with no-proxy
    // "a", and driver Proxy "p", give {"p", the driver's NoProxy}.
    ProxySettings proxy{settings.proxy, settings.noProxy};
    if (proxy.proxy.empty()) {
        const std::string driverProxy = readDriverSetting("Proxy");
        if (!driverProxy.empty())
            proxy = ProxySettings{driverProxy, readDriverSetting("NoProxy")};
    }
    return proxy;
}

} // namespace

const char* ocspModeToString(int32_t mode)
{
    // Any mode other than the two named ones logs and sends as "INSECURE".
    switch (mode) {
    case FAIL_OPEN:
        return "FAIL_OPEN";
    case FAIL_CLOSED:
        return "FAIL_CLOSED";
    default:
        return "INSECURE";
    }
}

std::string maskProxyCredentials(const std::string& proxy)
{
    const size_t at = proxy.rfind('@');
    if (at == std::string::npos)
        return proxy;
    const size_t scheme = proxy.find("://");
    const size_t start = (scheme == std::string::npos || scheme > at) ? 0 : scheme + 3;
    return proxy.substr(0, start) + "***" + proxy.substr(at);
}

// m_settings is initialized from the moved-in value first, and the proxy and authenticator read
// m_settings rather than the moved-from parameter. The authenticator receives *this before the
// constructor body runs, so it may only keep the reference.
Connection::Connection(SessionSettings settings)
    : m_settings(std::move(settings)), m_proxy(resolveProxy(m_settings)),
      m_authenticator(createAuthenticator(m_settings, *this)),
      m_tokenLock(reinterpret_cast<int64_t>(this))
{
}

Connection::~Connection()
{
    // The heartbeat is removed first so the background heartbeat no longer holds this pointer. A
    // failed logout is logged and not thrown, because a destructor must not throw.
    stopHeartBeatForThisSessionSync();
    if (m_loggedOut)
        return;
    try {
        disconnect();
    } catch (const std::exception& error) {
        CX_LOG_WARN(NS, CLS, "~Connection", "Logout failed: %s", error.what());
    }
}

uint32_t Connection::addOcspRequestFlags(uint32_t flags) const
{
    // Adds the flags of the session's OCSP mode to the caller's own, for example
    // no_throw_on_failure.
    return flags | ocspRequestFlags(m_settings.ocspMode);
}

CXURL Connection::getServerURL() const
{
    return serverURL(m_settings.ssl, m_settings.host, m_settings.port);
}

IncidentDestination Connection::incidentDestination()
{
    return {getServerURL(), getSessionToken(), m_settings.caBundleFile, addOcspRequestFlags(0), m_proxy};
}

std::string Connection::getSessionToken()
{
    // The token getters return copies taken under the lock, so a concurrent renewal never hands
    // out a half-written string.
    std::lock_guard<RecursiveMutex> guard(m_tokenLock);
    return m_sessionToken;
}

std::string Connection::getIdToken()
{
    std::lock_guard<RecursiveMutex> guard(m_tokenLock);
    return m_idToken;
}

std::string Connection::getMasterToken()
{
    std::lock_guard<RecursiveMutex> guard(m_tokenLock);
    return m_masterToken;
}

int32_t Connection::getCurlTimeout()
{
    std::lock_guard<std::mutex> guard(m_timeoutMutex);
    // The configured time-out plus the health-check interval from the last login. For example, 300
    // and 45 give 345; before any interval arrives it is the setting alone.
    return static_cast<int32_t>(m_settings.curlTimeout) + m_healthCheckInterval;
}

void Connection::updateCurrentObjects(const std::string& database, const std::string& schema,
                                      const std::string& warehouse, const std::string& role)
{
    std::lock_guard<std::mutex> guard(m_currentObjectsMutex);
    m_settings.database = database;
    m_settings.schema = schema;
    m_settings.warehouse = warehouse;
    m_settings.role = role;
}

Connection::CurrentObjects Connection::getCurrentObjects()
{
    std::lock_guard<std::mutex> guard(m_currentObjectsMutex);
    return {m_settings.database, m_settings.schema, m_settings.warehouse, m_settings.role};
}

TypeMappingFlags Connection::getTypeMappingFlags()
{
    std::lock_guard<std::mutex> guard(m_typeMappingMutex);
    return m_typeMapping;
}

std::string Connection::getServiceName()
{
    std::lock_guard<std::mutex> guard(m_serviceNameMutex);
    return m_serviceName;
}

void Connection::applySessionParameters(const CommonSessionParameters& parameters)
{
    std::lock_guard<std::mutex> guard(m_sessionFlagsMutex);
    // Only the parameters present in the reply change their flag; an absent one keeps its earlier
    // value.
    const std::pair<const char*, std::atomic<bool>*> flags[] = {
        {"AUTOCOMMIT", &m_autocommit},
        {"CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX", &m_metadataUseConnectionCtx},
        {"ODBC_ENABLE_COMBINED_DESCRIBE", &m_combinedDescribe},
        {"ODBC_ENABLE_COMPRESSION", &m_compression},
        {"ODBC_ENABLE_PUT_GET", &m_putGetEnabled},
        {"CLIENT_SESSION_KEEP_ALIVE", &m_keepAlive},
    };
    for (const auto& flag : flags) {
        const auto it = parameters.booleans.find(flag.first);
        if (it != parameters.booleans.end())
            flag.second->store(it->second);
    }
    // Heartbeat start and stop happen while m_sessionFlagsMutex is held. They take
    // m_heartbeatMutex and, when starting, m_tokenLock.
    const auto keepAlive = parameters.booleans.find("CLIENT_SESSION_KEEP_ALIVE");
    if (keepAlive != parameters.booleans.end()) {
        if (keepAlive->second)
            startHeartBeatForThisSessionSync();
        else
            stopHeartBeatForThisSessionSync();
    }
    const auto mapping = parameters.texts.find("CLIENT_TIMESTAMP_TYPE_MAPPING");
    if (mapping != parameters.texts.end() && mapping->second != "notSet")
        m_timestampTypeMapping = equalsNoCase(mapping->second, "timestamp_ntz") ? 7 : 6;
    const auto serviceName = parameters.texts.find("SERVICE_NAME");
    if (serviceName != parameters.texts.end()) {
        // Taken inside m_sessionFlagsMutex; getServiceName takes only this mutex.
        std::lock_guard<std::mutex> nameGuard(m_serviceNameMutex);
        m_serviceName = serviceName->second;
    }
    std::lock_guard<std::mutex> mappingGuard(m_typeMappingMutex);
    // The type mapping loads from the whole parameter set on every call, not only from changed
    // entries.
    m_typeMapping.load(parameters);
}

ResultSessionSettings Connection::getResultSessionSettings()
{
    ResultSessionSettings settings;
    settings.caBundlePath = m_settings.caBundleFile;
    settings.ocspMode = m_settings.ocspMode;
    // Through getCurlTimeout, so result fetches also get the health-check interval and read it
    // under its mutex.
    settings.httpTimeout = getCurlTimeout();
    settings.networkTimeout = m_settings.networkTimeout;
    settings.proxy = m_proxy;
    return settings;
}

void Connection::reportIncident(const CXIncident& incident)
{
    cx::reportIncident(incident, incidentDestination());
}

picojson::object Connection::buildLoginData() const
{
    picojson::object environment;
    environment["APPLICATION"] = picojson::value(m_settings.application);
    environment["OS"] = picojson::value(osName());
    environment["OS_VERSION"] = picojson::value(osVersion());
    environment["OCSP_MODE"] = picojson::value(std::string(ocspModeToString(m_settings.ocspMode)));

    picojson::object data;
    data["CLIENT_APP_ID"] = picojson::value(std::string("ODBC"));
    data["CLIENT_APP_VERSION"] = picojson::value(std::string(DriverVersion));
    data["ACCOUNT_NAME"] = picojson::value(m_settings.account);
    data["CLIENT_ENVIRONMENT"] = picojson::value(environment);
    data["LOGIN_NAME"] = picojson::value(m_settings.user);

    // authenticate() runs on every login, so each connect or re-login gets a fresh credential: a
    // new browser flow, new token times, or a new provider page. It must come before
    // addLoginFields, whose members depend on it.
    m_authenticator->authenticate();
    m_authenticator->addLoginFields(data);

    // Three cases. With the passcode in the password, the method is "passcode" and no PASSCODE
    // member is sent. With a separate passcode, both are sent. Otherwise the method is "push".
    if (m_settings.passcodeInPassword) {
        data["EXT_AUTHN_DUO_METHOD"] = picojson::value(std::string("passcode"));
    } else if (!m_settings.passcode.empty()) {
        data["EXT_AUTHN_DUO_METHOD"] = picojson::value(std::string("passcode"));
        data["PASSCODE"] = picojson::value(m_settings.passcode);
    } else {
        data["EXT_AUTHN_DUO_METHOD"] = picojson::value(std::string("push"));
    }

    if (!m_settings.sessionParameters.empty()) {
        picojson::object parameters;
        for (const auto& entry : m_settings.sessionParameters) {
            // Boolean parameters are true only for "true" in any case: "TRUE" sends true, while
            // "1" or "yes" send false.
            if (isBooleanSessionParameter(entry.first))
                parameters[entry.first] = picojson::value(equalsNoCase(entry.second, "true"));
            else
                parameters[entry.first] = picojson::value(entry.second);
        }
        data["SESSION_PARAMETERS"] = picojson::value(parameters);
    }
    return data;
}

std::string privateLinkCacheServerUrl(const std::string& host)
{
    const size_t suffix = sizeof PrivateLinkSuffix - 1;
    if (host.size() < suffix || host.compare(host.size() - suffix, suffix, PrivateLinkSuffix) != 0)
        return {};
    return "http://ocsp." + host + "/ocsp_response_cache.json";
}

void Connection::usePrivateLinkCacheServer() const
{
    const std::string url = privateLinkCacheServerUrl(m_settings.host);
    if (url.empty())
        return;
    CX_LOG_INFO(NS, CLS, "connect", "Setting the OCSP response cache server to %s", url.c_str());
    // A process-wide setting of the revocation check, not an environment variable: handshakes on
    // other threads read it while this one connects.
    ocsp::setPrivateLinkCacheServer(url);
}

std::string Connection::connect()
{
    CX_LOG_INFO(NS, CLS, "connect", "Connecting to Caldrix%s", "");
    CXURL url = getServerURL();
    // Both query identifiers are fresh UUIDs for each login attempt.
    url.setPath("/session/v1/login-request");
    url.queryParams().set("requestId", UUID::generateString());
    url.queryParams().set("request_guid", UUID::generateString());
    {
        // The current objects are read under their mutex, and only the non-empty ones become query
        // parameters.
        std::lock_guard<std::mutex> guard(m_currentObjectsMutex);
        const std::pair<const char*, const std::string*> objects[] = {
            {"databaseName", &m_settings.database},
            {"schemaName", &m_settings.schema},
            {"warehouse", &m_settings.warehouse},
            {"roleName", &m_settings.role},
        };
        for (const auto& object : objects)
            if (!object.second->empty())
                url.queryParams().set(object.first, *object.second);
    }
    CX_LOG_WARN(NS, CLS, "connect", "Caldrix ODBC Driver: %s, OS: %s, OS Version: %s", DriverVersion,
                osName().c_str(), osVersion().c_str());

    picojson::object body;
    body["data"] = picojson::value(buildLoginData());
    const HeaderLines headers = {kAcceptJson};
    if (!m_proxy.proxy.empty())
        CX_LOG_INFO(NS, CLS, "connect", "Requests of this connection go through the proxy %s",
                    maskProxyCredentials(m_proxy.proxy).c_str());
    if (!m_proxy.noProxy.empty())
        CX_LOG_INFO(NS, CLS, "connect", "Hosts this connection reaches without a proxy: %s", m_proxy.noProxy.c_str());
    // Set before the login post, so the handshake of the login itself already uses the
    // private-link cache server.
    usePrivateLinkCacheServer();

    RestResponse response;
    // LOGIN_TIMEOUT is the application's limit for the whole login, every attempt included.
    RestRequest::postJson(url, body, response, m_settings.caBundleFile, &headers, m_settings.requestTimeout,
                          m_settings.loginTimeout, addOcspRequestFlags(RequestFlags::retry_timeout_bounds_call),
                          &m_proxy);
    if (response.httpCode() != 200) {
        // The body of a refused login holds no secret of ours: it is the service's envelope.
        CX_LOG_INFO(NS, CLS, "connect", "Fail to connect, response body=%s\n", response.body().c_str());
        // A service error code becomes SQLSTATE 28000 with the service's message; a failure
        // without one raises an incident carrying the HTTP status.
        if (response.serviceCode() != 0)
            throw Simba::Support::ErrorException::WithText("28000", response.serviceCode(),
                                                            simba_wstring(response.message()));
        CX_THROW_INCIDENT("CXConnectionFailed", response.httpCode());
    }

    const picojson::value& data = *response.data();
    std::string sessionToken = json::getd<std::string>(json::get(data, "token"), "");
    // Without a token every later request would fail in some less clear way.
    if (sessionToken.empty())
        throw Simba::Support::ErrorException("08001", Simba::Support::DRIVER_COMPONENT_ID,
                                             simba_wstring("CXMalformedLoginReply"),
                                             {simba_wstring("it holds no session token")});
    // Held for the rest of connect, so tokens, validity and server version change together.
    // updateCurrentObjects, applySessionParameters and the heartbeat start then take their own
    // mutexes inside it.
    std::lock_guard<RecursiveMutex> tokenGuard(m_tokenLock);
    m_sessionToken = std::move(sessionToken);
    m_masterToken = json::getd<std::string>(json::get(data, "masterToken"), "");
    m_idToken = json::getd<std::string>(json::get(data, "idToken"), "");
    m_upgradeNotice = json::getd<std::string>(json::get(data, "newClientForUpgrade"), "");
    m_serverVersion = json::getd<std::string>(json::get(data, "serverVersion"), "");
    // 14400 seconds when the reply omits the member; the heartbeat registration reads it later.
    m_masterValidity = json::getd<int>(json::get(data, "masterValidityInSeconds"), 14400);
    {
        const picojson::value& info = json::get(data, "sessionInfo");
        updateCurrentObjects(json::getd<std::string>(json::get(info, "databaseName"), ""),
                             json::getd<std::string>(json::get(info, "schemaName"), ""),
                             json::getd<std::string>(json::get(info, "warehouseName"), ""),
                             json::getd<std::string>(json::get(info, "roleName"), ""));
    }
    // Keeps the text up to the first blank: "7.1.2 b123" becomes "7.1.2".
    const size_t blank = m_serverVersion.find(' ');
    if (blank != std::string::npos)
        m_serverVersion.erase(blank);

    const int interval = json::getd<int>(json::get(data, "healthCheckInterval"), 0);
    {
        std::lock_guard<std::mutex> guard(m_timeoutMutex);
        // Only a positive, changed interval is stored, so a missing or zero value keeps the
        // previous one and the curl time-out derived from it.
        if (interval > 0 && interval != m_healthCheckInterval) {
            m_healthCheckInterval = interval;
            CX_LOG_INFO(NS, CLS, "connect", "Setting health check interval to %d, and curl timeout to %d", interval,
                        interval + static_cast<int32_t>(m_settings.curlTimeout));
        }
    }
    const CommonSessionParameters parameters(json::get(data, "parameters"));
    applySessionParameters(parameters);
    const auto incidents = parameters.booleans.find("CLIENT_DISABLE_INCIDENTS");
    // The incident throttle is shared by the whole process, so this reply's setting applies to
    // every session.
    if (incidents != parameters.booleans.end())
        IncidentThrottle::getInstance().setDisabled(incidents->second);

    // Cleared only after the whole reply is applied; a throw above leaves the earlier state in
    // place.
    m_loggedOut = false;
    if (!m_idToken.empty())
        storeTemporaryCredential(m_idToken);
    return m_sessionToken;
}

void Connection::storeTemporaryCredential(const std::string& idToken)
{
    // A failure to cache is only logged; the login has already succeeded.
    if (!m_tokenCache.storeToken(m_settings.host, m_settings.user, idToken))
        CX_LOG_INFO(NS, CLS, "storeTemporaryCredential", "Failed to secure token%s", "");
}

bool Connection::readTemporaryCredentialFile()
{
    std::string cached;
    // With nothing cached it returns false and sends no request.
    if (!m_tokenCache.retrieveToken(m_settings.host, m_settings.user, cached)) {
        CX_LOG_ERROR(NS, CLS, "readTemporaryCredentialFile", "Failed to retrieve secure token%s", "");
        return false;
    }
    // The lock spans the issue request, so the cached id token and the session token it buys are
    // set together.
    std::lock_guard<RecursiveMutex> tokenGuard(m_tokenLock);
    m_idToken = std::move(cached);
    try {
        tokenRequest(TOKEN_ISSUE, "");
    } catch (const ReauthenticationRequest&) {
        // A re-login refusal means the cached token is spent: it is dropped from memory and the
        // cache, and the refusal goes on to the caller.
        m_idToken.clear();
        m_tokenCache.removeToken(m_settings.host, m_settings.user);
        throw;
    } catch (const Simba::Support::ErrorException& error) {
        // A service that cannot be reached says nothing about the token: it stays cached.
        if (error.GetMessageKey() != simba_wstring("CXRestRequestFailed")) {
            m_idToken.clear();
            m_tokenCache.removeToken(m_settings.host, m_settings.user);
        }
        throw;
    }
    return true;
}

picojson::value Connection::getIdpInfo(picojson::object fields)
{
    CXURL url = getServerURL();
    url.setPath("/session/authenticator-request");
    // These members overwrite any of the same names in the caller's fields; caller-only members
    // such as the browser's redirect port are kept.
    fields["CLIENT_APP_ID"] = picojson::value(std::string("ODBC"));
    fields["CLIENT_APP_VERSION"] = picojson::value(std::string(DriverVersion));
    fields["ACCOUNT_NAME"] = picojson::value(m_settings.account);
    fields["AUTHENTICATOR"] = picojson::value(m_settings.authenticator);
    fields["LOGIN_NAME"] = picojson::value(m_settings.user);
    picojson::object body;
    body["data"] = picojson::value(fields);
    const HeaderLines headers = {kAcceptJson};
    RestResponse response;
    RestRequest::postJson(url, body, response, m_settings.caBundleFile, &headers, m_settings.requestTimeout,
                          m_settings.loginTimeout, addOcspRequestFlags(RequestFlags::retry_timeout_bounds_call),
                          &m_proxy);
    if (response.httpCode() != 200) {
        // Same mapping as connect: a service code becomes 28000 with the service's message, and
        // otherwise an incident carries the HTTP status.
        if (response.serviceCode() != 0)
            throw Simba::Support::ErrorException::WithText("28000", response.serviceCode(),
                                                            simba_wstring(response.message()));
        CX_THROW_INCIDENT("CXConnectionFailed", response.httpCode());
    }
    return *response.data();
}

bool Connection::canLogInAgain() const
{
    // The external browser's setting is never empty: it logs in again like every named login.
    return !m_settings.authenticator.empty();
}

void Connection::tokenRequest(TokenRequestKind kind, const std::string& callerToken)
{
    CX_LOG_INFO(NS, CLS, "tokenRequest", kind == TOKEN_RENEW ? "renew session %s" : "issue_session %s", "");
    std::lock_guard<RecursiveMutex> tokenGuard(m_tokenLock);
    // Skips a renewal that another thread already made. For example, threads A and B both fail
    // with token T, A renews it to T2, and then B arrives with T, which differs from T2, and
    // returns without sending.
    if (kind == TOKEN_RENEW && callerToken != m_sessionToken)
        return;

    CXURL url = getServerURL();
    url.setPath("/session/token-request");
    url.queryParams().set("requestId", UUID::generateString());
    url.queryParams().set("request_guid", UUID::generateString());
    // A renewal authorizes with the master token; an issue authorizes with the id token and also
    // sends it in the body.
    const std::string& credential = kind == TOKEN_RENEW ? m_masterToken : m_idToken;
    const HeaderLines headers = {kAcceptJson, "Authorization: Caldrix Token=\"" + credential + "\""};
    picojson::object data;
    if (kind == TOKEN_RENEW)
        data["oldSessionToken"] = picojson::value(m_sessionToken);
    else
        data["idToken"] = picojson::value(m_idToken);
    // The kind's enumeration value is the request type the service receives.
    data["requestType"] = picojson::value(static_cast<int64_t>(kind));
    picojson::object body;
    body["data"] = picojson::value(data);

    RestResponse response;
    RestRequest::postJson(url, body, response, m_settings.caBundleFile, &headers, m_settings.requestTimeout,
                          m_settings.loginTimeout, addOcspRequestFlags(0), &m_proxy);
    if (response.httpCode() != 200) {
        // Any failure marks the session logged out before the error is chosen; only a successful
        // request below clears the mark.
        m_loggedOut = true;
        const int32_t code = response.serviceCode();
        if (isReloginCode(code)) {
            CX_LOG_INFO(NS, CLS, "tokenRequest", "Token Expired. Reauthenticating...: %d", code);
            // Thrown as its own type so that renewSession and readTemporaryCredentialFile can tell
            // a re-login case from other errors.
            throw ReauthenticationRequest(code, response.message());
        }
        if (code != 0)
            throw Simba::Support::ErrorException::WithText("08001", code, simba_wstring(response.message()));
        CX_THROW_INCIDENT("CXConnectionFailed", response.httpCode());
    }
    const picojson::value& reply = *response.data();
    // Missing members leave empty tokens, which the next request then sends.
    m_sessionToken = json::getd<std::string>(json::get(reply, "sessionToken"), "");
    m_masterToken = json::getd<std::string>(json::get(reply, "masterToken"), "");
    m_loggedOut = false;
}

void Connection::renewSession(const std::string& callerToken, const InternalStatementRunner& runStatement)
{
    // One renewal at a time: the threads queued behind a successful one find a new token and
    // send nothing.
    std::lock_guard<RecursiveMutex> tokenGuard(m_tokenLock);
    try {
        tokenRequest(TOKEN_RENEW, callerToken);
    } catch (const ReauthenticationRequest&) {
        if (!canLogInAgain())
            throw;
        // connect() replaces the current objects with those in its reply, so the session's own are
        // saved first and restored after it.
        const CurrentObjects objects = getCurrentObjects();
        // connect() re-enters m_tokenLock on this thread, which the recursive mutex allows.
        connect();
        updateCurrentObjects(objects.database, objects.schema, objects.warehouse, objects.role);
        // Re-issues the USE statements so the new server session has the same role, warehouse,
        // database and schema as the old one.
        setCurrentObjects(runStatement);
    }
}

void Connection::startHeartBeatForThisSessionSync()
{
    std::lock_guard<std::mutex> guard(m_heartbeatMutex);
    if (m_heartbeatEnabled) {
        CX_LOG_TRACE(NS, CLS, "startHeartBeatForThisSessionSync", "Heartbeat already enabled for this session%s", "");
        return;
    }
    HeartbeatBackground* heartbeat = HeartbeatBackground::getInstance();
    // Without the background instance no heartbeat is registered, and the flag stays false so a
    // later call can try again.
    if (!heartbeat)
        return;   // the process is exiting
    CX_LOG_TRACE(NS, CLS, "startHeartBeatForThisSessionSync", "Add the connection to heartbeatSync list%s", "");
    int32_t validity;
    {
        std::lock_guard<RecursiveMutex> tokenGuard(m_tokenLock);
        // Read under the token lock because connect writes it.
        validity = m_masterValidity;
    }
    // Registers this pointer; stopHeartBeatForThisSessionSync, which the destructor and disconnect
    // call, removes it.
    heartbeat->addConnection(this, validity);
    m_heartbeatEnabled = true;
}

void Connection::stopHeartBeatForThisSessionSync()
{
    std::lock_guard<std::mutex> guard(m_heartbeatMutex);
    if (!m_heartbeatEnabled) {
        CX_LOG_TRACE(NS, CLS, "stopHeartBeatForThisSessionSync", "Heartbeat already not enabled for this session%s",
                     "");
        return;
    }
    // The flag is cleared even when the instance is gone, so the destructor does not try again.
    if (HeartbeatBackground* heartbeat = HeartbeatBackground::getInstance())
        heartbeat->removeConnection(this);
    m_heartbeatEnabled = false;
}

bool Connection::heartbeatEnabled()
{
    std::lock_guard<std::mutex> guard(m_heartbeatMutex);
    return m_heartbeatEnabled;
}

void Connection::heartbeatSync()
{
    CX_LOG_TRACE(NS, CLS, "heartBeat", "HeartBeat to the server%s", "");
    CXURL url = getServerURL();
    url.setPath("/session/heartbeatSync");
    url.queryParams().set("requestId", UUID::generateString());
    url.queryParams().set("request_guid", UUID::generateString());
    // Each pass sends one heartbeat. An expired-session reply leads to a renewal and another pass,
    // up to kMaxHeartbeatRenewals renewals; the next expiry after that throws. Any other failure
    // throws at once.
    for (int renewals = 0;; ++renewals) {
        std::string token;
        {
            // A try-lock, so the heartbeat never waits behind a login or renewal; it simply skips
            // this round.
            std::unique_lock<RecursiveMutex> tokenGuard(m_tokenLock, std::try_to_lock);
            if (!tokenGuard.owns_lock()) {
                CX_LOG_TRACE(NS, CLS, "heartBeat", "The session is busy with its tokens; no heartbeat this time%s", "");
                return;
            }
            if (m_loggedOut)
                return;
            token = m_sessionToken;
        }
        const HeaderLines headers = {kAcceptJson, "Authorization: Caldrix Token=\"" + token + "\""};
        RestResponse response;
        // Fixed limits of 60 seconds per request and 300 for retries, independent of the session's
        // own time-outs.
        RestRequest::postJson(url, picojson::object(), response, m_settings.caBundleFile, &headers, 60, 300,
                              addOcspRequestFlags(0), &m_proxy);
        if (response.httpCode() == 200) {
            CX_LOG_TRACE(NS, CLS, "heartBeat", "Session token did NOT expire. No token update%s", "");
            return;
        }
        if (response.serviceCode() != kSessionExpired || renewals >= kMaxHeartbeatRenewals)
            CX_THROW_INCIDENT("CXHeartbeatFailed", response.httpCode());
        CX_LOG_TRACE(NS, CLS, "heartBeat", "Session token expired and retry heartbeatSync%s", "");
        {
            // The lock is tried again because it was released during the post; if another thread
            // now holds it, that thread handles the tokens.
            std::unique_lock<RecursiveMutex> tokenGuard(m_tokenLock, std::try_to_lock);
            if (!tokenGuard.owns_lock())
                return;   // another thread renews (or logs in) right now
            try {
                tokenRequest(TOKEN_RENEW, token);
            } catch (const ReauthenticationRequest& refusal) {
                // The heartbeat never logs in again: a re-login refusal becomes an 08001 error for
                // the heartbeat's caller.
                throw Simba::Support::ErrorException::WithText("08001", refusal.code(),
                                                                simba_wstring(refusal.message()));
            }
        }
        // A new requestId for the retried post; request_guid keeps its first value.
        url.queryParams().set("requestId", UUID::generateString());
    }
}

void Connection::executeWithTextBinding(const InternalStatementRunner& runStatement, const std::string& sql,
                                        const std::string& value)
{
    // The value travels as bound TEXT parameter 1 of IDENTIFIER(?), so it is never spliced into
    // the SQL text.
    picojson::object parameter;
    parameter["type"] = picojson::value(std::string("TEXT"));
    parameter["value"] = picojson::value(value);
    picojson::object bindings;
    bindings["1"] = picojson::value(parameter);
    runStatement(sql, picojson::value(bindings));
}

void Connection::setCurrentObjects(const InternalStatementRunner& runStatement)
{
    const CurrentObjects objects = getCurrentObjects();
    CX_LOG_TRACE(NS, CLS, "setCurrentObjects", "current role: %s, warehouse: %s, database: %s, schema: %s",
                 objects.role.c_str(), objects.warehouse.c_str(), objects.database.c_str(), objects.schema.c_str());
    // Applied in this order: role, warehouse, database, schema. Empty entries are skipped, and the
    // final select runs every time.
    const std::pair<const char*, const std::string*> uses[] = {
        {"USE /* ODBC:setCurrentObjects */ ROLE IDENTIFIER(?)", &objects.role},
        {"USE /* ODBC:setCurrentObjects */ WAREHOUSE IDENTIFIER(?)", &objects.warehouse},
        {"USE /* ODBC:setCurrentObjects */ DATABASE IDENTIFIER(?)", &objects.database},
        {"USE /* ODBC:setCurrentObjects */ SCHEMA IDENTIFIER(?)", &objects.schema},
    };
    for (const auto& use : uses)
        if (!use.second->empty())
            executeWithTextBinding(runStatement, use.first, *use.second);
    runStatement("select /* ODBC:setCurrentObjects */ 1", picojson::value());
}

void Connection::disconnect()
{
    // One attempt sequence per session: even a failed one marks the session logged out, so
    // that nothing (the destructor included) repeats it.
    stopHeartBeatForThisSessionSync();
    if (m_loggedOut.exchange(true))
        return;
    CX_LOG_INFO(NS, CLS, "disconnect", "Disconnect from Caldrix%s", "");
    CXURL url = getServerURL();
    url.setPath("/session");
    url.queryParams().set("delete", "true");
    url.queryParams().set("requestId", UUID::generateString());
    url.queryParams().set("request_guid", UUID::generateString());
    // The token is read through getSessionToken, so the token lock is held only while it is
    // copied.
    const HeaderLines headers = {kAcceptJson, "Authorization: Caldrix Token=\"" + getSessionToken() + "\""};
    RestResponse response;
    // The session ends at the service anyway when it expires: a logout never holds the
    // application for long.
    RestRequest::postJson(url, picojson::object(), response, m_settings.caBundleFile, &headers,
                          kLogoutTimeoutSeconds, kLogoutTimeoutSeconds,
                          addOcspRequestFlags(RequestFlags::retry_timeout_bounds_call), &m_proxy);
    // A refused logout still counts as done when the service reports the session already ended or
    // expired.
    if (response.httpCode() != 200 && !isLogoutCompletionCode(response.serviceCode()))
        CX_THROW_INCIDENT("CXDisconnectFailed", response.httpCode());
}

} // namespace cx
