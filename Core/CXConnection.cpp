/*
 * Implements the driver's ODBC connection. It seeds the connection's properties, checks the keys
 * offered during connection-string negotiation, logs a cx::Connection session in, and serves
 * property, custom-attribute and transaction calls against that session. CXConnAttrHandle keeps
 * the private-key and application-name attributes and writes them into the shared m_settings.
 * ConnectSession rebuilds m_settings on each connect, reapplies those attributes, resolves the
 * settings, then builds the session and logs it in, using a cached identity token when allowed.
 * SetProperty stores a value in the base before acting on the session, and puts the previous value
 * back if that action throws.
 */
#include "Core/CXConnection.h"

#include "Core/CXConnectSettings.h"
#include "Core/CXDriver.h"
#include "Core/CXStatement.h"
#include "DSI/DSIEnvironment.h"
#include "KitCodes.h"
#include "Platform/support/CXIncident.h"
#include "Platform/http/IncidentReport.h"
#include "Platform/support/Logger.h"
#include "Platform/result/Statement.h"
#include "Support/SettingReader.h"
#include "constants/CXConstants.h"
#include "ocsp/Telemetry.h"

#include <sqlext.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace cx {
// Filled at static initialisation from the key table's KNOWN and SESSION_PARAMETER rows; in this
// file only IsKnownKey reads it.
std::set<simba_wstring> KnownConnectionKeys;
} // namespace cx

namespace Simba {
namespace Caldrix {

using Support::AttributeData;
using Support::ErrorException;
namespace Keys = cx::ConnectionKeys;

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXConnection";

/// Negotiated keys and session parameters are accepted; the rest count as unexpected.
bool IsAcceptedKey(const simba_wstring& key)
{
    for (const Keys::KeyInfo& info : Keys::Table)
        if ((info.roles & (Keys::NEGOTIATED | Keys::SESSION_PARAMETER)) && simba_wstring(info.name).IsEqual(key, false))
            return true;
    return false;
}

// Scans the whole set comparing without case, so "server" matches a table name spelled "SERVER".
bool IsKnownKey(const simba_wstring& key)
{
    for (const auto& known : cx::KnownConnectionKeys)
        if (known.IsEqual(key, false))
            return true;
    return false;
}

// Runs InitKnownConnectionKeys during static initialisation, so the set is filled before the first
// negotiation; the constructor only references the result.
const bool kKnownKeysReady = CXConnection::InitKnownConnectionKeys();

} // namespace

// The only custom attributes this connection accepts, and the value type each must carry.
// GET_TYPE, IsCustomProperty and setAttribute all go by this map.
const std::unordered_map<int32_t, Support::AttributeType> CustomConnAttrTypes = {
    {PRIV_KEY, Support::ATTR_POINTER},
    {APPLICATION, Support::ATTR_WSTRING},
};

namespace {

ErrorException CustomAttrError(const char16_t* text)
{
    // Every custom-attribute failure raises the general error with CXCustomConnAttrError and the
    // given text as its parameter.
    return ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, u"CXCustomConnAttrError",
                          {simba_wstring(text)});
}

} // namespace

Support::AttributeType CXConnAttrHandle::GET_TYPE(int32_t attribute)
{
    const auto it = CustomConnAttrTypes.find(attribute);
    // An attribute missing from the map is logged and raised as an error, never given a default
    // type.
    if (it == CustomConnAttrTypes.end()) {
        CX_LOG_ERROR(NS, "CXConnAttrHandle", "GET_TYPE", "attribute not defined %d", attribute);
        throw CustomAttrError(u"Attribute not defined");
    }
    return it->second;
}

void CXConnAttrHandle::setAttribute(int32_t attribute, std::unique_ptr<Support::AttributeData> value)
{
    // Checks run in order: null, then type, then apply to the settings, then store. If apply
    // throws, the earlier stored value stays.
    if (!value) {
        CX_LOG_ERROR(NS, "CXConnAttrHandle", "setAttribute", "null attribute value%s", "");
        throw CustomAttrError(u"null attribute");
    }
    if (value->GetAttributeType() != GET_TYPE(attribute)) {
        CX_LOG_ERROR(NS, "CXConnAttrHandle", "setAttribute", "attribute type mismatch %s", "");
        throw CustomAttrError(u"Attribute type mismatch");
    }
    apply(attribute, *value);
    // Replaces any earlier value for the attribute, so reapply uses the latest one.
    m_values[attribute] = std::move(value);
}

void CXConnAttrHandle::apply(int32_t attribute, const Support::AttributeData& value)
{
    // Only attributes that passed GET_TYPE in setAttribute are stored and applied, so anything
    // other than PRIV_KEY here is APPLICATION.
    if (attribute == PRIV_KEY)
        m_settings->setPrivateKey(static_cast<EVP_PKEY*>(value.GetPointerValue()));
    else
        m_settings->setApplication(value.GetWStringValue().GetAsUTF8());
}

void CXConnAttrHandle::reapply()
{
    // Called after m_settings is reset on each connect, so attribute values outlive the reset.
    // Entries are applied in the map's order.
    for (const auto& [attribute, value] : m_values)
        apply(attribute, *value);
}

const Support::AttributeData* CXConnAttrHandle::operator[](int32_t attribute) const
{
    // An attribute never set raises "Attribute not set" instead of returning null.
    const auto it = m_values.find(attribute);
    if (it == m_values.end()) {
        CX_LOG_ERROR(NS, "CXConnAttrHandle", "operator[]", "attribute %d not set", attribute);
        throw CustomAttrError(u"Attribute not set");
    }
    const Support::AttributeData& value = *it->second;
    // The settings may have changed the value since (a filtered application name, a key loaded
    // from a file): a read-back must not report what is not in force.
    if (attribute == PRIV_KEY) {
        if (value.GetPointerValue() != m_settings->privateKeyHandle.get()) {
            CX_LOG_ERROR(NS, "CXConnAttrHandle", "operator[]", "attribute value for %s mismatch", "PRIV_KEY");
            throw CustomAttrError(u"attribute value mismatch for PRIV_KEY");
        }
    } else if (value.GetWStringValue().GetAsUTF8() != m_settings->application) {
        CX_LOG_ERROR(NS, "CXConnAttrHandle", "operator[]", "attribute value for %s mismatch", "APPLICATION");
        throw CustomAttrError(u"attribute value mismatch for APPLICATION");
    }
    return &value;
}

bool CXConnection::InitKnownConnectionKeys()
{
    // Always returns true; the value exists only so the call can run from a static initialiser.
    // Repeated calls insert nothing new for names already in the set.
    for (const Keys::KeyInfo& info : Keys::Table)
        if (info.roles & (Keys::KNOWN | Keys::SESSION_PARAMETER))
            cx::KnownConnectionKeys.insert(simba_wstring(info.name));
    return true;
}

namespace {

// Process-wide, and handed to every connection's log file that GetLog creates.
std::atomic<uint32_t> g_nextConnectionLog{0};

// Selects the AttributeData maker MakeValue uses: wide text, unsigned 32-bit, unsigned 16-bit or
// signed 16-bit.
enum class PropKind { Text, U32, U16, I16 };

// One table row: the property key, its kind, and either a number or a text, with the unused one
// left as 0 or null.
struct PropValue {
    int32_t key;
    PropKind kind;
    uint32_t number;
    const char16_t* text;
};

constexpr PropValue T(int32_t key, const char16_t* text)
{
    return {key, PropKind::Text, 0, text};
}
constexpr PropValue L(int32_t key, uint32_t number)
{
    return {key, PropKind::U32, number, nullptr};
}
constexpr PropValue S(int32_t key, uint32_t number)
{
    return {key, PropKind::U16, number, nullptr};
}
constexpr PropValue I(int32_t key, uint32_t number)
{
    return {key, PropKind::I16, number, nullptr};
}

/// The connection's properties before it connects (the answers of SQLGetInfo and the
/// attributes' starting values).
const PropValue kConnectionProperties[] = {
    T(DSI::DSI_SERVER_NAME, u"Caldrix"),
    T(DSI::DSI_DBMS_NAME, u"Caldrix"),
    T(DSI::DSI_DBMS_VER, u"1.0.0"),
    T(DSI::DSI_CATALOG_TERM, u"database"),
    L(DSI::DSI_CATALOG_USAGE, 21),
    T(DSI::DSI_COLUMN_ALIAS, u"Y"),
    S(DSI::DSI_CONCAT_NULL_BEHAVIOR, 0),
    L(DSI::DSI_CONN_ACCESS_MODE, 0),
    L(DSI::DSI_CONN_INTERNAL_18, 1),
    L(DSI::DSI_CONN_AUTOCOMMIT, 1),
    L(DSI::DSI_CONN_CONNECTION_TIMEOUT, 0),
    L(DSI::DSI_CONN_LOGIN_TIMEOUT, 0),
    L(DSI::DSI_CONN_INTERNAL_24, 0x400),
    L(DSI::DSI_CONN_INTERNAL_26, 1),
    L(DSI::DSI_CONVERT_FUNCTIONS, 3),
    S(DSI::DSI_CORRELATION_NAME, 2),
    L(DSI::DSI_CREATE_SCHEMA, 3),
    L(DSI::DSI_CREATE_TABLE, 0x33e1),
    L(DSI::DSI_CREATE_VIEW, 1),
    T(DSI::DSI_DATA_SOURCE_READ_ONLY, u"N"),
    L(DSI::DSI_DATETIME_LITERALS, 0),
    T(DSI::DSI_EXPRESSIONS_IN_ORDERBY, u"Y"),
    S(DSI::DSI_GROUP_BY, 2),
    S(DSI::DSI_IDENTIFIER_CASE, 1),
    L(DSI::DSI_AGGREGATE_FUNCTIONS, 127),
    L(DSI::DSI_INSERT_STATEMENT, 3),
    T(DSI::DSI_KEYWORDS, u""),
    T(DSI::DSI_LIKE_ESCAPE_CLAUSE, u"Y"),
    S(DSI::DSI_MAX_CATALOG_NAME_LEN, 255),
    L(DSI::DSI_MAX_CHAR_LITERAL_LEN, 0x1000000),
    S(DSI::DSI_MAX_COLUMN_NAME_LEN, 255),
    S(DSI::DSI_MAX_COLUMNS_IN_GROUP_BY, 0xffff),
    S(DSI::DSI_MAX_COLUMNS_IN_ORDER_BY, 0xffff),
    S(DSI::DSI_MAX_COLUMNS_IN_SELECT, 0xffff),
    S(DSI::DSI_MAX_COLUMNS_IN_TABLE, 0xffff),
    S(DSI::DSI_MAX_IDENTIFIER_LEN, 255),
    L(DSI::DSI_MAX_ROW_SIZE, 0x1000000),
    S(DSI::DSI_MAX_SCHEMA_NAME_LEN, 255),
    S(DSI::DSI_MAX_TABLE_NAME_LEN, 255),
    S(DSI::DSI_NULL_COLLATION, 0),
    L(DSI::DSI_NUMERIC_FUNCTIONS, 0xf7ffff),
    I(DSI::DSI_ODBC_SQL_CONFORMANCE, 1),
    L(DSI::DSI_OJ_CAPABILITIES, 7),
    T(DSI::DSI_ORDER_BY_COLUMNS_IN_SELECT, u"N"),
    T(DSI::DSI_OUTER_JOINS, u"Y"),
    T(DSI::DSI_PROCEDURES, u"N"),
    S(DSI::DSI_QUOTED_IDENTIFIER_CASE, 3),
    L(DSI::DSI_SQL_CONFORMANCE, 1),
    L(DSI::DSI_STRING_FUNCTIONS, 0xfd7fff),
    L(DSI::DSI_SUBQUERIES, 23),
    L(DSI::DSI_CONVERT_CHAR, 0xa3edff),
    L(DSI::DSI_CONVERT_BINARY, 0xa00d01),
    L(DSI::DSI_CONVERT_DATE, 0xa28101),
    L(DSI::DSI_CONVERT_DECIMAL, 0xa001af),
    L(DSI::DSI_CONVERT_DOUBLE, 0xa001af),
    L(DSI::DSI_CONVERT_FLOAT, 0xa001af),
    L(DSI::DSI_CONVERT_INTEGER, 0xa001af),
    L(DSI::DSI_CONVERT_NUMERIC, 0xa001af),
    L(DSI::DSI_CONVERT_TIME, 0xa10101),
    L(DSI::DSI_CONVERT_TIMESTAMP, 0xa38101),
    L(DSI::DSI_CONVERT_VARCHAR, 0xa38daf),
    L(DSI::DSI_CONVERT_VARBINARY, 0xa00d01),
    L(DSI::DSI_SYSTEM_FUNCTIONS, 7),
    L(DSI::DSI_TIMEDATE_FUNCTIONS, 0x1fffff),
    L(DSI::DSI_SQL92_DATETIME_FUNCTIONS, 7),
    L(DSI::DSI_SQL92_PREDICATES, 0x3f05),
    L(DSI::DSI_SQL92_RELATIONAL_JOIN_OPERATORS, 0x15a),
    L(DSI::DSI_SQL92_STRING_FUNCTIONS, 239),
    L(DSI::DSI_SQL92_VALUE_EXPRESSIONS, 15),
    L(DSI::DSI_ALTER_DOMAIN, 0),
    L(DSI::DSI_ALTER_TABLE, 0xffe60),
    L(DSI::DSI_DEFAULT_TXN_ISOLATION, 2),
    T(DSI::DSI_MULTIPLE_ACTIVE_TXN, u"Y"),
    S(DSI::DSI_TXN_CAPABLE, 3),
    L(DSI::DSI_TXN_ISOLATION_OPTION, 2),
    L(DSI::DSI_SQL92_REVOKE, 0x35f0),
    T(DSI::DSI_DESCRIBE_PARAMETER, u"Y"),
    L(DSI::DSI_PARAM_ARRAY_ROW_COUNTS, 2),
    L(DSI::DSI_PARAM_ARRAY_SELECTS, 2),
    T(DSI::DSI_PROCEDURE_TERM, u"procedure"),
    L(DSI::DSI_SCHEMA_USAGE, 21),
    L(DSI::DSI_DROP_SCHEMA, 7),
    L(DSI::DSI_DROP_TABLE, 7),
    L(DSI::DSI_DROP_VIEW, 1),
    L(DSI::DSI_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 1),
    L(DSI::DSI_INFO_SCHEMA_VIEWS, 0x4bb040),
    L(DSI::DSI_SQL92_FOREIGN_KEY_DELETE_RULE, 15),
    L(DSI::DSI_SQL92_FOREIGN_KEY_UPDATE_RULE, 15),
    L(DSI::DSI_SQL92_GRANT, 0xd70),
    L(DSI::DSI_SQL92_NUMERIC_VALUE_FUNCTIONS, 57),
};

std::unique_ptr<AttributeData> MakeValue(const PropValue& entry)
{
    // The 16-bit kinds narrow the stored number by cast: the rows holding 0xffff keep 65535 as
    // U16. U32 is built after the switch.
    switch (entry.kind) {
    case PropKind::Text: return AttributeData::MakeWStringType(simba_wstring(entry.text));
    case PropKind::U16: return AttributeData::MakeUInt16Type(static_cast<uint16_t>(entry.number));
    case PropKind::I16: return AttributeData::MakeInt16Type(static_cast<int16_t>(entry.number));
    case PropKind::U32: break;
    }
    return AttributeData::MakeUInt32Type(entry.number);
}

bool IsPlainIdentifier(const std::string& part)
{
    // Needs a letter or underscore first, then letters, digits, underscores or dollar signs. "a$1"
    // passes; "1a", "a-b" and the empty string fail.
    if (part.empty() || !(std::isalpha(static_cast<unsigned char>(part[0])) || part[0] == '_'))
        return false;
    for (const char c : part)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
            return false;
    return true;
}

/// Splits a dotted name into its parts when each is a plain or a well-formed quoted identifier.
bool IsIdentifierPath(const std::string& text)
{
    // Walks part by part. A quoted part runs to its closing quote, keeping doubled quotes inside
    // it; a plain part runs to the next dot. After each part must come the end or a dot. Example:
    // db."my ""x""".s passes, while "a.", ".a" and "a..b" fail because an empty plain part is
    // refused.
    size_t i = 0;
    while (i <= text.size()) {
        if (i < text.size() && text[i] == '"') {
            size_t j = i + 1;
            for (;; ++j) {
                if (j >= text.size())
                    return false;
                if (text[j] == '"') {
                    if (j + 1 < text.size() && text[j + 1] == '"') {
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            if (j == i + 1)
                return false;   // "" names nothing
            i = j + 1;
        } else {
            const size_t end = std::min(text.find('.', i), text.size());
            if (!IsPlainIdentifier(text.substr(i, end - i)))
                return false;
            i = end;
        }
        if (i == text.size())
            return true;
        if (text[i] != '.')
            return false;
        ++i;
    }
    return false;
}

std::string SafeIdentifier(const std::string& text)
{
    // Text that already forms a valid path is used as is, so "db.sch" stays two parts.
    if (IsIdentifierPath(text))
        return text;
    // Anything else becomes one quoted identifier with inner quotes doubled: my db becomes "my
    // db", and a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

CXConnection::CXConnection(DSI::DSIEnvironment* environment)
    : DSIConnection(environment), m_attributes(m_settings), m_bulkBuilder(CXSqlToCBulkBuilder::createForConnection(this))
{
    (void)kKnownKeysReady;
    CX_LOG_INFO(NS, CLS, "CXConnection", "Entering function");
    GetLog()->LogFunctionEntrance(NS, CLS, "CXConnection");
    // Rows go through this class's SetProperty. The login and connection time-out rows therefore
    // also set m_settings, and the autocommit row only logs, since there is no session yet.
    SetConnectionPropertyValues();
}

CXConnection::~CXConnection()
{
    CX_LOG_INFO(NS, CLS, "~CXConnection", "Entering function");
    // m_log is created lazily by GetLog, so the destructor writes to it only if something already
    // created it.
    if (m_log)
        m_log->LogFunctionEntrance(NS, CLS, "~CXConnection");
}

void CXConnection::SetConnectionPropertyValues()
{
    for (const PropValue& entry : kConnectionProperties)
        SetProperty(entry.key, MakeValue(entry));
}

DSI::DSIFileLogger* CXConnection::GetLog()
{
    if (!m_log) {
        // The number is the first one free in the log folder, which other processes may share.
        m_log = std::make_unique<DSI::DSIFileLogger>(simba_wstring(u"caldrix_odbc_connection_"),
                                                     simba_wstring(u".log"), g_nextConnectionLog);
    }
    return m_log.get();
}

void CXConnection::UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& request,
                                            DSI::DSIConnSettingResponseMap& response)
{
    CX_LOG_INFO(NS, CLS, "UpdateConnectionSettings", "Entering function");
    const auto& settings = request.GetSettings();
    // Marks required keys, and negotiated optional ones, in the response. A row carrying both
    // roles is treated as required.
    for (const Keys::KeyInfo& info : Keys::Table) {
        if (info.roles & Keys::REQUIRED)
            DSI::VerifyRequiredSetting(simba_wstring(info.name), settings, response, true);
        else if (info.roles & Keys::NEGOTIATED)
            DSI::VerifyOptionalSetting(simba_wstring(info.name), settings, response, true);
    }
    // The count treats every key that is neither negotiated nor a session parameter as unexpected,
    // while the list leaves out keys that are merely known. A KNOWN-only key therefore raises the
    // count without being listed.
    size_t accepted = 0;
    for (const auto& entry : settings)
        if (IsAcceptedKey(entry.first))
            ++accepted;
    // No warning when every key is accepted, including when no keys were given. Example: SERVER,
    // UID and FOO with the first two accepted gives a count of 1, with FOO listed if it is
    // unknown.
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

namespace {

/// A value read from a key, as the key table lets it be logged: a secret never, credentials
/// within a value masked.
std::string Loggable(const simba_wstring& key, const std::string& value)
{
    // A SECRET key logs a fixed "****" regardless of value. A MASKED key goes through
    // maskProxyCredentials. Any other key is logged as given.
    const Keys::KeyInfo& info = Keys::InfoOf(key);
    if (info.roles & Keys::SECRET)
        return "****";
    return (info.roles & Keys::MASKED) ? cx::maskProxyCredentials(value) : value;
}

} // namespace

std::string CXConnection::ConnectLogLine(const CXSettings& s)
{
    char line[4096];
    // snprintf truncates at 4095 characters rather than overflowing. Each conversion must match
    // its argument's position and type: %u for the uint32_t time-outs, %d for the 0/1 switches.
    std::snprintf(line, sizeof line,
                  "Connecting to server with host=%s, port=%s, proxy=%s, noProxy=%s, ocspFailOpen=%s,account=%s, "
                  "user=%s, authenticator=%s, passcodeInPassword=%d, db=%s, schema=%s, warehouse=%s, role=%s, "
                  "ssl=%d, login timeout=%u, network timeout=%u, query timeout=%u, translate sql=%d, curl "
                  "timeout=%u, curl timeout for login=%u, ca bundle file=%s",
                  Loggable(Keys::SERVER, s.host).c_str(), Loggable(Keys::PORT, s.port).c_str(),
                  Loggable(Keys::PROXY, s.proxy).c_str(), Loggable(Keys::NO_PROXY, s.noProxy).c_str(),
                  cx::ocspModeToString(s.ocspMode), Loggable(Keys::ACCOUNT, s.account).c_str(),
                  Loggable(Keys::UID, s.user).c_str(), Loggable(Keys::AUTHENTICATOR, s.authenticator).c_str(),
                  s.passcodeInPassword ? 1 : 0, Loggable(Keys::DATABASE, s.database).c_str(),
                  Loggable(Keys::SCHEMA, s.schema).c_str(), Loggable(Keys::WAREHOUSE, s.warehouse).c_str(),
                  Loggable(Keys::ROLE, s.role).c_str(), s.ssl ? 1 : 0, s.loginTimeout, s.networkTimeout,
                  s.queryTimeout, s.translate ? 1 : 0, s.curlTimeout, s.curlTimeoutForLogin,
                  Loggable(Keys::CABundleFile, s.caBundleFile).c_str());
    return line;
}

void CXConnection::Connect(const DSI::DSIConnSettingsMap& settings)
{
    CX_LOG_INFO(NS, CLS, "Connect", "Entering function");
    GetLog()->LogFunctionEntrance(NS, CLS, "Connect");
    // An ErrorException passes through unchanged. Any other exception is logged as fatal and
    // raised again as a CXUnexpectedException incident.
    try {
        ConnectSession(settings);
    } catch (const ErrorException&) {
        throw;
    } catch (const std::exception& error) {
        CX_LOG_AT(DSI::LOG_FATAL, NS, CLS, "Connect", "Exception encountered: %s", error.what());
        CX_THROW_INCIDENT("CXUnexpectedException", error.what());
    } catch (...) {
        CX_LOG_AT(DSI::LOG_FATAL, NS, CLS, "Connect", "Unknown exception encountered%s", "");
        CX_THROW_INCIDENT("CXUnexpectedException", "unknown");
    }
}

void CXConnection::ConnectSession(const DSI::DSIConnSettingsMap& settings)
{
    // A current catalog the application set before connecting is made current once logged in
    // (ODBC allows it before the connect); otherwise it would be dropped without a word.
    const auto preset = DSIConnection::GetProperty(DSI::DSI_CONN_CURRENT_CATALOG);
    // Read before the reset below, so a catalog the application set before connecting is not lost.
    const std::string presetCatalog = preset ? preset->GetWStringValue().GetAsUTF8() : "";
    m_session.reset();   // a second Connect replaces the session: the old one logs out first
    // Each connect starts from what a new connection holds: nothing of an earlier connect on
    // this handle (a token, a password, a key read from a file, session parameters) is kept,
    // but what the application set through attributes is.
    m_settings = CXSettings();
    m_attributes.reapply();
    // Read from the base's store after the reset, because ResolveConnectSettings treats 0 as no
    // attribute set.
    const auto loginTimeout = DSIConnection::GetProperty(DSI::DSI_CONN_LOGIN_TIMEOUT);
    m_settings.loginTimeout = loginTimeout ? loginTimeout->GetUInt32Value() : 0;
    ResolveConnectSettings(settings, m_settings);
    // The connection's own log follows its TRACING, as the generic log does.
    GetLog()->SetLogLevel(static_cast<int>(ResolveTracingLevel(settings)));
    // The new session stays local until login succeeds. A failure before the move leaves m_session
    // empty, since it was reset above.
    auto session = std::make_unique<cx::Connection>(m_settings);
    const CXSettings& s = m_settings;
    const cx::CXURL server = session->getServerURL();
    // Gives out-of-band reporting the context, using the port from the session's resolved URL
    // rather than the raw PORT text.
    cx_oob_set_context(s.host.c_str(), server.port().c_str(), s.account.c_str(), s.user.c_str(), "",
                       s.authenticator.c_str(), s.database.c_str(), s.schema.c_str(), s.warehouse.c_str(),
                       s.role.c_str(), s.ssl ? 1 : 0);
    cx_oob_set_deployment(server.toString().c_str());
    GetLog()->LogInfo(NS, CLS, "Connect", "%s", ConnectLogLine(m_settings).c_str());
    try {
        // A cached identity token may already log the session in. An expired one raises
        // ReauthenticationRequest, which is caught so the normal login below runs.
        UseCachedToken(*session);
    } catch (const cx::ReauthenticationRequest&) {
        CX_LOG_INFO(NS, CLS, "Connect", "Token expired. Reauthenticating%s", "");
    }
    // Logs in only when the cached token did not; errors from connect propagate, and the unstored
    // session is dropped.
    if (session->isLoggedOut())
        session->connect();
    // An upgrade notice reaches the driver only when the environment's driver is a CXDriver;
    // otherwise it is not passed on.
    if (!session->getUpgradeNotice().empty())
        if (auto* driver = dynamic_cast<CXDriver*>(GetEnvironment() ? GetEnvironment()->GetDriver() : nullptr))
            driver->appendLatestVersion(session->getUpgradeNotice());
    m_session = std::move(session);
    SetProperty(DSI::DSI_DBMS_VER, AttributeData::MakeWStringType(simba_wstring(m_session->getServerVersion())));
    // The base's store only: the driver's own handling would send a "use" for the database.
    DSIConnection::SetProperty(DSI::DSI_CONN_CURRENT_CATALOG,
                               AttributeData::MakeWStringType(simba_wstring(m_settings.database)));
    SetProperty(DSI::DSI_USER_NAME, AttributeData::MakeWStringType(simba_wstring(m_settings.user)));
    // Nothing more is needed when no catalog was preset or it equals DATABASE. Otherwise the
    // driver's SetProperty sends a use command.
    if (presetCatalog.empty() || presetCatalog == m_settings.database)
        return;
    try {
        SetProperty(DSI::DSI_CONN_CURRENT_CATALOG, AttributeData::MakeWStringType(simba_wstring(presetCatalog)));
    } catch (...) {
        m_session.reset();   // the connect fails as a whole: nothing stays logged in
        throw;
    }
}

void CXConnection::UseCachedToken(cx::Connection& session)
{
    // Tries the cache only when temporary-credential storage ended up on in the resolved settings.
    if (!m_settings.storeTemporaryCredential)
        return;
    try {
        // False means no usable cached credential, and the normal login in ConnectSession follows.
        if (!session.readTemporaryCredentialFile())
            return;
        CX_LOG_INFO(NS, CLS, "UseCachedToken", "ID Token is used to create a session%s", "");
        session.setCurrentObjects(cx::Statement::internalStatements(session));
    } catch (const ErrorException& error) {
        // A failed REST request fails the connect. Any other driver error from the token path is
        // only logged, and the normal login runs instead.
        if (error.GetMessageKey() == simba_wstring("CXRestRequestFailed"))
            throw;
        CX_LOG_INFO(NS, CLS, "UseCachedToken", "The cached identity token opened no session: %s", error.what());
    }
}

void CXConnection::Disconnect()
{
    CX_LOG_INFO(NS, CLS, "Disconnect", "Entering function");
    GetLog()->LogFunctionEntrance(NS, CLS, "Disconnect");
    // The session is moved out first, so m_session is empty even if logout throws, and the handle
    // counts as disconnected either way.
    std::unique_ptr<cx::Connection> session = std::move(m_session);
    m_transactionOpen = false;
    // Disconnecting a handle that never connected only clears the transaction flag.
    if (!session)
        return;
    try {
        session->disconnect();
    } catch (const ErrorException& error) {
        CX_LOG_WARN(NS, CLS, "Disconnect", "Logout failed, the connection is closed anyway: %s", error.what());
        PostWarning(Support::DIAG_DISCONNECT_ERROR, error.GetComponentId(), error.GetMessageKey(),
                    error.GetParameters());
    } catch (const std::exception& error) {
        CX_LOG_WARN(NS, CLS, "Disconnect", "Logout failed, the connection is closed anyway: %s", error.what());
        PostWarning(Support::DIAG_DISCONNECT_ERROR, Support::DRIVER_COMPONENT_ID, u"CXUnexpectedException",
                    {simba_wstring(error.what())});
    }
}

std::unique_ptr<DSI::DSIStatement> CXConnection::CreateStatement()
{
    CX_LOG_INFO(NS, CLS, "CreateStatement", "Entering function");
    // Each statement gets the QUERY_TIMEOUT resolved by the last connect; before any connect, it
    // gets what a new CXSettings holds.
    return std::make_unique<CXStatement>(this, m_settings.queryTimeout);
}

std::string CXConnection::UseCommandFor(const std::string& catalog, const CXSettings& settings)
{
    // Example: catalog "sales" with database "sales" and schema "pub" gives use sales.pub. Catalog
    // "my db" gives use "my db" with no schema.
    std::string command = "use " + SafeIdentifier(catalog);
    // Exact comparison, so "SALES" against "sales" adds no schema.
    if (catalog == settings.database && !settings.schema.empty()) {
        CX_LOG_INFO(NS, CLS, "SetProperty",
                    "Use connection schema since the database is the same as connection database%s", "");
        command += "." + SafeIdentifier(settings.schema);
    }
    return command;
}

void CXConnection::RunOnSession(const std::string& sql, bool isInternal)
{
    // Needs a live m_session; each caller checks for one first. Each call runs on a fresh
    // statement on the session.
    cx::Statement statement(*m_session);
    statement.executeWithoutBindings(sql, false, isInternal);
}

std::unique_ptr<AttributeData> CXConnection::GetProperty(int32_t key)
{
    // While connected, autocommit is refreshed from the session before the read. It goes through
    // SetProperty, whose autocommit case sends nothing when both states agree.
    if (key == DSI::DSI_CONN_AUTOCOMMIT && m_session)
        SetProperty(key, AttributeData::MakeUInt32Type(m_session->autocommit() ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF));
    return DSIConnection::GetProperty(key);
}

void CXConnection::SetProperty(int32_t key, std::unique_ptr<AttributeData> value)
{
    CX_LOG_INFO(NS, CLS, "SetProperty", "Setting property (%d) with type %d", key,
                value ? static_cast<int>(value->GetAttributeType()) : -1);
    // Number and text are captured before the value is moved into the base. A non-numeric value
    // gives 0, and a non-text value an empty string.
    const bool number = value && value->GetAttributeType() == Support::ATTR_UINT32;
    const uint32_t numeric = number ? value->GetUInt32Value() : 0;
    const std::string text =
        value && value->GetAttributeType() == Support::ATTR_WSTRING ? value->GetWStringValue().GetAsUTF8() : "";
    std::unique_ptr<AttributeData> previous = DSIConnection::GetProperty(key);
    DSIConnection::SetProperty(key, std::move(value));
    try {
        switch (key) {
        case DSI::DSI_CONN_LOGIN_TIMEOUT:
            CX_LOG_INFO(NS, CLS, "SetProperty", "Setting login timeout to: %u", numeric);
            // Updates m_settings directly. ConnectSession also rereads this attribute from the
            // base after resetting m_settings.
            m_settings.loginTimeout = numeric;
            break;
        case DSI::DSI_CONN_CONNECTION_TIMEOUT:
            CX_LOG_INFO(NS, CLS, "SetProperty", "Setting connection (curl) timeout to: %u", numeric);
            // Sets curlTimeout in m_settings. A later connect recomputes it from CURLTimeout, so
            // only a value set after connecting remains.
            m_settings.curlTimeout = numeric;
            break;
        case DSI::DSI_CONN_CURRENT_CATALOG: {
            // Before a connect the catalog is only stored, and ConnectSession applies a preset one
            // after login.
            if (!m_session) {
                CX_LOG_INFO(NS, CLS, "SetProperty", "Not connected to database%s", "");
                break;
            }
            CX_LOG_INFO(NS, CLS, "SetProperty", "Setting database to: %s", text.c_str());
            const std::string command = UseCommandFor(text, m_settings);
            CX_LOG_INFO(NS, CLS, "SetProperty", "SQL command to set database: %s", command.c_str());
            RunOnSession(command, true);
            CX_LOG_INFO(NS, CLS, "SetProperty", "Done setting database to: %s", text.c_str());
            break;
        }
        case DSI::DSI_CONN_AUTOCOMMIT:
            // Before a connect, autocommit is only stored in the base.
            if (m_session)
                SetAutoCommit(numeric);
            else
                CX_LOG_INFO(NS, CLS, "SetProperty", "Not connected to database%s", "set auto commit");
            break;
        default:
            break;
        }
    } catch (...) {
        // A change the service refused is not reported back as if it were in force.
        if (previous)
            DSIConnection::SetProperty(key, std::move(previous));
        throw;
    }
}

void CXConnection::SetAutoCommit(uint32_t value)
{
    try {
        // Sends an alter session only when the requested state differs from the session's, and any
        // value other than SQL_AUTOCOMMIT_ON counts as off.
        const bool on = m_session->autocommit();
        if (value == SQL_AUTOCOMMIT_ON && !on) {
            // Autocommit on commits what the transaction holds.
            RunOnSession("alter session set autocommit=true", true);
            m_transactionOpen = false;
        }
        else if (value != SQL_AUTOCOMMIT_ON && on)
            RunOnSession("alter session set autocommit=false", true);
    } catch (const ErrorException& error) {
        CX_LOG_INFO(NS, CLS, "SetAutoCommit", "%s", error.what());
        // SQLSTATE 0A000 is logged and ignored. Other driver errors reach SetProperty, which
        // restores the previous value.
        if (error.GetSqlState() != "0A000")
            throw;
    }
}

void CXConnection::Commit()
{
    EndTransaction("Commit", "commit");
}

void CXConnection::Rollback()
{
    EndTransaction("Rollback", "rollback");
}

void CXConnection::EndTransaction(const char* function, const char* sql)
{
    CX_LOG_INFO(NS, CLS, function, "start%s", "");
    // Returns quietly without a session. The flag is cleared only after the statement succeeds, so
    // a failed commit leaves it unchanged.
    if (!m_session) {
        CX_LOG_INFO(NS, CLS, function, "Not connected to database%s", "");
        return;
    }
    RunOnSession(sql, false);
    m_transactionOpen = false;
}

void CXConnection::NoteStatementRan(bool changedData, bool endsTransaction)
{
    // A statement that ends a transaction clears the flag. One that changed data while autocommit
    // is off sets it. Any other statement leaves it unchanged.
    if (endsTransaction)
        m_transactionOpen = false;
    else if (changedData && m_session && !m_session->autocommit())
        m_transactionOpen = true;
}

bool CXConnection::IsTestIncidentUrl() const
{
    // Off unless the driver-wide settings name the test host: no application can make a
    // production driver report incidents on its own.
    if (!m_session)
        return false;
    const std::string prefix = Support::SimbaSettingReader::ReadSetting("TestIncidentHostPrefix");
    if (prefix.empty())
        return false;
    const cx::CXURL url = m_session->getServerURL();
    // All three must hold: scheme http, port "8082", and a host that begins with the configured
    // prefix (rfind at 0 tests the prefix).
    return url.scheme() == "http" && url.port() == "8082" && url.host().rfind(prefix, 0) == 0;
}

bool CXConnection::IsCustomProperty(int32_t attribute)
{
    // Asking about TEST_INCIDENT against a test host raises and reports a test incident as a side
    // effect.
    if (attribute == TEST_INCIDENT && IsTestIncidentUrl()) {
        try {
            CX_THROW_INCIDENT("ODBCTestIncident");
        } catch (const cx::CXIncident& incident) {
            cx::reportIncident(incident, m_session->incidentDestination());
        }
    }
    // The answer itself comes only from CustomConnAttrTypes.
    return CustomConnAttrTypes.count(attribute) != 0;
}

Support::AttributeType CXConnection::GetCustomPropertyType(int32_t attribute)
{
    return CXConnAttrHandle::GET_TYPE(attribute);
}

const Support::AttributeData* CXConnection::GetCustomProperty(int32_t attribute)
{
    // Throws through operator[] when the attribute is unset or no longer in force, rather than
    // returning null.
    return m_attributes[attribute];
}

void CXConnection::SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value)
{
    // Validation and application happen in setAttribute; a null value or a wrong type throws
    // before anything changes.
    m_attributes.setAttribute(attribute, std::move(value));
}

} // namespace Caldrix
} // namespace Simba
