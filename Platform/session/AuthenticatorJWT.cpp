/*
 * Builds and signs the key-pair login token. The constructor takes its own reference to the
 * private key and fixes the header and the "sub" and "iss" claims once. authenticate() stamps the
 * issue and expiry times before each login. addLoginFields() serializes the token and signs it
 * with the key at that moment. extractPublicKey and SHA256 produce the fingerprint carried in
 * "iss". Each failure is logged and raised as an ErrorException under a message key with one
 * parameter.
 */
#include "Platform/session/AuthenticatorJWT.h"

#include "KitCodes.h"
#include "Platform/session/Connection.h"
#include "Platform/support/Logger.h"
#include "Support/ErrorException.h"
#include "caldrix/client/util/Base64.h"

#include <openssl/x509.h>

#include <ctime>
#include <limits>

namespace cx {

namespace {

using namespace ::Caldrix::Client;

const char* const NS = "cx";
const char* const CLS = "AuthenticatorJWT";

// Builds a general-error diagnostic of the driver component; the message key selects the text, and
// the single parameter fills its placeholder.
Simba::Support::ErrorException keyPairError(const char16_t* key, const char* parameter)
{
    return Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                          simba_wstring(key), {simba_wstring(parameter)});
}

/// Logs the failed step (its text ends in "%s", given an empty argument) and raises it.
[[noreturn]] void jwtError(const char* function, const char* logFormat, const char* parameter)
{
    // The empty string fills the trailing "%s" of each log format, so every format gets exactly
    // one argument.
    CX_LOG_ERROR(NS, CLS, function, logFormat, "");
    throw keyPairError(u"CXJwtAuthenticationError", parameter);
}

// Only ASCII a–z are changed; digits, punctuation and non-ASCII bytes pass through. For example,
// "myOrg_1" becomes "MYORG_1".
std::string upperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Only the upper end is clamped. For example, 3,000,000,000 becomes 2,147,483,647, while 60 stays
// 60.
int32_t clampToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Frees the digest context on every path out of SHA256, including the throws from jwtError.
struct DigestContextRelease {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

} // namespace

AuthenticatorJWT::AuthenticatorJWT(const SessionSettings& settings)
    : m_jwtTimeout(clampToInt32(settings.jwtTimeout)), m_token(Jwt::IJwt::create())
{
    // Checked before taking a reference, so the up_ref and reset below always receive a real key.
    if (!settings.signingKey) {
        CX_LOG_ERROR(NS, CLS, "AuthenticatorJWT", "null private key. %s", "");
        throw keyPairError(u"CXPrivateKeyError", "Null private key");
    }
    // The up_ref gives this object a reference of its own. The deleter's EVP_PKEY_free later drops
    // only that reference and leaves the caller's key valid.
    EVP_PKEY_up_ref(settings.signingKey);
    m_privateKey.reset(settings.signingKey);

    std::shared_ptr<Jwt::IHeader> header = Jwt::IHeader::create();
    header->setAlgorithm(Jwt::RS256);
    m_token->setHeader(header);

    std::shared_ptr<Jwt::IClaimSet> claims = Jwt::IClaimSet::create();
    // For example, account "acme" and user "jdoe" give "ACME.JDOE", and "iss" then reads
    // "ACME.JDOE.SHA256:" followed by the Base64 fingerprint.
    const std::string subject = upperAscii(settings.account) + "." + upperAscii(settings.user);
    claims->addStringClaim("sub", subject);
    claims->addStringClaim("iss", subject + ".SHA256:" + extractPublicKey(m_privateKey.get()));
    m_token->setClaimSet(claims);
}

void AuthenticatorJWT::authenticate()
{
    // The expiry is computed in 64 bits and then clamped. For example, now = 1,700,000,000 with a
    // time-out of 60 gives "exp" = 1,700,000,060.
    const int32_t now = clampToInt32(static_cast<int64_t>(std::time(nullptr)));
    std::shared_ptr<Jwt::IClaimSet> claims = m_token->getClaimSet();
    claims->addNumberClaim("iat", now);
    claims->addNumberClaim("exp", clampToInt32(static_cast<int64_t>(now) + m_jwtTimeout));
}

void AuthenticatorJWT::addLoginFields(picojson::object& data) const
{
    // The token is signed on every call, so each login request carries a signature over the "iat"
    // and "exp" that authenticate() just set.
    const std::string token = m_token->serialize(m_privateKey.get());
    // A token without a signature would only be refused by the service: fail here, clearly.
    if (token.empty() || token.back() == '.') {
        CX_LOG_ERROR(NS, CLS, "addLoginFields", "Signing the login token failed%s", "");
        throw keyPairError(u"CXJwtAuthenticationError", "Signing the token failed");
    }
    data["AUTHENTICATOR"] = picojson::value(std::string(AuthenticatorNames::JWT));
    data["TOKEN"] = picojson::value(token);
}

std::string AuthenticatorJWT::extractPublicKey(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    // With *der null, i2d_PUBKEY allocates the buffer itself and returns its length, or a negative
    // value on failure. The bytes are copied out so the buffer can be released with OPENSSL_free
    // right away.
    const int length = i2d_PUBKEY(key, &der);
    if (length < 0)
        jwtError("extractPublicKey", "Fail to extract public key %s", "Public Key extract failed");
    const std::vector<uint8_t> bytes(der, der + length);
    OPENSSL_free(der);
    // A 32-byte SHA-256 digest encodes to 44 Base64 characters, the last of which is '=' padding.
    return Util::Base64::encodeWithPadding(SHA256(bytes));
}

std::vector<uint8_t> AuthenticatorJWT::SHA256(const std::vector<uint8_t>& bytes)
{
    std::unique_ptr<EVP_MD_CTX, DigestContextRelease> context(EVP_MD_CTX_new());
    if (!context)
        jwtError("SHA256", "EVP context create failed. %s", "EVP context create failed");
    if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        jwtError("SHA256", "Digest Init failed. %s", "Digest Init failed");
    if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        jwtError("SHA256", "Digest update failed. %s", "Digest update failed");
    // Sized for the largest digest and then cut to the length EVP_DigestFinal_ex reports, which is
    // 32 for SHA-256.
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
        jwtError("SHA256", "Digest final failed. %s", "Digest final failed");
    digest.resize(length);
    return digest;
}

} // namespace cx
