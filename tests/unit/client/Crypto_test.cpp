/*
 * Tests the client crypto layer. It covers AES wrapping of per-file keys under a query-stage
 * master key, CipherIOStream encrypting or decrypting through a streambuf, the state rules of a
 * raw cipher context, and digest sizes. Helpers convert between hex and bytes, build CryptoKey and
 * EncryptionMaterial values, and run a whole string through CipherIOStream in either direction.
 * decrypt reports failure through the stream's bad and fail bits. Known-answer vectors and the
 * openssl command-line tool supply expected outputs that do not come from this library.
 */
#include "caldrix/client/crypto/Crypto.h"

#include "caldrix/client/util/Base64.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace Caldrix::Client::Crypto;
using Caldrix::Client::Util::Base64;
using Bytes = std::vector<uint8_t>;

// Reads pairs of hex digits; an odd trailing digit is ignored, so "abc" yields the single byte
// 0xab.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string toHex(const uint8_t* bytes, size_t length)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// bitLength is 8 per byte, so 16 bytes give 128. key.bytes must have room for the whole input,
// because std::copy does not check.
CryptoKey keyOf(const Bytes& bytes)
{
    CryptoKey key;
    key.bitLength = static_cast<uint32_t>(bytes.size() * 8);
    std::copy(bytes.begin(), bytes.end(), key.bytes);
    return key;
}

// The master key is stored Base64 with padding, the form the material carries it in.
EncryptionMaterial materialWith(const Bytes& masterKey, const std::string& queryId = "01-query", int64_t smkId = 42)
{
    return EncryptionMaterial{Base64::encodeWithPadding(masterKey), queryId, smkId};
}

// Encrypting reads: the stream wraps the plaintext streambuf as its source, and ciphertext is
// pulled out through rdbuf. blockSize is the stream's working chunk size, and the tests require it
// not to change the output.
std::string encrypt(const std::string& plain, const CryptoKey& key, const uint8_t* iv, size_t blockSize = 128)
{
    std::stringbuf source(plain);
    CipherIOStream stream(&source, CIPHER_ENCRYPT, key, iv, blockSize);
    std::ostringstream out;
    out << stream.rdbuf();
    return out.str();
}

/// The decrypted text, or nullopt-like failure flagged through `ok`.
std::string decrypt(const std::string& cipher, const CryptoKey& key, const uint8_t* iv, bool& ok,
                    size_t blockSize = 128)
{
    // Decrypting writes: ciphertext is pushed in, and flush finalizes the last block. A failed
    // padding check there sets the stream's error bits.
    std::stringbuf target;
    CipherIOStream stream(&target, CIPHER_DECRYPT, key, iv, blockSize);
    stream.write(cipher.data(), static_cast<std::streamsize>(cipher.size()));
    stream.flush();
    ok = !stream.bad() && !stream.fail();
    return target.str();
}

// FIPS-197 appendix C: the key wrap is one AES-ECB block per 16 bytes of file key.
struct WrapVector {
    const char* masterKey;
    const char* fileKey;
    const char* wrapped;
};
// Each entry wraps the same 16-byte file key as one AES block under a 128-, 192- or 256-bit master
// key, so the expected wrap is the known cipher block.
const WrapVector kWrapVectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(FileCrypto, WrapMatchesAesKnownAnswersAndUnwrapsBack)
{
    for (const WrapVector& vector : kWrapVectors) {
        SCOPED_TRACE(vector.masterKey);
        const EncryptionMaterial material = materialWith(fromHex(vector.masterKey));
        EncryptionMetadata encryption;
        encryption.fileKey = keyOf(fromHex(vector.fileKey));
        FileCrypto::wrapFileKey(encryption, material);
        EXPECT_EQ(encryption.wrappedKey, Base64::encodeWithPadding(fromHex(vector.wrapped)));

        EncryptionMetadata downloaded;
        downloaded.wrappedKey = encryption.wrappedKey;
        // Unwrapping needs only the Base64 master key. The recovered bitLength comes from the
        // unwrapped length: 16 bytes give 128.
        FileCrypto::unwrapFileKey(downloaded, material.queryStageMasterKey);
        EXPECT_EQ(downloaded.fileKey.bitLength, 128u);
        EXPECT_EQ(toHex(downloaded.fileKey.bytes, 16), vector.fileKey);
    }
}

TEST(FileCrypto, FileKeyTakesTheMasterKeyLength)
{
    struct Case {
        size_t masterBytes;
        uint32_t bits;
        size_t wrappedChars;
    };
    // A 16-byte master key gives a 128-bit file key whose 16-byte wrap is 24 Base64 characters. A
    // 32-byte master key gives 256 bits and 44 characters.
    for (const Case& c : {Case{16, 128, 24}, Case{32, 256, 44}}) {
        // The query id holds a quote and a backslash, and the smk id is negative, to check JSON
        // escaping and signed formatting.
        const EncryptionMaterial material = materialWith(Bytes(c.masterBytes, 7), "q\"uo\\te", -3);
        EncryptionMetadata encryption;
        FileCrypto::newFileKey(encryption, material);
        FileCrypto::wrapFileKey(encryption, material);
        FileCrypto::materialDescriptorJson(encryption, material);
        EXPECT_EQ(encryption.fileKey.bitLength, c.bits);
        EXPECT_EQ(encryption.wrappedKey.size(), c.wrappedChars);
        // The query id is escaped so the descriptor stays valid JSON.
        EXPECT_EQ(encryption.materialDescriptor, "{\"queryId\":\"q\\\"uo\\\\te\", \"smkId\":\"-3\", \"keySize\":\"" +
                                                     std::to_string(c.bits) + "\"}");
        EncryptionMetadata downloaded;
        downloaded.wrappedKey = encryption.wrappedKey;
        FileCrypto::unwrapFileKey(downloaded, material.queryStageMasterKey);
        EXPECT_EQ(toHex(downloaded.fileKey.bytes, c.masterBytes), toHex(encryption.fileKey.bytes, c.masterBytes));
    }
}

TEST(FileCrypto, FreshKeysAndIvsDiffer)
{
    const EncryptionMaterial material = materialWith(Bytes(16, 1));
    EncryptionMetadata a, b;
    FileCrypto::newFileKey(a, material);
    FileCrypto::newFileKey(b, material);
    EXPECT_NE(toHex(a.fileKey.bytes, 16), toHex(b.fileKey.bytes, 16));
    EXPECT_NE(toHex(a.iv, IvBytes), toHex(b.iv, IvBytes));
}

TEST(FileCrypto, UnusableKeysAreRefusedBeforeAnyKeyIsWritten)
{
    // Each of these fails to decode to an AES key size of 16, 24 or 32 bytes.
    const char* const badMasterKeys[] = {"", "not base64!", "AAAAAAAAAAAAAAAAAAAAAAAAAAA=" /* 20 bytes */};
    for (const char* text : badMasterKeys) {
        SCOPED_TRACE(text);
        EncryptionMaterial material{text, "q", 1};
        EncryptionMetadata encryption;
        // 77 serves as a marker: if it is still 77, newFileKey threw before it wrote the key.
        encryption.fileKey.bitLength = 77;
        EXPECT_THROW(FileCrypto::newFileKey(encryption, material), CryptoException);
        EXPECT_EQ(encryption.fileKey.bitLength, 77u);
        encryption.fileKey = keyOf(Bytes(16, 5));
        EXPECT_THROW(FileCrypto::wrapFileKey(encryption, material), CryptoException);
        EXPECT_TRUE(encryption.wrappedKey.empty());
    }
    EncryptionMetadata encryption;
    // Text that is not Base64, and 48-byte and 15-byte wrapped keys, must each throw and leave
    // bitLength at 0.
    for (const std::string& wrapped : {std::string("%%%%"), Base64::encodeWithPadding(Bytes(48, 1)),
                                      Base64::encodeWithPadding(Bytes(15, 1))}) {
        encryption.wrappedKey = wrapped;
        EXPECT_THROW(FileCrypto::unwrapFileKey(encryption, Base64::encodeWithPadding(Bytes(16, 1))), CryptoException);
        EXPECT_EQ(encryption.fileKey.bitLength, 0u);
    }
}

TEST(CipherStream, RoundTripsAtBlockBoundaries)
{
    const CryptoKey key = keyOf(fromHex("2b7e151628aed2a6abf7158809cf4f3c"));
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    // Sizes sit around the 16-byte AES block. Padding always adds 1 to 16 bytes, so 0 bytes
    // encrypt to 16, 16 bytes to 32 and 17 bytes to 32, which encryptedSizeOf must predict.
    for (size_t size : {0, 1, 15, 16, 17, 127, 128, 129, 100000}) {
        SCOPED_TRACE(size);
        std::string plain(size, '\0');
        for (size_t i = 0; i < size; ++i)
            plain[i] = static_cast<char>(i * 31 + 7);
        const std::string cipher = encrypt(plain, key, iv.data());
        EXPECT_EQ(static_cast<int64_t>(cipher.size()), encryptedSizeOf(static_cast<int64_t>(size)));
        if (size >= 16) {
            // The first plaintext block must not appear anywhere in the ciphertext.
            EXPECT_EQ(cipher.find(plain.substr(0, 16)), std::string::npos);
        }
        bool ok = false;
        EXPECT_EQ(decrypt(cipher, key, iv.data(), ok), plain);
        EXPECT_TRUE(ok);
        // The transfer's larger block gives the same bytes both ways.
        EXPECT_EQ(encrypt(plain, key, iv.data(), TransferStreamBlockBytes), cipher);
        EXPECT_EQ(decrypt(cipher, key, iv.data(), ok, TransferStreamBlockBytes), plain);
        EXPECT_TRUE(ok);
    }
}

TEST(CipherStream, MatchesOpensslEnc)
{
    const std::string keyHex = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
    const std::string ivHex = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
    std::string plain;
    for (int i = 0; i < 5000; ++i)
        plain += "line " + std::to_string(i) + "\n";
    // mkdtemp replaces the Xs in place, creating a new folder only this test uses.
    char dir[] = "/tmp/cxcryptoXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/plain", out = std::string(dir) + "/cipher";
    std::ofstream(in, std::ios::binary) << plain;
    // openssl enc with -K and -iv takes the raw hex key and IV and applies standard padding, so
    // its output must match the stream byte for byte.
    const std::string command = "openssl enc -aes-256-cbc -K " + keyHex + " -iv " + ivHex + " -in " + in + " -out " + out;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ostringstream expected;
    expected << std::ifstream(out, std::ios::binary).rdbuf();
    EXPECT_EQ(encrypt(plain, keyOf(fromHex(keyHex)), fromHex(ivHex).data()), expected.str());
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(CipherStream, WrongKeyOrDamagedDataFailsTheWriter)
{
    // Fixed keys: a random wrong key would end in valid padding about once in 256 runs.
    const EncryptionMaterial material = materialWith(Bytes(16, 9));
    EncryptionMetadata encryption;
    encryption.fileKey = keyOf(fromHex("2b7e151628aed2a6abf7158809cf4f3c"));
    FileCrypto::wrapFileKey(encryption, material);
    const std::string cipher = encrypt(std::string(1000, 'x'), encryption.fileKey, encryption.iv);

    // Unwrapping under another master key checks nothing; the padding check at the end fails.
    EncryptionMetadata wrong;
    wrong.wrappedKey = encryption.wrappedKey;
    FileCrypto::unwrapFileKey(wrong, Base64::encodeWithPadding(Bytes(16, 8)));
    bool ok = true;
    decrypt(cipher, wrong.fileKey, encryption.iv, ok);
    EXPECT_FALSE(ok);

    std::string damaged = cipher;
    // Changing the last ciphertext byte garbles the whole last decrypted block, so its padding no
    // longer checks.
    damaged.back() ^= 0x5a;
    decrypt(damaged, encryption.fileKey, encryption.iv, ok);
    EXPECT_FALSE(ok);

    // Ciphertext whose length is not a multiple of 16 cannot be finalized.
    decrypt(cipher.substr(0, cipher.size() - 1), encryption.fileKey, encryption.iv, ok);
    EXPECT_FALSE(ok);

    // Nothing written: the one sync finds nothing to finalize.
    std::stringbuf target;
    CipherIOStream empty(&target, CIPHER_DECRYPT, encryption.fileKey, encryption.iv);
    empty.flush();
    EXPECT_TRUE(empty.bad());
    EXPECT_TRUE(target.str().empty());
}

TEST(CipherContext, StatesAndRefusals)
{
    const CryptoEngine& engine = CryptoEngine::getInstance();
    const CryptoKey key = keyOf(Bytes(16, 3));
    const uint8_t iv[IvBytes] = {};
    // A third argument of 2 is refused when the cipher is created, while 1 is accepted.
    EXPECT_THROW(engine.createCipher(AlgorithmAes, CipherMode::CBC, 2, key, iv), CryptoException);

    auto context = engine.createCipher(AlgorithmAes, CipherMode::CBC, 1, key, iv);
    uint8_t out[64];
    // Calling update before initialize throws, and so does an unknown direction.
    EXPECT_THROW(context->update(out, out, 16), CryptoException);
    EXPECT_THROW(context->initialize(5), CryptoException);
    context->initialize(CIPHER_ENCRYPT);
    // 19 bytes in give one full 16-byte block out. The other 3 bytes wait for finalize, which pads
    // them into one more block.
    EXPECT_EQ(context->update(out, reinterpret_cast<const uint8_t*>("0123456789abcdefXYZ"), 19), 16u);
    const CipherState running = context->getState();
    EXPECT_EQ(running.state, CIPHER_ENCRYPT);
    EXPECT_EQ(running.bytesIn, 19);
    EXPECT_EQ(running.bytesOut, 16);
    EXPECT_EQ(context->finalize(out), 16u);
    EXPECT_EQ(context->getState().state, CIPHER_IDLE);
    // After finalize, the context is idle and bytesIn reads -1. A second finalize throws, and a
    // clone of the idle context is idle too.
    EXPECT_EQ(context->getState().bytesIn, -1);
    EXPECT_THROW(context->finalize(out), CryptoException);
    EXPECT_EQ(context->clone()->getState().state, CIPHER_IDLE);

    // A 20-byte key and algorithm id 1 are both accepted at creation but fail at initialize.
    auto noCipher = engine.createCipher(AlgorithmAes, CipherMode::CBC, 1, keyOf(Bytes(20, 1)), iv);
    EXPECT_THROW(noCipher->initialize(CIPHER_ENCRYPT), CryptoException);
    auto otherAlgorithm = engine.createCipher(1, CipherMode::CBC, 1, key, iv);
    EXPECT_THROW(otherAlgorithm->initialize(CIPHER_ENCRYPT), CryptoException);
}

TEST(Digest, SizesAndSha256)
{
    const CryptoEngine& engine = CryptoEngine::getInstance();
    // Digest types 0 to 5 have these output sizes in bytes; type 6 lies past the end and throws.
    const size_t sizes[] = {16, 20, 28, 32, 48, 64};
    for (int type = 0; type < 6; ++type)
        EXPECT_EQ(engine.createDigest(static_cast<DigestType>(type))->digestSize(), sizes[type]);
    EXPECT_THROW(engine.createDigest(static_cast<DigestType>(6)), CryptoException);

    auto digest = engine.createDigest(DigestType::SHA256);
    ASSERT_EQ(digest->initialize(), 1);
    // Two split updates must give the standard SHA-256 of "abc", the same as one update.
    digest->update("ab", 2);
    digest->update("c", 1);
    uint8_t out[32];
    digest->finalize(out);
    EXPECT_EQ(toHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(digest->failed());
}

} // namespace
