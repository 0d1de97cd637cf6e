#pragma once
// Small text operations shared by the session, the driver front and the statement layer.

#include <cstdint>
#include <string>

namespace cx {

namespace StringUtils {

/// Scheme, host and port of a URL text; each empty when not found.
struct ParsedURL {
    std::string scheme;
    std::string host;
    std::string port;
};

/// A lenient split of a URL that never fails: scheme before "://" (when something follows
/// it), host up to ':', '/', '?' or '#', port after a ':' that comes before those.
ParsedURL parseURL(std::string url);

/// Schemes, hosts and ports equal byte for byte; an "https" URL without a port has port 443.
bool isSameOrigin(std::string first, std::string second);

/// True when the catalog search pattern holds an unescaped '_' or '%' (a wildcard), and then
/// `name` is empty; otherwise `name` is the pattern with its escapes (backslash before '_',
/// '%', backslash or '"') removed.
bool unescapePattern(std::string pattern, std::string& name);

/// Remove every leading (trailing) copy of `c`.
void trimLeft(std::string& text, char c);
void trimRight(std::string& text, char c);

} // namespace StringUtils

/// A view of characters that someone else owns; the text must outlive the view.
class StringView {
public:
    StringView(const char* data, uint32_t size) : m_data(data), m_size(size) {}

    const char* data() const { return m_data; }
    uint32_t size() const { return m_size; }

    /// The same text without its last n characters; asserts that n is not beyond the size.
    StringView eraseBackN(uint32_t n) const;

private:
    const char* m_data;
    uint32_t m_size;
};

} // namespace cx
