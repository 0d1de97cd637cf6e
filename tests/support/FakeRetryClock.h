#pragma once
// A retry clock for tests: time moves only when the code under test pauses, and no pause is
// slept for real.

#include "Platform/http/CurlUtil.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace cxtest {

class FakeRetryClock : public cx::RetryClock {
public:
    int64_t nowSeconds() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_nowMs / 1000;
    }
    bool sleep(std::chrono::milliseconds pause, const std::atomic<bool>* cancelFlag) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_pauses.push_back(pause.count());
        if (cancelAfterPauses >= 0 && static_cast<int>(m_pauses.size()) > cancelAfterPauses && cancelFlag)
            return false;
        m_nowMs += pause.count();
        return !(cancelFlag && cancelFlag->load());
    }
    void advanceSeconds(int64_t seconds)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_nowMs += seconds * 1000;
    }
    std::vector<int64_t> pauses()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_pauses;
    }

    /// When not negative: the pause after this many pauses sees a cancel.
    int cancelAfterPauses = -1;

private:
    std::mutex m_mutex;
    int64_t m_nowMs = 1'700'000'000'000;
    std::vector<int64_t> m_pauses;
};

/// Installs a fake clock for REST calls for one test.
class ScopedRetryClock {
public:
    ScopedRetryClock() { cx::RetryClock::install(&clock); }
    ~ScopedRetryClock() { cx::RetryClock::install(nullptr); }
    FakeRetryClock clock;
};

} // namespace cxtest
