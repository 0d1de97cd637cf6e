#pragma once

#include <cstdint>
#include <mutex>

namespace cx {

/// A lock its holder may take again; the session guards its tokens with one, named by the
/// session's address.
class RecursiveMutex {
public:
    explicit RecursiveMutex(int64_t id);
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }
    int64_t id() const { return m_id; }

private:
    std::recursive_mutex m_mutex;
    const int64_t m_id;
};

} // namespace cx
