#pragma once
// The kit's wide string: UTF-16 code units (what SQLWCHAR holds under unixODBC), with
// conversions to and from UTF-8, the narrow encoding used everywhere inside the driver.

#include <cstddef>
#include <string>
#include <vector>

namespace Simba {
namespace Support {

/// Converts UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(const char* text, size_t length);
/// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const char16_t* text, size_t length);

class simba_wstring {
public:
    /// A null string (distinct from an empty one).
    simba_wstring() = default;
    simba_wstring(const char16_t* text);
    simba_wstring(const char16_t* text, size_t length);
    simba_wstring(std::u16string text) : m_text(std::move(text)), m_isNull(false) {}
    /// From narrow UTF-8 text.
    simba_wstring(const char* utf8);
    simba_wstring(const std::string& utf8);

    static simba_wstring FromUtf8(const char* utf8, size_t length);

    bool IsNull() const { return m_isNull; }
    bool IsEmpty() const { return m_text.empty(); }
    /// Length in UTF-16 code units.
    size_t GetLength() const { return m_text.size(); }
    const char16_t* GetBuffer() const { return m_text.c_str(); }
    const std::u16string& Str() const { return m_text; }

    std::string GetAsUTF8() const { return Utf16ToUtf8(m_text.data(), m_text.size()); }
    /// The narrow text the kit hands to applications calling the ANSI functions (UTF-8 here).
    std::string GetAsAnsiString() const { return GetAsUTF8(); }

    simba_wstring ToLower() const;
    simba_wstring ToUpper() const;
    simba_wstring Trim() const;
    bool IsEqual(const simba_wstring& other, bool caseSensitive) const;
    bool StartsWith(const simba_wstring& prefix, bool caseSensitive = true) const;
    bool EndsWith(const simba_wstring& suffix, bool caseSensitive = true) const;

    /// Splits a comma-separated list: outer white space trimmed, one trailing comma dropped,
    /// each piece trimmed; an empty list gives no pieces.
    std::vector<simba_wstring> SplitList(char16_t separator = u',') const;

    simba_wstring& operator+=(const simba_wstring& other);
    friend simba_wstring operator+(simba_wstring a, const simba_wstring& b) { return a += b; }

    /// Ordering and equality compare UTF-16 code units, case-sensitively; null equals only null.
    friend bool operator<(const simba_wstring& a, const simba_wstring& b) { return a.m_text < b.m_text; }
    friend bool operator==(const simba_wstring& a, const simba_wstring& b)
    {
        return a.m_isNull == b.m_isNull && a.m_text == b.m_text;
    }
    friend bool operator!=(const simba_wstring& a, const simba_wstring& b) { return !(a == b); }

private:
    std::u16string m_text;
    bool m_isNull = true;
};

/// Case-insensitive ordering (ASCII letters folded), for maps keyed by ODBC keywords.
struct CaseInsensitiveLess {
    bool operator()(const simba_wstring& a, const simba_wstring& b) const;
};

} // namespace Support
} // namespace Simba

using Simba::Support::simba_wstring;
