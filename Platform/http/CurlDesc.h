#pragma once
// One libcurl easy handle with what one HTTP request needs around it: the URL, the method, the
// request header lines, the response header text and the request's revocation-check switches.
// Handles are lent by the handle pool; a request prepares one, performs, and gives it back.

#include "Platform/values/CXURL.h"
#include "Platform/http/ProxySettings.h"
#include "Platform/http/RequestFlags.h"
#include "ocsp/TlsHook.h"

#include <curl/curl.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace cx {

class CurlDesc {
public:
    enum RequestType : int32_t { none = 0, get = 1, put = 2, post = 3, del = 4 };

    static constexpr const char* kDumpFileName = "caldrix_odbc_curl.dmp";

    /// `share` (may be null) is attached to every easy handle this descriptor creates.
    explicit CurlDesc(CURLSH* share);
    virtual ~CurlDesc();
    CurlDesc(const CurlDesc&) = delete;
    CurlDesc& operator=(const CurlDesc&) = delete;

    /// Back to the not-prepared state. `fresh` replaces the easy handle (and so its connections);
    /// otherwise the handle and its live connections stay.
    void reset(bool fresh);

    void addHeader(const std::string& line);
    /// Appends "Date: <date>", or the current time in RFC 1123 form when `date` is empty.
    void appendDateHeader(const std::string& date);

    /// Sets every option of one request. `timeoutSeconds` -1 or 0 means none; the connect
    /// time-out is always set with it, the total one only when `setTotalTimeout`.
    void prepare(const CXURL& url, int32_t type, int64_t timeoutSeconds, bool setTotalTimeout);

    /// The request body, sent from `bytes` (which outlives the transfer) with the headers.
    void setBody(const char* bytes, size_t length);
    void setWriteFct(curl_write_callback write, void* data);
    void setProgressFct(curl_xferinfo_callback progress, void* data);

    std::string getUrlString() const { return m_url.toString(); }
    const CXURL& url() const { return m_url; }
    /// Marks a retry in the URL: a new "request_guid" (when it has one) and, for the query
    /// request, "retryCount"; then hands the URL to libcurl again.
    void updateUrlForRetry(uint32_t retryCount);
    void appendResponseHeader(const char* data, size_t length) { m_responseHeaders.append(data, length); }
    const std::string& responseHeaders() const { return m_responseHeaders; }

    CURL* curl() const { return m_curl; }
    int32_t requestType() const { return m_reqType; }

    /// The request's revocation-check switches; with the check on, every new TLS connection of
    /// the handle's transfers is checked in its handshake. Set after prepare(): a reset drops
    /// them (a handle whose switches were never set checks nothing).
    void setOcspSwitches(OcspSwitches switches);
    OcspSwitches ocspSwitches() const { return m_ocsp; }
    /// Turns peer verification off (the revocation check still runs when it is switched on,
    /// with the anchors of `caBundle`).
    void disableVerifyPeer(const std::string& caBundle);
    /// Sends the revocation check's trace lines to the verbose dump in `logDirectory` (null:
    /// standard error).
    void setVerboseDump(const char* logDirectory);
    /// The revocation check of the handle's handshakes.
    ocsp::HandshakeCheck& handshakeCheck() { return *m_handshake; }
    const ocsp::HandshakeCheck& handshakeCheck() const { return *m_handshake; }

    /// The proxy of this request (kept until the next reset, for hooks that fetch on its behalf).
    void setProxy(const ProxySettings& proxy);
    const ProxySettings& proxy() const { return m_proxy; }

    static size_t headerCallback(char* data, size_t size, size_t count, void* descriptor);
    /// libcurl's pre-request callback of plain-HTTP requests: they carry passwords and tokens in
    /// clear, so the address actually connected to must be a loopback one (else the request is
    /// aborted before anything is sent).
    static int plainHttpPeerCheck(void* data, char* primaryIp, char* localIp, int primaryPort, int localPort);

    /// Refuses an HTTP library without TLS or with an insecure TLS library, unless the
    /// driver-wide setting "SkipSSLCheck" begins with "true".
    static void checkSSLVersion();
    /// The check itself, on a given version record (may be null).
    static void checkTlsLibrary(const curl_version_info_data* info);

    /// libcurl's debug callback: header and information records go to the verbose dump; bodies
    /// and TLS data never do. `logDirectory` is the log folder (null: the current folder).
    static int debugCallback(CURL* curl, curl_infotype type, char* data, size_t size, void* logDirectory);
    /// Appends one record to the dump file in `logDirectory` (null: the current folder), a file
    /// private to the user (see Support/PrivateFile.h), or to standard error when that file
    /// cannot be opened.
    static void dumpCurlLog(const char* kind, const char* logDirectory, const char* data, size_t length);
    /// One dump record as it is written, for a time in milliseconds since the Unix epoch.
    static std::string formatDumpRecord(const char* kind, int64_t millisecondsSinceEpoch, int threadTag,
                                        const char* data, size_t length);

    static std::string escapeUrl(const std::string& url);
    /// "%a, %d %b %Y %H:%M:%S GMT" with English names, whatever the process's locale.
    static std::string formatHttpDate(std::time_t time);
    /// The "AcceptEncoding" setting as it is handed to libcurl ("" offers every encoding).
    static std::string acceptEncodingSetting();

private:
    void createEasyHandle();

    CURLSH* m_share;
    CURL* m_curl = nullptr;
    CXURL m_url;
    int32_t m_reqType = none;
    curl_slist* m_headers = nullptr;
    std::string m_responseHeaders;
    OcspSwitches m_ocsp{false, false};
    std::unique_ptr<ocsp::HandshakeCheck> m_handshake = std::make_unique<ocsp::HandshakeCheck>();
    ProxySettings m_proxy;
};

} // namespace cx
