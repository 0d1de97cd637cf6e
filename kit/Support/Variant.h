#pragma once
// The kit's variant: the value type of connection settings. Text or an integer, with the
// readings the connect protocol needs (UTF-8 text, the kit's boolean reading).

#include "Support/simba_wstring.h"

#include <cstdint>
#include <string>
#include <variant>

namespace Simba {
namespace Support {

class Variant {
public:
    Variant() : m_value(simba_wstring()) {}
    Variant(const simba_wstring& text) : m_value(text) {}
    Variant(const char16_t* text) : m_value(simba_wstring(text)) {}
    Variant(const std::string& utf8) : m_value(simba_wstring(utf8)) {}
    Variant(int64_t number) : m_value(number) {}

    bool IsNull() const;
    bool IsNumber() const { return std::holds_alternative<int64_t>(m_value); }

    /// The value as wide text (a number in decimal).
    simba_wstring GetWString() const;
    /// The value as UTF-8 text.
    std::string ToUTF8() const { return GetWString().GetAsUTF8(); }
    /// The kit's boolean reading: false for "", "false" and "no" in any case, and for
    /// "0", "F", "f", "N" and "n"; true for everything else.
    bool ToBoolean() const;

    friend bool operator==(const Variant& a, const Variant& b) { return a.m_value == b.m_value; }

private:
    std::variant<simba_wstring, int64_t> m_value;
};

} // namespace Support
} // namespace Simba
