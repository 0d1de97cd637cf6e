// The process's heartbeat thread with scripted sessions: its interval, a failing session among
// others, a lower validity that wakes it, and a session that leaves while its heartbeat is slow.
#include "Platform/session/HeartbeatBackground.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

/// Counts its heartbeats; may fail each one or take its time.
class ScriptedSession : public cx::IHeartbeatSession {
public:
    // Defaults give a session that succeeds at once; fails makes every heartbeat throw after it
    // has been counted, and slowness holds each heartbeat that long before it is counted.
    explicit ScriptedSession(bool fails = false, std::chrono::milliseconds slowness = 0ms)
        : m_fails(fails), m_slowness(slowness)
    {
    }
    // Runs on the heartbeat thread. m_started is set before the sleep, so a test can see a
    // heartbeat in flight while beats() still leaves it out; the count is raised before the throw,
    // so failed heartbeats count too.
    void heartbeatSync() override
    {
        m_started = true;
        std::this_thread::sleep_for(m_slowness);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            ++m_beats;
        }
        m_changed.notify_all();
        if (m_fails)
            throw std::runtime_error("injected heartbeat failure");
    }
    /// True when count heartbeats arrived within the bound.
    bool awaitBeats(int count, std::chrono::seconds bound = 20s)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked under the lock before any wait, so beats counted before this
        // call satisfy it at once.
        return m_changed.wait_for(lock, bound, [this, count] { return m_beats >= count; });
    }
    int beats()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_beats;
    }
    // Atomic because the heartbeat thread writes it while the test thread polls it without the
    // mutex.
    std::atomic<bool> m_started{false};

private:
    const bool m_fails;
    const std::chrono::milliseconds m_slowness;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_beats = 0;
};

TEST(HeartbeatBackground, IntervalIsAQuarterOfTheValidityWithAFloor)
{
    // Validity in seconds against the expected interval: 14400/4 gives 3600 s, 7/4 truncates to 1
    // s, and 3/4 gives 0, which is raised to the 1 s floor, as zero and negative validities are.
    const std::pair<int32_t, std::chrono::milliseconds> cases[] = {
        {14400, 3600s}, {7200, 1800s}, {8, 2s}, {7, 1s}, {3, 1s}, {0, 1s}, {-20, 1s},
    };
    for (const auto& [validity, interval] : cases)
        EXPECT_EQ(cx::HeartbeatBackground::intervalFor(validity), interval) << validity;
}

TEST(HeartbeatBackground, AFailingSessionDoesNotStopTheOthers)
{
    cx::HeartbeatBackground& heartbeat = *cx::HeartbeatBackground::getInstance();
    ScriptedSession failing(true);
    ScriptedSession healthy;
    // A validity of 4 gives a 1 s interval, so three healthy beats within the 20 s bound need
    // passes that come after the failing session has thrown.
    heartbeat.addConnection(&failing, 4);
    heartbeat.addConnection(&healthy, 4);
    EXPECT_TRUE(healthy.awaitBeats(3));
    // Two or more failures show the thread kept calling the failing session after its first
    // exception.
    EXPECT_GE(failing.beats(), 2);
    heartbeat.removeConnection(&failing);
    heartbeat.removeConnection(&healthy);
}

TEST(HeartbeatBackground, ALowerValidityWakesTheThread)
{
    cx::HeartbeatBackground& heartbeat = *cx::HeartbeatBackground::getInstance();
    ScriptedSession longLived;
    ScriptedSession shortLived;
    heartbeat.addConnection(&longLived, 14400);   // the first pass would come in an hour
    // Adding a 1 s session must cut the thread's hour-long wait short; two short-lived beats
    // within 20 s show it did.
    heartbeat.addConnection(&shortLived, 4);
    EXPECT_TRUE(shortLived.awaitBeats(2));
    EXPECT_GE(longLived.beats(), 1);
    heartbeat.removeConnection(&longLived);
    heartbeat.removeConnection(&shortLived);
}

TEST(HeartbeatBackground, LeavingWaitsForTheHeartbeatInFlight)
{
    cx::HeartbeatBackground& heartbeat = *cx::HeartbeatBackground::getInstance();
    auto slow = std::make_unique<ScriptedSession>(false, 700ms);
    ScriptedSession other;
    heartbeat.addConnection(slow.get(), 4);
    heartbeat.addConnection(&other, 4);
    const auto bound = std::chrono::steady_clock::now() + 20s;
    // Poll until the slow heartbeat has begun, so the removal below lands inside its 700 ms sleep.
    while (!slow->m_started && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(slow->m_started);
    // Must block until the heartbeat under way returns; its beat is counted only after the sleep,
    // so an early return would leave the count at 0.
    heartbeat.removeConnection(slow.get());
    // The heartbeat that was under way has ended, and none follows: the session can go.
    EXPECT_EQ(slow->beats(), 1);
    // After the session is destroyed, two more beats for the other session show the thread kept
    // running.
    slow.reset();
    EXPECT_TRUE(other.awaitBeats(other.beats() + 2));
    heartbeat.removeConnection(&other);
}

TEST(HeartbeatBackground, TheThreadEndsWithTheLastSessionAndStartsAgain)
{
    cx::HeartbeatBackground& heartbeat = *cx::HeartbeatBackground::getInstance();
    // Each round empties the set of sessions, and the next session must still get a heartbeat.
    for (int round = 0; round < 3; ++round) {
        ScriptedSession session;
        heartbeat.addConnection(&session, 4);
        EXPECT_TRUE(session.awaitBeats(1)) << round;
        heartbeat.removeConnection(&session);
    }
    // Leaving and joining from many threads at once.
    std::vector<std::unique_ptr<ScriptedSession>> sessions;
    for (int i = 0; i < 8; ++i)
        sessions.push_back(std::make_unique<ScriptedSession>());
    std::vector<std::thread> threads;
    // Eight threads each add and remove their own session twenty times; passing means every thread
    // joins, as no beat count is checked.
    for (auto& session : sessions)
        threads.emplace_back([&heartbeat, s = session.get()] {
            for (int round = 0; round < 20; ++round) {
                heartbeat.addConnection(s, 4);
                heartbeat.removeConnection(s);
            }
        });
    for (auto& thread : threads)
        thread.join();
}

} // namespace
