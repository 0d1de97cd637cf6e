#pragma once
// Finds the OCSP response for one certificate: in the cache, then on the response-cache server
// (when one is configured), then at the certificate's own responder. The OCSP mutex is held for
// the cache operations only, never across a network request.

#include "ocsp/HttpFetch.h"
#include "ocsp/OcspSettings.h"
#include "ocsp/OpenSslTypes.h"
#include "ocsp/ResponseCache.h"
#include "ocsp/Telemetry.h"
#include "ocsp/TransferLines.h"

#include <ctime>
#include <mutex>
#include <string>

namespace cx {
namespace ocsp {

class ResponseSource {
public:
    ResponseSource(const OcspSettings& settings, ResponseCache& cache, std::recursive_mutex& cacheMutex,
                   std::string peerHost, TransferLines& lines, FetchProxy proxy = {})
        : m_settings(settings), m_cache(cache), m_cacheMutex(cacheMutex), m_peerHost(std::move(peerHost)),
          m_lines(lines), m_proxy(std::move(proxy))
    {
    }

    /// The response for `id` (of `certificate`, issued by the issuer the id names), or null.
    /// Fills the record's cache and request fields on the way.
    ResponsePtr obtain(X509* certificate, const OCSP_CERTID* id, bool failOpen, std::time_t now,
                       cx_ocsp_event& record);

    /// The URL a responder request goes to: the certificate's responder URL with the URL-encoded
    /// Base64 request appended, or the cache server's retry endpoint when one is configured.
    static std::string fetchUrl(const OcspSettings& settings, const std::string& responderUrl,
                                const std::string& responderHost, const std::string& requestBase64);

    /// The body of an SSD request.
    static std::string ssdRequestJson(const std::string& certId, const std::string& request,
                                      const std::string& responderUrl, const std::string& hostName);

private:
    ResponsePtr cached(const OCSP_CERTID* id, std::time_t now);
    void downloadCache();
    ResponsePtr queryResponder(const OCSP_REQUEST* request, const OCSP_CERTID* id, const std::string& responderUrl,
                               const std::string& responderHost, bool failOpen, cx_ocsp_event& record);

    const OcspSettings& m_settings;
    ResponseCache& m_cache;
    std::recursive_mutex& m_cacheMutex;
    std::string m_peerHost;
    TransferLines& m_lines;
    FetchProxy m_proxy;
};

/// Copies `text` into a fixed-width record field, cut to fit.
template <size_t Width>
void copyField(char (&field)[Width], const std::string& text)
{
    const size_t n = text.size() < Width - 1 ? text.size() : Width - 1;
    text.copy(field, n);
    field[n] = '\0';
}

} // namespace ocsp
} // namespace cx
