#pragma once
// File encryption: AES ciphers and digests on OpenSSL's EVP interface, behind one process-wide
// engine; the per-file key wrapped under the stage master key; streams that encrypt while they
// are read and decrypt while they are written.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>

struct evp_cipher_ctx_st;
struct evp_cipher_st;
struct evp_md_st;
struct evp_md_ctx_st;

namespace Caldrix {
namespace Client {
namespace Crypto {

/// A failed cipher, digest or random operation, or key material that cannot be used.
class CryptoException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr size_t MaxKeyBytes = 32;
constexpr size_t IvBytes = 16;
constexpr size_t AesBlockBytes = 16;
/// The block a transfer streams through its cipher: the same bytes as the 128-byte default, in
/// far fewer cipher calls and copies.
constexpr size_t TransferStreamBlockBytes = 64 * 1024;

/// Key material: only the first bitLength / 8 bytes are meaningful.
struct CryptoKey {
    uint32_t bitLength = 0;
    uint8_t bytes[MaxKeyBytes] = {};
};

enum class CipherMode { CBC = 0, CFB = 1, ECB = 2, GCM = 3, OFB = 4 };
constexpr int AlgorithmAes = 0;

enum class DigestType { MD5 = 0, SHA1 = 1, SHA224 = 2, SHA256 = 3, SHA384 = 4, SHA512 = 5 };

enum CipherOperation { CIPHER_ENCRYPT = 0, CIPHER_DECRYPT = 1, CIPHER_IDLE = 2 };

struct CipherState {
    int state;
    int64_t bytesIn;
    int64_t bytesOut;
};

/// One encryption or decryption pass: idle -> encrypting/decrypting by initialize, back to idle
/// by a successful finalize. A failed operation raises CryptoException and leaves the state.
class AesCipherContext {
public:
    AesCipherContext(int algorithm, CipherMode mode, int padding, const CryptoKey& key, const uint8_t* iv,
                     bool quietDecrypt);
    ~AesCipherContext();
    AesCipherContext(const AesCipherContext&) = delete;
    AesCipherContext& operator=(const AesCipherContext&) = delete;

    void initialize(int operation, int64_t counterStart = 0);
    /// `out` must hold length + 16 bytes.
    size_t update(uint8_t* out, const uint8_t* in, size_t length);
    /// The padding block when encrypting, the last unpadded bytes when decrypting.
    size_t finalize(uint8_t* out);

    std::unique_ptr<AesCipherContext> clone() const;
    CipherState getState() const { return {m_state, m_bytesIn, m_bytesOut}; }

private:
    void requireActive(const char* operation) const;

    int m_state = CIPHER_IDLE;
    int64_t m_bytesIn = -1;
    int64_t m_bytesOut = -1;
    evp_cipher_ctx_st* m_context;
    const evp_cipher_st* m_cipher;
    int m_algorithm;
    CipherMode m_mode;
    int m_padding;
    std::shared_ptr<CryptoKey> m_key;
    uint8_t m_iv[IvBytes];
    bool m_quietDecrypt;
};

/// One digest computation.
class DigestContext {
public:
    explicit DigestContext(DigestType type);
    ~DigestContext();
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;

    /// OpenSSL's result (1 success); on failure the failed flag is set, nothing is raised.
    int initialize();
    void update(const void* bytes, size_t length);
    /// `out` must hold digestSize() bytes.
    void finalize(uint8_t* out);
    size_t digestSize() const { return m_digestSize; }
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
    size_t m_digestSize;
    const evp_md_st* m_digest;
    evp_md_ctx_st* m_context;
};

/// The process-wide engine: initializes OpenSSL once; has no mutable state afterwards.
class CryptoEngine {
public:
    static CryptoEngine& getInstance();

    std::unique_ptr<AesCipherContext> createCipher(int algorithm, CipherMode mode, int padding, const CryptoKey& key,
                                                   const uint8_t* iv, bool quietDecrypt = false) const;
    /// CryptoException for an unknown type.
    std::unique_ptr<DigestContext> createDigest(DigestType type) const;

    /// The strong flag has no effect: every draw comes from the system's cryptographic generator.
    void randomIv(uint8_t* iv, bool strong = true) const;
    void randomKey(CryptoKey& key, uint32_t bitLength, bool strong = true) const;
    void randomBytes(uint8_t* buffer, size_t length, bool strong = true) const;

private:
    CryptoEngine();
};

/// The envelope keys of one file.
struct EncryptionMetadata {
    uint8_t iv[IvBytes] = {};
    CryptoKey fileKey;
    std::string wrappedKey;         ///< standard Base64 of the file key encrypted under the master key
    std::string materialDescriptor; ///< {"queryId":"..", "smkId":"..", "keySize":".."}
    int64_t encryptedSize = 0;
};

/// The stage master key the service hands out for a transfer.
struct EncryptionMaterial {
    std::string queryStageMasterKey; ///< standard Base64 of 16, 24 or 32 bytes
    std::string queryId;
    int64_t smkId = 0;
};

/// The size of the AES-CBC/PKCS#7 encryption of `plainSize` bytes.
inline int64_t encryptedSizeOf(int64_t plainSize)
{
    return (plainSize + static_cast<int64_t>(AesBlockBytes)) / AesBlockBytes * AesBlockBytes;
}

class FileCrypto {
public:
    /// A fresh random IV and file key of the master key's length.
    static void newFileKey(EncryptionMetadata& encryption, const EncryptionMaterial& material);
    /// wrappedKey = Base64 of AES-ECB(master key, file key), no padding.
    static void wrapFileKey(EncryptionMetadata& encryption, const EncryptionMaterial& material);
    static void materialDescriptorJson(EncryptionMetadata& encryption, const EncryptionMaterial& material);
    /// fileKey from wrappedKey and the master key text.
    static void unwrapFileKey(EncryptionMetadata& encryption, const std::string& queryStageMasterKey);
};

/// Encrypts what is read from the underlying buffer (operation 0), or decrypts what is written
/// into it (operation 1). The writer calls sync exactly once, after the last byte: only then
/// are the last block and the padding check done.
class CipherStreamBuf : public std::streambuf {
public:
    CipherStreamBuf(std::streambuf* underlying, int operation, const CryptoKey& key, const uint8_t* iv,
                    size_t blockSize);

protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    std::streambuf* m_underlying;
    std::unique_ptr<char[]> m_raw;
    std::unique_ptr<char[]> m_cipherBuffer;
    size_t m_blockSize;
    std::unique_ptr<AesCipherContext> m_context;
    bool m_endOfInput = false;
    bool m_finalized = false;
};

/// A stream over a CipherStreamBuf: the storage clients read an upload from it or write a
/// download into it. A failed cipher operation sets the stream's bad bit.
class CipherIOStream : public std::iostream {
public:
    CipherIOStream(std::streambuf* underlying, int operation, const CryptoKey& key, const uint8_t* iv,
                   size_t blockSize = 128);

private:
    CipherStreamBuf m_buffer;
};

} // namespace Crypto
} // namespace Client
} // namespace Caldrix
