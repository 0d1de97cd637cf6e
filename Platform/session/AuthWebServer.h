#pragma once
// The small HTTP server on the loopback address that an identity provider redirects the user's
// browser to at the end of a browser login: it takes the login token from one request (a GET
// with the token in its query, a form POST, or a cross-origin preflight followed by a JSON POST)
// and answers with a page or a short JSON text. Every wait is bounded by a deadline, so a
// browser that never comes (or comes and says nothing) ends the login instead of hanging it.
#include "Platform/values/Json.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace cx {

class IAuthWebServer {
public:
    virtual ~IAuthWebServer() = default;
    /// Listens on 127.0.0.1, on a port the system chooses; the waits that follow end at
    /// deadline.
    virtual void start(std::chrono::steady_clock::time_point deadline) = 0;
    /// Closes the connection and the listening socket; a second call does nothing.
    virtual void stop() = 0;
    virtual int getPort() const = 0;
    /// Waits for the browser's connection.
    virtual void startAccept() = 0;
    /// Reads and answers one request; true when another request follows on the same
    /// connection (after a preflight).
    virtual bool receive() = 0;
    virtual std::string getToken() const = 0;
    virtual bool getConsent() const = 0;
    /// The one origin ("https://host[:port]") whose pages may post the token across origins.
    virtual void setExpectedOrigin(std::string origin) = 0;
};

class AuthWebServer : public IAuthWebServer {
public:
    AuthWebServer() = default;
    /// Closes what a failed flow left open.
    ~AuthWebServer() override;
    AuthWebServer(const AuthWebServer&) = delete;
    AuthWebServer& operator=(const AuthWebServer&) = delete;

    void start(std::chrono::steady_clock::time_point deadline) override;
    void stop() override;
    int getPort() const override { return m_port; }
    void startAccept() override;
    bool receive() override;
    std::string getToken() const override { return m_token; }
    bool getConsent() const override { return m_consent; }
    void setExpectedOrigin(std::string origin) override { m_expectedOrigin = std::move(origin); }

    /// The (key, value) pairs of a query text in order; values are percent-decoded, keys not.
    static std::vector<std::pair<std::string, std::string>> splitQuery(const std::string& query);
    /// Percent-decoding; "+" stays "+", and an escape without two hexadecimal digits stays as
    /// it was written.
    static std::string unescape(const std::string& text);

    static constexpr size_t kMaxRequestBytes = 20000;

private:
    /// Reads until the request's header block and the body its Content-Length announces have
    /// arrived, the peer stops sending, or kMaxRequestBytes are in.
    std::string readRequest();
    /// Waits until fd is readable; "CXAuthWebBrowserFailed" when the deadline passes first.
    void waitReadable(int fd, const char* what) const;
    void send(const std::string& bytes) const;

    void parseAndRespondGetRequest(const std::string& request);
    void parseAndRespondPostRequest(const std::string& request);
    void parseAndRespondOptionsRequest(const std::string& request);
    void respondToQuery(const std::string& query);
    void respondToJson(const picojson::value& body);

    int m_listenSocket = -1;
    int m_clientSocket = -1;
    int m_port = 0;
    std::string m_token;
    bool m_consent = true;
    std::string m_expectedOrigin;
    std::string m_origin;   // of the preflight on this connection
    std::chrono::steady_clock::time_point m_deadline;
};

} // namespace cx
