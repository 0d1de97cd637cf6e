#include "Platform/values/Base64Text.h"

namespace cx {

uint32_t base64EncodedLength(uint32_t n) { return (n + 2) / 3 * 4 + 1; }

int32_t base64Encode(const unsigned char* data, uint32_t n, char* out)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char* p = out;
    for (uint32_t i = 0; i < n; i += 3) {
        const uint32_t b0 = data[i];
        const uint32_t b1 = i + 1 < n ? data[i + 1] : 0;
        const uint32_t b2 = i + 2 < n ? data[i + 2] : 0;
        const uint32_t group = (b0 << 16) | (b1 << 8) | b2;
        *p++ = alphabet[(group >> 18) & 0x3F];
        *p++ = alphabet[(group >> 12) & 0x3F];
        *p++ = i + 1 < n ? alphabet[(group >> 6) & 0x3F] : '=';
        *p++ = i + 2 < n ? alphabet[group & 0x3F] : '=';
    }
    *p++ = '\0';
    return static_cast<int32_t>(p - out);
}

} // namespace cx
