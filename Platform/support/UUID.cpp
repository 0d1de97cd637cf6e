/*
 * Produces random version-4 UUIDs from a pluggable byte source, the system generator by default,
 * and writes them as hyphenated lower-case hex.
 */
#include "Platform/support/UUID.h"

#include "Platform/support/CXIncident.h"
#include "caldrix/client/platform/Platform.h"

#include <iomanip>
#include <sstream>

namespace cx {

bool systemRandomBytes(uint8_t* buffer, size_t length)
{
    return ::Caldrix::Client::cx_system_random(buffer, length);
}

UUID UUID::generate()
{
    return generate(systemRandomBytes);
}

std::optional<UUID> UUID::tryGenerate(const RandomSource& source)
{
    Bytes bytes{};
    if (!source(bytes.data(), bytes.size()))
        return std::nullopt;
    // Byte 6's high nibble becomes 4 and byte 8's top two bits become 10; e.g. 0xFF becomes 0x4F
    // and 0xBF.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);   // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);   // RFC 4122 variant
    return UUID(bytes);
}

UUID UUID::generate(const RandomSource& source)
{
    std::optional<UUID> uuid = tryGenerate(source);
    CX_ASSERT(uuid.has_value(), "random_source_failed");
    return *uuid;
}

void UUID::toStream(std::ostream& out, const UUID& uuid)
{
    out << std::hex << std::setfill('0');
    for (size_t i = 0; i < uuid.m_bytes.size(); ++i) {
        out << std::setw(2) << static_cast<unsigned>(uuid.m_bytes[i]);
        // A hyphen after bytes 3, 5, 7 and 9 splits the 32 hex digits into the five groups.
        if (i == 3 || i == 5 || i == 7 || i == 9)
            out << '-';
    }
}

std::string UUID::toString() const
{
    std::ostringstream out;
    toStream(out, *this);
    return out.str();
}

std::string UUID::generateString()
{
    return generate().toString();
}

} // namespace cx
