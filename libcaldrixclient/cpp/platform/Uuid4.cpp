/*
 * Produces random version-4 UUID text from one process-wide xorshift128+ generator that is seeded
 * lazily from cx_system_random. cx_uuid4_fill draws 16 bytes and spreads their 32 nibbles over a
 * template that fixes the version digit and limits the variant digit. cx_uuid4_generate adds the
 * terminator.
 */
#include "caldrix/client/platform/Uuid4.h"

#include "caldrix/client/platform/Platform.h"

#include <cstdint>
#include <mutex>

namespace Caldrix {
namespace Client {

namespace {

/// The process-wide xorshift128+ generator, seeded once from the system's random source. The
/// seeding and every draw run under one lock, so concurrent callers never share a state.
class UuidGenerator {
public:
    /// Fills `bytes` with 16 random bytes; false when the generator could not be seeded.
    bool draw(uint8_t (&bytes)[16])
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_seeded && !seed())
            return false;
        for (int word = 0; word < 2; ++word) {
            const uint64_t value = next();
            for (int i = 0; i < 8; ++i)
                bytes[word * 8 + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return true;
    }

private:
    bool seed()
    {
        uint8_t bytes[16];
        // An all-zero state would make every later draw zero, so seeding repeats until at least
        // one word is non-zero.
        do {
            if (!cx_system_random(bytes, sizeof bytes))
                return false;
            m_s0 = littleEndian(bytes);
            m_s1 = littleEndian(bytes + 8);
        } while (m_s0 == 0 && m_s1 == 0);
        m_seeded = true;
        return true;
    }

    static uint64_t littleEndian(const uint8_t* bytes)
    {
        uint64_t value = 0;
        // Least significant byte first: {0x01, 0, 0, 0, 0, 0, 0, 0} gives 1.
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | bytes[i];
        return value;
    }

    uint64_t next()
    {
        uint64_t t = m_s0;
        const uint64_t u = m_s1;
        m_s0 = u;
        t ^= t << 23;
        m_s1 = t ^ u ^ (t >> 18) ^ (u >> 5);
        return m_s1 + u;
    }

    std::mutex m_lock;
    bool m_seeded = false;
    uint64_t m_s0 = 0;
    uint64_t m_s1 = 0;
};

UuidGenerator& generator()
{
    static UuidGenerator instance;
    return instance;
}

} // namespace

// Writes exactly 36 characters and no terminator; returns -1 when the generator cannot be seeded.
int cx_uuid4_fill(char* buffer)
{
    static const char kTemplate[] = "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx";
    static const char kDigits[] = "0123456789abcdef";
    uint8_t bytes[16];
    if (!generator().draw(bytes))
        return -1;
    int nibble = 0;
    for (int i = 0; i < 36; ++i) {
        const char c = kTemplate[i];
        if (c != 'x' && c != 'y') {
            buffer[i] = c;
            continue;
        }
        const uint8_t byte = bytes[nibble / 2];
        // The low nibble comes first: byte 0xA3 yields '3' and then 'a'.
        const int value = nibble % 2 == 0 ? (byte & 0x0F) : (byte >> 4);
        // A 'y' position keeps two bits and adds 8, so it is always 8 to b: the value 6 becomes
        // 10, which is 'a'.
        buffer[i] = kDigits[c == 'x' ? value : (value & 3) + 8];
        ++nibble;
    }
    return 0;
}

int cx_uuid4_generate(char (&buffer)[37])
{
    if (cx_uuid4_fill(buffer) != 0)
        return -1;
    buffer[36] = '\0';
    return 0;
}

} // namespace Client
} // namespace Caldrix
