/*
 * Wraps the client library's raw Base64 encoder and appends a NUL; for n = 4 the buffer needs
 * (4+2)/3*4+1 = 9 bytes.
 */
#include "Platform/values/Base64Text.h"

#include "caldrix/client/util/Base64.h"

namespace cx {

uint32_t base64EncodedLength(uint32_t n) { return (n + 2) / 3 * 4 + 1; }

int32_t base64Encode(const unsigned char* data, uint32_t n, char* out)
{
    namespace Util = ::Caldrix::Client::Util;
    const int64_t written = Util::encodeRaw(data, n, out, Util::StandardAlphabet);
    out[written] = '\0';
    return static_cast<int32_t>(written + 1);
}

} // namespace cx
