/*
 * Tests JWT building, RSA signing, parsing, and the header and claim set accessors. Tokens are
 * made with IJwt::create or tokenWith and signed by serialize with one shared 2048-bit RSA key.
 * They are checked both with verify and, apart from the library, with the openssl command through
 * opensslVerifies. partsOf splits compact text on dots, and decodedText turns a Base64url part
 * back into its JSON text for exact comparison. Parse failures are expected either as JwtException
 * with a given message or as Base64DecodeException when a part cannot be decoded.
 */
#include "caldrix/client/jwt/Jwt.h"
#include "caldrix/client/util/Base64.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace Caldrix::Client::Jwt;
using Caldrix::Client::Util::Base64;
using Caldrix::Client::Util::Base64DecodeException;
using ::testing::HasSubstr;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;

/// One RSA key for the whole program: making a key takes a while.
EVP_PKEY* rsaKey()
{
    // A function-local static: it is generated on the first call and freed at exit. A 2048-bit key
    // gives 256-byte signatures.
    static Key key(EVP_RSA_gen(2048));
    return key.get();
}

std::string decodedText(const std::string& part)
{
    const Base64::Bytes bytes = Base64::decodeUrlWithoutPadding(part);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> partsOf(const std::string& token)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at every dot. A trailing dot yields an empty last part, and text without dots yields
    // one part.
    for (size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(token.substr(start, dot - start));
    parts.push_back(token.substr(start));
    return parts;
}

std::unique_ptr<IJwt> tokenWith(AlgorithmType algorithm)
{
    std::unique_ptr<IJwt> token = IJwt::create();
    token->getHeader()->setAlgorithm(algorithm);
    // Claims are added in the order sub, iat, exp, and the serialized JSON keeps that order.
    token->getClaimSet()->addStringClaim("sub", "AB12345.JSMITH");
    token->getClaimSet()->addNumberClaim("iat", 1700000000);
    token->getClaimSet()->addNumberClaim("exp", 1700000060);
    return token;
}

/// Checks a compact token's signature with the openssl command, apart from this library.
bool opensslVerifies(const std::string& token, const char* digest, EVP_PKEY* key)
{
    cxtest::TempDir dir;
    const std::vector<std::string> parts = partsOf(token);
    if (parts.size() != 3)
        return false;
    // The signed input is the header and claims parts joined by a dot, as text. The signature is
    // written as its raw decoded bytes.
    dir.write("input", parts[0] + "." + parts[1]);
    const Base64::Bytes signature = Base64::decodeUrlWithoutPadding(parts[2]);
    dir.write("signature", std::string(signature.begin(), signature.end()));
    FILE* pem = std::fopen(dir.file("public.pem").c_str(), "w");
    if (!pem)
        return false;
    PEM_write_PUBKEY(pem, key);
    std::fclose(pem);
    // Needs an openssl program on the path. Output is discarded and only exit status 0 counts.
    const std::string command = std::string("openssl dgst -") + digest + " -verify " + dir.file("public.pem") +
                                " -signature " + dir.file("signature") + " " + dir.file("input") + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(Jwt, SignedTokensVerifyWithTheOpensslCommand)
{
    const struct {
        AlgorithmType algorithm;
        const char* digest;
        const char* name;
    } cases[] = {{RS256, "sha256", "RS256"}, {RS384, "sha384", "RS384"}, {RS512, "sha512", "RS512"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IJwt> token = tokenWith(c.algorithm);
        const std::string text = token->serialize(rsaKey());
        const std::vector<std::string> parts = partsOf(text);
        ASSERT_EQ(parts.size(), 3u);
        // The header JSON is pretty-printed with a tab after each colon.
        EXPECT_THAT(decodedText(parts[0]), HasSubstr(std::string("\"alg\":\t\"") + c.name + "\""));
        EXPECT_EQ(Base64::decodeUrlWithoutPadding(parts[2]).size(), 256u) << "as many bytes as the modulus";
        EXPECT_TRUE(opensslVerifies(text, c.digest, rsaKey()));
        // The same signature must fail when checked under a different digest.
        EXPECT_FALSE(opensslVerifies(text, c.digest == std::string("sha256") ? "sha512" : "sha256", rsaKey()));
        EXPECT_TRUE(token->verify(rsaKey(), true));
        EXPECT_FALSE(token->verify(rsaKey(), false)) << "the signed text is the formatted one";
    }
}

TEST(Jwt, PartsDecodeToThePrintedJsonInOrderOfFirstSetting)
{
    const std::string text = tokenWith(RS256)->serialize(rsaKey());
    const std::vector<std::string> parts = partsOf(text);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(decodedText(parts[0]), "{\n\t\"typ\":\t\"JWT\",\n\t\"alg\":\t\"RS256\"\n}");
    EXPECT_EQ(decodedText(parts[1]), "{\n\t\"sub\":\t\"AB12345.JSMITH\",\n\t\"iat\":\t1700000000,\n\t\"exp\":\t1700000060\n}");
    EXPECT_EQ(text.find('='), std::string::npos) << "no padding in any part";
}

TEST(Jwt, ChangedClaimsNoLongerVerify)
{
    std::unique_ptr<IJwt> token = IJwt::parse(tokenWith(RS256)->serialize(rsaKey()));
    EXPECT_TRUE(token->verify(rsaKey(), true));
    // Changing exp after parsing makes verify fail, so verify checks the current claims against
    // the stored signature.
    token->getClaimSet()->addNumberClaim("exp", 1700000061);
    EXPECT_FALSE(token->verify(rsaKey(), true));
    const std::string resigned = token->serialize(rsaKey());
    EXPECT_TRUE(IJwt::parse(resigned)->verify(rsaKey(), true)) << "each serialize signs anew";
}

TEST(Jwt, AnotherKeyDoesNotVerify)
{
    Key other(EVP_RSA_gen(2048));
    std::unique_ptr<IJwt> token = tokenWith(RS256);
    // The signature from this serialize call stays in the token for verify to use.
    token->serialize(rsaKey());
    EXPECT_FALSE(token->verify(other.get(), true));
}

TEST(Jwt, AKeyThatIsNotRsaSignsNothing)
{
    Key ec(EVP_EC_gen("P-256"));
    std::unique_ptr<IJwt> token = tokenWith(RS256);
    // An EC key yields no signature: the text ends in a dot with an empty third part. A null key
    // gives the same ending.
    const std::string text = token->serialize(ec.get());
    EXPECT_EQ(text.back(), '.');
    EXPECT_EQ(partsOf(text).size(), 3u);
    EXPECT_EQ(token->serialize(nullptr).back(), '.');
}

TEST(Jwt, OnlyRsaAlgorithmsHaveASigner)
{
    // Every algorithm that is not RSA, HMAC and EC included, throws on serialize.
    for (const AlgorithmType algorithm : {HS256, HS384, HS512, ES256, ES384, ES512, UNKNOWN}) {
        std::unique_ptr<IJwt> token = tokenWith(algorithm);
        try {
            token->serialize(rsaKey());
            ADD_FAILURE() << algorithmName(algorithm) << " serialized";
        } catch (const JwtException& error) {
            EXPECT_STREQ(error.what(), "Algorithm type not implemented");
        }
    }
}

TEST(Jwt, HeaderFieldsAndAlgorithmNames)
{
    std::unique_ptr<IHeader> header = IHeader::create();
    EXPECT_EQ(header->getAlgorithm(), UNKNOWN) << "no alg";
    EXPECT_EQ(header->getCustomField("typ"), "JWT");
    EXPECT_EQ(header->getCustomField("TYP"), "JWT") << "header lookups ignore case";
    // A field that is not set reads as NA.
    EXPECT_EQ(header->getCustomField("kid"), "NA");
    header->setCustomField("alg", "rs256");
    EXPECT_EQ(header->getAlgorithm(), UNKNOWN) << "names are matched with their case";
    // Setting with another case replaces the existing alg member in its place and takes the new
    // spelling, as the compact output shows.
    header->setCustomField("ALG", "RS384");
    EXPECT_EQ(header->getAlgorithm(), RS384);
    EXPECT_EQ(decodedText(header->serialize(false)), R"({"typ":"JWT","ALG":"RS384"})") << "replaced in place";

    // A numeric "alg" and a non-string field.
    std::unique_ptr<IJwt> parsed = IJwt::parse(Base64::encodeUrlWithoutPadding(Base64::Bytes{
                                                   '{', '"', 'a', 'l', 'g', '"', ':', '5', '}'}) +
                                               ".e30.");
    EXPECT_EQ(parsed->getHeader()->getAlgorithm(), UNKNOWN);
    EXPECT_EQ(parsed->getHeader()->getCustomField("alg"), "NA");

    EXPECT_STREQ(algorithmName(RS512), "RS512");
    // A value outside the enum maps to the name UNKNOWN.
    EXPECT_STREQ(algorithmName(static_cast<AlgorithmType>(42)), "UNKNOWN");
    EXPECT_EQ(algorithmFromName("ES512"), ES512);
    EXPECT_EQ(algorithmFromName("UNKNOWN"), UNKNOWN);
}

TEST(Jwt, ClaimNamesAreSetWithoutCaseAndReadWithIt)
{
    std::unique_ptr<IClaimSet> claims = IClaimSet::create();
    claims->addStringClaim("iss", "first");
    claims->addNumberClaim("exp", 60);
    // ISS replaces iss because names are set without regard to case. containsClaim finds any
    // spelling, but getClaimString matches the stored case exactly.
    claims->addStringClaim("ISS", "second");
    EXPECT_TRUE(claims->containsClaim("iss"));
    EXPECT_TRUE(claims->containsClaim("Iss"));
    EXPECT_EQ(claims->getClaimString("ISS"), "second");
    EXPECT_EQ(claims->getClaimString("iss"), "") << "the member now carries the new spelling";
    EXPECT_EQ(decodedText(claims->serialize(false)), R"({"ISS":"second","exp":60})");

    // A getter of the wrong type, or a missing name, gives 0 or an empty string instead of
    // throwing.
    EXPECT_EQ(claims->getClaimInt("exp"), 60);
    EXPECT_EQ(claims->getClaimDouble("exp"), 60.0);
    EXPECT_EQ(claims->getClaimInt("ISS"), 0) << "a string is no number";
    EXPECT_EQ(claims->getClaimInt("missing"), 0);
    EXPECT_EQ(claims->getClaimString("exp"), "");

    // removeClaim ignores case, and removing a name that is not present does nothing.
    claims->removeClaim("EXP");
    EXPECT_FALSE(claims->containsClaim("exp"));
    claims->removeClaim("missing");

    std::unique_ptr<IJwt> parsed = IJwt::parse(
        "e30." + Base64::encodeUrlWithoutPadding(Base64::Bytes{'{', '"', 'n', '"', ':', '-', '2', '.', '7', '}'}) + ".");
    EXPECT_EQ(parsed->getClaimSet()->getClaimInt("n"), -2) << "truncated toward zero";
    EXPECT_DOUBLE_EQ(parsed->getClaimSet()->getClaimDouble("n"), -2.7);
}

TEST(Jwt, ParseErrors)
{
    // Base64url encodings of an empty object, of text that is not JSON, and of an array, used to
    // build the cases.
    const std::string header = Base64::encodeUrlWithoutPadding(Base64::Bytes{'{', '}'});
    const std::string notJson = Base64::encodeUrlWithoutPadding(Base64::Bytes{'{', 'x'});
    const std::string array = Base64::encodeUrlWithoutPadding(Base64::Bytes{'[', ']'});
    // An array where an object is needed fails with the same message as text that is not JSON.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "Empty input string"},
        {"no-dot-here", "Fail to extract header"},
        {header + ".claims-without-a-second-dot", "Fail to extract token"},
        {notJson + ".e30.", "Error parsing JSon object"},
        {header + "." + notJson + ".", "Error parsing JSon object"},
        {array + ".e30.", "Error parsing JSon object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            IJwt::parse(c.text);
            ADD_FAILURE() << "parsed";
        } catch (const JwtException& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    // The header is decoded before the second dot is looked for.
    EXPECT_THROW(IJwt::parse("not+base64url.rest"), Base64DecodeException);
    // Here both dots are present, and the one-character claims part fails to decode.
    EXPECT_THROW(IJwt::parse(header + ".Z.sig"), Base64DecodeException);
}

TEST(Jwt, ParsedSignatureKeepsEverythingAfterTheSecondDot)
{
    const std::string text = tokenWith(RS256)->serialize(rsaKey());
    // Parse keeps everything after the second dot, dot included, as the signature. The error comes
    // only at verify.
    std::unique_ptr<IJwt> extra = IJwt::parse(text + ".more");
    EXPECT_THROW(extra->verify(rsaKey(), true), Base64DecodeException) << "a dot is no Base64url";
    // '+' and '/' belong to standard Base64 but not to Base64url.
    std::unique_ptr<IJwt> plus = IJwt::parse(text.substr(0, text.rfind('.') + 1) + "ab+/");
    EXPECT_THROW(plus->verify(rsaKey(), true), Base64DecodeException);
}

TEST(Jwt, AZeroByteEndsThePartsJson)
{
    // A zero byte follows the closing brace, then stray letters. The JSON is read only up to the
    // zero.
    const std::string header = Base64::encodeUrlWithoutPadding(
        Base64::Bytes{'{', '"', 'a', 'l', 'g', '"', ':', '"', 'R', 'S', '2', '5', '6', '"', '}', 0, 'x', 'y'});
    EXPECT_EQ(IJwt::parse(header + ".e30.")->getHeader()->getAlgorithm(), RS256);
}

TEST(Jwt, HeaderAndClaimsAreSharedWithTheCaller)
{
    std::unique_ptr<IJwt> token = IJwt::create();
    std::shared_ptr<IClaimSet> claims = IClaimSet::create();
    // The token holds the caller's claim set, so claims added afterwards still show through it.
    token->setClaimSet(claims);
    claims->addStringClaim("sub", "S");
    EXPECT_EQ(token->getClaimSet()->getClaimString("sub"), "S");
    std::shared_ptr<IHeader> header = IHeader::create();
    header->setAlgorithm(RS512);
    token->setHeader(header);
    // Each serialize call signs again, and both results parse and verify with the replacing RS512
    // header.
    EXPECT_TRUE(IJwt::parse(token->serialize(rsaKey()))->verify(rsaKey(), true));
    EXPECT_EQ(IJwt::parse(token->serialize(rsaKey()))->getHeader()->getAlgorithm(), RS512);
}

} // namespace
