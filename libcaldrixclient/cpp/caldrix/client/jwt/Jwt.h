#pragma once
// JSON Web Tokens in the compact form (RFC 7519, RFC 7515 signatures): Base64url header,
// claims and signature joined by ".". Signed and verified with RS256, RS384 and RS512.

#include <openssl/evp.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace Caldrix {
namespace Client {
namespace Jwt {

enum AlgorithmType { HS256 = 0, HS384, HS512, RS256, RS384, RS512, ES256, ES384, ES512, UNKNOWN };

/// "HS256" ... "ES512", "UNKNOWN" for any other value.
const char* algorithmName(AlgorithmType type);
/// The algorithm of a name, letter case regarded; UNKNOWN for a name that is none.
AlgorithmType algorithmFromName(const std::string& name);

class JwtException : public std::exception {
public:
    explicit JwtException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

/// The token header. Member names are matched without regard to letter case.
class IHeader {
public:
    /// A header holding only "typ": "JWT".
    static std::unique_ptr<IHeader> create();

    virtual ~IHeader() = default;
    virtual void setAlgorithm(AlgorithmType type) = 0;
    virtual void setCustomField(const std::string& name, const std::string& value) = 0;
    /// UNKNOWN when "alg" is missing, not a string or not a known name.
    virtual AlgorithmType getAlgorithm() const = 0;
    /// "NA" when the member is missing or not a string.
    virtual std::string getCustomField(const std::string& name) const = 0;
    /// The Base64url text of the JSON, printed with newlines and tabs when `formatted`.
    virtual std::string serialize(bool formatted) const = 0;
};

/// The claim set. Setting, testing and removing match names without regard to letter case;
/// the getters match them exactly.
class IClaimSet {
public:
    /// An empty claim set.
    static std::unique_ptr<IClaimSet> create();

    virtual ~IClaimSet() = default;
    virtual bool containsClaim(const std::string& name) const = 0;
    virtual void addNumberClaim(const std::string& name, int32_t value) = 0;
    virtual void addStringClaim(const std::string& name, const std::string& value) = 0;
    /// Empty when the claim is missing or not a string.
    virtual std::string getClaimString(const std::string& name) const = 0;
    /// The number truncated toward zero; 0 when the claim is missing or not a number.
    virtual int32_t getClaimInt(const std::string& name) const = 0;
    virtual double getClaimDouble(const std::string& name) const = 0;
    virtual std::string serialize(bool formatted) const = 0;
    virtual void removeClaim(const std::string& name) = 0;
};

/// One token: header, claim set and the signature of the last serialize or parse.
class IJwt {
public:
    /// A token with a new default header, an empty claim set and no signature.
    static std::unique_ptr<IJwt> create();
    /// A token from its compact text: JwtException for text that is not one (and
    /// Util::Base64DecodeException for a part that is not Base64url).
    static std::unique_ptr<IJwt> parse(const std::string& text);

    virtual ~IJwt() = default;
    /// The signed compact text (header and claims printed formatted); it ends with "." when
    /// signing failed. JwtException for an algorithm without a signer.
    virtual std::string serialize(EVP_PKEY* privateKey) = 0;
    /// True when the stored signature matches header and claims printed as `formatted` says.
    virtual bool verify(EVP_PKEY* publicKey, bool formatted) const = 0;
    virtual void setClaimSet(std::shared_ptr<IClaimSet> claims) = 0;
    virtual std::shared_ptr<IClaimSet> getClaimSet() const = 0;
    virtual void setHeader(std::shared_ptr<IHeader> header) = 0;
    virtual std::shared_ptr<IHeader> getHeader() const = 0;
};

/// Signs and checks one message; RSASSA-PKCS1-v1_5 with the digest of its algorithm.
class ISigner {
public:
    /// The signer of RS256, RS384 or RS512; JwtException "Algorithm type not implemented" else.
    static std::unique_ptr<ISigner> create(AlgorithmType type);

    virtual ~ISigner() = default;
    /// The Base64url signature without padding; empty on any failure (a key that is not RSA).
    virtual std::string sign(EVP_PKEY* key, const std::string& message) const = 0;
    virtual bool verify(EVP_PKEY* key, const std::string& message, const std::string& signature) const = 0;
};

} // namespace Jwt
} // namespace Client
} // namespace Caldrix
