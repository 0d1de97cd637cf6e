#pragma once
// Base64 (RFC 4648) in two alphabets: the standard one, always "=" padded, and the URL-safe
// one, written without padding. No line breaks or blanks are written or accepted.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace Caldrix {
namespace Client {
namespace Util {

/// The 64 characters of each alphabet, in value order.
extern const char* const StandardAlphabet;
extern const char* const UrlSafeAlphabet;
/// 256 entries: the value (0-63) of each character of the alphabet, 255 for every other
/// character, "=" included.
extern const uint8_t* const StandardDecodeTable;
extern const uint8_t* const UrlSafeDecodeTable;

/// Writes the "=" padded text of `length` bytes (4 × ceil(length / 3) characters, no NUL)
/// with the 64-character `alphabet`; returns the number of characters written.
int64_t encodeRaw(const uint8_t* bytes, size_t length, char* out, const char* alphabet);

/// Decodes padded text through `table` into `out` (room for length / 4 × 3 bytes); returns
/// the number of bytes written, or -1 when the text is not valid.
int64_t decodeRaw(const char* text, size_t length, uint8_t* out, const uint8_t* table);

/// The number of bytes a valid padded text decodes to: 0 for no text, -1 when the length is
/// not a multiple of 4. The characters are not checked.
int64_t decodedLength(const char* text, size_t length);

class Base64DecodeException : public std::exception {
public:
    explicit Base64DecodeException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class Base64 {
public:
    using Bytes = std::vector<uint8_t>;

    static std::string encodeWithPadding(const Bytes& bytes);
    static std::string encodeUrlWithoutPadding(const Bytes& bytes);
    /// Standard alphabet with its padding; Base64DecodeException for any other text.
    static Bytes decodeWithPadding(const std::string& text);
    /// URL-safe alphabet; the missing padding is added before decoding, present padding is
    /// accepted. Base64DecodeException for text that is not valid.
    static Bytes decodeUrlWithoutPadding(const std::string& text);
};

} // namespace Util
} // namespace Client
} // namespace Caldrix
