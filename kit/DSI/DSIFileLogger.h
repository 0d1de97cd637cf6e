#pragma once
// The kit's file logger: one log file in the "LogPath" folder, written line by line under one
// lock, rotated by size, falling back to standard error when the file cannot be written. The
// file is private to the user (see Support/PrivateFile.h): a link, a FIFO or another user's
// file in its place is never written to.
// Settings: "LogPath" ("." when empty), "LogLevel", "LogNamespace", "LogFileSize" (bytes per
// file, 20971520 when unset or 0) and "LogFileCount" (files kept, 50 when unset or 0).

#include "KitCodes.h"
#include "Support/ErrorException.h"
#include "Support/simba_wstring.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#define CX_PRINTF_LIKE(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

namespace Simba {
namespace DSI {

/// The five-character label of a level ("UNKWN" above trace).
const char* LogLevelLabel(int level);

class DSIFileLogger {
public:
    explicit DSIFileLogger(const simba_wstring& fileName);
    /// A log whose name is chosen when it is first written: `prefix`, a number, `suffix`, with
    /// the first number taken from `counter` whose name is still free in the folder, so that
    /// processes sharing a log folder never write into one another's file.
    DSIFileLogger(const simba_wstring& prefix, const simba_wstring& suffix, std::atomic<uint32_t>& counter);
    virtual ~DSIFileLogger();

    DSIFileLogger(const DSIFileLogger&) = delete;
    DSIFileLogger& operator=(const DSIFileLogger&) = delete;

    std::string GetLogNamespace() const;
    void SetLogNamespace(const std::string& filter);
    int GetLogLevel() const { return m_level.load(std::memory_order_relaxed); }
    void SetLogLevel(int level) { m_level.store(level, std::memory_order_relaxed); }
    /// The file written to (folder and name); empty while a numbered log has not been written.
    std::string GetFilePath() const;

    /// Writes at `level` when the level is enabled and the namespace matches the filter.
    void LogAt(int level, const char* ns, const char* cls, const char* fn, const char* fmt, ...)
        CX_PRINTF_LIKE(6, 7);
    void LogFatal(const char* ns, const char* cls, const char* fn, const char* fmt, ...) CX_PRINTF_LIKE(5, 6);
    void LogError(const char* ns, const char* cls, const char* fn, const char* fmt, ...) CX_PRINTF_LIKE(5, 6);
    void LogWarning(const char* ns, const char* cls, const char* fn, const char* fmt, ...) CX_PRINTF_LIKE(5, 6);
    void LogInfo(const char* ns, const char* cls, const char* fn, const char* fmt, ...) CX_PRINTF_LIKE(5, 6);
    void LogDebug(const char* ns, const char* cls, const char* fn, const char* fmt, ...) CX_PRINTF_LIKE(5, 6);
    void LogTrace(const char* ns, const char* cls, const char* fn, const char* fmt, ...) CX_PRINTF_LIKE(5, 6);
    /// An error's key and parameters at error level.
    void LogErrorException(const char* ns, const char* cls, const char* fn, const Support::ErrorException& error);
    /// "Entering function" at trace level.
    void LogFunctionEntrance(const char* ns, const char* cls, const char* fn);

protected:
    /// The core write: the prefix from FormatLine, then the caller's message expanded with its
    /// arguments. Only the message is a format; names in the prefix are printed as text.
    void WriteLine(int level, const char* ns, const char* cls, const char* fn, const char* fmt, va_list args);

    /// Appends "ns::cls::fn: ".
    static void AppendSiteName(std::string& out, const char* ns, const char* cls, const char* fn);

    /// Appends the line prefix (everything before the message) to `out`.
    virtual void FormatLine(int level, const char* ns, const char* cls, const char* fn, std::string& out);

private:
    void ReadSettings();
    bool PassesFilter(int level, const char* ns) const;
    void VLogAt(int level, const char* ns, const char* cls, const char* fn, const char* fmt, va_list args);
    void WriteToFile(const std::string& line);
    void RotateIfNeeded(size_t incoming);
    /// Opens the log file (choosing the name of a numbered log first); -1 when it cannot be.
    int OpenFile();

    std::atomic<int> m_level{LOG_OFF};
    mutable std::mutex m_lock;
    std::string m_namespaceFilter;
    std::string m_directory;   // ends with '/'
    std::string m_path;
    std::string m_prefix, m_suffix;            // a numbered log's name parts
    std::atomic<uint32_t>* m_counter = nullptr;  // a numbered log's counter
    uint64_t m_maxFileSize;
    uint32_t m_maxFileCount;
    FILE* m_file = nullptr;
    uint64_t m_fileSize = 0;
    bool m_openFailed = false;
};

} // namespace DSI
} // namespace Simba
