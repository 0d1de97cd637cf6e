/*
 * Runs a fixed set of worker threads that take tasks from one queue guarded by a single mutex:
 * enqueue wakes one worker, and stop wakes all of them and joins them. waitUntilIdle blocks until
 * no worker is busy and the queue is empty, then rethrows the first exception any task threw since
 * the last wait and clears it. Each worker records its pool and index in a thread-local slot, so
 * workerIndex answers only on that pool's own threads.
 */
#include "caldrix/client/util/ThreadPool.h"

#include "caldrix/client/ClientLog.h"

#include <stdexcept>

namespace Caldrix {
namespace Client {
namespace Util {

namespace {

/// Which pool the current thread works for, and its index there.
struct WorkerSlot {
    const ThreadPool* pool = nullptr;
    int index = -1;
};
// Thread-local, so each worker sees only the slot it set in workerLoop; every other thread keeps
// the empty default and gets -1 from workerIndex.
thread_local WorkerSlot t_worker;

} // namespace

ThreadPool::ThreadPool(uint32_t threadCount) : m_threadCount(threadCount), m_busyCount(static_cast<int32_t>(threadCount))
{
    if (threadCount == 0)
        throw std::invalid_argument("a thread pool needs at least one worker");
    m_threads.reserve(threadCount);
    try {
        for (uint32_t i = 0; i < threadCount; ++i)
            m_threads.emplace_back(&ThreadPool::workerLoop, this, i);
    } catch (...) {
        // The workers that did start are joined before rethrowing, because destroying a joinable
        // std::thread would end the process.
        CXC_LOG(CLIENT_ERROR, "Thread pool could not start worker %zu of %u", m_threads.size(), threadCount);
        stop();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    stop();
}

void ThreadPool::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void ThreadPool::enqueue(Task task)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_workAvailable.notify_one();
}

void ThreadPool::waitUntilIdle()
{
    std::unique_lock<std::mutex> guard(m_lock);
    m_allDone.wait(guard, [this] { return m_busyCount == 0 && m_tasks.empty(); });
    if (m_taskError) {
        std::exception_ptr error = m_taskError;
        m_taskError = nullptr;
        std::rethrow_exception(error);
    }
}

int ThreadPool::workerIndex() const
{
    return t_worker.pool == this ? t_worker.index : -1;
}

void ThreadPool::workerLoop(uint32_t index)
{
    t_worker = {this, static_cast<int>(index)};
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        // Counted busy from the start: waitUntilIdle cannot return before every worker has
        // looked at the queue.
        if (--m_busyCount == 0)
            m_allDone.notify_all();
        m_workAvailable.wait(guard, [this] { return m_stopping || !m_tasks.empty(); });
        // Stopping wins over queued work: tasks still in the queue when stop runs are never
        // executed.
        if (m_stopping)
            break;
        ++m_busyCount;
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // The task runs without the lock, so enqueue and the other workers go on meanwhile, and a
        // task may itself enqueue more work without deadlocking.
        guard.unlock();
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        task = nullptr;   // what the task holds is released outside the lock
        guard.lock();
        // Only the first failure is kept until waitUntilIdle takes it; failures after it are
        // dropped.
        if (error && !m_taskError)
            m_taskError = error;
    }
    t_worker = {};
}

} // namespace Util
} // namespace Client
} // namespace Caldrix
