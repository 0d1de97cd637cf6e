#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace cx {

/// A random (version 4) identifier: 16 bytes in RFC 4122 order, written as lower-case
/// 8-4-4-4-12 text. The values of "requestId", "request_guid" and incident ids.
class UUID {
public:
    using Bytes = std::array<uint8_t, 16>;
    /// Fills a buffer with random bytes; false when no randomness can be had.
    using RandomSource = std::function<bool(uint8_t*, size_t)>;

    UUID() : m_bytes{} {}
    explicit UUID(const Bytes& bytes) : m_bytes(bytes) {}

    /// A new random UUID from the system's generator; raises an incident when it fails.
    static UUID generate();
    static UUID generate(const RandomSource& source);
    /// The same without raising: nothing when the source fails.
    static std::optional<UUID> tryGenerate(const RandomSource& source);
    static std::string generateString();
    /// Writes the text form; leaves the stream in hexadecimal with fill '0'.
    static void toStream(std::ostream& out, const UUID& uuid);

    const Bytes& bytes() const { return m_bytes; }
    std::string toString() const;

    friend bool operator==(const UUID& a, const UUID& b) { return a.m_bytes == b.m_bytes; }
    friend bool operator!=(const UUID& a, const UUID& b) { return !(a == b); }

private:
    Bytes m_bytes;
};

/// The system's random bytes (getrandom, retried on interruption).
bool systemRandomBytes(uint8_t* buffer, size_t length);

} // namespace cx
