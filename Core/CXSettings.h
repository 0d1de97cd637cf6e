#pragma once
// The validated, typed settings of one connection.
#include "Platform/session/Connection.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Simba {
namespace Caldrix {

/// The settings error of a value that is not accepted: "The value of NAME is not accepted: it
/// must be EXPECTED." (HY000). `name` is a connection key or a driver-wide setting.
Support::ErrorException InvalidSettingValue(const std::string& name, const char* expected);

/// The session's settings (handed to it as they are) and what only the driver front keeps.
class CXSettings : public cx::SessionSettings {
public:
    using KeyDeleter = void (*)(EVP_PKEY*);
    using KeyHandle = std::unique_ptr<EVP_PKEY, KeyDeleter>;

    CXSettings();

    uint32_t queryTimeout = 0;
    uint32_t curlTimeoutForLogin = 0;
    bool translate = false;
    bool storeTemporaryCredential = false;
    KeyHandle privateKeyHandle;
    bool useStandardTimestampColumnSize = false;

    /// The setters of the current objects and the address reject line breaks. The server is a
    /// host name, an IPv4 address or a bracketed IPv6 address (nothing that a URL would read as
    /// a user, a port, a path, a query or a fragment); the port a number from 1 to 65535.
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
