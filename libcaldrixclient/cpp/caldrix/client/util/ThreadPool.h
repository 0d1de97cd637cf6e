#pragma once
// A fixed set of worker threads running queued tasks first in, first out. The transfer agent
// runs small files on one; a storage client runs the parts of one large file on another.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Caldrix {
namespace Client {
namespace Util {

class ThreadPool {
public:
    using Task = std::function<void()>;

    /// Starts `threadCount` workers (at least one: std::invalid_argument for 0). A worker that
    /// cannot be started raises std::system_error after the ones started have been stopped.
    explicit ThreadPool(uint32_t threadCount);
    /// Ends every worker after its current task; tasks still queued do not run.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void enqueue(Task task);

    /// Returns when every worker has started, the queue is empty and no task runs. An exception
    /// that escaped a task since the last call is raised here (the first one; later ones of
    /// the same round are dropped).
    void waitUntilIdle();

    /// The calling thread's worker index in this pool (0 to threadCount - 1), or -1 when the
    /// thread is not one of its workers.
    int workerIndex() const;

    uint32_t threadCount() const { return m_threadCount; }

private:
    void workerLoop(uint32_t index);
    void stop();

    const uint32_t m_threadCount;
    std::vector<std::thread> m_threads;
    std::deque<Task> m_tasks;
    int32_t m_busyCount;
    bool m_stopping = false;
    std::exception_ptr m_taskError;
    std::condition_variable m_workAvailable;
    std::condition_variable m_allDone;
    std::mutex m_lock;
};

} // namespace Util
} // namespace Client
} // namespace Caldrix
