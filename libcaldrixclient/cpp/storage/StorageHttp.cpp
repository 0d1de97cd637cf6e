/*
 * Runs one HTTP request per perform() call through a fresh libcurl easy handle, configured from
 * the connection settings (timeouts, CA file, proxy, SigV4 signing) and from the request's method,
 * headers and body source. The header callback fills a lowercase name map that keeps only the
 * final reply's headers. The body callback streams 2xx bodies into the request's writeBody sink
 * and keeps up to 64 KiB of any other body. Transport failures come back as the response's curl
 * code and error text. The other helpers build body callbacks from streams or buffers, escape URI
 * parts, pull a tag's text from XML and read the core's CA bundle path.
 */
#include "caldrix/client/storage/StorageHttp.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <istream>
#include <ostream>
#include <vector>

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

// The client core sits above this library (it uses our log), so its global attributes are
// reached through a weak reference: present when the core is linked into the program.
extern "C" int32_t caldrix_global_attribute_get(int attribute, void* buffer, size_t size) __attribute__((weak));

namespace Caldrix {
namespace Client {
namespace Storage {

namespace {

// This caps the non-sink body bytes that are kept; the rest of a long error body is still read and
// then dropped.
constexpr size_t MaxKeptBody = 64 * 1024;

struct Exchange {
    const StorageRequest* request;
    StorageResponse* response;
    CURL* curl;
};

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {
        exchange->response->headers.clear(); // a new reply (after a 100 or a redirect)
        return length;
    }
    // Lines without a colon, such as the blank line that ends the headers, are skipped.
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return length;
    // Names are lowercased for header(), and a repeated name keeps its last value;
    // "Content-Length:  42" plus CRLF is stored as content-length = 42.
    std::string name = line.substr(0, colon);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t start = colon + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
        ++start;
    exchange->response->headers[name] = line.substr(start);
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(exchange->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status < 300 && exchange->request->writeBody) {
        if (!exchange->request->writeBody(data, length)) {
            exchange->response->sinkFailed = true;
            // The status is read on each chunk. Returning less than length makes libcurl stop with
            // a write error, and sinkFailed tells the caller that the sink failed rather than the
            // network.
            return 0;
        }
        return length;
    }
    std::string& body = exchange->response->body;
    if (body.size() < MaxKeptBody)
        body.append(data, std::min(length, MaxKeptBody - body.size()));
    // The full length is reported even for dropped bytes, so the transfer of an error body still
    // completes.
    return length;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const size_t given = exchange->request->readBody(buffer, size * count);
    // SIZE_MAX from readBody aborts the upload; 0 tells libcurl that the body has ended.
    return given == SIZE_MAX ? CURL_READFUNC_ABORT : given;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

long curlProxyType(Util::Proxy::Scheme scheme)
{
    switch (scheme) {
    case Util::Proxy::HTTPS: return CURLPROXY_HTTPS;
    case Util::Proxy::SOCKS4: return CURLPROXY_SOCKS4;
    case Util::Proxy::SOCKS4A: return CURLPROXY_SOCKS4A;
    case Util::Proxy::SOCKS5: return CURLPROXY_SOCKS5;
    case Util::Proxy::SOCKS5H: return CURLPROXY_SOCKS5_HOSTNAME;
    default: return CURLPROXY_HTTP;
    }
}

} // namespace

std::string StorageResponse::header(const std::string& lowerName) const
{
    const auto found = headers.find(lowerName);
    // A missing header reads as an empty string; the name must already be lowercase.
    return found == headers.end() ? std::string() : found->second;
}

StorageResponse perform(const ConnectionSettings& settings, const StorageRequest& request)
{
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    StorageResponse response;
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.curlCode = CURLE_FAILED_INIT;
        response.transportError = "no curl handle";
        return response;
    }
    Exchange exchange{&request, &response, curl.get()};
    CURL* const handle = curl.get();
    // libcurl writes its detailed error text here, so the buffer has to outlive curl_easy_perform
    // below.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&headers](const std::string& header) {
        // The unique_ptr releases the list to curl_slist_append and takes back the head it
        // returns.
        headers.reset(curl_slist_append(headers.release(), header.c_str()));
    };
    for (const std::string& header : request.headers)
        addHeader(header);
    addHeader("Expect:"); // no 100-continue round trip before a body

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, settings.requestTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    if (!settings.caBundleFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caBundleFile.c_str());
    if (settings.proxy.isSet()) {
        const std::string proxyUrl = settings.proxy.url();
        // libcurl copies string options, so the temporary proxy URL may go out of scope with this
        // block.
        curl_easy_setopt(handle, CURLOPT_PROXY, proxyUrl.c_str());
        curl_easy_setopt(handle, CURLOPT_PROXYTYPE, curlProxyType(settings.proxy.scheme()));
        if (!settings.proxy.user().empty()) {
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, settings.proxy.user().c_str());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, settings.proxy.password().c_str());
        }
        if (!settings.proxy.noProxy().empty())
            curl_easy_setopt(handle, CURLOPT_NOPROXY, settings.proxy.noProxy().c_str());
    } else {
        curl_easy_setopt(handle, CURLOPT_PROXY, ""); // the settings decide, not the environment
    }
    if (!settings.sigV4Provider.empty()) {
        // The provider string selects AWS SigV4 signing, and USERPWD carries the key pair that it
        // signs with.
        curl_easy_setopt(handle, CURLOPT_AWS_SIGV4, settings.sigV4Provider.c_str());
        curl_easy_setopt(handle, CURLOPT_USERPWD, settings.sigV4Credentials.c_str());
    }

    if (request.method == "HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT") {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, onRead);
        curl_easy_setopt(handle, CURLOPT_READDATA, &exchange);
        // PUT pulls the body through onRead and declares bodyLength as its size.
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.bodyLength));
    } else if (request.method == "POST") {
        // libcurl does not copy POSTFIELDS, so bodyText, which is part of the request, must stay
        // alive until perform returns.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.bodyText.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.bodyText.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // The header list stays owned by headers until this function returns, which covers the whole
    // transfer.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = curl_easy_perform(handle);
    response.curlCode = code;
    // The status is read even after a failure; it stays 0 when no reply arrived.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    if (code != CURLE_OK)
        response.transportError = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    return response;
}

std::function<size_t(char*, size_t)> readFromStream(std::istream& source)
{
    // The stream is captured by reference and must outlive the callback. A bad stream yields
    // SIZE_MAX, which onRead turns into an abort, while a short read at end of file returns the
    // bytes actually read.
    return [&source](char* buffer, size_t size) -> size_t {
        source.read(buffer, static_cast<std::streamsize>(size));
        if (source.bad())
            return SIZE_MAX;
        return static_cast<size_t>(source.gcount());
    };
}

std::function<size_t(char*, size_t)> readFromBuffer(const char* data, size_t size)
{
    // Each copy of the callback keeps its own offset; 10 bytes read with room 4 give 4, 4 and 2,
    // then 0 to end the body.
    return [data, size, offset = size_t(0)](char* buffer, size_t room) mutable {
        const size_t n = std::min(room, size - offset);
        std::memcpy(buffer, data + offset, n);
        offset += n;
        return n;
    };
}

std::function<bool(const char*, size_t)> writeToStream(std::ostream& target)
{
    return [&target](const char* data, size_t size) {
        target.write(data, static_cast<std::streamsize>(size));
        return !target.bad();
    };
}

std::string uriEscape(const std::string& text, bool keepSlash)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        // Only RFC 3986 unreserved characters, plus '/' when keepSlash is set, stay literal; every
        // other byte becomes %XX in uppercase hex, so "a b/c" without keepSlash gives a%20b%2Fc.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string xmlElement(const std::string& xml, const std::string& tag)
{
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t start = xml.find(open);
    if (start == std::string::npos)
        return std::string();
    const size_t end = xml.find(close, start + open.size());
    // This takes the first open tag and the first close tag after it, with no handling of
    // attributes, nesting or entities. A missing or unclosed tag gives an empty string, just as an
    // empty element does; tag Key in <Key>a</Key> gives a.
    return end == std::string::npos ? std::string() : xml.substr(start + open.size(), end - start - open.size());
}

std::string coreCaBundleFile()
{
    constexpr int CaBundleAttribute = 1;
    // The weak symbol is null when the core is not linked, and then the path is empty.
    if (!caldrix_global_attribute_get)
        return std::string();
    std::vector<char> path(PATH_MAX + 1, '\0');
    // The buffer starts zeroed, so a getter that writes nothing yields an empty path.
    caldrix_global_attribute_get(CaBundleAttribute, path.data(), path.size());
    return std::string(path.data());
}

} // namespace Storage
} // namespace Client
} // namespace Caldrix
