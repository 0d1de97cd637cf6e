#pragma once
// Every connection key the driver knows, described once in one table: its type, its default,
// whether it is a secret, whether it is also a session parameter, which logins need it, and
// the roles it plays when a connection is negotiated. The negotiated keys, the known-key set,
// the session-parameter types, the masking of the connect log line and the README's table of
// keys are all derived from it.
//
// The named key constants have internal linkage on purpose: each unit holds its own copies, so
// no unit depends on the construction order of another. The table itself is a constant
// expression and needs no construction at all.

#include "Support/simba_wstring.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <iterator>
#include <type_traits>

namespace cx {

/// The kinds of login, as the "AUTHENTICATOR" setting selects them (its texts are compared in
/// Platform/session/Authenticator).
enum AuthenticatorType : int32_t { AUTH_PASSWORD = 0, AUTH_OAUTH = 1, AUTH_OKTA = 2, AUTH_BROWSER = 3, AUTH_JWT = 4 };

namespace ConnectionKeys {

/// How a key's text is read.
enum class KeyType {
    Text,         // taken as it is
    Number,       // unsigned decimal seconds or level; absent or empty: the default
    OnSwitch,     // true exactly for "on" (any case)
    OffSwitch,    // false exactly for "off" or "false" (any case)
    TrueSwitch,   // true exactly for "true" (any case); as a session parameter, a JSON boolean
    FailOpen,     // a text beginning with "false" (any case) means fail closed
    Boolean,      // false for empty, "false", "no", "0", "f", "n" (any case); else true
};

/// The roles a key plays, as bits.
enum KeyRole : uint32_t {
    NEGOTIATED = 1u << 0,          // declared in the connection-setting negotiation (SQLBrowseConnect)
    REQUIRED = 1u << 1,            // ... as the one required setting
    KNOWN = 1u << 2,               // never reported as an unexpected key
    SECRET = 1u << 3,              // its value never reaches a log, a diagnostic or telemetry
    MASKED = 1u << 4,              // its value may hold credentials: they are masked wherever it is logged
    SESSION_PARAMETER = 1u << 5,   // also sent with the login as a session parameter
};

/// The logins that need a key, as bits of AuthenticatorType.
constexpr uint32_t Login(AuthenticatorType type)
{
    return 1u << type;
}
/// Every login that names a user.
constexpr uint32_t USER_LOGINS = Login(AUTH_PASSWORD) | Login(AUTH_OKTA) | Login(AUTH_BROWSER) | Login(AUTH_JWT);
/// Every login that sends a password.
constexpr uint32_t PASSWORD_LOGINS = Login(AUTH_PASSWORD) | Login(AUTH_OKTA);

struct KeyInfo {
    const char16_t* name;
    KeyType type;
    const char* defaultValue;   // what an absent key means; "" when nothing (or something derived)
    uint32_t roles;             // KeyRole bits
    uint32_t neededBy;          // Login bits: these logins fail without the key
    const char* meaning;        // for the README
};

constexpr uint32_t NK = NEGOTIATED | KNOWN;

/// Every key, in the order the negotiation declares them (which is the order of the
/// SQLBrowseConnect answer).
inline constexpr KeyInfo Table[] = {
    {u"APPLICATION", KeyType::Text, "", NK, 0, "name of the client application sent with the login (letters, digits and `_`, at most 50; default: the program's name)"},
    {u"SERVER", KeyType::Text, "", NK | REQUIRED, 0, "host name or IP address of the service (IPv6 in brackets; no user, port, path, query or fragment)"},
    {u"UID", KeyType::Text, "", NK, USER_LOGINS, "login name"},
    {u"PWD", KeyType::Text, "", NK | SECRET, PASSWORD_LOGINS, "password"},
    {u"ACCOUNT", KeyType::Text, "", NK, 0, "account name (default: the first label of SERVER)"},
    {u"TOKEN", KeyType::Text, "", NEGOTIATED | SECRET, Login(AUTH_OAUTH), "OAuth access token"},
    {u"AUTHENTICATOR", KeyType::Text, "caldrix", NEGOTIATED, 0, "login kind: `caldrix` (password), `oauth`, `caldrix_jwt`, `externalbrowser` or an identity provider's URL"},
    {u"PORT", KeyType::Text, "443", NK, 0, "port of the service (1-65535)"},
    {u"DATABASE", KeyType::Text, "", NK, 0, "initial database"},
    {u"SCHEMA", KeyType::Text, "", NK, 0, "initial schema"},
    {u"WAREHOUSE", KeyType::Text, "", NK, 0, "initial warehouse"},
    {u"TRACING", KeyType::Number, "", NK, 0, "log level 0-6 of the connection's log and the generic log (default: the driver-wide `LogLevel`)"},
    {u"ROLE", KeyType::Text, "", NK, 0, "initial role"},
    {u"PASSCODE", KeyType::Text, "", NK | SECRET, 0, "multi-factor passcode"},
    {u"PASSCODEINPASSWORD", KeyType::OnSwitch, "off", NK, 0, "the passcode is appended to the password"},
    {u"SSL", KeyType::OffSwitch, "on", NK, 0, "TLS; plain HTTP only to a loopback address"},
    {u"LOGIN_TIMEOUT", KeyType::Number, "120", NK, 0, "seconds for the whole login, retries included (without the key: `SQL_ATTR_LOGIN_TIMEOUT` when the application set it)"},
    {u"NETWORK_TIMEOUT", KeyType::Number, "0", NK, 0, "seconds of a network transfer (0: none)"},
    {u"QUERY_TIMEOUT", KeyType::Number, "0", NK, 0, "seconds of a query (0: none)"},
    {u"TRANSLATE", KeyType::OnSwitch, "off", NK, 0, "translate ODBC escapes in SQL"},
    {u"DSN", KeyType::Text, "", NK, 0, "data source whose odbc.ini entry is read"},
    {u"DESCRIPTION", KeyType::Text, "", NK, 0, "accepted, not used (odbc.ini)"},
    {u"DRIVER", KeyType::Text, "", NK, 0, "accepted, not used (driver manager)"},
    {u"LOCALE", KeyType::Text, "", NK, 0, "accepted, not used"},
    {u"SETUP", KeyType::Text, "", NK, 0, "accepted, not used (odbcinst.ini)"},
    {u"DriverODBCVer", KeyType::Text, "", NK, 0, "accepted, not used (odbcinst.ini)"},
    {u"APILevel", KeyType::Text, "", NK, 0, "accepted, not used (odbcinst.ini)"},
    {u"SQLLevel", KeyType::Text, "", NK, 0, "accepted, not used (odbcinst.ini)"},
    {u"ConnectFunctions", KeyType::Text, "", NK, 0, "accepted, not used (odbcinst.ini)"},
    {u"CPTIMEOUT", KeyType::Text, "", NK, 0, "accepted, not used (driver manager pooling)"},
    {u"OUT_OF_RANGE_TIMESTAMP_EXCEPTION", KeyType::OnSwitch, "off", NK, 0, "a timestamp out of the ODBC range is an error"},
    {u"PROXY", KeyType::Text, "", NK | MASKED, 0, "proxy URL of this connection's requests (default: the driver-wide `Proxy`, else the environment's proxy variables)"},
    {u"NO_PROXY", KeyType::Text, "", NK, 0, "hosts this connection reaches without the proxy"},
    {u"CLIENT_STORE_TEMPORARY_CREDENTIAL", KeyType::TrueSwitch, "", NK | SESSION_PARAMETER, 0, "cache identity tokens (default: the driver-wide `ClientStoreTemporaryCredential`)"},
    {u"ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE", KeyType::Boolean, "false", NK, 0, "report the standard timestamp column size"},
    {u"JWT_TIMEOUT", KeyType::Number, "60", NK, 0, "seconds a key-pair login token is valid"},
    {u"PRIV_KEY_FILE_PWD", KeyType::Text, "", NK | SECRET, 0, "pass phrase of PRIV_KEY_FILE"},
    {u"PRIV_KEY_FILE", KeyType::Text, "", NK, Login(AUTH_JWT), "PEM private key of the key-pair login (unless the application hands one over in attribute 16468)"},
    {u"CABundleFile", KeyType::Text, "", NK, 0, "CA certificates to trust"},
    // Not negotiated.
    {u"INJECT_CURL_TIMEOUT", KeyType::OnSwitch, "off", KNOWN, 0, "test switch: simulate transfer time-outs"},
    {u"INJECT_INCIDENT1", KeyType::Text, "", KNOWN, 0, "accepted, not used (test switch)"},
    {u"OCSP_FAIL_OPEN", KeyType::FailOpen, "", 0, 0, "certificate-revocation checks fail open (default: the driver-wide `OCSPFailOpen`)"},
    // Session parameters only.
    {u"CLIENT_SESSION_KEEP_ALIVE", KeyType::TrueSwitch, "", SESSION_PARAMETER, 0, "keep the session alive"},
    {u"CLIENT_TIMESTAMP_TYPE_MAPPING", KeyType::Text, "", SESSION_PARAMETER, 0, "the type a TIMESTAMP column is reported as"},
    {u"CLIENT_METADATA_REQUEST_USE_CONNECTION_CTX", KeyType::TrueSwitch, "", SESSION_PARAMETER, 0, "catalog functions default to the current database and schema"},
    {u"TIMEZONE", KeyType::Text, "", SESSION_PARAMETER, 0, "time zone of the session"},
    {u"SERVICE_NAME", KeyType::Text, "", SESSION_PARAMETER, 0, "service name of the session"},
};

/// The position of a key in the table; used at compile time, a name that is not in the table
/// does not compile.
constexpr size_t IndexOf(std::u16string_view name)
{
    for (size_t i = 0; i < std::size(Table); ++i)
        if (name == Table[i].name)
            return i;
    throw "not a connection key";
}

constexpr const KeyInfo& Info(std::u16string_view name)
{
    return Table[IndexOf(name)];
}

/// A default as a number (for the Number keys' defaults).
constexpr uint32_t DefaultNumber(const KeyInfo& key)
{
    uint32_t value = 0;
    for (const char* c = key.defaultValue; *c; ++c)
        value = value * 10 + static_cast<uint32_t>(*c - '0');
    return value;
}

// The named keys the driver reads. Each is checked against the table when it compiles.
#define CX_CONNECTION_KEY(KEY)                                                                          \
    static const simba_wstring KEY(Table[std::integral_constant<size_t, IndexOf(u"" #KEY)>::value].name)

CX_CONNECTION_KEY(APPLICATION);
CX_CONNECTION_KEY(SERVER);
CX_CONNECTION_KEY(PORT);
CX_CONNECTION_KEY(UID);
CX_CONNECTION_KEY(PWD);
CX_CONNECTION_KEY(TOKEN);
CX_CONNECTION_KEY(AUTHENTICATOR);
CX_CONNECTION_KEY(PASSCODE);
CX_CONNECTION_KEY(PASSCODEINPASSWORD);
CX_CONNECTION_KEY(ACCOUNT);
CX_CONNECTION_KEY(DATABASE);
CX_CONNECTION_KEY(SCHEMA);
CX_CONNECTION_KEY(WAREHOUSE);
CX_CONNECTION_KEY(ROLE);
CX_CONNECTION_KEY(TRACING);
CX_CONNECTION_KEY(SSL);
CX_CONNECTION_KEY(LOGIN_TIMEOUT);
CX_CONNECTION_KEY(NETWORK_TIMEOUT);
CX_CONNECTION_KEY(QUERY_TIMEOUT);
CX_CONNECTION_KEY(INJECT_CURL_TIMEOUT);
CX_CONNECTION_KEY(JWT_TIMEOUT);
CX_CONNECTION_KEY(PRIV_KEY_FILE);
CX_CONNECTION_KEY(PRIV_KEY_FILE_PWD);
CX_CONNECTION_KEY(TRANSLATE);
CX_CONNECTION_KEY(PROXY);
CX_CONNECTION_KEY(NO_PROXY);
CX_CONNECTION_KEY(OCSP_FAIL_OPEN);
CX_CONNECTION_KEY(CLIENT_STORE_TEMPORARY_CREDENTIAL);
CX_CONNECTION_KEY(OUT_OF_RANGE_TIMESTAMP_EXCEPTION);
CX_CONNECTION_KEY(CABundleFile);
CX_CONNECTION_KEY(ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE);

#undef CX_CONNECTION_KEY

/// The table entry of one of the named keys above (they are all in it).
inline const KeyInfo& InfoOf(const simba_wstring& key)
{
    for (const KeyInfo& info : Table)
        if (key == simba_wstring(info.name))
            return info;
    throw std::logic_error("not a connection key: " + key.GetAsUTF8());
}

inline std::map<simba_wstring, std::string> SessionParameterTypesOfTable()
{
    std::map<simba_wstring, std::string> types;
    for (const KeyInfo& key : Table)
        if (key.roles & SESSION_PARAMETER)
            types.emplace(simba_wstring(key.name), key.type == KeyType::TrueSwitch ? "BOOLEAN" : "TEXT");
    return types;
}

} // namespace ConnectionKeys

/// The session parameters a client may set, with the type their value is sent as: "BOOLEAN"
/// (a JSON boolean) or "TEXT" (a JSON string); in name order.
static const std::map<simba_wstring, std::string> SessionParameterTypes = ConnectionKeys::SessionParameterTypesOfTable();

/// A server host ending with this (compared case-sensitively) is a private-link endpoint.
static constexpr char PrivateLinkSuffix[] = ".privatelink.caldrix.cloud";

} // namespace cx
