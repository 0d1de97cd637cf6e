#pragma once
// REST calls to the service: JSON bodies posted (gzip on request) and GETs, each performed on a
// pooled HTTP handle with retries within the retry time-out. Failures reach the caller as
// "CXRestRequestFailed" unless the request flags ask for the failed reply instead.

#include "Platform/values/CXURL.h"
#include "Platform/http/CurlDesc.h"
#include "Platform/http/CurlDescPool.h"
#include "Platform/http/ProxySettings.h"
#include "Platform/values/Json.h"
#include "Platform/http/RequestFlags.h"
#include "Platform/http/RestResponse.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

using HeaderLines = std::vector<std::string>;

class IRestRequest {
public:
    /// Every destruction marks the process-wide instance as gone (see RestRequest::getInstance).
    virtual ~IRestRequest();

    virtual void getInternal(const CXURL& url, const HeaderLines* headerLines, RestResponse& response,
                             bool parseReply, const std::string& caBundlePath, int64_t timeout,
                             int64_t retryTimeout, const std::atomic<bool>* cancelFlag, bool injectTimeout,
                             uint32_t flags, const ProxySettings* proxy) = 0;
    virtual void postInternal(const CXURL& url, const std::string& contentType, const char* payload,
                              size_t payloadLength, RestResponse& response, const std::string& caBundlePath,
                              const HeaderLines* headerLines, int64_t timeout, int64_t retryTimeout,
                              uint32_t flags, const ProxySettings* proxy) = 0;
    virtual void postJsonInternal(const CXURL& url, const picojson::object& body, RestResponse& response,
                                  const std::string& caBundlePath, const HeaderLines* headerLines, int64_t timeout,
                                  int64_t retryTimeout, uint32_t flags, const ProxySettings* proxy) = 0;
};

class RestRequest : public IRestRequest {
public:
    /// A request body, owned by the caller for the whole call (every attempt sends it whole).
    struct Payload {
        const char* bytes;
        uint32_t total;
    };

    /// One call's set-up and its handle, borrowed from the pool for the call and always returned.
    class RequestState {
    public:
        RequestState(const CXURL& url, int32_t requestType, const HeaderLines* headerLines, const Payload* payload,
                     int64_t timeout, uint32_t flags, const ProxySettings* proxy = nullptr);
        ~RequestState();
        RequestState(const RequestState&) = delete;
        RequestState& operator=(const RequestState&) = delete;

        /// A fresh easy handle (a new connection), the header lines, the Date and the payload
        /// again.
        void resetForRetry();

        CurlDesc& handle() { return *m_handle; }
        const HeaderLines& headerLines() const { return *m_headerLines; }
        uint32_t flags() const { return m_flags; }
        int64_t timeout() const { return m_timeout; }
        const Payload* payloadRecord() const { return m_payload; }

    private:
        void setUpHandle();

        int32_t m_requestType;
        const CXURL* m_url;
        static const HeaderLines& noHeaderLines();

        const HeaderLines* m_headerLines; ///< the caller's, alive for the whole call
        int64_t m_timeout;
        uint32_t m_flags;
        const Payload* m_payload;
        const ProxySettings* m_proxy;
        CurlDescPool::SubPool* m_subPool;
        std::unique_ptr<CurlDesc> m_handle;
    };

    RestRequest() = default;
    ~RestRequest() override = default;

    /// `proxy`: the connection's proxy; null leaves libcurl to the environment's proxy variables.
    static void postJson(const CXURL& url, const picojson::object& body, RestResponse& response,
                         const std::string& caBundlePath, const HeaderLines* headerLines, int64_t timeout,
                         int64_t retryTimeout, uint32_t flags, const ProxySettings* proxy = nullptr);
    static void get(const CXURL& url, const HeaderLines* headerLines, RestResponse& response, bool parseReply,
                    const std::string& caBundlePath, int64_t timeout, int64_t retryTimeout,
                    const std::atomic<bool>* cancelFlag, bool injectTimeout, uint32_t flags,
                    const ProxySettings* proxy = nullptr);

    /// The process-wide instance; null once it has been destroyed at exit (calls then run on a
    /// temporary instance).
    static RestRequest* getInstance();
    /// Destroys the process-wide instance's role (what process exit does).
    static void teardown();

    void getInternal(const CXURL& url, const HeaderLines* headerLines, RestResponse& response, bool parseReply,
                     const std::string& caBundlePath, int64_t timeout, int64_t retryTimeout,
                     const std::atomic<bool>* cancelFlag, bool injectTimeout, uint32_t flags,
                     const ProxySettings* proxy) override;
    void postInternal(const CXURL& url, const std::string& contentType, const char* payload, size_t payloadLength,
                      RestResponse& response, const std::string& caBundlePath, const HeaderLines* headerLines,
                      int64_t timeout, int64_t retryTimeout, uint32_t flags, const ProxySettings* proxy) override;
    void postJsonInternal(const CXURL& url, const picojson::object& body, RestResponse& response,
                          const std::string& caBundlePath, const HeaderLines* headerLines, int64_t timeout,
                          int64_t retryTimeout, uint32_t flags, const ProxySettings* proxy) override;

    /// The transfer loop: attempts until success or until the retry decision gives up.
    static void httpPerform(RequestState& state, RestResponse& response, bool parseReply,
                            const std::string& caBundlePath, int64_t retryTimeout,
                            const std::atomic<bool>* cancelFlag, bool injectTimeout);

    static size_t writeCallback(char* data, size_t size, size_t count, void* response);
    static int progressCallBack(void* response, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    /// The request header lines as they are logged: credentials masked, one line each.
    static std::string headerLogText(const HeaderLines& lines);
    static void logHttpHeader(const RequestState& state);

    /// The "SSLVersion" setting as libcurl's version code.
    static long sslVersionCode(const std::string& setting);
    /// A CA bundle path as it is used: relative paths taken from the driver's own directory.
    static std::string resolveCaBundlePath(const std::string& path);
};

/// gzip of a whole buffer (zlib, default level); false when zlib fails.
bool gzipBuffer(const char* data, size_t length, std::unique_ptr<unsigned char[]>& outBuffer, size_t& outLength);

} // namespace cx
