#pragma once
// The client library's own log sites. Messages go to the injected external logger, or to the
// console logger (warnings and worse, on standard error) when none is injected.

#include <cstdarg>

namespace Caldrix {
namespace Client {

enum ClientLogLevel { CLIENT_TRACE = 0, CLIENT_DEBUG, CLIENT_INFO, CLIENT_WARN, CLIENT_ERROR, CLIENT_FATAL };

/// The client library's version, announced when a logger is injected.
constexpr const char* ClientVersion = "0.4.5";

/// Writes one message; `sourceFile` is a path, of which the base name becomes the class.
void logMessage(int level, const char* sourceFile, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

} // namespace Client
} // namespace Caldrix

#define CXC_LOG(level, ...) ::Caldrix::Client::logMessage(level, __FILE__, __VA_ARGS__)
