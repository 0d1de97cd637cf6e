#pragma once
// The process-wide pool of HTTP handles: libcurl's global initialisation, one share object for
// a process-wide DNS cache, and one sub-pool of idle handles per endpoint (scheme, authority and
// the request's revocation-check switches).

#include "Platform/http/CurlDesc.h"
#include "Platform/http/RequestFlags.h"

#include <curl/curl.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cx {

class CurlDescPool {
public:
    class SubPool {
    public:
        /// Idle handles kept at most; a handle given back beyond this is closed.
        static constexpr size_t kMaxIdleHandles = 16;

        SubPool(std::string endPoint, CURLSH* share);
        ~SubPool() = default;
        SubPool(const SubPool&) = delete;
        SubPool& operator=(const SubPool&) = delete;

        /// Fills `desc` with a not-prepared handle: the one given back last, or a new one.
        /// A handle `desc` already holds is reset and kept.
        void newCurlDesc(std::unique_ptr<CurlDesc>& desc);
        /// Takes the handle back (reset, connections kept); `desc` is empty afterwards.
        void freeCurlDesc(std::unique_ptr<CurlDesc>& desc);

        const std::string& endPoint() const { return m_endPoint; }
        size_t idleCount();

    private:
        std::mutex m_mutex;
        const std::string m_endPoint;
        CURLSH* const m_curlShare;
        std::deque<std::unique_ptr<CurlDesc>> m_freeDescs;
    };

    static CurlDescPool& getInstance();

    /// The sub-pool of an endpoint; it lives as long as the process.
    SubPool& getSubPool(const CXURL& url, OcspSwitches switches);
    /// "scheme://authority", with the revocation-check switches when they differ from the default.
    static std::string endPointKey(const std::string& scheme, const std::string& authority, OcspSwitches switches);

    /// libcurl's share lock callbacks; they never throw.
    static void curlShareLock(CURL* curl, curl_lock_data data, curl_lock_access access, void* pool) noexcept;
    static void curlShareUnlock(CURL* curl, curl_lock_data data, void* pool) noexcept;

    virtual ~CurlDescPool();
    CurlDescPool(const CurlDescPool&) = delete;
    CurlDescPool& operator=(const CurlDescPool&) = delete;

private:
    CurlDescPool();
    void init();
    std::mutex* mutexOf(curl_lock_data data);

    bool m_initialized = false;
    std::mutex m_poolMutex;
    std::mutex m_shareMutex;
    std::mutex m_dnsMutex;
    std::mutex m_sslSessionMutex;
    CURLSH* m_curlShare = nullptr;
    std::unordered_map<std::string, std::unique_ptr<SubPool>> m_subPools;

    static std::atomic<CurlDescPool*> s_instance;
};

} // namespace cx
