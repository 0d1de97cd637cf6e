#pragma once
// The generic log: one file per process ("caldrix_odbc_generic0.log" in "LogPath") that the
// platform layer, the driver front and the client library write to.
//
// Log sites use the CX_LOG_* macros: they test the level before anything is formatted, so the
// arguments of a site that does not write are never evaluated.

#include "DSI/DSIFileLogger.h"
#include "caldrix/client/IExternalLogger.h"

#include <cstdint>
#include <string>

namespace Simba {
namespace Caldrix {

/// The generic log's file logger: the kit's file logger with the driver's line layout, and the
/// client library's external logger.
class CXFileLogger : public DSI::DSIFileLogger, public ::Caldrix::Client::IExternalLogger {
public:
    explicit CXFileLogger(const simba_wstring& fileName) : DSIFileLogger(fileName) {}
    ~CXFileLogger() override = default;

    /// A client-library message (client level scale); the namespace filter does not apply.
    void logLine(int clientLevel, const char* ns, const char* className, const char* fmt, va_list args) override;

    /// The one-to-four-digit thread tag: |FNV-1a-32 of the id's four bytes, lowest first, as a
    /// signed number, remainder by 10000|.
    static int threadTag(uint32_t threadId);

    /// The line prefix for a time given in 100-nanosecond units since 1970-01-01 UTC:
    /// "%Y-%m-%dT%H:%M:%S.mmm LABEL tag ns::class::function: ".
    static void formatPrefix(int64_t unitsSinceEpoch, int level, uint32_t threadId, const char* ns,
                             const char* cls, const char* fn, std::string& out);

protected:
    void FormatLine(int level, const char* ns, const char* cls, const char* fn, std::string& out) override;
};

} // namespace Caldrix
} // namespace Simba

namespace cx {

class Logger {
public:
    /// The process-wide logger, built on first use; null once it has been destroyed at exit.
    static Logger* getInstance();
    /// True while the logger exists (building it on first use).
    static bool useLogger();
    /// True when a site at `level` writes (the logger exists and its level is high enough).
    static bool isEnabled(int level);

    Simba::Caldrix::CXFileLogger* fileLogger() const { return m_fileLogger; }

    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger();

    Simba::Caldrix::CXFileLogger* m_fileLogger = nullptr;
};

} // namespace cx

#define CX_LOG_AT(level, ns, cls, fn, ...)                                                         \
    do {                                                                                           \
        if (::cx::Logger::isEnabled(level))                                                        \
            ::cx::Logger::getInstance()->fileLogger()->LogAt(level, ns, cls, fn, __VA_ARGS__);     \
    } while (0)

#define CX_LOG_ERROR(ns, cls, fn, ...) CX_LOG_AT(::Simba::DSI::LOG_ERROR, ns, cls, fn, __VA_ARGS__)
#define CX_LOG_WARN(ns, cls, fn, ...) CX_LOG_AT(::Simba::DSI::LOG_WARNING, ns, cls, fn, __VA_ARGS__)
#define CX_LOG_INFO(ns, cls, fn, ...) CX_LOG_AT(::Simba::DSI::LOG_INFO, ns, cls, fn, __VA_ARGS__)
#define CX_LOG_DEBUG(ns, cls, fn, ...) CX_LOG_AT(::Simba::DSI::LOG_DEBUG, ns, cls, fn, __VA_ARGS__)
#define CX_LOG_TRACE(ns, cls, fn, ...) CX_LOG_AT(::Simba::DSI::LOG_TRACE, ns, cls, fn, __VA_ARGS__)
