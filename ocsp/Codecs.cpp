/*
 * Encodes OCSP structures to DER and back through OpenSSL. It also converts between bytes, base64
 * and percent-encoded text, so that cert IDs and responses can be stored as text or put in URLs.
 * The derOf functions return nothing for a null object or a failed encoding. The fromDer functions
 * return an empty pointer unless the input parses and is used up exactly.
 */
#include "ocsp/Codecs.h"

#include <openssl/evp.h>

#include <vector>

namespace cx {
namespace ocsp {

namespace {

template <typename T, typename Encoder>
std::optional<std::string> derOf(const T* object, Encoder encode)
{
    if (!object)
        return std::nullopt;
    // With *out left null, the i2d function allocates the buffer itself, so the bytes are copied
    // into a string and the buffer is freed with OPENSSL_free.
    unsigned char* bytes = nullptr;
    const int n = encode(object, &bytes);
    if (n <= 0 || !bytes)
        return std::nullopt;
    std::string der(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    OPENSSL_free(bytes);
    return der;
}

bool isBase64Letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string base64Encode(const unsigned char* data, size_t length)
{
    // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
    // writes: 4 input bytes need 9.
    std::vector<unsigned char> out(4 * ((length + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), data, static_cast<int>(length));
    return std::string(reinterpret_cast<const char*>(out.data()), n > 0 ? static_cast<size_t>(n) : 0);
}

std::string base64Encode(const std::string& bytes)
{
    return base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::string> base64Decode(const std::string& text)
{
    // Only unbroken base64 is accepted: no whitespace, a length that is a multiple of 4, and at
    // most two '=' characters, placed only at the end.
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0 || !isBase64Letter(c))
            return std::nullopt;   // padding only at the end
    }
    if (padding > 2)
        return std::nullopt;
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // EVP_DecodeBlock counts padding as decoded zero bytes, so those bytes are dropped: "QQ=="
    // decodes to 3 bytes, of which 1 is kept.
    if (n < 0 || static_cast<size_t>(n) < padding)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n) - padding);
}

std::optional<std::string> derOfCertId(const OCSP_CERTID* id)
{
    return derOf(id, [](const OCSP_CERTID* o, unsigned char** out) { return i2d_OCSP_CERTID(o, out); });
}

std::optional<std::string> derOfRequest(const OCSP_REQUEST* request)
{
    return derOf(request, [](const OCSP_REQUEST* o, unsigned char** out) { return i2d_OCSP_REQUEST(o, out); });
}

std::optional<std::string> derOfResponse(const OCSP_RESPONSE* response)
{
    return derOf(response, [](const OCSP_RESPONSE* o, unsigned char** out) { return i2d_OCSP_RESPONSE(o, out); });
}

CertIdPtr certIdFromDer(const std::string& der)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    CertIdPtr id(d2i_OCSP_CERTID(nullptr, &cursor, static_cast<long>(der.size())));
    // Any bytes left over after the first encoded structure reject the whole input.
    if (id && cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        id.reset();   // trailing bytes
    return id;
}

ResponsePtr responseFromDer(const std::string& der)
{
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    ResponsePtr response(d2i_OCSP_RESPONSE(nullptr, &cursor, static_cast<long>(der.size())));
    if (response && cursor != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        response.reset();
    return response;
}

std::string certIdBase64(const OCSP_CERTID* id)
{
    const std::optional<std::string> der = derOfCertId(id);
    // Returns an empty string for a null or unencodable ID.
    return der ? base64Encode(*der) : std::string();
}

std::string percentEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only letters, digits and -._~ pass through. Every other byte becomes %XX in uppercase
        // hex, so a base64 '+' becomes "%2B" and '=' becomes "%3D".
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

} // namespace ocsp
} // namespace cx
