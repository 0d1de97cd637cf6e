#pragma once
// Random version-4 UUID text, lower-case 8-4-4-4-12 hexadecimal digits.

namespace Caldrix {
namespace Client {

/// Writes a new UUID into the first 36 characters and a NUL at index 36. 0 on success; -1
/// when the generator could not be seeded (the buffer is then not terminated).
int cx_uuid4_generate(char (&buffer)[37]);

/// As cx_uuid4_generate, without the NUL: writes exactly 36 characters.
int cx_uuid4_fill(char* buffer);

} // namespace Client
} // namespace Caldrix
