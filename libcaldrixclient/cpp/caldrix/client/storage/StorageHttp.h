#pragma once
// One HTTP exchange of a storage client on libcurl: request headers, a streamed or in-memory
// body, response headers, and a body that goes to a sink on success or is kept for the error.

#include "caldrix/client/util/Proxy.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Caldrix {
namespace Client {
namespace Storage {

struct ConnectionSettings {
    std::string caBundleFile;
    Util::Proxy proxy;
    long requestTimeoutMs = 40000;
    long connectTimeoutMs = 30000;
    /// Signature V4 by libcurl: "aws:amz:<region>:s3" and "key id:secret"; empty for none.
    std::string sigV4Provider;
    std::string sigV4Credentials;
};

struct StorageRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;
    /// Streamed body of `bodyLength` bytes: fills the buffer, returns the bytes given, or
    /// SIZE_MAX to abort the transfer.
    std::function<size_t(char*, size_t)> readBody;
    int64_t bodyLength = 0;
    /// In-memory body (used when readBody is empty and the method sends one).
    std::string bodyText;
    /// Receives the body of a 2xx reply; false aborts the transfer.
    std::function<bool(const char*, size_t)> writeBody;
};

struct StorageResponse {
    long status = 0;
    int curlCode = 0;
    std::string transportError;
    /// Lower-case names.
    std::map<std::string, std::string> headers;
    /// The body of a reply that went to no sink (an error, or a request without sink), at most 64 KiB.
    std::string body;
    bool sinkFailed = false;

    bool ok() const { return curlCode == 0 && status >= 200 && status < 300 && !sinkFailed; }
    std::string header(const std::string& lowerName) const;
};

StorageResponse perform(const ConnectionSettings& settings, const StorageRequest& request);

/// A readBody that hands on the stream's bytes; SIZE_MAX (abort) when the stream failed.
std::function<size_t(char*, size_t)> readFromStream(std::istream& source);
/// A readBody that hands on the `size` bytes at `data`, which outlive the request.
std::function<size_t(char*, size_t)> readFromBuffer(const char* data, size_t size);
/// A writeBody that writes into the stream; false (abort) when the stream failed.
std::function<bool(const char*, size_t)> writeToStream(std::ostream& target);

/// The CA bundle path stored in the client core's global attribute 1, or empty when none is
/// stored or the core is not part of the program.
std::string coreCaBundleFile();

/// Percent-encodes everything but the unreserved characters (and "/" when keepSlash).
std::string uriEscape(const std::string& text, bool keepSlash);

/// The text between the first <tag> and its </tag>, or empty.
std::string xmlElement(const std::string& xml, const std::string& tag);

} // namespace Storage
} // namespace Client
} // namespace Caldrix
