#pragma once
// A non-owning view of characters: a pointer and a 32-bit size. The viewed text must outlive
// the view.

#include "Platform/support/CXIncident.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace cx {

class StringView {
public:
    constexpr StringView() = default;
    constexpr StringView(const char* data, uint32_t size) : m_data(data), m_size(size) {}
    StringView(const char* text) : m_data(text), m_size(static_cast<uint32_t>(std::strlen(text))) {}
    StringView(const std::string& text) : m_data(text.data()), m_size(static_cast<uint32_t>(text.size())) {}

    const char* data() const { return m_data; }
    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const char* begin() const { return m_data; }
    const char* end() const { return m_data + m_size; }
    char operator[](uint32_t i) const { return m_data[i]; }
    std::string str() const { return std::string(m_data, m_size); }

    /// The same text without its first n characters.
    StringView eraseFrontN(uint32_t n) const
    {
        CX_ASSERT(n <= m_size, "n has to be shorter than the string");
        return StringView(m_data + n, m_size - n);
    }

    /// The same text without its last n characters.
    StringView eraseBackN(uint32_t n) const
    {
        CX_ASSERT(n <= m_size, "n has to be shorter than the string");
        return StringView(m_data, m_size - n);
    }

private:
    const char* m_data = nullptr;
    uint32_t m_size = 0;
};

} // namespace cx
