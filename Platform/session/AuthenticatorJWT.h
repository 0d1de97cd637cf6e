#pragma once
// The key-pair login: a JSON Web Token signed with the user's RSA private key, made anew for
// every login request.
#include "Platform/session/Authenticator.h"
#include "caldrix/client/jwt/Jwt.h"

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

class AuthenticatorJWT : public IAuthenticator {
public:
    /// Fixes the token's header (RS256), "sub" (ACCOUNT.USER, upper-cased) and "iss" ("sub",
    /// ".SHA256:" and the public-key fingerprint). "CXPrivateKeyError" without a private key.
    explicit AuthenticatorJWT(const SessionSettings& settings);

    /// Sets "iat" to now and "exp" to now plus the JWT time-out.
    void authenticate() override;
    /// "AUTHENTICATOR" = "caldrix_jwt" and "TOKEN" = the token signed now;
    /// "CXJwtAuthenticationError" when it cannot be signed.
    void addLoginFields(picojson::object& data) const override;

    /// Standard Base64 of the SHA-256 digest of the key's DER SubjectPublicKeyInfo.
    static std::string extractPublicKey(EVP_PKEY* key);
    static std::vector<uint8_t> SHA256(const std::vector<uint8_t>& bytes);

private:
    struct KeyRelease {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };

    // A reference of our own: the key stays valid whatever the driver front or the
    // application does with theirs.
    std::unique_ptr<EVP_PKEY, KeyRelease> m_privateKey;
    int32_t m_jwtTimeout;
    std::unique_ptr<::Caldrix::Client::Jwt::IJwt> m_token;
};

} // namespace cx
