/*
 * Parses URL text into a CXURL's parts in one pass and rebuilds the text on demand, with a cache
 * whose validity every setter clears. URLQueryParams holds ordered, already-encoded parameters
 * with a key index and each value's offset in the owner's cached text. rebuild records those
 * offsets, so setEncoded can patch an equal-length value in place instead of invalidating the
 * cache. Copying re-points the parameters at the new owner. percentEncode, isLoopbackHost and
 * serverURL build the session's server URL and refuse plain HTTP to hosts that are not loopback.
 */
#include "Platform/values/CXURL.h"

#include "KitCodes.h"
#include "Support/ErrorException.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace cx {

// ---------------------------------------------------------------------------------------------
// Query parameters

void URLQueryParams::set(const std::string& key, const std::string& value)
{
    // Both parts are encoded first, so the index is keyed by encoded text. A new parameter's real
    // offset is recorded by the next rebuild, which always happens because adding invalidates the
    // cache.
    setEncoded(percentEncode(key), percentEncode(value), 0);
}

void URLQueryParams::setEncoded(const std::string& key, const std::string& value, size_t offset)
{
    const auto found = m_index.find(key);
    if (found == m_index.end()) {
        // A new key changes the text's layout, so the cache must be rebuilt.
        m_owner->m_cacheValid = false;
        m_index.emplace(key, m_entries.size());
        m_entries.push_back(Param{key, value, offset});
        return;
    }
    Param& param = m_entries[found->second];
    std::string& cached = m_owner->m_cached;
    // Equal length and inside the cache: the value is overwritten in place, e.g. one 36-character
    // request GUID replaced by another leaves every other offset valid. Any other length would
    // shift what follows, so the cache is dropped.
    if (m_owner->m_cacheValid && value.size() == param.value.size() &&
        param.valueOffset + value.size() <= cached.size()) {
        cached.replace(param.valueOffset, value.size(), value);
    } else {
        m_owner->m_cacheValid = false;
    }
    param.value = value;
}

const URLQueryParams::Param* URLQueryParams::find(const std::string& key) const
{
    // The index holds encoded keys, so the plain key is encoded before the lookup.
    const auto found = m_index.find(percentEncode(key));
    return found == m_index.end() ? nullptr : &m_entries[found->second];
}

// ---------------------------------------------------------------------------------------------
// The URL

CXURL::CXURL(const CXURL& other)
    : m_cached(other.m_cached), m_cacheValid(other.m_cacheValid), m_scheme(other.m_scheme), m_user(other.m_user),
      m_host(other.m_host), m_port(other.m_port), m_path(other.m_path), m_params(other.m_params),
      m_fragment(other.m_fragment)
{
    // The copied parameters still point at other; re-pointing them makes setEncoded patch this
    // URL's cache.
    m_params.m_owner = this;
}

CXURL& CXURL::operator=(const CXURL& other)
{
    if (this != &other) {
        m_cached = other.m_cached;
        m_cacheValid = other.m_cacheValid;
        m_scheme = other.m_scheme;
        m_user = other.m_user;
        m_host = other.m_host;
        m_port = other.m_port;
        m_path = other.m_path;
        m_params = other.m_params;
        m_params.m_owner = this;
        m_fragment = other.m_fragment;
    }
    return *this;
}

// One left-to-right pass over a URL text: scheme ":" "//" [authority] [path] ["?" query]
// ["#" fragment].
class CXURL::Parser {
public:
    Parser(const std::string& text, CXURL& url, URLQueryParams& params) : m_text(text), m_url(url), m_params(params)
    {
    }

    void run()
    {
        const size_t colon = m_text.find(':');
        if (colon == std::string::npos)
            return; // no scheme: every part stays empty
        m_url.setScheme(m_text.substr(0, colon));
        size_t pos = colon + 1;
        // A text of only "scheme:" stops after the scheme.
        if (pos == m_text.size())
            return;
        if (m_text.compare(pos, 2, "//") != 0)
            throw CXURLParseError("error scheme ending for Url [" + m_text + "]: empty value");
        pos += 2;
        if (pos == m_text.size())
            return;
        if (m_text[pos] != '/') {
            // No third slash: an authority comes first.
            pos = authority(pos);
            if (pos == m_text.size())
                return;
            // The authority stops at '/', '?' or '#'; the last two skip the path.
            if (m_text[pos] == '#')
                return fragment(pos + 1);
            if (m_text[pos] == '?')
                return query(pos + 1);
        }
        path(pos);
    }

private:
    size_t authority(size_t start)
    {
        // Text up to '@' is the user, text up to ':' the host, after that only digits of the port;
        // e.g. "a@h:8080/p" gives user "a", host "h" and port "8080" and returns the index of '/'.
        enum { UserOrHost, Host, Port } part = UserOrHost;
        for (size_t i = start; i < m_text.size(); ++i) {
            const char c = m_text[i];
            const bool ends = c == '/' || c == '?' || c == '#';
            if (part == Port) {
                if (ends) {
                    m_url.setPort(m_text.substr(start, i - start));
                    return i;
                }
                if (c < '0' || c > '9')
                    throw CXURLParseError("Error parsing port for [" + m_text + "]");
                continue;
            }
            if (ends) {
                m_url.setHost(m_text.substr(start, i - start));
                return i;
            }
            // Only the first '@' separates a user; a later one stays in the host text.
            if (c == '@' && part == UserOrHost) {
                m_url.setUser(m_text.substr(start, i - start));
                start = i + 1;
                part = Host;
            } else if (c == ':') {
                m_url.setHost(m_text.substr(start, i - start));
                start = i + 1;
                part = Port;
            }
        }
        // At the end of the text, whatever part is pending takes the rest.
        if (part == Port)
            m_url.setPort(m_text.substr(start));
        else
            m_url.setHost(m_text.substr(start));
        return m_text.size();
    }

    void path(size_t start)
    {
        // The path runs to the first '?' or '#'; a '#' before any '?' means there is no query.
        const size_t end = m_text.find_first_of("?#", start);
        m_url.setPath(m_text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return;
        if (m_text[end] == '#')
            return fragment(end + 1);
        query(end + 1);
    }

    void query(size_t start)
    {
        if (start == m_text.size())
            return; // a bare "?" is an empty query
        // '=' ends a key and '&' or '#' ends a value; '&' and '#' inside a key stay in the key,
        // and '=' inside a value stays in the value.
        bool inKey = true;
        std::string key;
        for (size_t i = start; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (inKey) {
                if (c == '=') {
                    key = m_text.substr(start, i - start);
                    start = i + 1;
                    inKey = false;
                }
            } else if (c == '&' || c == '#') {
                // start is where the value begins in the text, which parse makes the cached text,
                // so it doubles as the value's offset.
                m_params.setEncoded(key, m_text.substr(start, i - start), start);
                if (c == '#')
                    return fragment(i + 1);
                start = i + 1;
                inKey = true;
            }
        }
        if (inKey)
            throw CXURLParseError("error parsing Url [" + m_text + "]: empty value");
        m_params.setEncoded(key, m_text.substr(start), start);
    }

    void fragment(size_t start) { m_url.setFragment(m_text.substr(start)); }

    const std::string& m_text;
    CXURL& m_url;
    URLQueryParams& m_params;
};

CXURL CXURL::parse(const std::string& text)
{
    CXURL url;
    Parser(text, url, url.m_params).run();
    // Installed only after Parser has run, because every setter it calls clears the validity flag.
    url.m_cached = text;
    url.m_cacheValid = true;
    return url;
}

std::string CXURL::toString() const
{
    if (!m_cacheValid)
        rebuild();
    return m_cached;
}

void CXURL::rebuild() const
{
    m_cached.clear();
    m_cached += m_scheme;
    m_cached += "://";
    m_cached += authority();
    m_cached += m_path;
    bool first = true;
    for (URLQueryParams::Param& param : m_params.m_entries) {
        m_cached += first ? '?' : '&';
        first = false;
        m_cached += param.key;
        m_cached += '=';
        param.valueOffset = m_cached.size();
        m_cached += param.value;
    }
    if (!m_fragment.empty()) {
        m_cached += '#';
        m_cached += m_fragment;
    }
    m_cacheValid = true;
}

std::string CXURL::authority() const
{
    if (m_host.empty())
        return std::string();
    std::string text;
    if (!m_user.empty())
        text += m_user + "@";
    text += m_host;
    if (!m_port.empty())
        text += ":" + m_port;
    return text;
}

// ---------------------------------------------------------------------------------------------

std::string percentEncode(const std::string& text)
{
    // Every other byte becomes '%' and two upper-case hex digits of its unsigned value, e.g. a
    // blank gives %20 and a byte 0xC3 gives %C3.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    std::string address = host;
    // The brackets are removed so that "[::1]" parses as an IPv6 address.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    // For IPv6 only ::1 itself counts.
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof(v6)) == 0;
}

CXURL serverURL(bool useSsl, const std::string& host, const std::string& port)
{
    if (!useSsl && !isLoopbackHost(host))
        throw Simba::Support::ErrorException("08001", Simba::Support::DRIVER_COMPONENT_ID,
                                             simba_wstring("CXPlainHttpRefused"), {simba_wstring(host)});
    CXURL url;
    url.setScheme(useSsl ? "https" : "http");
    url.setHost(host);
    url.setPort(port);
    return url;
}

} // namespace cx
