/*
 * Sends library log lines to an injected external logger when one is set, and to the built-in
 * writer otherwise. The logger pointer is stored with release and loaded with acquire, so threads
 * that log afterwards see the logger as set.
 */
#include "caldrix/client/ClientLog.h"

#include "caldrix/client/IFileTransferAgent.h"
#include "caldrix/client/platform/Log.h"
#include "caldrix/client/platform/Platform.h"

#include <atomic>

namespace Caldrix {
namespace Client {

namespace {

// The own logger's fixed tag.
const char* const OwnLogTag = "cxcl";

std::atomic<IExternalLogger*> g_externalLogger{nullptr};

} // namespace

IExternalLogger* getExternalLogger()
{
    return g_externalLogger.load(std::memory_order_acquire);
}

void setExternalLogger(IExternalLogger* logger)
{
    g_externalLogger.store(logger, std::memory_order_release);
}

// `logger` is called without a null check, so callers must pass a non-null one. Only the source
// file's base name reaches it.
void externalLog(IExternalLogger* logger, int level, const char* sourcePath, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    logger->logLine(level, ExternalLogTag, cx_file_basename(sourcePath), fmt, args);
    va_end(args);
}

void logMessage(int level, const char* sourcePath, int line, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Only the built-in writer receives the line number.
    if (IExternalLogger* logger = getExternalLogger())
        logger->logLine(level, ExternalLogTag, cx_file_basename(sourcePath), fmt, args);
    else
        cx_log_vwrite(level, sourcePath, line, OwnLogTag, fmt, args);
    va_end(args);
}

void IFileTransferAgent::injectExternalLogger(IExternalLogger* logger)
{
    // The logger is set before logging, so this line already goes to it. A null `logger` returns
    // output to the built-in writer.
    setExternalLogger(logger);
    CXC_LOG(CLIENT_INFO, "External logger injected. libcaldrixclient version: %s", ClientVersion);
}

} // namespace Client
} // namespace Caldrix
