/*
 * Stores variable-length values in SqlData and decodes hex text to bytes. SetBytes replaces the
 * byte value and AppendBytes extends it; both mark the value as variable and non-null.
 * HexStringToBinary first checks the length through HexBinaryLength and then decodes each pair of
 * hex digits into one byte.
 */
#include "TypeSystem/SqlData.h"

#include "Support/Exceptions.h"

namespace Simba {
namespace Support {

SqlData::SqlData(const SqlTypeMetadata& metadata) : m_metadata(metadata.Clone()) {}

void SqlData::SetBytes(const void* data, size_t length)
{
    m_bytes.assign(static_cast<const char*>(data), length);
    m_isVariable = true;
    m_isNull = false;
}

void SqlData::AppendBytes(const void* data, size_t length)
{
    // A fixed value or NULL cannot be a prefix to extend, so the buffer is cleared and the
    // appended bytes become the whole value.
    if (!m_isVariable || m_isNull) {
        m_bytes.clear();
    }
    m_bytes.append(static_cast<const char*>(data), length);
    m_isVariable = true;
    m_isNull = false;
}

void SqlData::AttachBuffer(const void*, size_t)
{
    // Always throws, because this container keeps its own bytes.
    throw InvalidOperationException({simba_wstring(u"SqlData::AttachBuffer")});
}

std::string DSITypeUtilities::HexStringToBinary(const char* text, size_t length)
{
    std::string out;
    HexStringToBinary(text, length, out);
    return out;
}

size_t DSITypeUtilities::HexBinaryLength(const char* text, size_t length)
{
    // Empty text passes this check and gives zero bytes.
    if (length % 2 != 0) {
        throw DSIException(u"DSIHexToBinaryConversionOddLengthError", {simba_wstring::FromUtf8(text, length)},
                           DIAG_INVALID_CHAR_VAL_FOR_CAST);
    }
    return length / 2;
}

void DSITypeUtilities::HexStringToBinary(const char* text, size_t length, std::string& out)
{
    const size_t bytes = HexBinaryLength(text, length);
    auto nibble = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw DSIException(u"DSIHexToBinaryConversionInvalidCharacterError", {simba_wstring::FromUtf8(text, length)},
                           DIAG_INVALID_CHAR_VAL_FOR_CAST);
    };
    out.resize(bytes);
    for (size_t i = 0; i < out.size(); ++i) {
        // The high nibble comes first: "1aF0" gives 0x1A (1<<4 | 10 = 26) and then 0xF0. A non-hex
        // character throws partway through the loop, after out has already been resized.
        out[i] = static_cast<char>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
    }
}

} // namespace Support
} // namespace Simba
