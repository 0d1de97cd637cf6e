/*
 * Writes formatted log lines to stderr and, when a file is set, to that file as well, filtered by
 * a level threshold. The level indexes a table of names and colour prefixes. Settings are
 * process-wide atomics that setters may change at any time. An optional lock callback brackets
 * each line so callers can serialize output across threads.
 */
#include "caldrix/client/platform/Log.h"

#include "caldrix/client/platform/Platform.h"

#include <atomic>
#include <string>

namespace Caldrix {
namespace Client {

namespace {

struct LevelStyle {
    const char* name;
    const char* colour;
};

// Level numbers index this table, from 0 for TRACE to 5 for FATAL.
const LevelStyle kLevels[] = {
    {"TRACE", "\33[94m"}, {"DEBUG", "\33[36m"}, {"INFO", "\33[32m"},
    {"WARN", "\33[33m"},  {"ERROR", "\33[31m"}, {"FATAL", "\33[35m"},
};
constexpr int kLevelCount = sizeof(kLevels) / sizeof(kLevels[0]);

const LevelStyle& styleOf(int level)
{
    // Any level outside the table falls back to its last entry, so -1 or 9 print as FATAL.
    return kLevels[level >= 0 && level < kLevelCount ? level : kLevelCount - 1];
}

// Process-wide settings; atomics, so that setting them while another thread logs is defined.
std::atomic<int> g_threshold{0};
// The default threshold of 0 lets every level through. Quiet mutes only stderr, not the file.
std::atomic<bool> g_quiet{false};
std::atomic<FILE*> g_file{nullptr};
std::atomic<cx_log_lock_fn> g_lockCallback{nullptr};
std::atomic<void*> g_lockContext{nullptr};

/// Calls the lock callback (when set) around one line, also when writing throws.
class LineLock {
public:
    // Callback and context are read once, so the same pair unlocks the line even if a setter
    // changes them in between.
    LineLock() : m_callback(g_lockCallback.load()), m_context(g_lockContext.load())
    {
        if (m_callback)
            m_callback(m_context, 1);
    }
    ~LineLock()
    {
        if (m_callback)
            m_callback(m_context, 0);
    }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    cx_log_lock_fn m_callback;
    void* m_context;
};

} // namespace

void cx_log_write(int level, const char* sourcePath, int line, const char* tag, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    cx_log_vwrite(level, sourcePath, line, tag, fmt, args);
    va_end(args);
}

void cx_log_vwrite(int level, const char* sourcePath, int line, const char* tag, const char* fmt, va_list args)
{
    // Lines below the threshold return before any timestamp or lock work.
    if (level < g_threshold.load())
        return;
    const std::string time = cx_log_timestamp();
    const char* file = cx_file_basename(sourcePath);
    const LevelStyle& style = styleOf(level);
    // Held across both outputs, so each line reaches stderr and the file as one locked unit.
    LineLock lock;
    if (!g_quiet.load()) {
        va_list copy;
        // Each output gets its own copy of `args`, because a va_list consumed by vfprintf cannot
        // be read again.
        va_copy(copy, args);
        std::fprintf(stderr, "%s %s%-5s\33[0m \33[90m%-5s %-16s %4d:\33[0m ", time.c_str(), style.colour, style.name,
                     tag, file, line);
        std::vfprintf(stderr, fmt, copy);
        va_end(copy);
        std::fputs("\n", stderr);
        std::fflush(stderr);
    }
    if (FILE* out = g_file.load()) {
        va_list copy;
        va_copy(copy, args);
        std::fprintf(out, "%s %-5s %-5s %-16s %4d: ", time.c_str(), style.name, tag, file, line);
        std::vfprintf(out, fmt, copy);
        va_end(copy);
        std::fputs("\n", out);
        std::fflush(out);
    }
}

int cx_log_level_from_name(const char* name)
{
    if (name) {
        // Each level name is compared over its own length, so "WARNING" matches WARN.
        for (int level = 0; level < kLevelCount; ++level) {
            const std::string prefix = kLevels[level].name;
            if (cx_strncasecmp(name, prefix.c_str(), prefix.size()) == 0)
                return level;
        }
    }
    // A null name, or one that matches no level, gives the last level, FATAL.
    return kLevelCount - 1;
}

const char* cx_log_level_name(int level)
{
    return styleOf(level).name;
}

int cx_log_get_level()
{
    return g_threshold.load();
}

void cx_log_set_level(int level)
{
    g_threshold.store(level);
}

void cx_log_set_quiet(bool quiet)
{
    g_quiet.store(quiet);
}

void cx_log_set_file(FILE* file)
{
    g_file.store(file);
}

void cx_log_set_lock_callback(cx_log_lock_fn callback)
{
    g_lockCallback.store(callback);
}

void cx_log_set_lock_context(void* context)
{
    g_lockContext.store(context);
}

} // namespace Client
} // namespace Caldrix
