/*
 * Serves each accepted connection on its own worker thread, which parses requests in sequence from
 * one buffer, records them and answers with the next scripted Reply or, once the script runs out,
 * the default reply. The acceptor, the workers and the test thread share the request log, the
 * script, the default and the list of open sockets under one mutex, while the connection count is
 * atomic. Destruction sets the stop flag and shuts down the listening socket to end the acceptor,
 * then shuts down every open connection so blocked workers return, and joins them all.
 */
#pragma once
// A small plain-HTTP/1.1 server on 127.0.0.1 and a free port for tests of the REST layer: it
// records every request, answers from a script (status, body, a stall or a reset) and counts the
// connections it accepted. Keep-alive works, so connection reuse can be observed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cxtest {

class LoopbackHttpServer {
public:
    struct Reply {
        // stall never answers and reset drops the connection abruptly; both end the connection
        // after the request is recorded.
        enum Mode { normal, stall, reset };
        int status = 200;
        std::string body = "{\"code\":null,\"message\":null,\"success\":true,\"data\":{}}";
        Mode mode = normal;
    };

    struct Request {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // Matches names case-insensitively and returns the first match, or an empty string;
        // hasHeader tells an absent header from an empty one.
        std::string header(const std::string& name) const
        {
            for (const auto& [key, value] : headers)
                if (strcasecmp(key.c_str(), name.c_str()) == 0)
                    return value;
            return {};
        }
        bool hasHeader(const std::string& name) const
        {
            for (const auto& header : headers)
                if (strcasecmp(header.first.c_str(), name.c_str()) == 0)
                    return true;
            return false;
        }
    };

    // sin_port stays 0, so the kernel picks a free port, which getsockname then reads back.
    LoopbackHttpServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    // The workers are swapped out under the lock but joined outside it, because each worker's
    // finish() needs the same mutex.
    ~LoopbackHttpServer()
    {
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_acceptor.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            for (int fd : m_open)
                ::shutdown(fd, SHUT_RDWR);
            workers.swap(m_workers);
        }
        m_changed.notify_all();
        for (auto& worker : workers)
            worker.join();
        ::close(m_listen);
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    /// Replies for the next requests, in order; afterwards the default reply.
    void script(std::vector<Reply> replies)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_script.assign(replies.begin(), replies.end());
    }
    void setDefault(Reply reply)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_default = std::move(reply);
    }
    std::vector<Request> requests()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_requests;
    }
    int connections() const { return m_connections.load(); }

private:
    void acceptLoop()
    {
        // After the shutdown in the destructor, accept fails and the loop sees m_stop. A
        // connection accepted during shutdown is closed without being counted or served.
        while (!m_stop) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (m_stop) {
                ::close(fd);
                break;
            }
            ++m_connections;
            // Registers the socket and its worker under the lock, so the destructor sees every
            // worker that was started.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Returns false on end of stream or error, which ends the connection.
    static bool readMore(int fd, std::string& buffer)
    {
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    static void sendAll(int fd, const std::string& text)
    {
        size_t done = 0;
        while (done < text.size()) {
            // Loops over partial sends. MSG_NOSIGNAL turns a closed peer into an error instead of
            // a SIGPIPE, and an error silently drops the rest.
            const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    // Bytes past one request stay in buffer for the next, so several requests on one kept-alive
    // connection are each parsed.
    void serve(int fd)
    {
        std::string buffer;
        while (!m_stop) {
            size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!readMore(fd, buffer))
                    return finish(fd);
            Request request;
            const std::string head = buffer.substr(0, headEnd);
            // Drops the head together with its four-byte blank-line terminator.
            buffer.erase(0, headEnd + 4);
            size_t lineEnd = head.find("\r\n");
            const std::string first = head.substr(0, lineEnd);
            request.method = first.substr(0, first.find(' '));
            // The target lies between the first and last space. For "GET /a/b HTTP/1.1", those
            // spaces are at 3 and 8, giving substr(4, 4), which is "/a/b".
            request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
            // Walks the header lines after the request line; lines without a colon are skipped,
            // and only leading spaces are trimmed from values.
            while (lineEnd != std::string::npos) {
                const size_t start = lineEnd + 2;
                lineEnd = head.find("\r\n", start);
                const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
                const size_t colon = line.find(':');
                if (colon == std::string::npos)
                    continue;
                size_t valueStart = colon + 1;
                while (valueStart < line.size() && line[valueStart] == ' ')
                    ++valueStart;
                request.headers.emplace_back(line.substr(0, colon), line.substr(valueStart));
            }
            // The interim reply goes out before the body is read, so a client waiting for it will
            // send the body.
            if (strcasecmp(request.header("Expect").c_str(), "100-continue") == 0)
                sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            // The body length comes only from Content-Length; without it the body is empty.
            const size_t length = request.hasHeader("Content-Length") ? std::stoul(request.header("Content-Length")) : 0;
            while (buffer.size() < length)
                if (!readMore(fd, buffer))
                    return finish(fd);
            request.body = buffer.substr(0, length);
            buffer.erase(0, length);

            // The request is logged before its reply is chosen, so stalled and reset requests also
            // appear in requests().
            Reply reply;
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                m_requests.push_back(request);
                if (!m_script.empty()) {
                    reply = m_script.front();
                    m_script.pop_front();
                } else {
                    reply = m_default;
                }
            }
            if (reply.mode == Reply::reset) {
                // SO_LINGER on with a zero timeout makes close send a reset instead of an orderly
                // close.
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return finish(fd);
            }
            if (reply.mode == Reply::stall) {
                // Never answers: waits until the client gives up or the server stops.
                pollfd watch{fd, POLLIN, 0};
                // The 50 ms poll timeout bounds how long a stop takes to be noticed; any
                // readiness, data or a close from the client, ends the stall.
                while (!m_stop && ::poll(&watch, 1, 50) == 0) {
                }
                return finish(fd);
            }
            // The reason phrase is always "Status". The explicit Content-Length lets the client
            // reuse the connection, and the loop then waits for its next request.
            sendAll(fd, "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nContent-Type: application/json\r\n"
                        "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body);
        }
        finish(fd);
    }

    // Removes the descriptor from m_open before closing it under the lock, so the destructor never
    // shuts down a number that was closed and possibly reused.
    void finish(int fd)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto it = m_open.begin(); it != m_open.end(); ++it)
            if (*it == fd) {
                m_open.erase(it);
                break;
            }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_open;
    std::vector<std::thread> m_workers;
    std::deque<Reply> m_script;
    Reply m_default;
    std::vector<Request> m_requests;
};

} // namespace cxtest
