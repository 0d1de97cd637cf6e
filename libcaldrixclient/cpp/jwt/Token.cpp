/*
 * Implements IJwt as a header, a claim set and a signature string. Parsing splits the compact text
 * at its first two dots. Serializing signs the Base64url header and claims with the signer that
 * alg selects. Header and claims are shared pointers, so objects passed in or out stay linked to
 * the token.
 */
#include "CJSONObject.h"

#include "caldrix/client/jwt/Jwt.h"

namespace Caldrix {
namespace Client {
namespace Jwt {

namespace {

class JWTObject : public IJwt {
public:
    JWTObject() : m_header(IHeader::create()), m_claims(IClaimSet::create()) {}

    explicit JWTObject(const std::string& text)
    {
        if (text.empty())
            throw JwtException("Empty input string");
        const size_t firstDot = text.find('.');
        if (firstDot == std::string::npos)
            throw JwtException("Fail to extract header");
        // The header is decoded before the second dot is looked for, so a bad header part throws
        // the parser's error, not "Fail to extract token".
        m_header = makeHeaderFromPart(text.substr(0, firstDot));
        const size_t secondDot = text.find('.', firstDot + 1);
        if (secondDot == std::string::npos)
            throw JwtException("Fail to extract token");
        m_claims = makeClaimSetFromPart(text.substr(firstDot + 1, secondDot - firstDot - 1));
        // Everything after the second dot is kept. "h.c.s" gives signature "s", and "h.c." gives
        // an empty signature.
        m_signature = text.substr(secondDot + 1);
    }

    std::string serialize(EVP_PKEY* privateKey) override
    {
        // If the header has no supported alg, as with a fresh IJwt::create, ISigner::create throws
        // here before anything is signed.
        const std::unique_ptr<ISigner> signer = ISigner::create(m_header->getAlgorithm());
        const std::string input = signingInput(true);
        // A signer failure stores an empty signature, so the result ends with a bare dot.
        m_signature = signer->sign(privateKey, input);
        return input + "." + m_signature;
    }

    bool verify(EVP_PKEY* publicKey, bool formatted) const override
    {
        const std::unique_ptr<ISigner> signer = ISigner::create(m_header->getAlgorithm());
        // The signed text is rebuilt by printing the held header and claims again, with
        // `formatted` choosing the layout. The check passes only when that printing reproduces the
        // text that was signed.
        return signer->verify(publicKey, signingInput(formatted), m_signature);
    }

    void setClaimSet(std::shared_ptr<IClaimSet> claims) override { m_claims = std::move(claims); }
    std::shared_ptr<IClaimSet> getClaimSet() const override { return m_claims; }
    void setHeader(std::shared_ptr<IHeader> header) override { m_header = std::move(header); }
    std::shared_ptr<IHeader> getHeader() const override { return m_header; }

private:
    std::string signingInput(bool formatted) const
    {
        // The claims are printed first, as they always were; the text is header "." claims.
        const std::string claims = m_claims->serialize(formatted);
        return m_header->serialize(formatted) + "." + claims;
    }

    std::shared_ptr<IHeader> m_header;
    std::shared_ptr<IClaimSet> m_claims;
    std::string m_signature;
};

} // namespace

std::unique_ptr<IJwt> IJwt::create()
{
    return std::make_unique<JWTObject>();
}

std::unique_ptr<IJwt> IJwt::parse(const std::string& text)
{
    return std::make_unique<JWTObject>(text);
}

} // namespace Jwt
} // namespace Client
} // namespace Caldrix
