/*
 * Maps algorithm types to and from their header names, and creates signers for the three RSA
 * types, built from a template over an OpenSSL digest. sign and verify run the EVP digest-sign or
 * digest-verify steps over the message. The signature is carried as Base64url text.
 */
#include "caldrix/client/jwt/Jwt.h"

#include "caldrix/client/util/Base64.h"

#include <map>
#include <vector>

namespace Caldrix {
namespace Client {
namespace Jwt {

using Util::Base64;

namespace {

// Indexed directly by AlgorithmType value, so the order must follow the enum from HS256 through
// UNKNOWN.
const char* const kAlgorithmNames[] = {"HS256", "HS384", "HS512", "RS256", "RS384",
                                       "RS512", "ES256", "ES384", "ES512", "UNKNOWN"};

const std::map<std::string, AlgorithmType>& algorithmsByName()
{
    // Built once, on first use. The lookup is exact, so "rs256" is not found and maps to UNKNOWN.
    static const std::map<std::string, AlgorithmType> names = [] {
        std::map<std::string, AlgorithmType> map;
        for (int type = HS256; type <= UNKNOWN; ++type)
            map[kAlgorithmNames[type]] = static_cast<AlgorithmType>(type);
        return map;
    }();
    return names;
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

bool isRsaKey(EVP_PKEY* key)
{
    return key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
}

/// RSASSA-PKCS1-v1_5 with the digest that `Digest` names.
template <const EVP_MD* (*Digest)()>
class RSASigner : public ISigner {
public:
    std::string sign(EVP_PKEY* key, const std::string& message) const override
    {
        DigestContext context(EVP_MD_CTX_new());
        // A null or non-RSA key gives the empty string, the same result as any OpenSSL failure
        // below.
        if (!context || !isRsaKey(key))
            return "";
        size_t length = 0;
        // The first final call, with a null buffer, only reports the largest signature length. The
        // second call writes the signature and may shorten `length`, which is why the resize
        // follows.
        if (EVP_DigestSignInit(context.get(), nullptr, Digest(), nullptr, key) != 1 ||
            EVP_DigestUpdate(context.get(), message.data(), message.size()) != 1 ||
            EVP_DigestSignFinal(context.get(), nullptr, &length) != 1)
            return "";
        Base64::Bytes signature(length);
        if (EVP_DigestSignFinal(context.get(), signature.data(), &length) != 1)
            return "";
        signature.resize(length);
        return Base64::encodeUrlWithoutPadding(signature);
    }

    bool verify(EVP_PKEY* key, const std::string& message, const std::string& signature) const override
    {
        DigestContext context(EVP_MD_CTX_new());
        if (!context || !isRsaKey(key))
            return false;
        if (EVP_DigestVerifyInit(context.get(), nullptr, Digest(), nullptr, key) != 1 ||
            EVP_DigestUpdate(context.get(), message.data(), message.size()) != 1)
            return false;
        // Text that is not Base64url raises the decoder's exception instead of returning false.
        const Base64::Bytes bytes = Base64::decodeUrlWithoutPadding(signature);
        return EVP_DigestVerifyFinal(context.get(), bytes.data(), bytes.size()) == 1;
    }
};

} // namespace

const char* algorithmName(AlgorithmType type)
{
    // Values outside the table, and UNKNOWN, read as "UNKNOWN".
    return type >= HS256 && type < UNKNOWN ? kAlgorithmNames[type] : "UNKNOWN";
}

AlgorithmType algorithmFromName(const std::string& name)
{
    const auto& names = algorithmsByName();
    const auto it = names.find(name);
    return it == names.end() ? UNKNOWN : it->second;
}

std::unique_ptr<ISigner> ISigner::create(AlgorithmType type)
{
    switch (type) {
    case RS256: return std::make_unique<RSASigner<EVP_sha256>>();
    case RS384: return std::make_unique<RSASigner<EVP_sha384>>();
    case RS512: return std::make_unique<RSASigner<EVP_sha512>>();
    // The HS and ES types, and UNKNOWN, have no signer here, so they throw.
    default: throw JwtException("Algorithm type not implemented");
    }
}

} // namespace Jwt
} // namespace Client
} // namespace Caldrix
