#pragma once
// The session: one logged-in conversation with the service for one ODBC connection. It holds
// the settings the driver front resolved, the tokens of the login, the current objects and the
// flags the service sets through session parameters.
#include "Platform/session/Authenticator.h"
#include "Platform/values/CXURL.h"
#include "Platform/http/IncidentReport.h"
#include "Platform/http/ProxySettings.h"
#include "Platform/http/RequestFlags.h"
#include "Platform/session/HeartbeatBackground.h"
#include "Platform/session/ResultSetSession.h"
#include "Platform/session/SecureStorage.h"
#include "Platform/support/RecursiveMutex.h"
#include "Platform/session/SessionParameters.h"
#include "Platform/values/Json.h"
#include "constants/CXConstants.h"

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace cx {

/// "FAIL_OPEN", "FAIL_CLOSED", and "INSECURE" for any other value.
const char* ocspModeToString(int32_t mode);
/// The OCSP response-cache server of a private-link host ("" for any other host).
std::string privateLinkCacheServerUrl(const std::string& host);

/// A proxy text as it may be logged: the user and password before "@" replaced by "***".
std::string maskProxyCredentials(const std::string& proxy);

/// The "requestType" of a token request: renew the session token with the master token, or
/// issue a session for an identity token.
enum TokenRequestKind : int32_t { TOKEN_RENEW = 0, TOKEN_ISSUE = 2 };

/// The service refused a renewal because the master token is no longer valid: the session has
/// to log in again, or the caller fails.
class ReauthenticationRequest : public std::exception {
public:
    ReauthenticationRequest(int32_t code, std::string message) : m_code(code), m_message(std::move(message)) {}
    const char* what() const noexcept override { return "ReauthenticationRequest Signal Exception"; }
    int32_t code() const { return m_code; }
    const std::string& message() const { return m_message; }

private:
    int32_t m_code;
    std::string m_message;
};

/// Runs one internal statement (sql with its JSON bindings) on the session and drops its
/// result. Statements live a layer above the session, so whoever asks the session to run SQL
/// hands this in.
using InternalStatementRunner = std::function<void(const std::string& sql, const picojson::value& bindings)>;

/// The resolved settings of one connection, as the driver front hands them to its session.
/// The defaults are those of the connection keys; the front resolves every one of them.
struct SessionSettings {
    std::string host;
    std::string port = ConnectionKeys::Info(u"PORT").defaultValue;
    std::string account;
    std::string user;
    std::string password;
    std::string token;
    std::string authenticator = ConnectionKeys::Info(u"AUTHENTICATOR").defaultValue;
    std::string passcode;
    bool passcodeInPassword = false;
    std::string database;
    std::string schema;
    std::string warehouse;
    std::string role;
    bool ssl = true;
    uint32_t loginTimeout = ConnectionKeys::DefaultNumber(ConnectionKeys::Info(u"LOGIN_TIMEOUT"));
    uint32_t networkTimeout = ConnectionKeys::DefaultNumber(ConnectionKeys::Info(u"NETWORK_TIMEOUT"));
    uint32_t curlTimeout = 300;     // the driver-wide "CURLTimeout"
    uint32_t requestTimeout = 300;  // transfer time-out of the login request
    std::string application;
    std::map<std::string, std::string> sessionParameters;
    uint32_t jwtTimeout = ConnectionKeys::DefaultNumber(ConnectionKeys::Info(u"JWT_TIMEOUT"));
    bool injectCurlTimeout = false;
    bool outOfRangeTimestampException = false;
    std::string proxy;
    std::string noProxy;
    int32_t ocspMode = FAIL_OPEN;
    std::string caBundleFile;
    /// The private key the key-pair login signs its token with; the driver front owns it (or
    /// the application does).
    EVP_PKEY* signingKey = nullptr;
};

class Connection : public IResultSetSession, public IHeartbeatSession {
public:
    /// Keeps the settings and makes the authenticator of their kind; sends nothing.
    explicit Connection(SessionSettings settings);
    /// Logs out when still logged in (and not tried yet); a failed logout is dropped.
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Logs in; returns the new session token. A refusal with a service code is SQLSTATE
    /// 28000 with that code and the service's message; a reply without a session token is
    /// 08001 "CXMalformedLoginReply".
    std::string connect();
    /// Logs out at the service ("/session?delete=true"): one attempt sequence, bounded by
    /// kLogoutTimeoutSeconds, retries included. Done on success and on the codes of a session
    /// that is already gone; any other outcome raises (the incident "CXDisconnectFailed" or the
    /// transport's error) for the caller to report. Whatever its outcome the session counts as
    /// logged out afterwards (the service expires a session it was not told about). Sends
    /// nothing for a session that is logged out.
    void disconnect();
    static constexpr int64_t kLogoutTimeoutSeconds = 5;

    /// One token request. A renewal whose callerToken is no longer the session token sends
    /// nothing: another thread renewed since the caller's request was sent. A refusal with a
    /// re-login code raises ReauthenticationRequest, another code SQLSTATE 08001.
    void tokenRequest(TokenRequestKind kind, const std::string& callerToken);
    /// Renews the session token after a request that carried callerToken met an expired
    /// session; one renewal at a time. When the renewal is refused for good and the session can
    /// log in again without the user, it does so and makes its current objects current again
    /// with statements run through runStatement; otherwise the ReauthenticationRequest passes.
    void renewSession(const std::string& callerToken, const InternalStatementRunner& runStatement);
    /// Makes the session's remembered role, warehouse, database and schema current at the
    /// service (bound names, never SQL text), then reads the final objects back.
    void setCurrentObjects(const InternalStatementRunner& runStatement);

    /// The authenticator request: tells the service which login the user wants (fields, plus
    /// the application, account, user and "AUTHENTICATOR") and returns its reply's "data". A
    /// refusal with a service code is 28000, another failure the incident "CXConnectionFailed".
    picojson::value getIdpInfo(picojson::object fields);

    std::string getAccount() const { return m_settings.account; }
    std::string getServerVersion() const { return m_serverVersion; }
    std::string getIdToken();
    /// Opens the session with the identity token cached for its host and user (a token request
    /// of the issue kind); false when none is cached. A token the service refuses is removed
    /// from the cache and its refusal raised; a failed transfer leaves the entry.
    bool readTemporaryCredentialFile();
    std::string getSessionToken();
    std::string getMasterToken();
    std::string getUpgradeNotice() const { return m_upgradeNotice; }
    int32_t getCurlTimeout();
    int32_t getMasterValidity() const { return m_masterValidity; }
    uint32_t addOcspRequestFlags(uint32_t flags) const;
    CXURL getServerURL() const;
    /// Where an incident of this session is reported.
    IncidentDestination incidentDestination();
    bool isLoggedOut() const { return m_loggedOut; }
    bool outOfRangeTimestampError() const { return m_settings.outOfRangeTimestampException; }
    const std::string& caBundleFile() const { return m_settings.caBundleFile; }
    /// The proxy of every request of this session: the "PROXY" and "NO_PROXY" keys, else the
    /// driver-wide "Proxy" and "NoProxy" settings.
    const ProxySettings& proxy() const { return m_proxy; }
    int32_t ocspMode() const { return m_settings.ocspMode; }
    int32_t loginTimeout() const { return static_cast<int32_t>(m_settings.loginTimeout); }
    int32_t networkTimeout() const { return static_cast<int32_t>(m_settings.networkTimeout); }
    bool injectCurlTimeout() const { return m_settings.injectCurlTimeout; }
    /// The sequence number of the session's next query request (the first is 0).
    int32_t nextSequenceId() { return m_nextSequenceId.fetch_add(1); }
    // What the result set of a query hands back to its session.
    ResultSessionSettings getResultSessionSettings() override;
    void updateCurrentObjects(const std::string& database, const std::string& schema, const std::string& warehouse,
                              const std::string& role) override;
    void reportIncident(const CXIncident& incident) override;
    struct CurrentObjects {
        std::string database, schema, warehouse, role;
    };
    CurrentObjects getCurrentObjects();

    void applySessionParameters(const CommonSessionParameters& parameters) override;
    TypeMappingFlags getTypeMappingFlags();
    std::string getServiceName();

    bool autocommit() const { return m_autocommit; }
    bool metadataUsesConnectionContext() const { return m_metadataUseConnectionCtx; }
    int32_t timestampTypeMapping() const { return m_timestampTypeMapping; }
    bool combinedDescribe() const { return m_combinedDescribe; }
    bool compression() const { return m_compression; }
    bool putGetEnabled() const { return m_putGetEnabled; }
    bool keepAlive() const { return m_keepAlive; }

    /// Lists the session for the process's heartbeat ("CLIENT_SESSION_KEEP_ALIVE"); a second
    /// start or a stop of an unlisted session only logs.
    void startHeartBeatForThisSessionSync();
    void stopHeartBeatForThisSessionSync();
    bool heartbeatEnabled();
    /// One heartbeat. An expired session token is renewed (a bounded number of times) and the
    /// heartbeat sent again; a session busy with its tokens (a renewal or a login on another
    /// thread) is skipped this time instead of waited for. "CXHeartbeatFailed" for a refusal.
    void heartbeatSync() override;
    static constexpr int kMaxHeartbeatRenewals = 3;

    /// The login body's "data" object as it is sent (without secrets logged anywhere); the
    /// authenticator obtains its credential first.
    picojson::object buildLoginData() const;

private:
    void usePrivateLinkCacheServer() const;
    /// Caches the login's identity token for the session's host and user; a failure is only
    /// logged.
    void storeTemporaryCredential(const std::string& idToken);
    /// A refused renewal is mended by a new login when an "AUTHENTICATOR" setting names the
    /// login (always so for the external browser); otherwise the refusal reaches the caller.
    bool canLogInAgain() const;
    /// Runs sql with value bound as its parameter 1 (TEXT).
    static void executeWithTextBinding(const InternalStatementRunner& runStatement, const std::string& sql,
                                       const std::string& value);

    SessionSettings m_settings;
    const ProxySettings m_proxy;
    std::unique_ptr<IAuthenticator> m_authenticator;   // reads m_settings
    const SecureStorage m_tokenCache;
    std::mutex m_currentObjectsMutex;
    RecursiveMutex m_tokenLock;
    std::string m_sessionToken;
    std::string m_masterToken;
    std::string m_idToken;
    std::string m_upgradeNotice;
    std::atomic<int32_t> m_nextSequenceId{0};
    std::mutex m_timeoutMutex;
    int32_t m_healthCheckInterval = 45;
    std::string m_serverVersion;
    std::mutex m_sessionFlagsMutex;
    std::atomic<bool> m_autocommit{true};
    std::atomic<bool> m_metadataUseConnectionCtx{false};
    std::atomic<int32_t> m_timestampTypeMapping{6};
    std::atomic<bool> m_combinedDescribe{true};
    std::atomic<bool> m_compression{true};
    std::atomic<bool> m_putGetEnabled{true};
    std::atomic<bool> m_keepAlive{false};
    std::mutex m_serviceNameMutex;
    std::string m_serviceName;
    std::mutex m_typeMappingMutex;
    TypeMappingFlags m_typeMapping;
    int32_t m_masterValidity = 14400;
    std::mutex m_heartbeatMutex;
    bool m_heartbeatEnabled = false;
    std::atomic<bool> m_loggedOut{true};
};

} // namespace cx
