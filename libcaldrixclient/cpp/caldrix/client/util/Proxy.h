#pragma once
// The proxy of the storage clients, from the process environment or a proxy URL. The password
// is kept for the transport only: describe() masks it for logs.

#include <cstdint>
#include <string>

namespace Caldrix {
namespace Client {
namespace Util {

class Proxy {
public:
    enum Scheme : int32_t { NONE = 0, HTTP = 1, HTTPS = 2, SOCKS4 = 3, SOCKS4A = 4, SOCKS5 = 5, SOCKS5H = 6 };

    Proxy() = default;
    Proxy(std::string user, std::string password, std::string host, uint32_t port, Scheme scheme);
    explicit Proxy(const std::string& url);

    /// The first of all_proxy, https_proxy and http_proxy that holds a value, each name read in
    /// lower case and then in upper case; a variable set to an empty text is passed over. Also
    /// reads no_proxy / NO_PROXY.
    void setProxyFromEnv();
    /// "[scheme://][user[:password]@]host[:port]". http or no scheme: port 80; https: 443;
    /// socks4, socks4a, socks5, socks5h: 1080. Any other scheme word counts as https. An empty
    /// text changes nothing.
    void parse(const std::string& text);
    void clearPassword() { m_password.clear(); }

    bool isSet() const { return !m_host.empty(); }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    const std::string& host() const { return m_host; }
    uint32_t port() const { return m_port; }
    Scheme scheme() const { return m_scheme; }
    const std::string& noProxy() const { return m_noProxy; }

    /// "scheme://host:port" for the transport (credentials go separately).
    std::string url() const;
    /// The URL with the user and "****" in place of a password: safe for a log line.
    std::string describe() const;

private:
    std::string m_user;
    std::string m_password;
    std::string m_host;
    uint32_t m_port = 0;
    Scheme m_scheme = NONE;
    std::string m_noProxy;
};

} // namespace Util
} // namespace Client
} // namespace Caldrix
