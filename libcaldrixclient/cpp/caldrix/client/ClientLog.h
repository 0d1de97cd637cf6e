#pragma once
// The client library's log sites. A line goes to the logger the host injected, or, while none
// is, to the library's own logger (caldrix/client/platform/Log.h).

#include "caldrix/client/IExternalLogger.h"

#include <cstdarg>

namespace Caldrix {
namespace Client {

enum ClientLogLevel { CLIENT_TRACE = 0, CLIENT_DEBUG, CLIENT_INFO, CLIENT_WARN, CLIENT_ERROR, CLIENT_FATAL };

/// The client library's version, announced when a logger is injected.
constexpr const char* ClientVersion = "0.4.5";

/// The tag of the client library's lines in the host's log.
constexpr const char* ExternalLogTag = "Caldrix::Client";

/// The injected logger, or null. The library never deletes it: the host owns it.
IExternalLogger* getExternalLogger();
/// Replaces the injected logger without announcing it (the host takes its logger back this way).
void setExternalLogger(IExternalLogger* logger);

/// Hands one line to `logger`, with the base name of `sourcePath` as the class.
void externalLog(IExternalLogger* logger, int level, const char* sourcePath, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

/// One log site: the injected logger when there is one, else the own logger with the line number.
void logMessage(int level, const char* sourcePath, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace Client
} // namespace Caldrix

#define CXC_LOG(level, ...) ::Caldrix::Client::logMessage(level, __FILE__, __LINE__, __VA_ARGS__)
