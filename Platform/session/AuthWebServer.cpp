/*
 * Runs the loopback HTTP endpoint that receives the login token from the browser at the end of a
 * browser login. The expected order is start, startAccept, then receive repeated while it returns
 * true, then stop. Every wait goes through waitReadable, so the deadline given to start also
 * bounds connecting and reading. receive reads one request and dispatches on its method word. GET
 * and form POST bodies are handled as query text, OPTIONS is a preflight that records m_origin,
 * and a POST after such a preflight is read as JSON. The handlers share m_token, m_consent and
 * m_origin.
 */
#include "Platform/session/AuthWebServer.h"

#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sstream>

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "AuthWebServer";
// Every incident this file raises carries this code.
const char* const kBrowserFailed = "CXAuthWebBrowserFailed";

const char* const kBadRequest = "HTTP/1.0 400 Bad Request\n";
const char* const kPage =
    "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"/>\n"
    "<title>SAML Response for Caldrix</title></head>\n"
    "<body>\n"
    "Your identity was confirmed and propagated to Caldrix ODBC driver. You can close this window now and go "
    "back where you started from.\n"
    "</body></html>";

std::string systemError()
{
    return std::strerror(errno);
}

[[noreturn]] void failWithSystemError(const char* fn, const char* what)
{
    // errno is read first, before logging can overwrite it.
    const std::string error = systemError();
    CX_LOG_ERROR(NS, CLS, fn, "%s err: %s", what, error.c_str());
    CX_THROW_INCIDENT(kBrowserFailed, error);
}

// Resetting to -1 makes a second close a no-op, so stop followed by the destructor closes each
// socket once.
void closeSocket(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

/// Pieces between line feeds, as a line reader gives them: a final line feed adds no empty
/// piece.
std::vector<std::string> splitLines(const std::string& text)
{
    // "a\n\nb\n" gives {"a", "", "b"}. A carriage return stays at the end of its piece, which
    // headerValue strips.
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line, '\n');)
        lines.push_back(line);
    return lines;
}

// Only spaces are trimmed, not tabs. "  ab " gives "ab", and a text of blanks only gives "".
std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

/// The value after the first ":" of a header line, without its carriage return and blanks.
std::string headerValue(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const size_t colon = line.find(':');
    // A line without a colon yields the whole line, trimmed.
    return trimmed(colon == std::string::npos ? line : line.substr(colon + 1));
}

/// The name before the ":" of a header line, lower-cased ("" for a line without one).
std::string headerName(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return {};
    std::string name = trimmed(line.substr(0, colon));
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

/// The first word of text after position `from`, words being separated by the given blanks.
std::string nextWord(const std::string& text, size_t& from, const char* separators)
{
    // With text "GET /?t=1 HTTP/1.1", from 0 and separators " \t\n", this returns "GET" with from
    // = 3. The next call returns "/?t=1" with from = 9. Once nothing is left it returns "" and
    // sets from to the text's size.
    const size_t start = text.find_first_not_of(separators, from);
    if (start == std::string::npos) {
        from = text.size();
        return {};
    }
    const size_t end = text.find_first_of(separators, start);
    from = end == std::string::npos ? text.size() : end;
    return text.substr(start, from - start);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 makes unescape keep the "%" and the following characters as written.
    return -1;
}

std::string httpDate()
{
    char buffer[50];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills the caller's own struct rather than a shared one. The formatted date, such as
    // "Thu, 01 Jan 1970 00:00:00 GMT", fits the 50-byte buffer.
    gmtime_r(&now, &utc);
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return buffer;
}

/// Where the request's header block ends (after its blank line), or npos.
size_t headerBlockEnd(const std::string& request)
{
    // The earlier terminator wins. "A\r\n\r\nB" ends at 5 and "A\n\nB" ends at 3; "\r\n\r\n" never
    // contains "\n\n".
    const size_t crlf = request.find("\r\n\r\n");
    const size_t lf = request.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf))
        return crlf + 4;
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

size_t contentLength(const std::string& headerBlock)
{
    for (const std::string& line : splitLines(headerBlock))
        if (headerName(line) == "content-length")
            return static_cast<size_t>(std::strtoull(headerValue(line).c_str(), nullptr, 10));
    return 0;
}

} // namespace

AuthWebServer::~AuthWebServer()
{
    closeSocket(m_clientSocket);
    closeSocket(m_listenSocket);
}

void AuthWebServer::start(std::chrono::steady_clock::time_point deadline)
{
    // m_consent is reset to true as well, so a flow without a JSON answer reports consent.
    m_deadline = deadline;
    // Each flow takes its own token: a redirect without one never resends an earlier one.
    m_token.clear();
    m_consent = true;
    // SOCK_CLOEXEC keeps the socket from being inherited by programs this process executes.
    m_listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_listenSocket < 0)
        failWithSystemError("start", "Failed to start web server. Could not create a socket.");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system choose a free port; getsockname below reads that choice back into
    // m_port.
    address.sin_port = 0;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::bind(m_listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
        failWithSystemError("start", "Failed to start web server. Could not bind a port.");
    if (::listen(m_listenSocket, 0) < 0)
        failWithSystemError("start", "Failed to start web server. Could not listen a port.");
    socklen_t length = sizeof address;
    if (::getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        failWithSystemError("start", "Failed to start web server. Could not get the port.");
    m_port = ntohs(address.sin_port);
    CX_LOG_INFO(NS, CLS, "start", "Web Server successfully started with port %d", m_port);
}

void AuthWebServer::waitReadable(int fd, const char* what) const
{
    for (;;) {
        // The remaining time is recomputed on every pass, so EINTR and poll time-outs simply loop.
        // With 2500 ms left, the polls last at most 1000, 1000 and 500 ms, and then the deadline
        // check throws.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            CX_LOG_ERROR(NS, CLS, "waitReadable", "Failed to receive SAML token. %s", what);
            CX_THROW_INCIDENT(kBrowserFailed, std::string("the browser did not answer within the login time-out"));
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            failWithSystemError("waitReadable", "Failed to receive SAML token. Could not wait for a request.");
    }
}

void AuthWebServer::startAccept()
{
    // Waiting before accept4 makes a browser that never connects end the flow at the deadline
    // instead of blocking in accept.
    waitReadable(m_listenSocket, "No browser connected.");
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int client = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (client < 0)
        failWithSystemError("startAccept", "Failed to receive SAML token. Could not accept a request.");
    // A previous connection is replaced. m_origin is cleared because a preflight's origin applies
    // only to its own connection.
    closeSocket(m_clientSocket);
    m_clientSocket = client;
    m_origin.clear();
}

std::string AuthWebServer::readRequest()
{
    std::string request;
    char buffer[4096];
    while (request.size() < kMaxRequestBytes) {
        // Completeness is checked before each wait, so a finished request causes no further wait.
        // A header block ending at 100 with Content-Length 20 stops once 120 bytes are in.
        const size_t headerEnd = headerBlockEnd(request);
        if (headerEnd != std::string::npos &&
            request.size() - headerEnd >= contentLength(request.substr(0, headerEnd)))
            break;
        waitReadable(m_clientSocket, "No request arrived.");
        const ssize_t got =
            ::recv(m_clientSocket, buffer, std::min(sizeof buffer, kMaxRequestBytes - request.size()), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failWithSystemError("receive", "Failed to receive SAML token. Could not receive a request.");
        }
        // The peer closed its side, and whatever arrived, possibly nothing, is parsed. An empty
        // request has no method and ends in the incident below.
        if (got == 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
    }
    return request;
}

bool AuthWebServer::receive()
{
    const std::string request = readRequest();
    size_t position = 0;
    // After this call, position points just past the method word, so the GET handler receives the
    // target and version that follow it.
    const std::string method = nextWord(request, position, " \t\n");
    if (method == "GET") {
        parseAndRespondGetRequest(request.substr(position));
        return false;
    }
    if (method == "POST") {
        parseAndRespondPostRequest(request);
        return false;
    }
    if (method == "OPTIONS") {
        parseAndRespondOptionsRequest(request);
        // Only a preflight is followed by another request on the same connection, namely the JSON
        // POST.
        return true;
    }
    // The method word only: nothing else of a request that is not ours reaches the log.
    CX_LOG_ERROR(NS, CLS, "receive", "Failed to receive SAML token. Could not get HTTP request. err: %s",
                 method.substr(0, 16).c_str());
    CX_THROW_INCIDENT(kBrowserFailed, "Not HTTP request");
}

void AuthWebServer::send(const std::string& bytes) const
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a closed browser connection return an error instead of raising
        // SIGPIPE. Partial writes continue from the offset already sent.
        const ssize_t written = ::send(m_clientSocket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;   // the browser went away: it has nothing more to tell us
        sent += static_cast<size_t>(written);
    }
}

void AuthWebServer::parseAndRespondGetRequest(const std::string& afterMethod)
{
    size_t position = 0;
    const std::string target = nextWord(afterMethod, position, " \t");
    // "\r" is a separator here, so "HTTP/1.1\r" yields "HTTP/1.1". The prefix checks below also
    // accept a longer word such as "HTTP/1.10".
    const std::string version = nextWord(afterMethod, position, " \t\r\n");
    if (version.compare(0, 8, "HTTP/1.0") != 0 && version.compare(0, 8, "HTTP/1.1") != 0) {
        CX_LOG_ERROR(NS, CLS, "parseAndRespondGetRequest", "Not HTTP request. %s", "");
        send(kBadRequest);
        return;
    }
    // "/?token=abc" passes the query "token=abc" on; a target without "/?" is refused.
    if (target.compare(0, 2, "/?") != 0) {
        CX_LOG_ERROR(NS, CLS, "parseAndRespondGetRequest", "No token parameter is found. %s", "");
        send(kBadRequest);
        return;
    }
    respondToQuery(target.substr(2));
}

void AuthWebServer::respondToQuery(const std::string& query)
{
    // The first "token" pair wins. Without one, m_token keeps its earlier value, but the page is
    // still sent with 200.
    for (const auto& pair : splitQuery(query)) {
        if (pair.first == "token") {
            m_token = pair.second;
            break;
        }
    }
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: ";
    reply += std::to_string(std::strlen(kPage));
    reply += "\r\n\r\n";
    reply += kPage;
    send(reply);
}

std::vector<std::pair<std::string, std::string>> AuthWebServer::splitQuery(const std::string& query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t pieceStart = 0;
    std::string key;
    bool hadEquals = false;
    // "token=a%2Bb&x=1" gives ("token","a+b") and ("x","1"). A later "=" belongs to the value, so
    // "a=b=c" gives ("a","b=c"). A piece without "=" before "&" gets an empty key.
    for (size_t i = 0; i < query.size(); ++i) {
        if (query[i] == '=' && !hadEquals) {
            key = query.substr(pieceStart, i - pieceStart);
            hadEquals = true;
            pieceStart = i + 1;
        } else if (query[i] == '&') {
            pairs.emplace_back(key, unescape(query.substr(pieceStart, i - pieceStart)));
            key.clear();
            hadEquals = false;
            pieceStart = i + 1;
        }
    }
    // A final piece is kept only with a non-empty key: "k=" gives ("k",""), while a trailing "abc"
    // or "=v" is dropped.
    if (!key.empty())
        pairs.emplace_back(key, unescape(query.substr(pieceStart)));
    return pairs;
}

std::string AuthWebServer::unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "%2b" becomes "+". "%zz" and a trailing "%4" are copied unchanged because they lack two
        // hexadecimal digits.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void AuthWebServer::parseAndRespondPostRequest(const std::string& request)
{
    const std::vector<std::string> lines = splitLines(request);
    if (lines.empty()) {
        CX_LOG_ERROR(NS, CLS, "parseAndRespondPostRequest", "No token parameter is found. %s", "");
        send(kBadRequest);
        return;
    }
    // The body is taken as the last line. A request ending in its blank line gives "\r", which
    // becomes "" after the next step.
    std::string body = lines.back();
    if (!body.empty() && body.back() == '\r')
        body.pop_back();
    // Without a preflight on this connection, the body is form text such as "token=abc". After a
    // preflight it is parsed as JSON.
    if (m_origin.empty()) {
        respondToQuery(body);
        return;
    }
    picojson::value parsed;
    const std::string error = json::parse(body, parsed);
    if (!error.empty()) {
        // The body may hold the token: only the parser's complaint is logged.
        CX_LOG_ERROR(NS, CLS, "parseAndRespondPostRequest", "Error in parsing JSON: %s, err: %s", "(body)",
                     error.c_str());
        // No reply is sent here, and m_token and m_consent keep their values.
        return;
    }
    respondToJson(parsed);
}

void AuthWebServer::respondToJson(const picojson::value& body)
{
    m_token = json::get<std::string>(json::get(body, "token"));
    m_consent = json::get<bool>(json::get(body, "consent"));
    picojson::object reply;
    reply["consent"] = picojson::value(m_consent);
    const std::string text = picojson::value(reply).serialize();
    // The allowed origin echoed back is the one the preflight on this connection passed with.
    send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nAccess-Control-Allow-Origin: " + m_origin + "\r\nVary: Accept-Encoding, Origin\r\n\r\n" + text);
}

void AuthWebServer::parseAndRespondOptionsRequest(const std::string& request)
{
    const std::vector<std::string> lines = splitLines(request);
    if (lines.empty()) {
        CX_LOG_ERROR(NS, CLS, "parseAndRespondOptionsRequest", "No token parameter is found. %s", "");
        send(kBadRequest);
        return;
    }
    std::string requestedHeaders;
    std::string origin;
    for (const std::string& line : lines) {
        const std::string name = headerName(line);
        if (name == "access-control-request-method") {
            // A preflight that asks for any method other than POST is refused.
            if (headerValue(line) != "POST") {
                CX_LOG_ERROR(NS, CLS, "parseAndRespondOptionsRequest", "POST method is not requested. %s", "");
                send(kBadRequest);
                return;
            }
        } else if (name == "access-control-request-headers") {
            requestedHeaders = headerValue(line);
        } else if (name == "origin") {
            origin = headerValue(line);
        }
    }
    if (requestedHeaders.empty() || origin.empty()) {
        CX_LOG_ERROR(NS, CLS, "parseAndRespondOptionsRequest", "no Access-Control-Request-Headers or Origin header. %s",
                     "");
        send(kBadRequest);
        return;
    }
    // Only the identity provider's page may hand the token over across origins.
    if (origin != m_expectedOrigin) {
        CX_LOG_ERROR(NS, CLS, "parseAndRespondOptionsRequest", "The origin %s is not the identity provider's.",
                     origin.c_str());
        send(kBadRequest);
        return;
    }
    // Recording the origin switches the next POST on this connection to JSON parsing and allows
    // that origin in its reply.
    m_origin = origin;
    send("HTTP/1.0 200 OK\r\nDate: " + httpDate() +
         "\r\nAccess-Control-Allow-Methods: POST, GET\r\nAccess-Control-Allow-Headers: " + requestedHeaders +
         "\r\nAccess-Control-Max-Age: 86400\r\nAccess-Control-Allow-Origin: " + m_origin + "\r\n\r\n\r\n");
}

void AuthWebServer::stop()
{
    // shutdown ends both directions, so the browser sees the connection end before the descriptor
    // is closed.
    if (m_clientSocket >= 0)
        ::shutdown(m_clientSocket, SHUT_RDWR);
    closeSocket(m_clientSocket);
    closeSocket(m_listenSocket);
}

} // namespace cx
