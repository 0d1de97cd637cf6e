/*
 * Obtains the OCSP response for one certificate id. It tries the shared cache first, then a
 * download of the whole response cache from the cache server when one is configured, then the
 * responders the certificate names. obtain drives that order and fills the event record;
 * queryResponder encodes the request, picks a GET URL or an SSD POST body, and retries transfers.
 * Cache lookups and the download's merge take the shared recursive mutex, while the HTTP transfers
 * run without it.
 */
#include "ocsp/ResponseSource.h"

#include "ocsp/Codecs.h"
#include "ocsp/HttpFetch.h"

#include <cjson/cJSON.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

namespace cx {
namespace ocsp {

namespace {

// Largest responder reply accepted, 1 MiB; the cache download allows 16 MiB instead.
constexpr size_t kMaxResponseBytes = 1024 * 1024;

// Deleter for the string stack X509_get1_ocsp returns; OpenSSL pairs that function with
// X509_email_free.
struct StringStackFree {
    void operator()(STACK_OF(OPENSSL_STRING) * stack) const { X509_email_free(stack); }
};

// Builds a one-entry OCSP request; on allocation or attach failure it logs a failure line and
// returns null.
RequestPtr requestFor(const OCSP_CERTID* id, TransferLines& lines)
{
    RequestPtr request(OCSP_REQUEST_new());
    if (!request) {
        lines.failure("Failed to allocate OCSP request\n");
        return nullptr;
    }
    // The request takes ownership of what it is given, so a copy is attached and the caller's id
    // stays its own; a failed attach leaves the copy here, where it is freed and the OpenSSL error
    // queue is cleared.
    OCSP_CERTID* copy = OCSP_CERTID_dup(const_cast<OCSP_CERTID*>(id));
    if (!copy || !OCSP_request_add0_id(request.get(), copy)) {
        OCSP_CERTID_free(copy);
        ERR_clear_error();
        lines.failure("Failed to attach CertID to OCSP request\n");
        return nullptr;
    }
    return request;
}

} // namespace

// With retry endpoint E, host H and encoded request R the result is E/H/R; otherwise it is the
// responder URL followed by R, with a slash inserted only when the URL does not already end in
// one.
std::string ResponseSource::fetchUrl(const OcspSettings& settings, const std::string& responderUrl,
                                     const std::string& responderHost, const std::string& requestBase64)
{
    const std::string encoded = percentEncode(requestBase64);
    if (!settings.retryEndpoint.empty())
        return settings.retryEndpoint + "/" + percentEncode(responderHost) + "/" + encoded;
    return responderUrl + (!responderUrl.empty() && responderUrl.back() == '/' ? "" : "/") + encoded;
}

std::string ResponseSource::ssdRequestJson(const std::string& certId, const std::string& request,
                                           const std::string& responderUrl, const std::string& hostName)
{
    // The deleter frees the object on every exit, including the throws below.
    std::unique_ptr<cJSON, void (*)(cJSON*)> object(cJSON_CreateObject(), cJSON_Delete);
    // Any failed add is reported as std::bad_alloc rather than producing a partial body.
    if (!object || !cJSON_AddStringToObject(object.get(), "cert_id", certId.c_str()) ||
        !cJSON_AddStringToObject(object.get(), "ocsp_request", request.c_str()) ||
        !cJSON_AddStringToObject(object.get(), "ocsp_responder_url", responderUrl.c_str()) ||
        !cJSON_AddStringToObject(object.get(), "hostname", hostName.c_str()))
        throw std::bad_alloc();
    // The printed text belongs to cJSON, so it is copied into a std::string before cJSON_free
    // releases it.
    char* text = cJSON_PrintUnformatted(object.get());
    if (!text)
        throw std::bad_alloc();
    std::string out(text);
    cJSON_free(text);
    return out;
}

// Lookup under the shared mutex; null means the cache holds nothing usable for id at now.
ResponsePtr ResponseSource::cached(const OCSP_CERTID* id, std::time_t now)
{
    std::lock_guard<std::recursive_mutex> guard(m_cacheMutex);
    return m_cache.lookup(id, now, m_lines);
}

void ResponseSource::downloadCache()
{
    // The cache server gets its own timeout from the settings, separate from the responder
    // timeout.
    HttpRequest request;
    request.url = m_settings.cacheServerUrl;
    request.proxy = m_proxy;
    request.headers = {"Content-Type:application/json"};
    request.timeoutSeconds = m_settings.cacheServerTimeoutSeconds;
    request.maxReplyBytes = 16 * 1024 * 1024;
    const HttpReply reply = fetch(request);
    if (!reply.transferred)
        return;   // a cache server that cannot be reached is no failure of the check
    // Any status outside 200–299 logs a failure and leaves the cache as it was.
    if (reply.status < 200 || reply.status > 299) {
        m_lines.failuref("OCSP request failed with non-200 level code: %ld, OCSP Cache Could not be downloaded\n",
                         reply.status);
        return;
    }
    m_lines.trace("OCSP request returned with http status code 2XX");
    m_lines.trace("Successfully downloaded OCSP Cache.\n");
    // Only the merge holds the mutex; the transfer above ran without it, so other threads could
    // use the cache meanwhile.
    std::lock_guard<std::recursive_mutex> guard(m_cacheMutex);
    m_cache.merge(reply.body, m_lines);
    m_lines.tracef("Number of cache entries: %zu\n", m_cache.size());
}

ResponsePtr ResponseSource::obtain(X509* certificate, const OCSP_CERTID* id, bool failOpen, std::time_t now,
                                   cx_ocsp_event& record)
{
    // A first-lookup hit returns before cacheEnabled is set, so on that path the record keeps its
    // zeroed value.
    if (ResponsePtr hit = cached(id, now)) {
        record.cacheHit = 1;
        return hit;
    }
    record.cacheEnabled = m_settings.usesCacheServer() ? 1 : 0;
    // After a miss the whole server cache is downloaded and merged, and the lookup is repeated
    // once.
    if (m_settings.usesCacheServer()) {
        downloadCache();
        if (ResponsePtr hit = cached(id, now)) {
            record.cacheHit = 1;
            return hit;
        }
    }
    record.cacheHit = 0;
    // Built once and reused for whichever responder URL is chosen.
    const RequestPtr request = requestFor(id, m_lines);
    if (!request)
        return nullptr;

    std::vector<std::string> responders;
    // In test mode a configured test responder replaces the certificate's own URLs; an empty one
    // falls back to them.
    if (m_settings.testMode && !m_settings.testResponderUrl.empty()) {
        responders.push_back(m_settings.testResponderUrl);
    } else {
        std::unique_ptr<STACK_OF(OPENSSL_STRING), StringStackFree> urls(X509_get1_ocsp(certificate));
        for (int i = 0; urls && i < sk_OPENSSL_STRING_num(urls.get()); ++i)
            responders.emplace_back(sk_OPENSSL_STRING_value(urls.get(), i));
    }
    // Empty or unparseable URLs are logged and skipped; each reached URL is copied into the
    // record, so it holds the last one tried.
    for (const std::string& url : responders) {
        if (url.empty()) {
            m_lines.failure("OCSP Validation URL is not present \n");
            continue;
        }
        m_lines.tracef("OCSP Validation URL: %s\n", url.c_str());
        copyField(record.ocspResponderURL, url);
        const std::optional<UrlParts> parts = splitUrl(url);
        if (!parts) {
            m_lines.failuref("Invalid OCSP Validation URL: %s\n", url.c_str());
            continue;
        }
        // The first usable URL is asked, whatever it answers.
        return queryResponder(request.get(), id, url, parts->host, failOpen, record);
    }
    // Reached when no URL parsed; the "not present" line is added here only when the certificate
    // named none at all.
    if (responders.empty())
        m_lines.failure("OCSP Validation URL is not present \n");
    return nullptr;
}

ResponsePtr ResponseSource::queryResponder(const OCSP_REQUEST* request, const OCSP_CERTID* id,
                                           const std::string& responderUrl, const std::string& responderHost,
                                           bool failOpen, cx_ocsp_event& record)
{
    // Peer host, cert id and Base64 request go into the record before any transfer, so an event
    // raised after a failure still carries them.
    const std::string certId = certIdBase64(id);
    copyField(record.peerHost, m_peerHost);
    copyField(record.certId, certId);
    const std::optional<std::string> der = derOfRequest(request);
    if (!der) {
        m_lines.failure("Failed to encode ocsp request into DER format\n");
        return nullptr;
    }
    const std::string requestBase64 = base64Encode(*der);
    copyField(record.ocspRequestBase64, requestBase64);

    HttpRequest fetchRequest;
    fetchRequest.proxy = m_proxy;
    fetchRequest.timeoutSeconds = m_settings.responderTimeoutSeconds;
    fetchRequest.maxReplyBytes = kMaxResponseBytes;
    // SSD mode with a retry endpoint sends a JSON POST carrying cert id, request, responder URL
    // and peer host; otherwise it is a GET to the URL fetchUrl builds.
    if (m_settings.ssd && !m_settings.retryEndpoint.empty()) {
        fetchRequest.url = m_settings.retryEndpoint;
        fetchRequest.post = true;
        fetchRequest.headers = {"Content-Type: application/json"};
        fetchRequest.body = ssdRequestJson(certId, requestBase64, responderUrl, m_peerHost);
    } else {
        fetchRequest.url = fetchUrl(m_settings, responderUrl, responderHost, requestBase64);
    }
    m_lines.tracef("OCSP fetch URL: %s", fetchRequest.url.c_str());

    // Fail-open tries once, fail-closed up to three times. Transfer failures and non-2xx statuses
    // both retry, and errorMessage keeps the last attempt's text; e.g. three timeouts leave the
    // third failure in the record and return null.
    const int attempts = failOpen ? 1 : 3;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const HttpReply reply = fetch(fetchRequest);
        if (!reply.transferred) {
            m_lines.failuref("OCSP checking curl_easy_perform() failed: %s\n", reply.error.c_str());
            copyField(record.errorMessage, "OCSP checking curl_easy_perform() failed: " + reply.error);
            continue;
        }
        if (reply.status >= 200 && reply.status <= 299) {
            m_lines.trace("OCSP request returned with http status code 2XX");
            // Any 2xx answer ends the loop; an undecodable body returns null after the error queue
            // is cleared.
            ResponsePtr response = responseFromDer(reply.body);
            if (!response) {
                ERR_clear_error();
                m_lines.failure("Failed to decode ocsp response\n");
                copyField(record.errorMessage, "Failed to decode ocsp response");
            }
            return response;   // a body that does not decode is not asked for again
        }
        m_lines.failuref("OCSP request failed with non-200 level code: %ld\n", reply.status);
        copyField(record.errorMessage, formatText("OCSP request failed with non 200 level code %ld", reply.status));
    }
    return nullptr;
}

} // namespace ocsp
} // namespace cx
