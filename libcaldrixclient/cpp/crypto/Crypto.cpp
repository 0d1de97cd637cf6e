/*
 * AES ciphers and message digests over OpenSSL EVP, per-file keys wrapped under the stage master
 * key, and a stream buffer that encrypts or decrypts the bytes passing through it.
 * AesCipherContext picks its EVP cipher from the key length and mode. Each context must be
 * initialized before update and finalize, and finalize returns it to idle. FileCrypto draws a
 * random IV and a file key as long as the master key, wraps that key with AES-ECB under the master
 * key into Base64, and unwraps it again. CipherStreamBuf sits on another streambuf and runs every
 * block through one CBC context with padding: reads pull and transform blocks, writes collect a
 * block and push its transform. It finalizes once, at the end of the input or on the closing
 * flush. The CryptoEngine singleton creates the contexts and supplies the random bytes.
 */
#include "caldrix/client/crypto/Crypto.h"

#include "caldrix/client/ClientLog.h"
#include "caldrix/client/platform/Platform.h"
#include "caldrix/client/util/Base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace Caldrix {
namespace Client {
namespace Crypto {

namespace {

// Null for a non-AES algorithm, a mode outside the table or a key length other than 128, 192 or
// 256 bits. The constructor accepts that null, and initialize reports it.
const EVP_CIPHER* aesCipher(int algorithm, uint32_t bitLength, CipherMode mode)
{
    if (algorithm != AlgorithmAes)
        return nullptr;
    using CipherFunction = const EVP_CIPHER* (*)();
    // Rows 128, 192, 256 bits; columns CBC, CFB-128, ECB, GCM, OFB.
    static const CipherFunction table[3][5] = {
        {EVP_aes_128_cbc, EVP_aes_128_cfb128, EVP_aes_128_ecb, EVP_aes_128_gcm, EVP_aes_128_ofb},
        {EVP_aes_192_cbc, EVP_aes_192_cfb128, EVP_aes_192_ecb, EVP_aes_192_gcm, EVP_aes_192_ofb},
        {EVP_aes_256_cbc, EVP_aes_256_cfb128, EVP_aes_256_ecb, EVP_aes_256_gcm, EVP_aes_256_ofb},
    };
    // The mode's integer value is the column, so the enum order must match the table's column
    // order.
    const int column = static_cast<int>(mode);
    if (column < 0 || column > 4)
        return nullptr;
    switch (bitLength) {
    case 128: return table[0][column]();
    case 192: return table[1][column]();
    case 256: return table[2][column]();
    default: return nullptr;
    }
}

struct DigestEntry {
    const EVP_MD* (*function)();
    size_t size;
};

// The digest type's integer value indexes the table; size is the digest length in bytes, for
// example 32 for SHA-256. Null for a value outside 0 to 5.
const DigestEntry* digestEntry(DigestType type)
{
    static const DigestEntry table[] = {
        {EVP_md5, 16}, {EVP_sha1, 20}, {EVP_sha224, 28}, {EVP_sha256, 32}, {EVP_sha384, 48}, {EVP_sha512, 64},
    };
    const int index = static_cast<int>(type);
    return index >= 0 && index < 6 ? &table[index] : nullptr;
}

/// The master key's bytes; CryptoException unless it is Base64 of 16, 24 or 32 bytes.
std::vector<uint8_t> decodeMasterKey(const std::string& text)
{
    std::vector<uint8_t> key;
    try {
        key = Util::Base64::decodeWithPadding(text);
    } catch (const Util::Base64DecodeException&) {
        throw CryptoException("the stage master key is not valid Base64");
    }
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw CryptoException("the stage master key has " + std::to_string(key.size()) +
                              " bytes; AES takes 16, 24 or 32");
    return key;
}

// bitLength is eight times the byte count, for example 32 bytes give 256 bits. The callers pass
// only master keys from decodeMasterKey, which are at most 32 bytes.
CryptoKey keyOf(const std::vector<uint8_t>& bytes)
{
    CryptoKey key;
    key.bitLength = static_cast<uint32_t>(bytes.size() * 8);
    std::memcpy(key.bytes, bytes.data(), bytes.size());
    return key;
}

std::string jsonEscaped(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Used in place of a null IV, as in the ECB key wrapping, which passes none.
const uint8_t zeroIv[IvBytes] = {};

} // namespace

// ---------------------------------------------------------------------------------------------

AesCipherContext::AesCipherContext(int algorithm, CipherMode mode, int padding, const CryptoKey& key,
                                   const uint8_t* iv, bool quietDecrypt)
    : m_context(EVP_CIPHER_CTX_new()),
      m_cipher(aesCipher(algorithm, key.bitLength, mode)),
      m_algorithm(algorithm),
      m_mode(mode),
      m_padding(padding),
      m_key(std::make_shared<CryptoKey>(key)),
      m_quietDecrypt(quietDecrypt)
{
    // The IV is copied, so the caller's array need not outlive the context. clone restarts from
    // this stored copy.
    std::memcpy(m_iv, iv ? iv : zeroIv, IvBytes);
    if (!m_context)
        throw CryptoException("no memory for a cipher context");
    // The destructor does not run when a constructor throws, so the context is freed here before
    // throwing.
    if (padding != 0 && padding != 1) {
        EVP_CIPHER_CTX_free(m_context);
        throw CryptoException("padding flag " + std::to_string(padding) + " is neither 0 nor 1");
    }
    EVP_CIPHER_CTX_set_padding(m_context, padding);
}

AesCipherContext::~AesCipherContext()
{
    EVP_CIPHER_CTX_free(m_context);
}

// counterStart seeds both byte counters, which then grow with each update. initialize may be
// called again after finalize to reuse the same key and IV.
void AesCipherContext::initialize(int operation, int64_t counterStart)
{
    if (operation != CIPHER_ENCRYPT && operation != CIPHER_DECRYPT)
        throw CryptoException("cipher operation " + std::to_string(operation) + " is neither encrypt nor decrypt");
    if (!m_cipher)
        throw CryptoException("no AES cipher for a key of " + std::to_string(m_key->bitLength) + " bits");
    const int ok = operation == CIPHER_ENCRYPT
                       ? EVP_EncryptInit_ex(m_context, m_cipher, nullptr, m_key->bytes, m_iv)
                       : EVP_DecryptInit_ex(m_context, m_cipher, nullptr, m_key->bytes, m_iv);
    if (ok != 1)
        throw CryptoException("the cipher refused to start");
    // Init resets the context's flags: the padding choice is applied again.
    EVP_CIPHER_CTX_set_padding(m_context, m_padding);
    m_state = operation;
    m_bytesIn = counterStart;
    m_bytesOut = counterStart;
}

void AesCipherContext::requireActive(const char* operation) const
{
    if (m_state == CIPHER_IDLE)
        throw CryptoException(std::string("cipher ") + operation + " on an idle context");
}

size_t AesCipherContext::update(uint8_t* out, const uint8_t* in, size_t length)
{
    requireActive("update");
    // OpenSSL takes the length as int, and its output can exceed the input by up to one block.
    // Staying 16 below INT32_MAX keeps both within int.
    if (length > static_cast<size_t>(INT32_MAX - 16))
        throw CryptoException("cipher update of more than 2 GiB at once");
    int written = 0;
    const int ok = m_state == CIPHER_ENCRYPT
                       ? EVP_EncryptUpdate(m_context, out, &written, in, static_cast<int>(length))
                       : EVP_DecryptUpdate(m_context, out, &written, in, static_cast<int>(length));
    if (ok != 1)
        throw CryptoException("cipher update failed");
    m_bytesIn += static_cast<int64_t>(length);
    m_bytesOut += written;
    return static_cast<size_t>(written);
}

// The output may be up to one AES block, so `out` needs 16 bytes of room. On failure the state is
// left as it was, and the counters are not reset.
size_t AesCipherContext::finalize(uint8_t* out)
{
    requireActive("finalize");
    int written = 0;
    const int ok = m_state == CIPHER_ENCRYPT ? EVP_EncryptFinal_ex(m_context, out, &written)
                                             : EVP_DecryptFinal_ex(m_context, out, &written);
    if (ok != 1) {
        // To the library's log, never to the application's standard output.
        if (!(m_quietDecrypt && m_state == CIPHER_DECRYPT))
            CXC_LOG(CLIENT_ERROR, "Cipher finalize failed, op %d", m_state);
        throw CryptoException(m_state == CIPHER_DECRYPT ? "decryption failed: wrong key or damaged data"
                                                        : "encryption failed at the final block");
    }
    // Idle again: update or finalize now throws until initialize is called, and the counters read
    // -1.
    m_state = CIPHER_IDLE;
    m_bytesIn = -1;
    m_bytesOut = -1;
    return static_cast<size_t>(written);
}

// The copy is idle and starts from the stored IV, not from where this context's chaining stands.
// It must be initialized before use.
std::unique_ptr<AesCipherContext> AesCipherContext::clone() const
{
    return std::make_unique<AesCipherContext>(m_algorithm, m_mode, m_padding, *m_key, m_iv, m_quietDecrypt);
}

// ---------------------------------------------------------------------------------------------

DigestContext::DigestContext(DigestType type) : m_digestSize(0), m_digest(nullptr), m_context(nullptr)
{
    const DigestEntry* entry = digestEntry(type);
    if (!entry)
        throw CryptoException("unknown digest type " + std::to_string(static_cast<int>(type)));
    m_digestSize = entry->size;
    m_digest = entry->function();
    m_context = EVP_MD_CTX_new();
    if (!m_context)
        throw CryptoException("no memory for a digest context");
}

DigestContext::~DigestContext()
{
    EVP_MD_CTX_free(m_context);
}

// Returns OpenSSL's result (1 on success) instead of throwing. A failure only sets m_failed, which
// a successful finalize clears.
int DigestContext::initialize()
{
    const int result = EVP_DigestInit_ex(m_context, m_digest, nullptr);
    if (result != 1)
        m_failed = true;
    return result;
}

void DigestContext::update(const void* bytes, size_t length)
{
    if (EVP_DigestUpdate(m_context, bytes, length) != 1)
        throw CryptoException("digest update failed");
}

// `out` must hold the digest size of the type, for example 20 bytes for SHA-1.
void DigestContext::finalize(uint8_t* out)
{
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(m_context, out, &written) != 1)
        throw CryptoException("digest final failed");
    m_failed = false;
}

// ---------------------------------------------------------------------------------------------

CryptoEngine::CryptoEngine()
{
    // Loads the error strings and skips the OpenSSL configuration file, so the ciphers do not
    // depend on a system config.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
}

// A function-local static is initialized once even when several threads call this together.
CryptoEngine& CryptoEngine::getInstance()
{
    // Never destroyed: it holds nothing, and threads may still use it at exit.
    static CryptoEngine* engine = new CryptoEngine();
    return *engine;
}

std::unique_ptr<AesCipherContext> CryptoEngine::createCipher(int algorithm, CipherMode mode, int padding,
                                                             const CryptoKey& key, const uint8_t* iv,
                                                             bool quietDecrypt) const
{
    return std::make_unique<AesCipherContext>(algorithm, mode, padding, key, iv, quietDecrypt);
}

std::unique_ptr<DigestContext> CryptoEngine::createDigest(DigestType type) const
{
    return std::make_unique<DigestContext>(type);
}

// The strong flag is ignored: every request comes from the system random generator.
void CryptoEngine::randomBytes(uint8_t* buffer, size_t length, bool) const
{
    if (!cx_system_random(buffer, length))
        throw CryptoException("the system random generator failed");
}

void CryptoEngine::randomIv(uint8_t* iv, bool strong) const
{
    randomBytes(iv, IvBytes, strong);
}

void CryptoEngine::randomKey(CryptoKey& key, uint32_t bitLength, bool strong) const
{
    if (bitLength > MaxKeyBytes * 8)
        throw CryptoException("a key of " + std::to_string(bitLength) + " bits is longer than 256");
    key.bitLength = bitLength;
    // The whole array is zeroed first, so bytes beyond bitLength / 8 are zero rather than left
    // over from earlier use.
    std::memset(key.bytes, 0, sizeof key.bytes);
    randomBytes(key.bytes, bitLength / 8, strong);
}

// ---------------------------------------------------------------------------------------------

void FileCrypto::newFileKey(EncryptionMetadata& encryption, const EncryptionMaterial& material)
{
    const auto masterKey = decodeMasterKey(material.queryStageMasterKey);
    const CryptoEngine& engine = CryptoEngine::getInstance();
    uint8_t iv[IvBytes];
    CryptoKey fileKey;
    engine.randomIv(iv);
    engine.randomKey(fileKey, static_cast<uint32_t>(masterKey.size() * 8));
    std::memcpy(encryption.iv, iv, IvBytes);
    encryption.fileKey = fileKey;
}

void FileCrypto::wrapFileKey(EncryptionMetadata& encryption, const EncryptionMaterial& material)
{
    const CryptoKey masterKey = keyOf(decodeMasterKey(material.queryStageMasterKey));
    const size_t keyBytes = encryption.fileKey.bitLength / 8;
    // ECB without padding needs whole 16-byte blocks, so only 16- and 32-byte keys pass. A 32-byte
    // key wraps to 32 bytes, which is 44 Base64 characters.
    if (keyBytes == 0 || keyBytes > MaxKeyBytes || keyBytes % AesBlockBytes != 0)
        throw CryptoException("a file key of " + std::to_string(encryption.fileKey.bitLength) + " bits cannot be wrapped");
    auto context = CryptoEngine::getInstance().createCipher(AlgorithmAes, CipherMode::ECB, 0, masterKey, nullptr);
    context->initialize(CIPHER_ENCRYPT);
    uint8_t wrapped[MaxKeyBytes + 2 * AesBlockBytes];
    size_t length = context->update(wrapped, encryption.fileKey.bytes, keyBytes);
    length += context->finalize(wrapped + length);
    encryption.wrappedKey = Util::Base64::encodeWithPadding(std::vector<uint8_t>(wrapped, wrapped + length));
}

// The key size is written after newFileKey or unwrapFileKey has set fileKey, for example
// "keySize":"256".
void FileCrypto::materialDescriptorJson(EncryptionMetadata& encryption, const EncryptionMaterial& material)
{
    // The query id is escaped: a quote or backslash in it must not break the stored JSON.
    encryption.materialDescriptor = "{\"queryId\":\"" + jsonEscaped(material.queryId) + "\", \"smkId\":\"" +
                                    std::to_string(material.smkId) + "\", \"keySize\":\"" +
                                    std::to_string(encryption.fileKey.bitLength) + "\"}";
}

void FileCrypto::unwrapFileKey(EncryptionMetadata& encryption, const std::string& queryStageMasterKey)
{
    std::vector<uint8_t> wrapped;
    try {
        wrapped = Util::Base64::decodeWithPadding(encryption.wrappedKey);
    } catch (const Util::Base64DecodeException&) {
        throw CryptoException("the wrapped file key is not valid Base64");
    }
    // The wrapped key must be one or more whole AES blocks, within the maximum key size.
    if (wrapped.empty() || wrapped.size() > MaxKeyBytes || wrapped.size() % AesBlockBytes != 0)
        throw CryptoException("the wrapped file key has " + std::to_string(wrapped.size()) + " bytes");
    const CryptoKey masterKey = keyOf(decodeMasterKey(queryStageMasterKey));
    // Without padding there is no check at finalize. A wrong master key is not detected here; it
    // yields a different key of the same length.
    auto context = CryptoEngine::getInstance().createCipher(AlgorithmAes, CipherMode::ECB, 0, masterKey, nullptr);
    context->initialize(CIPHER_DECRYPT);
    uint8_t plain[MaxKeyBytes + 2 * AesBlockBytes];
    size_t length = context->update(plain, wrapped.data(), wrapped.size());
    length += context->finalize(plain + length);
    CryptoKey fileKey;
    // The key length follows from the wrapped length, not from the master key's: 16 wrapped bytes
    // give a 128-bit key even under a 256-bit master key.
    fileKey.bitLength = static_cast<uint32_t>(length * 8);
    std::memcpy(fileKey.bytes, plain, length);
    encryption.fileKey = fileKey;
}

// ---------------------------------------------------------------------------------------------

CipherStreamBuf::CipherStreamBuf(std::streambuf* underlying, int operation, const CryptoKey& key, const uint8_t* iv,
                                 size_t blockSize)
    : m_underlying(underlying),
      m_raw(new char[blockSize]),
      m_cipherBuffer(new char[blockSize + AesBlockBytes]),
      m_blockSize(blockSize),
      m_context(CryptoEngine::getInstance().createCipher(AlgorithmAes, CipherMode::CBC, 1, key, iv))
{
    m_context->initialize(operation);
    setg(m_cipherBuffer.get(), m_cipherBuffer.get(), m_cipherBuffer.get());
    setp(m_raw.get(), m_raw.get() + m_blockSize);
}

CipherStreamBuf::int_type CipherStreamBuf::underflow()
{
    uint8_t* const cipher = reinterpret_cast<uint8_t*>(m_cipherBuffer.get());
    // Loops while an update yields nothing: decryption holds back the last block it has seen until
    // finalize.
    while (gptr() == egptr() && !m_endOfInput) {
        const std::streamsize got = m_underlying->sgetn(m_raw.get(), static_cast<std::streamsize>(m_blockSize));
        // A read shorter than the block size counts as the end of the input.
        if (got < static_cast<std::streamsize>(m_blockSize))
            m_endOfInput = true;
        const size_t out = m_context->update(cipher, reinterpret_cast<const uint8_t*>(m_raw.get()),
                                             static_cast<size_t>(got > 0 ? got : 0));
        setg(m_cipherBuffer.get(), m_cipherBuffer.get(), m_cipherBuffer.get() + out);
    }
    // Runs once, after all update output has been read. Encrypting 100 bytes with a 4096-byte
    // block: the update gives 96 bytes, then finalize gives 16 (4 data bytes and 12 padding), 112
    // in all.
    if (gptr() == egptr() && m_endOfInput && !m_finalized) {
        const size_t out = m_context->finalize(cipher);
        m_finalized = true;
        setg(m_cipherBuffer.get(), m_cipherBuffer.get(), m_cipherBuffer.get() + out);
    }
    return gptr() == egptr() ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

// `c` is EOF only on the closing flush from sync, which finalizes. Any other call comes from a
// full put area and passes on one block.
CipherStreamBuf::int_type CipherStreamBuf::overflow(int_type c)
{
    const size_t collected = static_cast<size_t>(pptr() - pbase());
    if (collected == 0)
        return traits_type::eof();
    uint8_t* const cipher = reinterpret_cast<uint8_t*>(m_cipherBuffer.get());
    // finalize leaves the context idle: after the closing flush, any further write throws from
    // requireActive.
    const bool last = traits_type::eq_int_type(c, traits_type::eof());
    const size_t out = m_context->update(cipher, reinterpret_cast<const uint8_t*>(m_raw.get()), collected);
    const auto handed = static_cast<std::streamsize>(out);
    if (last) {
        uint8_t tail[AesBlockBytes * 2];
        const size_t tailLength = m_context->finalize(tail);
        m_finalized = true;
        if (m_underlying->sputn(m_cipherBuffer.get(), handed) < handed)
            return traits_type::eof();
        const auto tailSize = static_cast<std::streamsize>(tailLength);
        if (m_underlying->sputn(reinterpret_cast<const char*>(tail), tailSize) < tailSize)
            return traits_type::eof();
        setp(m_raw.get(), m_raw.get() + m_blockSize);
        // Returns 0, not EOF, so sync sees success even though `c` was EOF.
        return 0;
    }
    if (m_underlying->sputn(m_cipherBuffer.get(), handed) < handed)
        return traits_type::eof();
    // The character that did not fit starts the next block.
    setp(m_raw.get(), m_raw.get() + m_blockSize);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

// Pushes the last block and the padding through, then flushes the underlying buffer; -1 if either
// fails.
int CipherStreamBuf::sync()
{
    if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof()))
        return -1;
    return m_underlying->pubsync() == -1 ? -1 : 0;
}

// The base is built before the member buffer, so it starts with none, and the buffer is attached
// once it exists.
CipherIOStream::CipherIOStream(std::streambuf* underlying, int operation, const CryptoKey& key, const uint8_t* iv,
                               size_t blockSize)
    : std::iostream(nullptr), m_buffer(underlying, operation, key, iv, blockSize)
{
    rdbuf(&m_buffer);
}

} // namespace Crypto
} // namespace Client
} // namespace Caldrix
