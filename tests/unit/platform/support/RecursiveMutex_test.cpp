/*
 * Checks that cx::RecursiveMutex can be taken again by the thread that holds it and stays held
 * until every lock has its unlock, while other threads are kept out. It also checks that building
 * one writes a trace line to the process log only once the level reaches 6. Each probe from
 * another thread tries the lock on a fresh async thread and releases it at once if it got it.
 */
#include "Platform/support/RecursiveMutex.h"

#include "Platform/support/Logger.h"
#include "support/FreshProcess.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace {

// Reports whether a different thread can take the mutex right now; get() blocks until that thread
// answers.
bool TryLockFromAnotherThread(cx::RecursiveMutex& mutex)
{
    return std::async(std::launch::async, [&] {
        const bool locked = mutex.try_lock();
        // Releasing at once stops a successful probe from leaving the mutex held and blocking the
        // later steps.
        if (locked)
            mutex.unlock();
        return locked;
    }).get();
}

TEST(RecursiveMutex, ReentersOnOneThreadAndExcludesOthers)
{
    cx::RecursiveMutex mutex(42);
    {
        std::lock_guard<cx::RecursiveMutex> outer(mutex);
        std::lock_guard<cx::RecursiveMutex> inner(mutex);
        EXPECT_FALSE(TryLockFromAnotherThread(mutex));
    }
    EXPECT_TRUE(TryLockFromAnotherThread(mutex));

    mutex.lock();
    mutex.lock();
    // Two locks and one unlock still leave one hold, so the other thread must be refused until the
    // second unlock.
    mutex.unlock();
    EXPECT_FALSE(TryLockFromAnotherThread(mutex));
    mutex.unlock();
    EXPECT_TRUE(TryLockFromAnotherThread(mutex));
}

TEST(RecursiveMutex, ConstructionTracesOnlyAtTraceLevel)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    cxtest::TempDir dir;
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "5"}}};
    { cx::RecursiveMutex quiet(7); }
    // At level 5 the constructor adds nothing to the file.
    EXPECT_THAT(cxtest::readFile(dir.file("caldrix_odbc_generic0.log")), testing::Not(testing::HasSubstr("cx::Mutex")));

    cx::Logger::getInstance()->fileLogger()->SetLogLevel(6);
    { cx::RecursiveMutex traced(-9000000000LL); }
    EXPECT_THAT(cxtest::readFile(dir.file("caldrix_odbc_generic0.log")),
                testing::ContainsRegex("TRACE [0-9]+ cx::Mutex::RecursiveMutex: id=-9000000000 mutex=0x[0-9a-f]+"));
}

} // namespace
