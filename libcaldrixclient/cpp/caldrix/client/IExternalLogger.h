#pragma once

#include <cstdarg>

namespace Caldrix {
namespace Client {

/// A logger supplied by the host program. Levels count the client's way: 0 TRACE, 1 DEBUG,
/// 2 INFO, 3 WARN, 4 ERROR, 5 FATAL. Called from any thread of the library.
class IExternalLogger {
public:
    virtual ~IExternalLogger() = default;
    virtual void logLine(int level, const char* tag, const char* fileName, const char* fmt, va_list args) = 0;
};

} // namespace Client
} // namespace Caldrix
