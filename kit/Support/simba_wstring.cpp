/*
 * Implements the kit's string, held as UTF-16 text with a separate null flag. It converts to and
 * from UTF-8 with its own codecs, which put U+FFFD in place of each bad sequence or lone
 * surrogate. The pointer constructors give a null string for a null pointer, while the std::string
 * constructor and appending give a non-null one. IsEqual, ToLower and ToUpper map case one unit at
 * a time through the C library, whereas CaseInsensitiveLess folds only ASCII letters.
 */
#include "Support/simba_wstring.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace Simba {
namespace Support {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Two bytes carry up to 11 bits, e.g. U+00E9 becomes 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // A code point above U+FFFF becomes a surrogate pair, e.g. U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i past what was consumed.
char32_t DecodeUtf8(const unsigned char* text, size_t length, size_t& i)
{
    const unsigned char lead = text[i++];
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t cp;
    char32_t minimum;
    // The lead byte sets the number of continuation bytes and the smallest code point that length
    // may encode. A stray continuation byte or a lead of 0xF8 or more yields one replacement and
    // consumes only itself.
    if ((lead & 0xE0) == 0xC0) {
        extra = 1; cp = lead & 0x1F; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2; cp = lead & 0x0F; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3; cp = lead & 0x07; minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        // A truncated sequence returns the replacement with i left on the offending byte, so that
        // byte is decoded afresh by the next call.
        if (i >= length || (text[i] & 0xC0) != 0x80)
            return kReplacement;
        cp = (cp << 6) | (text[i++] & 0x3F);
    }
    // Rejects overlong forms (e.g. 0xC0 0x80 for U+0000), values beyond U+10FFFF and encoded
    // surrogates.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kReplacement;
    return cp;
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

} // namespace

std::u16string Utf8ToUtf16(const char* text, size_t length)
{
    std::u16string out;
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length)
        AppendUtf16(out, DecodeUtf8(bytes, length, i));
    return out;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length)
{
    // Applications' UTF-16 buffers need not be aligned (packed parameter rows): read bytewise.
    const auto unit = [text](size_t i) {
        char16_t value;
        std::memcpy(&value, reinterpret_cast<const char*>(text) + i * sizeof(char16_t), sizeof(value));
        return value;
    };
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t cp = unit(i);
        // A high surrogate followed by a low one forms one code point, e.g. 0xD83D 0xDE00 gives
        // U+1F600. An unpaired half becomes the replacement, and the unit after an unpaired high
        // surrogate is still read on its own.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const char16_t next = i + 1 < length ? unit(i + 1) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

simba_wstring::simba_wstring(const char16_t* text) : m_isNull(text == nullptr)
{
    if (text)
        m_text = text;
}

simba_wstring::simba_wstring(const char16_t* text, size_t length) : m_isNull(text == nullptr)
{
    if (text)
        m_text.assign(text, length);
}

simba_wstring::simba_wstring(const char* utf8) : m_isNull(utf8 == nullptr)
{
    if (utf8)
        m_text = Utf8ToUtf16(utf8, std::char_traits<char>::length(utf8));
}

simba_wstring::simba_wstring(const std::string& utf8)
    : m_text(Utf8ToUtf16(utf8.data(), utf8.size())), m_isNull(false)
{
}

simba_wstring simba_wstring::FromUtf8(const char* utf8, size_t length)
{
    if (!utf8)
        return simba_wstring();
    return simba_wstring(Utf8ToUtf16(utf8, length));
}

simba_wstring simba_wstring::ToLower() const
{
    simba_wstring out(*this);
    // Case is mapped one UTF-16 unit at a time through the C library, so the result can depend on
    // the current locale.
    for (auto& c : out.m_text)
        c = static_cast<char16_t>(std::towlower(c));
    return out;
}

simba_wstring simba_wstring::ToUpper() const
{
    simba_wstring out(*this);
    for (auto& c : out.m_text)
        c = static_cast<char16_t>(std::towupper(c));
    return out;
}

simba_wstring simba_wstring::Trim() const
{
    size_t begin = 0;
    size_t end = m_text.size();
    while (begin < end && IsSpace(m_text[begin]))
        ++begin;
    while (end > begin && IsSpace(m_text[end - 1]))
        --end;
    // The null flag carries over, so trimming a null string gives a null string.
    simba_wstring out(m_text.substr(begin, end - begin));
    out.m_isNull = m_isNull;
    return out;
}

bool simba_wstring::IsEqual(const simba_wstring& other, bool caseSensitive) const
{
    if (caseSensitive)
        return m_text == other.m_text;
    return m_text.size() == other.m_text.size()
        && std::equal(m_text.begin(), m_text.end(), other.m_text.begin(),
                      [](char16_t a, char16_t b) { return std::towlower(a) == std::towlower(b); });
}

bool simba_wstring::StartsWith(const simba_wstring& prefix, bool caseSensitive) const
{
    if (prefix.GetLength() > GetLength())
        return false;
    return simba_wstring(m_text.substr(0, prefix.GetLength())).IsEqual(prefix, caseSensitive);
}

bool simba_wstring::EndsWith(const simba_wstring& suffix, bool caseSensitive) const
{
    if (suffix.GetLength() > GetLength())
        return false;
    return simba_wstring(m_text.substr(GetLength() - suffix.GetLength())).IsEqual(suffix, caseSensitive);
}

std::vector<simba_wstring> simba_wstring::SplitList(char16_t separator) const
{
    // Surrounding space and one trailing separator are dropped first, so " a, b ," splits into "a"
    // and "b". An empty string gives no pieces, while empty pieces between separators are kept,
    // e.g. "a,,b" gives three.
    std::u16string text = Trim().m_text;
    if (!text.empty() && text.back() == separator)
        text.pop_back();
    std::vector<simba_wstring> pieces;
    if (text.empty())
        return pieces;
    size_t start = 0;
    for (;;) {
        const size_t pos = text.find(separator, start);
        // On the last piece pos is npos, so the length passed to substr runs past the end and the
        // rest of the text is taken.
        pieces.push_back(simba_wstring(text.substr(start, pos - start)).Trim());
        if (pos == std::u16string::npos)
            break;
        start = pos + 1;
    }
    return pieces;
}

simba_wstring& simba_wstring::operator+=(const simba_wstring& other)
{
    m_text += other.m_text;
    // Appending, even a null string, makes this string non-null.
    m_isNull = false;
    return *this;
}

bool CaseInsensitiveLess::operator()(const simba_wstring& a, const simba_wstring& b) const
{
    const auto& x = a.Str();
    const auto& y = b.Str();
    // Only ASCII letters are folded here, unlike IsEqual, so the two can disagree on non-ASCII
    // letters; a prefix sorts before the longer string.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](char16_t l, char16_t r) { return AsciiLower(l) < AsciiLower(r); });
}

} // namespace Support
} // namespace Simba
