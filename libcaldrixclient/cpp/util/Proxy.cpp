/*
 * Holds an HTTP or SOCKS proxy: scheme, host, port, optional user and password, and a no_proxy
 * value. The proxy is built from its fields, parsed from URL-like text, or read from the usual
 * proxy environment variables. parse fills in a default port for the scheme and then overrides it
 * with a port given in the text. url prints the address without credentials, and describe adds the
 * user with the password masked.
 */
#include "caldrix/client/util/Proxy.h"

#include <cstdlib>
#include <cctype>

namespace Caldrix {
namespace Client {
namespace Util {

namespace {

struct SchemeWord {
    const char* word;
    Proxy::Scheme scheme;
    uint32_t port;
};

const SchemeWord kSchemes[] = {
    {"http", Proxy::HTTP, 80},        {"https", Proxy::HTTPS, 443},     {"socks4", Proxy::SOCKS4, 1080},
    {"socks4a", Proxy::SOCKS4A, 1080}, {"socks5", Proxy::SOCKS5, 1080}, {"socks5h", Proxy::SOCKS5H, 1080},
};

const char* wordOf(Proxy::Scheme scheme)
{
    // Any scheme missing from kSchemes prints as http.
    for (const SchemeWord& entry : kSchemes)
        if (entry.scheme == scheme)
            return entry.word;
    return "http";
}

/// The value of the lower-case name, else of the upper-case one; empty values count as unset.
std::string environmentValue(const std::string& lowerName)
{
    // Example: "https_proxy" is looked up as is and then as "HTTPS_PROXY".
    std::string upperName;
    for (char c : lowerName)
        upperName += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& name : {lowerName, upperName}) {
        const char* value = std::getenv(name.c_str());
        if (value && *value)
            return value;
    }
    return std::string();
}

} // namespace

Proxy::Proxy(std::string user, std::string password, std::string host, uint32_t port, Scheme scheme)
    : m_user(std::move(user)), m_password(std::move(password)), m_host(std::move(host)), m_port(port), m_scheme(scheme)
{
}

Proxy::Proxy(const std::string& url)
{
    parse(url);
}

void Proxy::setProxyFromEnv()
{
    // Takes the first of these names that has a non-empty value; no_proxy is always read and
    // becomes empty when it is unset.
    for (const char* name : {"all_proxy", "https_proxy", "http_proxy"}) {
        const std::string value = environmentValue(name);
        if (!value.empty()) {
            parse(value);
            break;
        }
    }
    m_noProxy = environmentValue("no_proxy");
}

void Proxy::parse(const std::string& text)
{
    // Empty text leaves the proxy as it was.
    if (text.empty())
        return;
    size_t position = 0;
    m_scheme = HTTP;
    m_port = 80;
    const size_t separator = text.find("://");
    if (separator != std::string::npos) {
        const std::string word = text.substr(0, separator);
        // A scheme word not in kSchemes falls back to HTTPS on port 443; text without "://" gives
        // HTTP on port 80.
        m_scheme = HTTPS;
        m_port = 443;
        for (const SchemeWord& entry : kSchemes) {
            if (word == entry.word) {
                m_scheme = entry.scheme;
                m_port = entry.port;
            }
        }
        position = separator + 3;
    }
    const size_t at = text.find('@', position);
    // Credentials end at the first '@', and a ':' before it splits user from password, so "u:p@h"
    // gives user u and password p.
    if (at != std::string::npos) {
        const size_t colon = text.find(':', position);
        if (colon != std::string::npos && colon < at) {
            m_user = text.substr(position, colon - position);
            m_password = text.substr(colon + 1, at - colon - 1);
        } else {
            m_user = text.substr(position, at - position);
        }
        position = at + 1;
    }
    const size_t colon = text.find(':', position);
    if (colon != std::string::npos) {
        m_host = text.substr(position, colon - position);
        // strtoul stops at the first non-digit, so "h:3128/" gives port 3128; without a ':', the
        // host ends at the first '/' or at the end of the text.
        m_port = static_cast<uint32_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 10));
    } else {
        const size_t slash = text.find('/', position);
        m_host = text.substr(position, slash == std::string::npos ? std::string::npos : slash - position);
    }
}

std::string Proxy::url() const
{
    return std::string(wordOf(m_scheme)) + "://" + m_host + ":" + std::to_string(m_port);
}

// Like url, but it shows the user and replaces any password with ****.
std::string Proxy::describe() const
{
    if (!isSet())
        return "(no proxy)";
    std::string credentials;
    if (!m_user.empty())
        credentials = m_user + (m_password.empty() ? "" : ":****") + "@";
    return std::string(wordOf(m_scheme)) + "://" + credentials + m_host + ":" + std::to_string(m_port);
}

} // namespace Util
} // namespace Client
} // namespace Caldrix
