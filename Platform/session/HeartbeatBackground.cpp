/*
 * Runs one worker thread that waits a quarter of the lowest listed validity and then calls
 * heartbeatSync on each listed session in turn. addConnection starts the thread on the first
 * session, or wakes it when a lower validity arrives. removeConnection unlists a session, waits
 * until the worker is no longer inside that session's heartbeat, and stops the thread when the
 * list empties. m_mutex guards the list, the lowest validity, the in-flight session and the
 * generation counter; the worker releases it only while waiting and while a heartbeat runs. A
 * thread ends once m_generation moves past the value it was started with.
 */
#include "Platform/session/HeartbeatBackground.h"

#include "Platform/support/Logger.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "HeartbeatBackground";

// Set when the instance is destroyed at exit: sessions that leave later find nothing to leave.
std::atomic<bool> g_shutDown{false};

} // namespace

HeartbeatBackground* HeartbeatBackground::getInstance()
{
    // The function-local static is destroyed at exit, and its destructor sets g_shutDown, so later
    // callers get null instead of a destroyed object.
    static HeartbeatBackground instance;
    return g_shutDown ? nullptr : &instance;
}

HeartbeatBackground::~HeartbeatBackground()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    stopThread(lock);
    g_shutDown = true;
}

// Example: a validity of 3600 gives 900 s; 3 gives 0 s and -8 gives -2 s, and both are raised to
// 1000 ms.
std::chrono::milliseconds HeartbeatBackground::intervalFor(int32_t lowestValiditySeconds)
{
    // A validity under four seconds would give an interval of 0: a pass after pass against the
    // service.
    return std::max<std::chrono::milliseconds>(std::chrono::seconds(lowestValiditySeconds / 4), kMinimumInterval);
}

void HeartbeatBackground::addConnection(IHeartbeatSession* session, int32_t validitySeconds)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_sessions.push_back({session, validitySeconds});
        if (m_thread.joinable()) {
            // While the thread runs, a higher validity is listed but never lengthens the interval.
            if (validitySeconds < m_lowestValidity) {
                CX_LOG_TRACE(NS, CLS, "addConnection", "Master token validity time lower to %ld",
                             static_cast<long>(validitySeconds));
                m_lowestValidity = validitySeconds;
                wake = true;
            }
        } else {
            // On the first session, or the first after a stop, its validity replaces whatever
            // lowest value earlier sessions left.
            m_lowestValidity = validitySeconds;
            CX_LOG_TRACE(NS, CLS, "addConnection", "start a new thread for heartbeatSync%s", "");
            m_thread = std::thread(&HeartbeatBackground::heartBeatAll, this, m_generation);
        }
    }
    // The notify comes after the guard is released so the woken worker can take the mutex at once.
    if (wake)
        m_wakeUp.notify_all();
}

void HeartbeatBackground::removeConnection(IHeartbeatSession* session)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                    [session](const Entry& entry) { return entry.session == session; }),
                     m_sessions.end());
    // The wait releases the mutex so the worker can finish and clear m_inFlight; once this
    // returns, the caller may destroy the session.
    m_beatFinished.wait(lock, [this, session] { return m_inFlight != session; });
    if (m_sessions.empty())
        stopThread(lock);
}

void HeartbeatBackground::stopThread(std::unique_lock<std::mutex>& lock)
{
    if (!m_thread.joinable())
        return;
    ++m_generation;   // that thread's end: a thread started after this one has its own
    // Moving the thread out leaves m_thread not joinable while the lock is still held, so an
    // addConnection during the join starts a fresh thread with the new generation.
    std::thread thread = std::move(m_thread);
    lock.unlock();
    m_wakeUp.notify_all();
    thread.join();
    lock.lock();
}

void HeartbeatBackground::heartBeatAll(uint64_t generation)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto stopped = [this, generation] { return m_generation != generation; };
    for (;;) {
        const auto interval = intervalFor(m_lowestValidity);
        CX_LOG_TRACE(NS, CLS, "heartBeatAll", "HeartBeat interval: %ld", static_cast<long>(interval.count() / 1000));
        // Capturing the old value means a spurious wakeup goes back to waiting, while a strictly
        // lower validity ends the wait.
        const int32_t lowestBefore = m_lowestValidity;
        // A lower validity wakes the wait early and starts a pass with the new interval.
        m_wakeUp.wait_for(lock, interval,
                          [this, lowestBefore, &stopped] { return stopped() || m_lowestValidity < lowestBefore; });
        if (stopped())
            return;
        CX_LOG_TRACE(NS, CLS, "heartBeatAll", "Copy the queue of sessions need heartbeatSync from main thread...%s",
                     "");
        // The pass uses a copy of the list so heartbeats can run unlocked while sessions come and
        // go.
        std::vector<IHeartbeatSession*> pass;
        for (const Entry& entry : m_sessions)
            pass.push_back(entry.session);
        CX_LOG_TRACE(NS, CLS, "heartBeatAll", "Worker thread start heartbeating...%s", "");
        for (IHeartbeatSession* session : pass) {
            // A session that left since the copy is not touched: it may be gone.
            const bool listed = std::any_of(m_sessions.begin(), m_sessions.end(),
                                            [session](const Entry& entry) { return entry.session == session; });
            // A stop is checked again after each heartbeat, so a stop ends the pass between
            // sessions.
            if (stopped())
                return;
            if (!listed)
                continue;
            // m_inFlight is set before unlocking, so a removeConnection for this session blocks
            // until the heartbeat returns.
            m_inFlight = session;
            lock.unlock();
            // Every exception is caught, so one failing session neither ends the thread nor leaves
            // m_inFlight set.
            try {
                session->heartbeatSync();
            } catch (const std::exception& error) {
                CX_LOG_WARN(NS, CLS, "heartBeatAll", "A heartbeat failed: %s", error.what());
            } catch (...) {
                CX_LOG_WARN(NS, CLS, "heartBeatAll", "A heartbeat failed%s", "");
            }
            lock.lock();
            m_inFlight = nullptr;
            // notify_all is needed because several removers may be waiting, each for a different
            // session.
            m_beatFinished.notify_all();
        }
    }
}

} // namespace cx
