/*
 * Hands out libcurl easy handles from one process-wide pool, grouped by endpoint. getInstance
 * creates the pool once. init sets up libcurl's global state, the revocation check and a share
 * object whose DNS cache every handle uses, guarded through the static lock callbacks. getSubPool
 * maps an endpoint key to a sub-pool made on first use. A request takes a handle with newCurlDesc
 * and returns it with freeCurlDesc, which keeps up to kMaxIdleHandles reset handles for reuse.
 * Because the key includes the revocation switches, handles with different check settings never
 * share a sub-pool.
 */
#include "Platform/http/CurlDescPool.h"

#include "Platform/support/CXIncident.h"
#include "Platform/support/CurlGlobal.h"
#include "Platform/support/Logger.h"
#include "ocsp/RevocationCheck.h"

namespace cx {

// Stored with release and loaded with acquire in getInstance, so a thread that sees the pointer
// also sees the fully built pool.
std::atomic<CurlDescPool*> CurlDescPool::s_instance{nullptr};

namespace {

// Guards only the first creation of the pool; as a function-local static it is built on first use,
// before any thread can contend on it.
std::mutex& creationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Turns a failed share option into an incident naming the call, the numeric code and libcurl's
// text for it; the constructor's catch then releases the share.
template <typename Value>
void setShareOption(CURLSH* share, CURLSHoption option, Value value, const char* call)
{
    const CURLSHcode code = curl_share_setopt(share, option, value);
    if (code != CURLSHE_OK)
        CX_THROW_INCIDENT("CXCurlCallFailed", call, static_cast<int>(code), std::string(curl_share_strerror(code)));
}

} // namespace

CurlDescPool& CurlDescPool::getInstance()
{
    CurlDescPool* pool = s_instance.load(std::memory_order_acquire);
    if (pool)
        return *pool;
    std::lock_guard<std::mutex> guard(creationMutex());
    // Read again under the lock because another thread may have created the pool between the first
    // load and taking the mutex; relaxed is enough since the mutex orders both stores.
    pool = s_instance.load(std::memory_order_relaxed);
    if (!pool) {
        // Never deleted: libcurl keeps the share callbacks until the process ends.
        pool = new CurlDescPool();
        s_instance.store(pool, std::memory_order_release);
    }
    return *pool;
}

CurlDescPool::CurlDescPool()
{
    try {
        // A constructor that throws runs no destructor, so a share created before the failure has
        // to be cleaned up here before the exception goes on.
        init();
    } catch (...) {
        if (m_curlShare)
            curl_share_cleanup(m_curlShare);
        throw;
    }
}

void CurlDescPool::init()
{
    // A second call keeps libcurl's state and the share, and only drops every sub-pool together
    // with its idle handles.
    if (m_initialized) {
        m_subPools.clear();
        return;
    }
    initializeCurlOnce();
    ocsp::initialise();   // the revocation check takes its settings once, before any connection exists
    m_curlShare = curl_share_init();
    if (!m_curlShare)
        CX_THROW_INCIDENT("CXCurlCallFailed", "curl_share_init()", "0", "unknown error, null returned");
    // The lock callbacks are installed before DNS sharing is switched on, so the shared cache is
    // never touched unlocked; USERDATA then hands this pool to both callbacks as their last
    // argument.
    setShareOption(m_curlShare, CURLSHOPT_LOCKFUNC, &CurlDescPool::curlShareLock,
                   "curl_share_setopt(CURLSHOPT_LOCKFUNC)");
    setShareOption(m_curlShare, CURLSHOPT_UNLOCKFUNC, &CurlDescPool::curlShareUnlock,
                   "curl_share_setopt(CURLSHOPT_UNLOCKFUNC)");
    setShareOption(m_curlShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS, "curl_share_setopt(CURLSHOPT_SHARE/DNS)");
    setShareOption(m_curlShare, CURLSHOPT_USERDATA, static_cast<void*>(this), "curl_share_setopt(CURLSHOPT_USERDATA)");
    m_initialized = true;
}

CurlDescPool::~CurlDescPool()
{
    if (m_initialized) {
        // Idle handles were created with this share, so they are destroyed before the share is
        // cleaned up.
        m_subPools.clear();
        curl_share_cleanup(m_curlShare);
        m_curlShare = nullptr;
        m_initialized = false;
    }
}

std::string CurlDescPool::endPointKey(const std::string& scheme, const std::string& authority, OcspSwitches switches)
{
    std::string key = scheme + "://" + authority;
    if (!(switches == OcspSwitches{}))
        key += switches.check ? (switches.failOpen ? " ocsp=fail-open" : " ocsp=fail-closed") : " ocsp=off";
    return key;
}

CurlDescPool::SubPool& CurlDescPool::getSubPool(const CXURL& url, OcspSwitches switches)
{
    const std::string key = endPointKey(url.scheme(), url.authority(), switches);
    std::lock_guard<std::mutex> guard(m_poolMutex);
    // A new key gets an empty slot from operator[]; each SubPool sits behind a unique_ptr, so the
    // returned reference stays valid when the map rehashes.
    std::unique_ptr<SubPool>& slot = m_subPools[key];
    if (!slot)
        slot = std::make_unique<SubPool>(key, m_curlShare);
    CX_LOG_TRACE("cx", "CurlDescPool", "getSubPool", "Getting subpool for endPoint=%s res=%p", key.c_str(),
                 static_cast<void*>(slot.get()));
    return *slot;
}

std::mutex* CurlDescPool::mutexOf(curl_lock_data data)
{
    // Each lock kind this pool knows gets its own mutex, so DNS and share access do not block each
    // other; any other kind yields null.
    switch (data) {
    case CURL_LOCK_DATA_SHARE:
        return &m_shareMutex;
    case CURL_LOCK_DATA_DNS:
        return &m_dnsMutex;
    case CURL_LOCK_DATA_SSL_SESSION:
        return &m_sslSessionMutex;
    default:
        return nullptr;
    }
}

void CurlDescPool::curlShareLock(CURL*, curl_lock_data data, curl_lock_access, void* pool) noexcept
{
    std::mutex* mutex = pool ? static_cast<CurlDescPool*>(pool)->mutexOf(data) : nullptr;
    // A null pool or an unmapped kind is logged and nothing is locked; the unlock callback makes
    // the same choice, so the calls stay paired.
    if (!mutex) {
        // Never thrown through libcurl's C frames: logged, and the data is not shared anyway.
        CX_LOG_ERROR("cx", "CurlDescPool", "curlShareLock", "invalid_data_lock: lock data kind %d", static_cast<int>(data));
        return;
    }
    mutex->lock();
}

void CurlDescPool::curlShareUnlock(CURL*, curl_lock_data data, void* pool) noexcept
{
    std::mutex* mutex = pool ? static_cast<CurlDescPool*>(pool)->mutexOf(data) : nullptr;
    if (!mutex) {
        CX_LOG_ERROR("cx", "CurlDescPool", "curlShareUnlock", "invalid_data_unlock: lock data kind %d",
                     static_cast<int>(data));
        return;
    }
    mutex->unlock();
}

CurlDescPool::SubPool::SubPool(std::string endPoint, CURLSH* share)
    : m_endPoint(std::move(endPoint)), m_curlShare(share)
{
}

size_t CurlDescPool::SubPool::idleCount()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_freeDescs.size();
}

void CurlDescPool::SubPool::newCurlDesc(std::unique_ptr<CurlDesc>& desc)
{
    // A handle the caller already holds is reset without a full reset of its connections and kept,
    // and the idle list is not touched.
    if (desc) {
        CX_LOG_TRACE("cx", "CurlDescPool", "newCurlDesc", "Reusing curl descriptor %p(curl=%p) from subpool %p",
                     static_cast<void*>(desc.get()), desc->curl(), static_cast<void*>(this));
        desc->reset(false);
        return;
    }
    bool reused = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The most recently returned handle is taken; the lock covers only the pop, and a new
        // handle is built outside it.
        if (!m_freeDescs.empty()) {
            desc = std::move(m_freeDescs.back());
            m_freeDescs.pop_back();
            reused = true;
        }
    }
    if (!reused)
        desc = std::make_unique<CurlDesc>(m_curlShare);
    CX_LOG_TRACE("cx", "CurlDescPool", "newCurlDesc",
                 reused ? "Reusing curl descriptor %p(curl=%p) from subpool %p"
                        : "Allocate new curl descriptor %p(curl=%p) from subpool %p",
                 static_cast<void*>(desc.get()), desc->curl(), static_cast<void*>(this));
}

void CurlDescPool::SubPool::freeCurlDesc(std::unique_ptr<CurlDesc>& desc)
{
    if (!desc)
        return;
    // Reset before the lock is taken, so the idle list only ever holds not-prepared handles.
    desc->reset(false);
    CX_LOG_TRACE("cx", "CurlDescPool", "freeCurlDesc", "Free curl descriptor %p(curl=%p) back to subpool %p",
                 static_cast<void*>(desc.get()), desc->curl(), static_cast<void*>(this));
    std::unique_ptr<CurlDesc> surplus;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Once the idle list holds kMaxIdleHandles entries, the handle moves into surplus and is
        // destroyed when the function returns, after the lock has been released.
        if (m_freeDescs.size() < kMaxIdleHandles)
            m_freeDescs.push_back(std::move(desc));
        else
            surplus = std::move(desc);
    }
    // A surplus handle and its connections are closed outside the lock.
}

} // namespace cx
