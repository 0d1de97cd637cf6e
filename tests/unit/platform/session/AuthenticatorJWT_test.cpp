// The key-pair login: the token's claims, its "iss" fingerprint and its renewal per login.
#include "Platform/session/AuthenticatorJWT.h"

#include "Platform/session/Connection.h"
#include "Support/ErrorException.h"
#include "caldrix/client/jwt/Jwt.h"
#include "caldrix/client/util/Base64.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace Jwt = Caldrix::Client::Jwt;

// Deleter for std::unique_ptr, so each key generated in these tests is released with EVP_PKEY_free
// when its holder goes out of scope.
struct KeyRelease {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyRelease>;

// Generates one 2048-bit RSA key on the first call and returns that same pointer on every later
// call, so signatures and fingerprints compared across calls and tests come from one key; the
// static holder keeps ownership, so callers must not free the pointer.
EVP_PKEY* rsaKey()
{
    static Key key(EVP_RSA_gen(2048));
    return key.get();
}

// Account and user are given in lower case and the authenticator in mixed case, so the tests can
// show the subject claim is upper-cased ("ab12345.jsmith" becomes "AB12345.JSMITH") and the login
// data sends its own constant rather than the setting.
cx::SessionSettings KeyPairSettings(EVP_PKEY* key)
{
    cx::SessionSettings settings;
    settings.host = "127.0.0.1";
    settings.account = "ab12345";
    settings.user = "jsmith";
    settings.authenticator = "Caldrix_JWT";
    settings.signingKey = key;
    return settings;
}

// at() throws std::out_of_range when no "TOKEN" member was sent, so that case fails the test
// instead of parsing an empty text.
std::unique_ptr<Jwt::IJwt> SentToken(const picojson::object& data)
{
    return Jwt::IJwt::parse(data.at("TOKEN").get<std::string>());
}

/// The fingerprint as the openssl command computes it from the key's PEM file.
std::string OpensslFingerprint(EVP_PKEY* key)
{
    // The temporary directory holds both the PEM copy of the key and the command's output file,
    // and both are gone once it goes out of scope.
    cxtest::TempDir dir;
    FILE* pem = std::fopen(dir.file("key.pem").c_str(), "w");
    PEM_write_PrivateKey(pem, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(pem);
    // The pipeline exports the public key as DER, digests it with SHA-256 in binary and
    // base64-encodes it on one line (-A), so the file holds exactly the fingerprint text with no
    // newline to strip.
    const std::string command = "openssl pkey -in " + dir.file("key.pem") +
                                " -pubout -outform DER | openssl dgst -sha256 -binary | openssl base64 -A > " +
                                dir.file("fingerprint");
    // If the command fails, for example because the openssl tool is not installed, the empty
    // result makes the comparison with extractPublicKey fail instead of passing silently.
    if (std::system(command.c_str()) != 0)
        return "";
    return cxtest::readFile(dir.file("fingerprint"));
}

TEST(AuthenticatorJWT, ClaimsNameTheUserAndTheKey)
{
    cx::Connection session(KeyPairSettings(rsaKey()));
    const picojson::object data = session.buildLoginData();
    EXPECT_EQ(data.at("AUTHENTICATOR").get<std::string>(), "caldrix_jwt") << "the constant, not the setting";
    EXPECT_EQ(data.count("PASSWORD"), 0u);

    const std::unique_ptr<Jwt::IJwt> token = SentToken(data);
    EXPECT_EQ(token->getHeader()->getAlgorithm(), Jwt::RS256);
    EXPECT_TRUE(token->verify(rsaKey(), true));
    const auto claims = token->getClaimSet();
    EXPECT_EQ(claims->getClaimString("sub"), "AB12345.JSMITH");
    const std::string fingerprint = cx::AuthenticatorJWT::extractPublicKey(rsaKey());
    // A SHA-256 digest is 32 bytes, and base64 turns 30 of them into 40 characters and the last 2
    // into 4 characters ending in one '=', so 44 in all, which the next check confirms.
    ASSERT_EQ(fingerprint.size(), 44u);
    EXPECT_EQ(fingerprint.back(), '=');
    EXPECT_EQ(fingerprint, OpensslFingerprint(rsaKey()));
    // The issuer is the subject followed by ".SHA256:" and the same fingerprint the openssl
    // command produced.
    EXPECT_EQ(claims->getClaimString("iss"), "AB12345.JSMITH.SHA256:" + fingerprint);

    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    // Allows 5 seconds between signing the token and reading the clock here, so a slow machine
    // does not fail the test.
    EXPECT_LE(std::abs(claims->getClaimInt("iat") - now), 5);
    EXPECT_EQ(claims->getClaimInt("exp") - claims->getClaimInt("iat"), 60) << "the default JWT time-out";
}

TEST(AuthenticatorJWT, EveryLoginGetsANewLifetimeAndSignature)
{
    cx::SessionSettings settings = KeyPairSettings(rsaKey());
    // A lifetime of one hour, unlike the default, shows that the span between exp and iat follows
    // the setting.
    settings.jwtTimeout = 3600;
    cx::Connection session(settings);
    const std::string first = session.buildLoginData().at("TOKEN").get<std::string>();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));   // the claims count whole seconds
    const std::string second = session.buildLoginData().at("TOKEN").get<std::string>();
    const auto a = Jwt::IJwt::parse(first)->getClaimSet();
    const auto b = Jwt::IJwt::parse(second)->getClaimSet();
    EXPECT_EQ(a->getClaimString("sub"), b->getClaimString("sub"));
    EXPECT_EQ(a->getClaimString("iss"), b->getClaimString("iss"));
    EXPECT_GT(b->getClaimInt("iat"), a->getClaimInt("iat"));
    EXPECT_EQ(b->getClaimInt("exp") - b->getClaimInt("iat"), 3600);
    // Only the signature segment after the last '.' is compared; RS256 signing is deterministic,
    // so a different signature shows the signed claims changed between the two logins.
    EXPECT_NE(first.substr(first.rfind('.')), second.substr(second.rfind('.')));
}

TEST(AuthenticatorJWT, WithoutAPrivateKeyNoSessionIsMade)
{
    try {
        // The constructor itself must throw, before any login data is built.
        cx::Connection session(KeyPairSettings(nullptr));
        ADD_FAILURE() << "a session without a key";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXPrivateKeyError");
        ASSERT_EQ(error.GetParameters().size(), 1u);
        EXPECT_EQ(error.GetParameters()[0].GetAsUTF8(), "Null private key");
    }
}

TEST(AuthenticatorJWT, AKeyThatCannotSignFailsBeforeAnyRequest)
{
    // An EC key on P-256 cannot make the RS256 signature the token header names, so buildLoginData
    // must throw rather than return a token.
    Key ec(EVP_EC_gen("P-256"));
    cx::Connection session(KeyPairSettings(ec.get()));
    try {
        session.buildLoginData();
        ADD_FAILURE() << "an unsigned token was sent";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetMessageKey().GetAsUTF8(), "CXJwtAuthenticationError");
    }
}

TEST(AuthenticatorJWT, TheKeyStaysUsableWhenItsOwnerLetsItGo)
{
    // A 1024-bit key keeps generation short, and the token below can only be signed if the session
    // still holds the key after this pointer is freed.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    cx::Connection session(KeyPairSettings(key));
    EVP_PKEY_free(key);   // the front replaced or freed its key: the session keeps its own reference
    EXPECT_FALSE(session.buildLoginData().at("TOKEN").get<std::string>().empty());
}

TEST(AuthenticatorJWT, DigestOfKnownBytes)
{
    const std::string abc = "abc";
    // Passes the three bytes of "abc" through the class's SHA256 helper and compares the padded
    // base64 of the digest with a fixed expected text.
    const std::vector<uint8_t> digest = cx::AuthenticatorJWT::SHA256(std::vector<uint8_t>(abc.begin(), abc.end()));
    EXPECT_EQ(Caldrix::Client::Util::Base64::encodeWithPadding(digest), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

} // namespace
