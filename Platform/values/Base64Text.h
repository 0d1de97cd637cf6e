#pragma once
// Base64 text (RFC 4648, no line breaks) of binary cell values, for results whose binary
// output format is "BASE64".

#include <cstdint>

namespace cx {

/// The buffer size base64Encode needs for n bytes, the terminating NUL included.
uint32_t base64EncodedLength(uint32_t n);

/// Writes the Base64 text of n bytes and a NUL; returns the bytes written, the NUL included.
int32_t base64Encode(const unsigned char* data, uint32_t n, char* out);

} // namespace cx
