/*
 * Turns the merged connection-settings map, plus driver-wide settings from the setting reader,
 * into a CXSettings through a fixed sequence of numbered steps. The small readers in the anonymous
 * namespace do the lookups. Optional finds a key. OptionalText and AnsiText turn its value into
 * narrow text. Required and RequiredUser throw when a key is absent or empty. Number and Count
 * parse unsigned 32-bit values, with per-key defaults from the key table. ResolveConnectSettings
 * picks the authenticator first, because ReadCredentials switches on it to decide which
 * credentials to read. It then fills the server, the objects, tracing, switches, proxy, OCSP mode,
 * session parameters and transport time-outs. The connection also calls ResolveTracingLevel on its
 * own to set its log level.
 */
#include "Core/CXConnectSettings.h"

#include "KitCodes.h"
#include "Platform/http/CurlDesc.h"
#include "Platform/session/Authenticator.h"
#include "Platform/support/Logger.h"
#include "Support/ErrorException.h"
#include "Support/SettingReader.h"
#include "constants/CXConstants.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdint>

namespace Simba {
namespace Caldrix {

using DSI::DSIConnSettingsMap;
using Support::ErrorException;
namespace Keys = cx::ConnectionKeys;

namespace {

// Namespace and class names passed to every log call in this file; the class logged is
// CXConnection, not a name of this file's own.
const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXConnection";

// Returns a pointer into the map itself, valid only while the map lives. Null means the key is
// absent, which several callers treat differently from an empty value.
const Support::Variant* Optional(const DSIConnSettingsMap& map, const simba_wstring& key)
{
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Absent and empty both come back as an empty string. Pass `found` when the caller must tell them
// apart: for example, an ACCOUNT key that is present but empty stays empty instead of falling back
// to the host.
std::string OptionalText(const DSIConnSettingsMap& map, const simba_wstring& key, bool* found = nullptr)
{
    const Support::Variant* value = Optional(map, key);
    if (found)
        *found = value != nullptr;
    return value ? value->ToUTF8() : std::string();
}

// An absent key raises SQLSTATE 28000 with the kit's DSIReqSettingNotFound message naming the key.
// An empty value passes, and callers check it where it matters (RequiredUser, the PWD check).
std::string Required(const DSIConnSettingsMap& map, const simba_wstring& key)
{
    const Support::Variant* value = Optional(map, key);
    if (!value)
        throw ErrorException("28000", Support::KIT_COMPONENT_ID, u"DSIReqSettingNotFound", {key});
    return value->ToUTF8();
}

/// The current objects are converted with the kit's ANSI conversion.
std::string AnsiText(const DSIConnSettingsMap& map, const simba_wstring& key)
{
    // Goes through the wide string's ANSI form rather than ToUTF8 like the other readers; an
    // absent key gives empty text.
    const Support::Variant* value = Optional(map, key);
    return value ? value->GetWString().GetAsAnsiString() : std::string();
}

// Login failures share SQLSTATE 28000 with Required but use the driver's component and the given
// message key instead of the kit's.
ErrorException LoginError(const char16_t* key)
{
    return ErrorException("28000", Support::DRIVER_COMPONENT_ID, simba_wstring(key));
}

/// Empty: the default; else an unsigned decimal number within 32 bits, read as the standard
/// conversion reads it (leading blanks skipped, reading stops at the first other character).
/// A text that starts with no digit, or a number beyond 32 bits, is refused naming `name`.
uint32_t Number(const std::string& text, uint32_t defaultValue, const std::string& name)
{
    if (text.empty())
        return defaultValue;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // Text of only blanks, or text such as "-1", is refused here. Trailing text after the digits
    // is not refused: "30s" gives 30.
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        throw InvalidSettingValue(name, "a whole number from 0 to 4294967295");
    // Accumulated in 64 bits and checked after each digit, so overflow is caught before it could
    // wrap: "4294967296" reaches 4294967296 on its last digit and is refused, while "4294967295"
    // passes.
    uint64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > UINT32_MAX)
            throw InvalidSettingValue(name, "a whole number from 0 to 4294967295");
    }
    return static_cast<uint32_t>(value);
}

/// A Number key: absent or empty gives the key's default.
uint32_t Count(const DSIConnSettingsMap& map, const simba_wstring& key)
{
    // The default comes from the key's table row, so an absent key and an empty value give the
    // same number. Errors name the key's UTF-8 name.
    return Number(OptionalText(map, key), cx::ConnectionKeys::DefaultNumber(cx::ConnectionKeys::InfoOf(key)),
                  key.GetAsUTF8());
}

// The table's default as text, used for AUTHENTICATOR and PORT when no usable value was given.
std::string DefaultOf(const simba_wstring& key)
{
    return cx::ConnectionKeys::InfoOf(key).defaultValue;
}

bool EqualsNoCase(const std::string& text, const char* word)
{
    // Whole-string comparison ignoring ASCII case: "ON" and "On" match "on", but "on " does not.
    return strcasecmp(text.c_str(), word) == 0;
}

bool StartsNoCase(const std::string& text, const char* word)
{
    // Compares only as many characters as `word` has, so "TRUEish" and "true1" both count as
    // starting with "true".
    return strncasecmp(text.c_str(), word, std::char_traits<char>::length(word)) == 0;
}

// Reads the /proc/self/exe link. A failed readlink gives an empty path, and the explicit length is
// used because readlink does not terminate the text.
std::string ExecutablePath()
{
    char buffer[PATH_MAX] = {0};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    std::string path = length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
    // At most 256 characters, as the name was always limited.
    simba_wstring wide(path);
    // The 256 limit counts wide characters, not UTF-8 bytes, so a path with multibyte characters
    // is cut at 256 characters.
    if (wide.GetLength() > 256)
        path = simba_wstring(wide.Str().substr(0, 256)).GetAsUTF8();
    return path;
}

std::string DriverWide(const char* name)
{
    // Reads from the driver-wide configuration, not the connection's map; every caller here treats
    // an empty result as unset.
    return Support::SimbaSettingReader::ReadSetting(name);
}

std::string RequiredUser(const DSIConnSettingsMap& map)
{
    // UID must be present (else DSIReqSettingNotFound) and non-empty (else CXUserNotFound).
    std::string user = Required(map, Keys::UID);
    if (user.empty())
        throw LoginError(u"CXUserNotFound");
    return user;
}

/// Step 3: what each kind of login reads and requires. The keys each kind needs are those the
/// key table marks for it.
void ReadCredentials(const DSIConnSettingsMap& map, CXSettings& s)
{
    switch (cx::authenticatorTypeOf(s.authenticator)) {
    // Browser login keeps no password and turns on temporary-credential storage, both as the flag
    // and as a session parameter. A CLIENT_STORE_TEMPORARY_CREDENTIAL key read later can still
    // change the flag.
    case cx::AUTH_BROWSER:
        s.user = RequiredUser(map);
        s.sessionParameters["CLIENT_STORE_TEMPORARY_CREDENTIAL"] = "true";
        s.storeTemporaryCredential = true;
        s.password.clear();
        return;
    case cx::AUTH_OAUTH:
        // OAuth depends on TOKEN, which the caller reads before this call; an empty or absent
        // token fails the login here.
        if (s.token.empty())
            throw LoginError(u"CXTokenNotFound");
        s.user = OptionalText(map, Keys::UID);   // the login name, when the token needs one
        return;
    case cx::AUTH_JWT:
        s.user = RequiredUser(map);
        s.jwtTimeout = Count(map, Keys::JWT_TIMEOUT);
        // A key handed over through the PRIV_KEY attribute takes precedence. Only without one is
        // PRIV_KEY_FILE required and loaded, with a passphrase that may be empty.
        if (!s.privateKeyHandle) {
            const std::string passphrase = OptionalText(map, Keys::PRIV_KEY_FILE_PWD);
            s.privateKey(Required(map, Keys::PRIV_KEY_FILE), passphrase);
        }
        return;
    // Password and Okta logins leave the switch and share the user-and-password reading below.
    case cx::AUTH_PASSWORD:
    case cx::AUTH_OKTA:
        break;
    }
    s.user = RequiredUser(map);
    // PWD must be present (else DSIReqSettingNotFound) and non-empty (else CXPasswordNotFound).
    s.password = Required(map, Keys::PWD);
    if (s.password.empty())
        throw LoginError(u"CXPasswordNotFound");
}

} // namespace

uint32_t ResolveTracingLevel(const DSIConnSettingsMap& map)
{
    bool found = false;
    const std::string tracing = OptionalText(map, Keys::TRACING, &found);
    // A TRACING key, even an empty one, is used ahead of the driver-wide LogLevel. Empty text
    // gives 0, and errors name whichever source was read.
    const uint32_t level = found ? Number(tracing, 0, "TRACING") : Number(DriverWide("LogLevel"), 0, "LogLevel");
    // Capped rather than refused: TRACING=9 yields 6.
    return level > 6 ? 6 : level;
}

void ResolveConnectSettings(const DSIConnSettingsMap& map, CXSettings& s)
{
    bool found = false;

    // 1-3: the authenticator and its credentials.
    const std::string authenticator = OptionalText(map, Keys::AUTHENTICATOR, &found);
    // An AUTHENTICATOR key that is present but empty stays empty rather than taking the default.
    // The value is lower-cased, so ReadCredentials and the logs see one spelling.
    s.authenticator = simba_wstring(found ? authenticator : DefaultOf(Keys::AUTHENTICATOR)).ToLower().GetAsUTF8();
    s.token = OptionalText(map, Keys::TOKEN);   // this connect's own, never an earlier one's
    // Must follow the authenticator and token assignments just above, because ReadCredentials
    // depends on both.
    ReadCredentials(map, s);

    // 4-7: where to connect.
    s.setServer(Required(map, Keys::SERVER));
    const std::string account = OptionalText(map, Keys::ACCOUNT, &found);
    // Without an ACCOUNT key, the account is derived from the host set by setServer just above, so
    // these two calls must stay in this order.
    s.accountFromHost(found ? account : s.host);
    const std::string port = OptionalText(map, Keys::PORT);   // an empty PORT is the default port too
    s.setPort(port.empty() ? DefaultOf(Keys::PORT) : port);
    // Database, schema, warehouse and role go through AnsiText; absent keys give empty strings.
    s.setDatabase(AnsiText(map, Keys::DATABASE));
    s.setSchema(AnsiText(map, Keys::SCHEMA));
    s.setWarehouse(AnsiText(map, Keys::WAREHOUSE));
    s.setRole(AnsiText(map, Keys::ROLE));

    // 8: tracing.
    const uint32_t level = ResolveTracingLevel(map);
    // The process-wide logger may be absent; when it exists, its file logger gets the same capped
    // level.
    if (cx::Logger* logger = cx::Logger::getInstance())
        logger->fileLogger()->SetLogLevel(static_cast<int>(level));
    CX_LOG_WARN(NS, CLS, "Connect", "Tracing level: %u", level);

    // 9-16: switches and time-outs.
    s.passcode = OptionalText(map, Keys::PASSCODE);
    // Only a case-insensitive "on" enables this; "true" or "1" leave it off. TRANSLATE,
    // INJECT_CURL_TIMEOUT and OUT_OF_RANGE_TIMESTAMP_EXCEPTION follow the same rule.
    s.passcodeInPassword = EqualsNoCase(OptionalText(map, Keys::PASSCODEINPASSWORD), "on");
    const std::string ssl = OptionalText(map, Keys::SSL, &found);
    // SSL stays on unless the key says "off" or "false" in any case. An absent or empty key, or a
    // value such as "no", keeps it on.
    s.ssl = !found || !(EqualsNoCase(ssl, "off") || EqualsNoCase(ssl, "false"));
    // The key wins; without it a login time-out the application set bounds the login.
    if (!OptionalText(map, Keys::LOGIN_TIMEOUT).empty() || s.loginTimeout == 0)
        s.loginTimeout = Count(map, Keys::LOGIN_TIMEOUT);
    s.networkTimeout = Count(map, Keys::NETWORK_TIMEOUT);
    s.queryTimeout = Count(map, Keys::QUERY_TIMEOUT);
    s.translate = EqualsNoCase(OptionalText(map, Keys::TRANSLATE), "on");
    s.injectCurlTimeout = EqualsNoCase(OptionalText(map, Keys::INJECT_CURL_TIMEOUT), "on");

    // 17: an application name set through the attribute wins.
    if (s.application.empty()) {
        const std::string application = OptionalText(map, Keys::APPLICATION, &found);
        // Without the attribute or the key, the name is the executable's path; a present but empty
        // APPLICATION key gives an empty name.
        s.setApplication(found ? application : ExecutablePath());
    }

    // 18-19: proxy and certificate-revocation checking.
    s.proxy = OptionalText(map, Keys::PROXY);
    s.noProxy = OptionalText(map, Keys::NO_PROXY);
    // A driver-wide DisableOCSPCheck starting with "true" forces mode 2 and ignores OCSP_FAIL_OPEN
    // entirely.
    if (StartsNoCase(DriverWide("DisableOCSPCheck"), "true")) {
        s.ocspMode = 2;
    } else {
        // The key is used ahead of the driver-wide OCSPFailOpen. A value starting with "false"
        // gives 1, any other non-empty text gives 0, and empty text leaves the mode as the
        // settings already hold it.
        std::string failOpen = OptionalText(map, Keys::OCSP_FAIL_OPEN, &found);
        if (!found)
            failOpen = DriverWide("OCSPFailOpen");
        if (!failOpen.empty())
            s.ocspMode = StartsNoCase(failOpen, "false") ? 1 : 0;
    }

    // 20-23: timestamps and identity-token caching.
    s.outOfRangeTimestampException = EqualsNoCase(OptionalText(map, Keys::OUT_OF_RANGE_TIMESTAMP_EXCEPTION), "on");
    CX_LOG_INFO(NS, CLS, "Connect", "OUT_OF_RANGE_TIMESTAMP_EXCEPTION: %s",
                s.outOfRangeTimestampException ? "on" : "off");
    const std::string store = OptionalText(map, Keys::CLIENT_STORE_TEMPORARY_CREDENTIAL, &found);
    // A present key sets the flag either way, which can turn off what browser login set. Without
    // the key, the driver-wide setting can only turn it on.
    if (found) {
        s.storeTemporaryCredential = EqualsNoCase(store, "true");
    } else {
        const std::string driverWide = DriverWide("ClientStoreTemporaryCredential");
        if (!driverWide.empty() && StartsNoCase(driverWide, "true"))
            s.storeTemporaryCredential = true;
    }
    const Support::Variant* standardSize = Optional(map, Keys::ODBC_USE_STANDARD_TIMESTAMP_COLUMNSIZE);
    // An absent key gives false; a present one is read through the variant's ToBoolean.
    s.useStandardTimestampColumnSize = standardSize && standardSize->ToBoolean();
    // Adds the session parameter whenever the flag ended up on; this step never removes an entry.
    if (s.storeTemporaryCredential)
        s.sessionParameters["CLIENT_STORE_TEMPORARY_CREDENTIAL"] = "true";
    CX_LOG_INFO(NS, CLS, "Connect", "ClientStoreTemporaryCredential: %s", s.storeTemporaryCredential ? "true" : "false");

    // 24-25: certificate bundle and session parameters.
    s.caBundleFile = OptionalText(map, Keys::CABundleFile);
    // Each listed session parameter is taken from the map when present (even empty), otherwise
    // from a non-empty driver-wide setting of the same name. It is written after the credential
    // flag's entry above.
    for (const auto& [name, type] : cx::SessionParameterTypes) {
        (void)type;
        const std::string utf8Name = name.GetAsUTF8();
        if (const Support::Variant* value = Optional(map, name)) {
            s.sessionParameters[utf8Name] = value->ToUTF8();
        } else {
            const std::string driverWide = DriverWide(utf8Name.c_str());
            if (!driverWide.empty())
                s.sessionParameters[utf8Name] = driverWide;
        }
    }

    // 26: an HTTP library on an unacceptable TLS library is refused before any request.
    cx::CurlDesc::checkSSLVersion();

    // 27: transport time-outs.
    uint32_t curl = Number(DriverWide("CURLTimeout"), 300, "CURLTimeout");
    if (curl < 60) {
        CX_LOG_INFO(NS, CLS, "Connect", "%s is lower than the minimum requirement. Adjusting from %u(s) to %u(s)",
                    "CURLTimeout", curl, 60u);
        curl = 60;
    }
    CX_LOG_INFO(NS, CLS, "Connect", "%s: %u(s)", "CURLTimeout", curl);
    s.curlTimeout = curl;
    // The login transfer always gets 300 seconds, whatever CURLTimeout says.
    s.curlTimeoutForLogin = 300;
}

} // namespace Caldrix
} // namespace Simba
