/*
 * Performs one blocking HTTP GET or POST with libcurl and returns the status and body, or an error
 * text. fetch builds a handle and a header list owned by unique_ptrs, and points libcurl at a
 * stack Collected record. collect then appends each received chunk to the reply body and enforces
 * the size cap. Everything the handle refers to (headers, error buffer, Collected, POST body)
 * lives until curl_easy_perform returns.
 */
#include "ocsp/HttpFetch.h"

#include "Platform/support/CurlGlobal.h"

#include <curl/curl.h>

#include <memory>

namespace cx {
namespace ocsp {

namespace {

// Where collect writes: the reply's body and the byte cap taken from the request.
struct Collected {
    std::string* body;
    size_t limit;
};

size_t collect(char* data, size_t size, size_t count, void* target)
{
    auto* collected = static_cast<Collected*>(target);
    const size_t length = size * count;
    // With the default cap of 1048576, a body already holding 1048000 bytes plus a chunk of 1000
    // would reach 1049000, so the transfer is cut off rather than silently truncated.
    if (collected->body->size() + length > collected->limit)
        return 0;   // libcurl ends the transfer with a write error
    // An exception must not cross libcurl's C frames, so a failed allocation also ends the
    // transfer.
    try {
        collected->body->append(data, length);
    } catch (...) {
        return 0;
    }
    return length;
}

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

HttpReply fetch(const HttpRequest& request)
{
    HttpReply reply;
    try {
        initializeCurlOnce();
    } catch (...) {
        reply.error = "the HTTP library could not be initialised";
        return reply;
    }
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) {
        reply.error = "curl_easy_init() failed";
        return reply;
    }
    std::unique_ptr<curl_slist, ListFree> headers;
    for (const std::string& line : request.headers) {
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (!appended) {
            reply.error = "out of memory";
            return reply;
        }
        // curl_slist_append returns the head of the same list, so the old owner is released first;
        // resetting without that would free the list that appended still uses.
        headers.release();
        headers.reset(appended);
    }
    Collected collected{&reply.body, request.maxReplyBytes};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    // The chain stops at the first rejected option. The error buffer, Collected and the POST body
    // are used by pointer during the perform call below, which is why they are locals or request
    // members here.
    const bool configured =
        curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
        (request.proxy.proxy.empty() ||
         curl_easy_setopt(handle, CURLOPT_PROXY, request.proxy.proxy.c_str()) == CURLE_OK) &&
        (request.proxy.noProxy.empty() ||
         curl_easy_setopt(handle, CURLOPT_NOPROXY, request.proxy.noProxy.c_str()) == CURLE_OK) &&
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.timeoutSeconds) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected) == CURLE_OK &&
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer) == CURLE_OK &&
        (!headers || curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK) &&
        (!request.post ||
         (curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK &&
          curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK &&
          curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size())) == CURLE_OK));
    if (!configured) {
        reply.error = "the HTTP request could not be set up";
        return reply;
    }
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
        // The buffer holds libcurl's detailed message when one was written; otherwise the code's
        // generic text is used.
        reply.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        return reply;
    }
    // A completed transfer counts as transferred whatever the status, so a 404 or 500 reply still
    // arrives with transferred true and the caller must check status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.transferred = true;
    return reply;
}

} // namespace ocsp
} // namespace cx
