#include "Core/CXSettings.h"

#include "KitCodes.h"
#include "Platform/support/Logger.h"
#include "Support/ErrorException.h"

#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Simba {
namespace Caldrix {

using Support::ErrorException;

namespace {

void FreeKey(EVP_PKEY* key)
{
    if (key)
        EVP_PKEY_free(key);
}

void KeepKey(EVP_PKEY*) {}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

ErrorException SettingsError(const char16_t* key, std::vector<simba_wstring> parameters)
{
    return ErrorException(Support::DIAG_GENERAL_ERROR, Support::DRIVER_COMPONENT_ID, simba_wstring(key),
                          std::move(parameters));
}

} // namespace

CXSettings::CXSettings() : privateKeyHandle(nullptr, &FreeKey) {}

void CXSettings::validateValue(const std::string& value, const char* keyName)
{
    if (value.find_first_of("\n\r") != std::string::npos)
        throw SettingsError(u"CXInvalidConnectionParameterValue", {simba_wstring(value), simba_wstring(keyName)});
}

void CXSettings::setServer(const std::string& value)
{
    validateValue(value, "SERVER");
    host = value;
}

void CXSettings::setPort(const std::string& value)
{
    validateValue(value, "PORT");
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
