#include "caldrix/client/ClientLog.h"

#include "caldrix/client/IFileTransferAgent.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace Caldrix {
namespace Client {

namespace {

std::atomic<IExternalLogger*> g_externalLogger{nullptr};

const char* BaseName(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    return base;
}

void vlog(int level, const char* className, const char* fmt, va_list args)
{
    if (IExternalLogger* logger = g_externalLogger.load(std::memory_order_acquire)) {
        logger->logLine(level, "Caldrix::Client", className, fmt, args);
        return;
    }
    if (level < CLIENT_WARN)
        return;
    std::fprintf(stderr, "Caldrix::Client %s: ", className);
    std::vfprintf(stderr, fmt, args);
    std::fputc('\n', stderr);
}

} // namespace

void logMessage(int level, const char* sourceFile, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    vlog(level, BaseName(sourceFile), fmt, args);
    va_end(args);
}

void IFileTransferAgent::injectExternalLogger(IExternalLogger* logger)
{
    g_externalLogger.store(logger, std::memory_order_release);
    CXC_LOG(CLIENT_INFO, "External logger injected. libcaldrixclient version: %s", ClientVersion);
}

} // namespace Client
} // namespace Caldrix
