#pragma once
// The URL of a REST request: scheme, user, host, port, path, ordered query parameters and
// fragment, with the full text cached. The text is rebuilt only after a change, and each
// parameter remembers where its value stands in the cached text, so that a retry's new request
// GUID (same length) is patched in place.
//
// Query keys and values are kept as they stand in the URL text: a parsed URL keeps its
// parameters byte for byte (a presigned storage URL stays exactly as signed), and set()
// percent-encodes what it is given, so that '&', '=', '#', '+' or a blank in a value can
// neither split nor add a parameter.

#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

namespace cx {

class CXURL;

class CXURLParseError : public std::exception {
public:
    explicit CXURLParseError(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

class URLQueryParams {
public:
    struct Param {
        std::string key;         // as written in the URL (percent-encoded)
        std::string value;       // as written in the URL (percent-encoded)
        size_t valueOffset = 0;  // where the value begins in the owner's cached text
    };

    /// Adds a parameter after the others, or replaces the value of the one with this key in its
    /// place. Key and value are plain text: they are percent-encoded here.
    void set(const std::string& key, const std::string& value);

    /// The parameter with this (plain) key, or null.
    const Param* find(const std::string& key) const;
    const std::vector<Param>& entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }

private:
    friend class CXURL;
    explicit URLQueryParams(CXURL* owner) : m_owner(owner) {}

    /// The same for text that is already encoded; a new key gets the given offset.
    void setEncoded(const std::string& key, const std::string& value, size_t offset);

    CXURL* m_owner;
    std::unordered_map<std::string, size_t> m_index; // encoded key -> position in m_entries
    std::vector<Param> m_entries;
};

class CXURL {
public:
    CXURL() : m_params(this) {}
    CXURL(const CXURL& other);
    CXURL& operator=(const CXURL& other);
    ~CXURL() = default;

    /// Parses a URL text; the text itself becomes the cached text. Throws CXURLParseError when
    /// the scheme's ':' is not followed by "//", a port holds a non-digit, or a query ends
    /// inside a key (a parameter without '=').
    static CXURL parse(const std::string& text);

    /// The full text, rebuilt first when a part has changed.
    std::string toString() const;
    /// [user "@"] host [":" port]; empty when there is no host.
    std::string authority() const;

    const std::string& scheme() const { return m_scheme; }
    const std::string& user() const { return m_user; }
    const std::string& host() const { return m_host; }
    const std::string& port() const { return m_port; }
    const std::string& path() const { return m_path; }
    const std::string& fragment() const { return m_fragment; }
    const URLQueryParams& queryParams() const { return m_params; }
    URLQueryParams& queryParams() { return m_params; }

    void setScheme(std::string scheme) { replacePart(m_scheme, std::move(scheme)); }
    void setUser(std::string user) { replacePart(m_user, std::move(user)); }
    void setHost(std::string host) { replacePart(m_host, std::move(host)); }
    void setPort(std::string port) { replacePart(m_port, std::move(port)); }
    void setPath(std::string path) { replacePart(m_path, std::move(path)); }
    void setFragment(std::string fragment) { replacePart(m_fragment, std::move(fragment)); }

    /// True while the cached text matches the parts.
    bool isCacheValid() const { return m_cacheValid; }

private:
    friend class URLQueryParams;
    class Parser;

    void replacePart(std::string& part, std::string value)
    {
        part = std::move(value);
        m_cacheValid = false;
    }
    void rebuild() const;

    mutable std::string m_cached;
    mutable bool m_cacheValid = false;
    std::string m_scheme;
    std::string m_user;
    std::string m_host;
    std::string m_port;
    std::string m_path;
    mutable URLQueryParams m_params; // toString records the value offsets
    std::string m_fragment;
};

/// Percent-encodes every byte but the unreserved ones (letters, digits, '-', '.', '_', '~').
std::string percentEncode(const std::string& text);

/// The session's server URL: "https" when SSL is on, else "http", with its host and port (an
/// empty port stays empty). Plain HTTP would carry passwords and tokens in clear, so it is
/// refused ("CXPlainHttpRefused", SQLSTATE 08001) unless the host is a loopback address.
CXURL serverURL(bool useSsl, const std::string& host, const std::string& port);

/// "localhost", 127.0.0.0/8 and ::1 (bracketed or not).
bool isLoopbackHost(const std::string& host);

} // namespace cx
