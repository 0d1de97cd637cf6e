#pragma once
// The validated, typed settings of one connection.
#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Simba {
namespace Caldrix {

class CXSettings {
public:
    using KeyDeleter = void (*)(EVP_PKEY*);
    using KeyHandle = std::unique_ptr<EVP_PKEY, KeyDeleter>;

    CXSettings();

    std::string host;
    std::string port;
    std::string user;
    std::string password;
    std::string token;
    std::string authenticator;
    std::string passcode;
    std::string account;
    std::string database;
    std::string schema;
    std::string warehouse;
    std::string role;
    bool ssl = false;
    bool passcodeInPassword = false;
    uint32_t loginTimeout = 0;
    uint32_t networkTimeout = 0;
    uint32_t queryTimeout = 0;
    uint32_t curlTimeout = 0;
    uint32_t curlTimeoutForLogin = 0;
    uint32_t jwtTimeout = 0;
    bool translate = false;
    bool injectCurlTimeout = false;
    bool outOfRangeTimestampException = false;
    std::string application;
    std::map<std::string, std::string> sessionParameters;
    std::string proxy;
    std::string noProxy;
    int32_t ocspMode = 0;
    std::string caBundleFile;
    bool storeTemporaryCredential = false;
    KeyHandle privateKeyHandle;
    bool useStandardTimestampColumnSize = false;

    /// The setters of the current objects and the address reject line breaks.
    void setServer(const std::string& value);
    void setPort(const std::string& value);
    void setDatabase(const std::string& value);
    void setSchema(const std::string& value);
    void setWarehouse(const std::string& value);
    void setRole(const std::string& value);

    /// The account from a host or account text: its first label, cut before the last "-" of
    /// that label for a global address.
    void accountFromHost(const std::string& text);
    /// Keeps letters, digits and underscores, at most 50 of them.
    void setApplication(const std::string& text);
    /// Loads a PEM private key; the record owns it.
    void privateKey(const std::string& path, const std::string& password);
    /// Holds a key the application owns.
    void setPrivateKey(EVP_PKEY* key);

private:
    static void validateValue(const std::string& value, const char* keyName);
};

} // namespace Caldrix
} // namespace Simba
