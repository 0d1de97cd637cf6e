/*
 * Builds the process-wide generic log: a lazily created singleton Logger owns a CXFileLogger and
 * also hands it to the client library. The file logger writes each line's prefix from the wall
 * clock, the level label, a hashed thread tag and the site name. Atomic globals let getInstance
 * return null once the singleton's destructor has run at exit.
 */
#include "Platform/support/Logger.h"

#include "Support/TimeText.h"
#include "caldrix/client/ClientLog.h"
#include "caldrix/client/IFileTransferAgent.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <unistd.h>

namespace Simba {
namespace Caldrix {

int CXFileLogger::threadTag(uint32_t threadId)
{
    uint32_t hash = 2166136261u;
    for (int i = 0; i < 4; ++i) {
        hash ^= (threadId >> (8 * i)) & 0xFF;
        hash *= 16777619u;
    }
    // The remainder of a negative signed hash is zero or negative, so it is negated to keep the
    // tag in 0..9999.
    const int32_t remainder = static_cast<int32_t>(hash) % 10000;
    return remainder < 0 ? -remainder : remainder;
}

void CXFileLogger::formatPrefix(int64_t unitsSinceEpoch, int level, uint32_t threadId, const char* ns,
                                const char* cls, const char* fn, std::string& out)
{
    out += Simba::Support::FormatUtcMilliseconds(unitsSinceEpoch / 10000, "%Y-%m-%dT%H:%M:%S");
    out += ' ';
    out += DSI::LogLevelLabel(level);
    out += ' ';
    out += std::to_string(threadTag(threadId));
    out += ' ';
    AppendSiteName(out, ns, cls, fn);
}

void CXFileLogger::FormatLine(int level, const char* ns, const char* cls, const char* fn, std::string& out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds times 10^7 plus nanoseconds / 100 gives 100-nanosecond units; e.g. 1 s and 250 ns
    // become 10000002, and formatPrefix divides by 10000 for milliseconds.
    const int64_t units = static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
    formatPrefix(units, level, static_cast<uint32_t>(gettid()), ns, cls, fn, out);
}

void CXFileLogger::logLine(int clientLevel, const char* ns, const char* className, const char* fmt, va_list args)
{
    // The client scale runs opposite to the kit's: client level 1 becomes 5. A result above the
    // configured level, or at or below LOG_OFF, is dropped.
    const int level = 6 - clientLevel;
    if (level > GetLogLevel() || level <= DSI::LOG_OFF)
        return;
    WriteLine(level, ns, className, "", fmt, args);
}

} // namespace Caldrix
} // namespace Simba

namespace cx {

namespace {

std::atomic<bool> g_destroyed{false};
std::atomic<Logger*> g_instance{nullptr};
std::mutex g_creationLock;
uint32_t g_fileCounter = 0;

} // namespace

Logger::Logger()
{
    const std::string name = "caldrix_odbc_generic" + std::to_string(g_fileCounter++) + ".log";
    m_fileLogger = new Simba::Caldrix::CXFileLogger(simba_wstring(name));
    ::Caldrix::Client::IFileTransferAgent::injectExternalLogger(m_fileLogger);
}

Logger::~Logger()
{
    // Set first, so getInstance and useLogger report null and false from here on, before the file
    // logger is detached and deleted.
    g_destroyed.store(true, std::memory_order_release);
    // The client library keeps whatever logger it was given: take ours back before it goes,
    // without an announcement (that would reach the application's standard error at exit).
    ::Caldrix::Client::setExternalLogger(nullptr);
    delete m_fileLogger;
    m_fileLogger = nullptr;
}

Logger* Logger::getInstance()
{
    if (g_destroyed.load(std::memory_order_acquire))
        return nullptr;
    if (Logger* logger = g_instance.load(std::memory_order_acquire))
        return logger;
    // Double-checked creation: the fast path above reads the pointer without the lock, and the
    // function-local static is built under it.
    std::lock_guard<std::mutex> guard(g_creationLock);
    if (!g_instance.load(std::memory_order_relaxed)) {
        static Logger instance;
        g_instance.store(&instance, std::memory_order_release);
    }
    return g_instance.load(std::memory_order_relaxed);
}

bool Logger::useLogger()
{
    return getInstance() != nullptr && !g_destroyed.load(std::memory_order_acquire);
}

bool Logger::isEnabled(int level)
{
    Logger* logger = getInstance();
    return logger && logger->m_fileLogger && logger->m_fileLogger->GetLogLevel() >= level;
}

} // namespace cx
