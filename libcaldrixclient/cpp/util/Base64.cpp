/*
 * Encodes bytes as Base64 text and decodes it back, in the standard alphabet with '=' padding and
 * in the URL-safe alphabet without it. The raw encode and decode work on caller buffers, using an
 * alphabet or a 256-entry reverse table built at compile time. The Base64 methods size the strings
 * and buffers around them. Decoding failures are logged without the text and raised as
 * Base64DecodeException; the unpadded URL form is padded again first, so one decoder serves both
 * forms.
 */
#include "caldrix/client/util/Base64.h"

#include "caldrix/client/ClientLog.h"

#include <array>

namespace Caldrix {
namespace Client {
namespace Util {

namespace {

constexpr uint8_t kInvalid = 255;
constexpr char kPad = '=';

// Maps every byte to kInvalid except the 64 alphabet characters, which map to their 6-bit values.
// 255 can never be such a value, and '=' is in neither alphabet, so padding is invalid wherever
// decodeRaw does not check for it.
constexpr std::array<uint8_t, 256> decodeTableOf(const char* alphabet)
{
    std::array<uint8_t, 256> table{};
    for (auto& entry : table)
        entry = kInvalid;
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(alphabet[value])] = static_cast<uint8_t>(value);
    return table;
}

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::array<uint8_t, 256> kStandardTable = decodeTableOf(kStandard);
constexpr std::array<uint8_t, 256> kUrlSafeTable = decodeTableOf(kUrlSafe);

size_t encodedLength(size_t length)
{
    // Four characters per started group of three bytes, so 32 bytes give 44 characters.
    return (length + 2) / 3 * 4;
}

/// Decodes padded text; a failure is logged and raised with `message`. The text may be a key
/// or a token, so the log line gives only the length the caller passed in.
Base64::Bytes decodeOrThrow(const std::string& padded, const uint8_t* table, const char* message,
                            size_t givenLength)
{
    // n padded characters decode to at most n / 4 * 3 bytes; the buffer is then shrunk to what
    // decodeRaw wrote.
    Base64::Bytes bytes(padded.size() / 4 * 3);
    const int64_t written = decodeRaw(padded.data(), padded.size(), bytes.data(), table);
    if (written < 0) {
        const std::string shown = "(" + std::to_string(givenLength) + " characters, not shown)";
        CXC_LOG(CLIENT_DEBUG, "Fail to decode the string: %s", shown.c_str());
        throw Base64DecodeException(message);
    }
    bytes.resize(static_cast<size_t>(written));
    return bytes;
}

} // namespace

const char* const StandardAlphabet = kStandard;
const char* const UrlSafeAlphabet = kUrlSafe;
const uint8_t* const StandardDecodeTable = kStandardTable.data();
const uint8_t* const UrlSafeDecodeTable = kUrlSafeTable.data();

// out must hold encodedLength(length) characters. Missing bytes of the last group count as zero,
// and the characters that only they fill become '='. So 4 bytes give 8 characters ending in "==",
// and 5 bytes end in one '='. Returns the number of characters written, which is 0 for no input.
int64_t encodeRaw(const uint8_t* bytes, size_t length, char* out, const char* alphabet)
{
    char* p = out;
    for (size_t i = 0; i < length; i += 3) {
        const uint8_t b0 = bytes[i];
        const uint8_t b1 = i + 1 < length ? bytes[i + 1] : 0;
        const uint8_t b2 = i + 2 < length ? bytes[i + 2] : 0;
        *p++ = alphabet[b0 >> 2];
        *p++ = alphabet[((b0 << 4) & 0x3f) | (b1 >> 4)];
        *p++ = alphabet[((b1 << 2) & 0x3f) | (b2 >> 6)];
        *p++ = alphabet[b2 & 0x3f];
    }
    if (length % 3 >= 1)
        p[-1] = kPad;
    if (length % 3 == 1)
        p[-2] = kPad;
    return p - out;
}

// Accepts only whole groups of four. '=' is allowed only in the last group, as "xx==" for one byte
// or "xxx=" for two, and any other character outside the alphabet returns -1. Returns the number
// of bytes written; out needs length / 4 * 3 bytes.
int64_t decodeRaw(const char* text, size_t length, uint8_t* out, const uint8_t* table)
{
    if (length % 4 != 0)
        return -1;
    if (length == 0)
        return 0;
    auto value = [&](size_t i) { return table[static_cast<unsigned char>(text[i])]; };
    uint8_t* p = out;
    const size_t last = length - 4;
    for (size_t i = 0; i <= last; i += 4) {
        const bool final = i == last;
        const uint8_t w = value(i), x = value(i + 1);
        if (w == kInvalid || x == kInvalid)
            return -1;
        if (final && text[i + 2] == kPad) {
            if (text[i + 3] != kPad)
                return -1;
            *p++ = static_cast<uint8_t>((w << 2) | (x >> 4));
            break;
        }
        const uint8_t y = value(i + 2);
        if (y == kInvalid)
            return -1;
        if (final && text[i + 3] == kPad) {
            *p++ = static_cast<uint8_t>((w << 2) | (x >> 4));
            *p++ = static_cast<uint8_t>((x << 4) | (y >> 2));
            break;
        }
        const uint8_t z = value(i + 3);
        if (z == kInvalid)
            return -1;
        const uint32_t group = (uint32_t{w} << 18) | (uint32_t{x} << 12) | (uint32_t{y} << 6) | z;
        *p++ = static_cast<uint8_t>(group >> 16);
        *p++ = static_cast<uint8_t>(group >> 8);
        *p++ = static_cast<uint8_t>(group);
    }
    return p - out;
}

// Counts bytes from the padding alone, without checking the other characters; for example, 44
// characters ending in one '=' give 33 - 1 = 32.
int64_t decodedLength(const char* text, size_t length)
{
    if (length == 0)
        return 0;
    if (length % 4 != 0)
        return -1;
    const int64_t full = static_cast<int64_t>(length / 4 * 3);
    if (text[length - 2] == kPad)
        return full - 2;
    if (text[length - 1] == kPad)
        return full - 1;
    return full;
}

std::string Base64::encodeWithPadding(const Bytes& bytes)
{
    std::string text(encodedLength(bytes.size()), '\0');
    encodeRaw(bytes.data(), bytes.size(), text.data(), kStandard);
    return text;
}

std::string Base64::encodeUrlWithoutPadding(const Bytes& bytes)
{
    std::string text(encodedLength(bytes.size()), '\0');
    encodeRaw(bytes.data(), bytes.size(), text.data(), kUrlSafe);
    while (!text.empty() && text.back() == kPad)
        text.pop_back();
    return text;
}

Base64::Bytes Base64::decodeWithPadding(const std::string& text)
{
    return decodeOrThrow(text, kStandardTable.data(), "decode of base64 with padding failed", text.size());
}

Base64::Bytes Base64::decodeUrlWithoutPadding(const std::string& text)
{
    std::string padded = text;
    // Restores padding to a multiple of four: 43 characters get one '=' and 42 get two. 41 would
    // get three, which decodeRaw rejects.
    padded.append((4 - text.size() % 4) % 4, kPad);
    return decodeOrThrow(padded, kUrlSafeTable.data(), "Decode of base64URL with no padding failed", text.size());
}

} // namespace Util
} // namespace Client
} // namespace Caldrix
