#pragma once
// The revocation check's own HTTP requests (responder and response-cache server): a fresh libcurl
// handle per request, never one of the driver's pooled handles and never with a revocation check
// of its own. Every wait is bounded by the request's time-out, and replies by a size cap.

#include <string>
#include <vector>

namespace cx {
namespace ocsp {

struct HttpReply {
    bool transferred = false;   ///< false: the transfer failed (see error)
    long status = 0;
    std::string body;
    std::string error;
};

/// The proxy of the connection whose handshake is checked: its fetches travel the same way.
struct FetchProxy {
    std::string proxy;     ///< empty: libcurl follows the environment's proxy variables
    std::string noProxy;   ///< hosts reached directly (libcurl's list form)
};

struct HttpRequest {
    std::string url;
    FetchProxy proxy;
    std::vector<std::string> headers;
    bool post = false;
    std::string body;           ///< POST only
    long timeoutSeconds = 10;
    size_t maxReplyBytes = 1024 * 1024;
};

HttpReply fetch(const HttpRequest& request);

} // namespace ocsp
} // namespace cx
