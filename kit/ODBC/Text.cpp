/*
 * Converts text between the application's narrow (UTF-8) and wide (UTF-16) buffers and
 * simba_wstring. InputText measures null-terminated input and rejects other negative lengths.
 * WriteText reports the full length in the caller's unit, copies a terminated prefix that never
 * splits a character, and flags truncation so the caller can post it with PostTruncation.
 */
#include "ODBC/Text.h"

#include <cstring>

namespace Simba {
namespace ODBC {

using Support::ErrorException;

namespace {

[[noreturn]] void ThrowInvalidLength()
{
    throw ErrorException(Support::DIAG_INVALID_STR_OR_BUF_LEN, Support::KIT_COMPONENT_ID, u"InvalidStrOrBufLen");
}

/// The number of leading bytes of UTF-8 text that fit in `limit` without splitting a character.
size_t Utf8Prefix(const std::string& text, size_t limit)
{
    if (limit >= text.size())
        return text.size();
    size_t cut = limit;
    // Backs up over continuation bytes to a character start. For "é" (C3 A9) with a limit of 1,
    // byte A9 is a continuation, so the cut becomes 0.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

size_t Utf16Prefix(const std::u16string& text, size_t limit)
{
    if (limit >= text.size())
        return text.size();
    size_t cut = limit;
    // A low surrogate at the cut means its high surrogate sits just before it, so the pair is
    // dropped whole.
    if (cut > 0 && text[cut] >= 0xDC00 && text[cut] <= 0xDFFF)
        --cut;   // do not leave half a surrogate pair
    return cut;
}

} // namespace

simba_wstring InputText(const SQLCHAR* text, SQLLEN length)
{
    if (!text)
        return simba_wstring();
    // A null pointer gives empty text before the length is looked at.
    if (length == SQL_NTS)
        length = static_cast<SQLLEN>(std::strlen(reinterpret_cast<const char*>(text)));
    if (length < 0)
        ThrowInvalidLength();
    return simba_wstring::FromUtf8(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

simba_wstring InputText(const SQLWCHAR* text, SQLLEN length)
{
    if (!text)
        return simba_wstring();
    if (length == SQL_NTS) {
        length = 0;
        while (text[length])
            ++length;
    }
    if (length < 0)
        ThrowInvalidLength();
    // Each SQLWCHAR is narrowed to a char16_t code unit.
    std::u16string units(static_cast<size_t>(length), u'\0');
    for (SQLLEN i = 0; i < length; ++i)
        units[i] = static_cast<char16_t>(text[i]);
    return simba_wstring(std::move(units));
}

Written WriteText(const TextTarget& target, const simba_wstring& text)
{
    if (target.capacity < 0)
        ThrowInvalidLength();
    bool truncated = false;
    SQLLEN fullLength = 0;
    if (!target.wide) {
        const std::string bytes = text.GetAsUTF8();
        fullLength = static_cast<SQLLEN>(bytes.size());
        if (target.buffer && target.capacity > 0) {
            // One byte is held back for the terminator.
            const size_t copied = Utf8Prefix(bytes, static_cast<size_t>(target.capacity - 1));
            std::memcpy(target.buffer, bytes.data(), copied);
            static_cast<char*>(target.buffer)[copied] = '\0';
            truncated = copied < bytes.size();
        } else {
            // A buffer with zero capacity counts as truncated; a null buffer only reports the
            // length.
            truncated = target.buffer != nullptr;
        }
    } else {
        const std::u16string& units = text.Str();
        // A capacity given in bytes is halved, so 10 bytes give 5 units: 4 of text plus the
        // terminator.
        const SQLLEN chars = target.capacityInBytes ? target.capacity / 2 : target.capacity;
        // The full length is reported in the same unit as the capacity.
        fullLength = static_cast<SQLLEN>(units.size()) * (target.capacityInBytes ? 2 : 1);
        if (target.buffer && chars > 0) {
            const size_t copied = Utf16Prefix(units, static_cast<size_t>(chars - 1));
            auto* out = static_cast<SQLWCHAR*>(target.buffer);
            for (size_t i = 0; i < copied; ++i)
                out[i] = static_cast<SQLWCHAR>(units[i]);
            out[copied] = 0;
            truncated = copied < units.size();
        } else {
            truncated = target.buffer != nullptr;
        }
    }
    return {fullLength, truncated};
}

// Posts a truncation warning; callers decide when to post it from WriteText's flag.
void PostTruncation(Diagnostics& diagnostics)
{
    diagnostics.Post(ErrorException(Support::DIAG_STR_RIGHT_TRUNC_WARNING, Support::KIT_COMPONENT_ID,
                                    u"StringTruncated"));
}

} // namespace ODBC
} // namespace Simba
