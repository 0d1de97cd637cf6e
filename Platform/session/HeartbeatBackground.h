#pragma once
// Keeps idle sessions alive: one background thread for the process sends a heartbeat for every
// registered session each quarter of the lowest master-token validity among them. A session
// leaves the list before it is destroyed, and leaving waits for a heartbeat in flight for it, so
// the thread never uses a freed session. The thread ends with the last session and at exit.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace cx {

/// What the thread needs of a session.
class IHeartbeatSession {
public:
    virtual ~IHeartbeatSession() = default;
    /// One heartbeat; raises on failure (logged, and the other sessions still get theirs).
    virtual void heartbeatSync() = 0;
};

class HeartbeatBackground {
public:
    /// The process's one instance; null once it has been shut down at exit.
    static HeartbeatBackground* getInstance();

    /// Lists the session; validity is its master-token validity in seconds. The interval only
    /// shrinks while sessions are listed.
    void addConnection(IHeartbeatSession* session, int32_t validitySeconds);
    /// Unlists the session, waiting for a heartbeat in flight for it to end.
    void removeConnection(IHeartbeatSession* session);

    /// Seconds between passes for a lowest validity: a quarter, never below the minimum.
    static std::chrono::milliseconds intervalFor(int32_t lowestValiditySeconds);
    static constexpr std::chrono::milliseconds kMinimumInterval{1000};

    HeartbeatBackground() = default;
    ~HeartbeatBackground();
    HeartbeatBackground(const HeartbeatBackground&) = delete;
    HeartbeatBackground& operator=(const HeartbeatBackground&) = delete;

private:
    void heartBeatAll(uint64_t generation);
    /// Ends the thread (called with the lock not held).
    void stopThread(std::unique_lock<std::mutex>& lock);

    struct Entry {
        IHeartbeatSession* session;
        int32_t validity;
    };
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;        // new lowest validity, stop
    std::condition_variable m_beatFinished;  // a heartbeat in flight ended
    std::vector<Entry> m_sessions;
    int32_t m_lowestValidity = 0;
    IHeartbeatSession* m_inFlight = nullptr;
    uint64_t m_generation = 0;   // a thread runs while this is the value it started with
    std::thread m_thread;
};

} // namespace cx
