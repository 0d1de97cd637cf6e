/*
 * Builds one thread pool on the first get() and keeps it, so later calls return the same pool.
 */
#include "caldrix/client/storage/PartPool.h"

#include <algorithm>
#include <thread>

namespace Caldrix {
namespace Client {
namespace Storage {

// Clamps the size to between one and the core count, since hardware_concurrency may report 0: 16
// on eight cores gives 8, and 0 gives 1.
PartPool::PartPool(unsigned parallel)
    : m_threadCount(std::max(1u, std::min(std::max(1u, std::thread::hardware_concurrency()), parallel)))
{
}

Util::ThreadPool& PartPool::get()
{
    if (!m_pool)
        m_pool = std::make_unique<Util::ThreadPool>(m_threadCount);
    return *m_pool;
}

} // namespace Storage
} // namespace Client
} // namespace Caldrix
