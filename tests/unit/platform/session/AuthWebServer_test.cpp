// The browser's redirect server, driven by a raw TCP client: the exact bytes it answers, the token
// it keeps, and how it ends when the browser says nothing.
#include "Platform/session/AuthWebServer.h"
#include "Platform/support/CXIncident.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The whole reply the server writes for a request it rejects. It ends in a bare line feed, not
// CRLF, and the tests compare it byte for byte, including as a prefix of longer replies.
const std::string kBadRequest = "HTTP/1.0 400 Bad Request\n";

// Builds the exact success reply the server must send. Content-Length is computed from the page,
// so the expected bytes stay consistent if the page text changes.
std::string Page()
{
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"UTF-8\"/>\n<title>SAML Response for Caldrix</title></head>\n"
        "<body>\nYour identity was confirmed and propagated to Caldrix ODBC driver. You can close this window now "
        "and go back where you started from.\n</body></html>";
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\n\r\n" + page;
}

/// Connects to the port, writes each piece (pausing between them), then reads until the server
/// closes the connection.
std::string Exchange(int port, std::vector<std::string> pieces)
{
    // Each call opens a fresh loopback connection, so each flow in these tests sees exactly one
    // client.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "connect failed";
    }
    // The 50 ms pause before every piece after the first gives the server a chance to read earlier
    // pieces on their own. This is how cases such as "written in two pieces" exercise a request
    // that arrives over several reads.
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
    }
    // With no pieces, closing the write side makes the server's first read see end of file, which
    // is the "empty read" case. Otherwise the client leaves writing open and waits for the server
    // to close.
    if (pieces.empty())
        ::shutdown(fd, SHUT_WR);
    std::string reply;
    char buffer[4096];
    // Reads until recv returns 0 or fails, so the reply holds every answer written on this
    // connection. For example, it can hold a preflight answer followed by the POST answer.
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return reply;
}

// What one flow left behind, gathered after the server has been stopped.
struct Outcome {
    std::string reply;
    std::string token;
    bool consent = true;
    std::vector<bool> receives;   // what each receive returned
    std::string failure;          // the key and parameters of an incident, if one ended it
};

/// One flow of the server against a client that writes the pieces.
Outcome RunFlow(std::vector<std::string> pieces, const std::string& expectedOrigin = "https://idp.test:8443",
            std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    // The expected origin is set before start. The limit becomes an absolute deadline for the
    // server's waits, and start provides the port the client is launched against.
    cx::AuthWebServer server;
    server.setExpectedOrigin(expectedOrigin);
    server.start(Clock::now() + limit);
    EXPECT_GT(server.getPort(), 0);
    // The client runs on its own thread because startAccept and receive block this one until data
    // arrives or the deadline passes.
    auto client = std::async(std::launch::async, Exchange, server.getPort(), pieces);
    Outcome outcome;
    try {
        server.startAccept();
        bool more = true;
        // receive is called until it returns false, and each result is recorded. One answered
        // request gives {false}, while a preflight followed by a POST gives {true, false}.
        while (more) {
            more = server.receive();
            outcome.receives.push_back(more);
        }
    } catch (const cx::CXIncident& incident) {
        outcome.failure = incident.messageKey();
        for (const auto& parameter : incident.GetParameters())
            outcome.failure += "|" + parameter.GetAsUTF8();
    }
    // The client's read loop ends only when the connection closes, so the server is stopped before
    // its reply is awaited.
    server.stop();
    server.stop();   // a second stop does nothing
    outcome.reply = client.get();
    // Token and consent are read after stop, so the tests also show these values are still
    // available once the server has stopped.
    outcome.token = server.getToken();
    outcome.consent = server.getConsent();
    return outcome;
}

// The version argument carries its leading space, so a case can substitute " HTTP/2" for the
// default.
std::string Get(const std::string& target, const std::string& version = " HTTP/1.1")
{
    return "GET " + target + version + "\r\nHost: 127.0.0.1\r\n\r\n";
}

// Each case runs one flow on its own server. Besides the exact reply and token, every case must
// end in a single receive returning false. For example, %3D%3D decodes to "==", giving "abc==",
// while "+" and malformed percent escapes are kept as written.
TEST(AuthWebServer, RequestsAndTheirAnswers)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string reply;
        std::string token;
    } cases[] = {
        {"escapes decoded", {Get("/?token=abc%3D%3D&other=1")}, Page(), "abc=="},
        {"no token pair", {Get("/?other=1")}, Page(), ""},
        {"another path", {Get("/callback?token=abc")}, kBadRequest, ""},
        {"no version", {"GET /?token=abc\r\n\r\n"}, kBadRequest, ""},
        {"HTTP/2", {Get("/?token=abc", " HTTP/2")}, kBadRequest, ""},
        {"HTTP/1.0 with bare line feeds", {"GET /?token=t1 HTTP/1.0\n\n"}, Page(), "t1"},
        {"key without value", {Get("/?a=1&token")}, Page(), ""},
        {"second = is part of the value", {Get("/?token=a=b")}, Page(), "a=b"},
        {"first token wins", {Get("/?token=1&token=2")}, Page(), "1"},
        {"plus stays plus", {Get("/?token=a+b")}, Page(), "a+b"},
        {"percent at the end stays", {Get("/?token=ab%")}, Page(), "ab%"},
        {"percent before one digit stays", {Get("/?token=ab%4")}, Page(), "ab%4"},
        {"percent without hex digits stays", {Get("/?token=%zz1")}, Page(), "%zz1"},
        {"keys are case-sensitive", {Get("/?Token=abc")}, Page(), ""},
        {"written in two pieces", {"GET /?token=sp", "lit HTTP/1.1\r\nHost: x\r\n\r\n"}, Page(), "split"},
        {"form post",
         {"POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 9\r\n\r\ntoken=xyz"},
         Page(), "xyz"},
        {"form post body in a second piece",
         {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", "token=x%2By"}, Page(), "x+y"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunFlow(c.pieces);
        EXPECT_EQ(outcome.failure, "") << c.name;
        EXPECT_EQ(outcome.reply, c.reply) << c.name;
        EXPECT_EQ(outcome.token, c.token) << c.name;
        EXPECT_EQ(outcome.receives, std::vector<bool>{false}) << c.name;
    }
}

// These inputs produce no answer at all. Instead, each raises an incident whose only parameter is
// "Not HTTP request", and no token is kept.
TEST(AuthWebServer, WhatIsNoRequestEndsTheFlow)
{
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"DELETE", {"DELETE /?token=abc HTTP/1.1\r\n\r\n"}},
        {"empty read", {}},
        {"blanks only", {"   \r\n\r\n"}},
    };
    for (const auto& [name, pieces] : cases) {
        const Outcome outcome = RunFlow(pieces);
        EXPECT_EQ(outcome.failure, "CXAuthWebBrowserFailed|Not HTTP request") << name;
        EXPECT_EQ(outcome.token, "") << name;
    }
}

std::string Preflight(const std::string& method, const std::string& origin)
{
    return "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1\r\nAccess-Control-Request-Method: " + method +
           "\r\nAccess-Control-Request-Headers: content-type\r\nOrigin: " + origin + "\r\n\r\n";
}

// Content-Length is derived from the body, so the server knows exactly how many body bytes to
// read.
std::string JsonPost(const std::string& body)
{
    return "POST / HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Both requests share one connection. The accepted preflight keeps the flow going (true), then the
// JSON POST ends it (false) with token and consent taken from its members.
TEST(AuthWebServer, PreflightThenJsonPostOnOneConnection)
{
    const Outcome outcome =
        RunFlow({Preflight("POST", "https://idp.test:8443"), JsonPost("{\"token\":\"xyz\",\"consent\":false}")});
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.receives, (std::vector<bool>{true, false}));
    EXPECT_EQ(outcome.token, "xyz");
    EXPECT_FALSE(outcome.consent);
    const std::string& reply = outcome.reply;
    // The search starts at index 1 to skip the preflight answer's own status line at 0 and find
    // the start of the second answer.
    const size_t consent = reply.find("HTTP/1.0 200 OK", 1);
    ASSERT_NE(consent, std::string::npos) << reply;
    const std::string preflight = reply.substr(0, consent);
    // The 23 characters are the status line, its CRLF and "Date: ". The date value varies, so only
    // its " GMT" ending is checked.
    EXPECT_EQ(preflight.compare(0, 23, "HTTP/1.0 200 OK\r\nDate: "), 0) << preflight;
    const size_t dateEnd = preflight.find("\r\n", 23);
    // After the date come fixed CORS headers echoing the expected origin, then the blank line
    // ending the headers and one further CRLF, all of which the client receives.
    EXPECT_EQ(preflight.substr(dateEnd),
              "\r\nAccess-Control-Allow-Methods: POST, GET\r\nAccess-Control-Allow-Headers: content-type\r\n"
              "Access-Control-Max-Age: 86400\r\nAccess-Control-Allow-Origin: https://idp.test:8443\r\n\r\n\r\n");
    EXPECT_EQ(preflight.substr(dateEnd - 4, 4), " GMT");
    // The consent answer's body, {"consent":false}, is 17 characters long, matching its
    // Content-Length.
    EXPECT_EQ(reply.substr(consent),
              "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 17\r\nAccess-Control-Allow-Origin: "
              "https://idp.test:8443\r\nVary: Accept-Encoding, Origin\r\n\r\n{\"consent\":false}");
}

// A foreign origin, a method other than POST, or a missing Origin header each gets the 400 reply.
// Even so, the flow stays open for the POST that follows.
TEST(AuthWebServer, PreflightsThatAreRefused)
{
    const std::string foreign = Preflight("POST", "https://evil.test");
    const std::string put = Preflight("PUT", "https://idp.test:8443");
    const std::string noOrigin = "OPTIONS / HTTP/1.1\r\nAccess-Control-Request-Method: POST\r\n"
                                 "Access-Control-Request-Headers: content-type\r\n\r\n";
    const std::string json = JsonPost("{\"token\":\"xyz\",\"consent\":true}");
    for (const std::string& preflight : {foreign, put, noOrigin}) {
        // The refused preflight sets no origin: the POST after it is read as a form, which this
        // JSON body is not, so no token is taken from it.
        const Outcome outcome = RunFlow({preflight, json});
        EXPECT_EQ(outcome.failure, "") << preflight;
        EXPECT_EQ(outcome.receives, (std::vector<bool>{true, false})) << preflight;
        EXPECT_EQ(outcome.reply.compare(0, kBadRequest.size(), kBadRequest), 0) << preflight;
        EXPECT_EQ(outcome.token, "") << preflight;
    }
}

// After an accepted preflight, the POST body is read as JSON. A form body there gets no second 200
// answer and no token, yet raises no incident.
TEST(AuthWebServer, AfterAPreflightABodyThatIsNotJsonGetsNoAnswer)
{
    const Outcome outcome = RunFlow({Preflight("POST", "https://idp.test:8443"), JsonPost("token=xyz")});
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.token, "");
    EXPECT_EQ(outcome.reply.find("HTTP/1.0 200 OK", 1), std::string::npos) << outcome.reply;
}

// A token that is a number, with consent missing, raises an assertion incident. Only the first 18
// characters, the key, are compared, since parameters follow it.
TEST(AuthWebServer, AJsonBodyWithoutItsMembersRaises)
{
    const Outcome outcome = RunFlow({Preflight("POST", "https://idp.test:8443"), JsonPost("{\"token\":1}")});
    EXPECT_EQ(outcome.failure.compare(0, 18, "CXAssertionFailure"), 0) << outcome.failure;
    EXPECT_EQ(outcome.token, "");
}

TEST(AuthWebServer, WaitsEndAtTheDeadline)
{
    // Nobody connects.
    {
        cx::AuthWebServer server;
        // The deadline is 300 ms away. The 5 s bound shows that startAccept gives up around the
        // deadline instead of blocking indefinitely.
        server.start(Clock::now() + std::chrono::milliseconds(300));
        const auto begin = Clock::now();
        EXPECT_THROW(server.startAccept(), cx::CXIncident);
        EXPECT_LT(Clock::now() - begin, std::chrono::seconds(5));
    }
    // A client connects and never writes a whole request.
    {
        cx::AuthWebServer server;
        server.start(Clock::now() + std::chrono::milliseconds(500));
        const int port = server.getPort();
        std::promise<void> done;
        // The client writes 9 bytes of a request and holds the connection open until signalled.
        // That leaves only the deadline to end receive.
        std::thread client([port, finished = done.get_future()]() mutable {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::send(fd, "GET /?tok", 9, MSG_NOSIGNAL);
            // The 10 s cap keeps the client thread from hanging if it is never signalled.
            finished.wait_for(std::chrono::seconds(10));
            ::close(fd);
        });
        server.startAccept();
        try {
            server.receive();
            ADD_FAILURE() << "receive returned";
        } catch (const cx::CXIncident& incident) {
            EXPECT_EQ(incident.messageKey(), "CXAuthWebBrowserFailed");
        }
        // The client is released only after receive has thrown, so the connection stayed open for
        // the whole wait.
        done.set_value();
        client.join();
        // The partial "GET /?tok" yields no token.
        EXPECT_EQ(server.getToken(), "");
    }
}

TEST(AuthWebServer, ARequestIsReadUpToItsLimit)
{
    // The padding alone is kMaxRequestBytes long, so the request line exceeds the limit before its
    // version is reached.
    std::string target = "/?token=big&pad=" + std::string(cx::AuthWebServer::kMaxRequestBytes, 'x');
    const Outcome outcome = RunFlow({Get(target)});
    // The version lies beyond what is read: no token is taken from a request cut short (the
    // client may see its connection reset instead of the answer).
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.token, "");
}

} // namespace
