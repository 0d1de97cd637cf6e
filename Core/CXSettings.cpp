/*
 * Validates and stores one connection's settings. The setters reject line breaks and, for the
 * server and the port, any text of the wrong form, throwing ErrorException with a message key and
 * parameters. A failed setter leaves the previous value in place. Other members derive the account
 * from a host and a short application name. Private keys go into a handle whose deleter depends on
 * ownership: a key loaded from a PEM file is freed with EVP_PKEY_free, while an application's key
 * is never freed. signingKey always mirrors the handle's key.
 */
#include "Core/CXSettings.h"

#include "KitCodes.h"
#include "Platform/support/Logger.h"
#include "Support/ErrorException.h"

#include <arpa/inet.h>
#include <openssl/pem.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Simba {
namespace Caldrix {

using Support::ErrorException;

namespace {

// The deleter for keys this record loaded itself.
void FreeKey(EVP_PKEY* key)
{
    if (key)
        EVP_PKEY_free(key);
}

// A no-op deleter, so replacing or destroying the handle leaves an application's key alone.
void KeepKey(EVP_PKEY*) {}

struct FileCloser {
    // Closes the file when its owner goes out of scope, including on the throw paths.
    void operator()(FILE* file) const { std::fclose(file); }
};

ErrorException SettingsError(const char16_t* key, std::vector<simba_wstring> parameters)
{
    return ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, simba_wstring(key),
                          std::move(parameters));
}

bool IsHostText(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        in6_addr address{};
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &address) == 1;
    }
    if (host.empty())
        return false;
    // Letters, digits, '-', '.', '_' and the bytes of non-ASCII (international) names: none of
    // them ends a host in a URL.
    for (const char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        // ':', '/', '@', '?', '#' and '[' are rejected, so "host:443" fails.
        if (!(std::isalnum(byte) || c == '-' || c == '.' || c == '_' || byte >= 0x80))
            return false;
    }
    return true;
}

bool IsPortText(const std::string& port)
{
    // The length limit keeps stol within range; "0" and "65536" fail, while "00080" passes and is
    // stored as written.
    if (port.empty() || port.size() > 5)
        return false;
    for (const char c : port)
        if (c < '0' || c > '9')
            return false;
    const long number = std::stol(port);
    return number >= 1 && number <= 65535;
}

} // namespace

ErrorException InvalidSettingValue(const std::string& name, const char* expected)
{
    return SettingsError(u"CXInvalidSettingValue", {simba_wstring(name), simba_wstring(expected)});
}

CXSettings::CXSettings() : privateKeyHandle(nullptr, &FreeKey) {}

void CXSettings::validateValue(const std::string& value, const char* keyName)
{
    // Only CR and LF are checked; any other content passes.
    if (value.find_first_of("\n\r") != std::string::npos)
        throw SettingsError(u"CXInvalidConnectionParameterValue", {simba_wstring(value), simba_wstring(keyName)});
}

void CXSettings::setServer(const std::string& value)
{
    validateValue(value, "SERVER");
    if (!IsHostText(value))
        throw InvalidSettingValue("SERVER", "a host name or an IP address (IPv6 in brackets), without a user, "
                                            "port, path, query or fragment");
    host = value;
}

void CXSettings::setPort(const std::string& value)
{
    validateValue(value, "PORT");
    if (!IsPortText(value))
        throw InvalidSettingValue("PORT", "a port number from 1 to 65535");
    port = value;
}

void CXSettings::setDatabase(const std::string& value)
{
    validateValue(value, "DATABASE");
    database = value;
}

void CXSettings::setSchema(const std::string& value)
{
    validateValue(value, "SCHEMA");
    schema = value;
}

void CXSettings::setWarehouse(const std::string& value)
{
    validateValue(value, "WAREHOUSE");
    warehouse = value;
}

void CXSettings::setRole(const std::string& value)
{
    validateValue(value, "ROLE");
    role = value;
}

void CXSettings::accountFromHost(const std::string& text)
{
    // For example, "acct-1.global.host" keeps "acct-1" and then cuts at the last '-', giving
    // "acct"; text without a dot is kept whole.
    std::string result = text.substr(0, text.find('.'));
    if (text.find(".global.") != std::string::npos) {
        const size_t dash = result.rfind('-');
        if (dash != std::string::npos)
            result = result.substr(0, dash);
    }
    account = result;
}

void CXSettings::setApplication(const std::string& text)
{
    // The word characters of the classic locale: ASCII letters, digits and the underscore.
    std::string result;
    for (const char c : text) {
        // The limit counts kept characters, so "my app!v2" becomes "myappv2".
        if (result.size() == 50)
            break;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            result += c;
    }
    application = result;
}

void CXSettings::privateKey(const std::string& path, const std::string& password)
{
    CX_LOG_DEBUG("Simba::Caldrix", "CXSettings", "privateKey", "opening private key file %s", path.c_str());
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        char buffer[256] = {0};
        // The GNU form returns a pointer that may point into buffer or to a static string.
        const char* text = strerror_r(errno, buffer, sizeof(buffer));
        CX_LOG_ERROR("Simba::Caldrix", "CXSettings", "privateKey", "loading private Key failed %s", text);
        throw SettingsError(u"CXPrivKeyFile", {simba_wstring(text)});
    }
    // The pass phrase goes to OpenSSL as it is; an empty one must not make it prompt.
    EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, const_cast<char*>(password.c_str()));
    if (!key) {
        CX_LOG_ERROR("Simba::Caldrix", "CXSettings", "privateKey", "loading private key from %s failed", path.c_str());
        throw SettingsError(u"CXSettingError", {simba_wstring(u"Marshaling private key failed")});
    }
    // Replacing the handle runs the old deleter, so a previously loaded key is freed and an
    // application's key is left alone; on any earlier throw the previous key stays.
    privateKeyHandle = KeyHandle(key, &FreeKey);
    signingKey = key;
}

void CXSettings::setPrivateKey(EVP_PKEY* key)
{
    privateKeyHandle = KeyHandle(key, &KeepKey);
    signingKey = key;
}

} // namespace Caldrix
} // namespace Simba
