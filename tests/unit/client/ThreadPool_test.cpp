#include "caldrix/client/util/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

using Caldrix::Client::Util::ThreadPool;

/// A gate that tasks wait at until the test opens it.
class Gate {
public:
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
};

TEST(ThreadPool, WaitUntilIdleReturnsOnlyAfterEveryQueuedTaskRan)
{
    ThreadPool pool(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 3; ++i)
        pool.enqueue([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            ++done;
        });
    pool.waitUntilIdle();
    EXPECT_EQ(done.load(), 3);

    for (int i = 0; i < 100; ++i)
        pool.enqueue([&] { ++done; });
    pool.waitUntilIdle();
    EXPECT_EQ(done.load(), 103) << "the pool serves round after round";
}

TEST(ThreadPool, WaitUntilIdleWithoutTasksReturns)
{
    ThreadPool pool(3);
    pool.waitUntilIdle();
    ThreadPool single(1);
    single.waitUntilIdle();
    single.waitUntilIdle();
}

TEST(ThreadPool, DestructionEndsAfterTheRunningTaskAndDropsTheQueue)
{
    std::atomic<int> queuedRan{0};
    std::atomic<bool> firstStarted{false};
    Gate release;
    std::thread releaser;
    {
        ThreadPool pool(1);
        pool.enqueue([&] {
            firstStarted = true;
            release.wait();
        });
        for (int i = 0; i < 5; ++i)
            pool.enqueue([&] { ++queuedRan; });
        while (!firstStarted)
            std::this_thread::yield();
        // The running task ends only once the pool is being destroyed.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            release.open();
        });
    }
    releaser.join();
    EXPECT_EQ(queuedRan.load(), 0);
}

TEST(ThreadPool, WorkersKnowTheirIndexInTheirOwnPool)
{
    ThreadPool outer(3);
    std::mutex lock;
    std::set<int> outerIndices;
    std::set<int> innerIndices;
    std::atomic<int> foreign{0};
    Gate allStarted;
    std::atomic<int> started{0};
    for (int i = 0; i < 3; ++i) {
        outer.enqueue([&] {
            // Each worker holds its task until all three run, so every index is seen.
            if (++started == 3)
                allStarted.open();
            allStarted.wait();
            {
                std::lock_guard<std::mutex> guard(lock);
                outerIndices.insert(outer.workerIndex());
            }
            ThreadPool inner(2);
            Gate innerStarted;
            std::atomic<int> innerCount{0};
            for (int k = 0; k < 2; ++k)
                inner.enqueue([&] {
                    if (++innerCount == 2)
                        innerStarted.open();
                    innerStarted.wait();
                    std::lock_guard<std::mutex> guard(lock);
                    innerIndices.insert(inner.workerIndex());
                    if (outer.workerIndex() != -1)
                        ++foreign;
                });
            inner.waitUntilIdle();
            if (inner.workerIndex() != -1)
                ++foreign;
        });
    }
    outer.waitUntilIdle();
    EXPECT_EQ(outerIndices, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(innerIndices, (std::set<int>{0, 1}));
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_EQ(outer.workerIndex(), -1) << "the test's thread is no worker";
}

TEST(ThreadPool, AnExceptionOfATaskReachesTheWaiterAndThePoolGoesOn)
{
    ThreadPool pool(2);
    std::atomic<int> done{0};
    pool.enqueue([] { throw std::runtime_error("task failed"); });
    pool.enqueue([&] { ++done; });
    try {
        pool.waitUntilIdle();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "task failed");
    }
    EXPECT_EQ(done.load(), 1);
    pool.enqueue([&] { ++done; });
    pool.waitUntilIdle();
    EXPECT_EQ(done.load(), 2);
}

TEST(ThreadPool, AtLeastOneWorker)
{
    EXPECT_THROW(ThreadPool(0), std::invalid_argument);
}

} // namespace
