/*
 * Implements the kit's file logger. Settings are read once at construction, and each call is
 * filtered by level and by namespace prefix. A passing call is formatted into one line with a
 * timestamp and call site, then appended under the lock. WriteToFile rotates by size before
 * writing, opens the file lazily on the first write, and falls back to standard error when opening
 * or writing fails. A numbered log claims its name only at that first open, by exclusive creation,
 * so its path stays empty until then.
 */
#include "DSI/DSIFileLogger.h"

#include "Support/PrivateFile.h"
#include "Support/SettingReader.h"
#include "Support/TimeText.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Simba {
namespace DSI {

namespace {

// Used when LogFileSize is unset, not a number, or 0.
constexpr uint64_t kDefaultFileSize = 20971520;
constexpr uint32_t kDefaultFileCount = 50;

// Settings are read once, at construction; a broken settings file leaves the defaults.
std::string SettingOrEmpty(const char* name)
{
    try {
        return Support::SimbaSettingReader::ReadSetting(name);
    } catch (const Support::ErrorException&) {
        return "";
    }
}

// Falls back on empty text, trailing characters or zero: "100k" stops at 'k' and gives the
// fallback, and so does "0", so a size or count of zero is never used.
uint64_t NumberOr(const std::string& text, uint64_t fallback)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0)
        return fallback;
    return value;
}

// Empty, non-numeric or negative text turns logging off; a value above LOG_TRACE is clamped to
// LOG_TRACE.
int LevelOf(const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0)
        return LOG_OFF;
    return value > LOG_TRACE ? LOG_TRACE : static_cast<int>(value);
}

} // namespace

const char* LogLevelLabel(int level)
{
    // Each label is padded to five characters so the text after it starts in the same column on
    // every line.
    static const char* const kLabels[] = {"OFF  ", "FATAL", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};
    return (level >= 0 && level <= LOG_TRACE) ? kLabels[level] : "UNKWN";
}

DSIFileLogger::DSIFileLogger(const simba_wstring& fileName)
{
    ReadSettings();
    // A named log fixes its path here, so OpenFile uses it as given; the numbered constructor
    // leaves m_path empty until the first write.
    m_path = m_directory + fileName.GetAsUTF8();
}

DSIFileLogger::DSIFileLogger(const simba_wstring& prefix, const simba_wstring& suffix, std::atomic<uint32_t>& counter)
    : m_prefix(prefix.GetAsUTF8()), m_suffix(suffix.GetAsUTF8()), m_counter(&counter)
{
    ReadSettings();
}

void DSIFileLogger::ReadSettings()
{
    m_directory = SettingOrEmpty("LogPath");
    if (m_directory.empty())
        m_directory = ".";
    // Ensures the trailing '/' that path building relies on; m_directory is never empty at this
    // point, so back() is valid.
    if (m_directory.back() != '/')
        m_directory += '/';
    m_level = LevelOf(SettingOrEmpty("LogLevel"));
    m_namespaceFilter = SettingOrEmpty("LogNamespace");
    m_maxFileSize = NumberOr(SettingOrEmpty("LogFileSize"), kDefaultFileSize);
    m_maxFileCount = static_cast<uint32_t>(NumberOr(SettingOrEmpty("LogFileCount"), kDefaultFileCount));
}

DSIFileLogger::~DSIFileLogger()
{
    if (m_file)
        std::fclose(m_file);
}

std::string DSIFileLogger::GetFilePath() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_path;
}

std::string DSIFileLogger::GetLogNamespace() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_namespaceFilter;
}

void DSIFileLogger::SetLogNamespace(const std::string& filter)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_namespaceFilter = filter;
}

bool DSIFileLogger::PassesFilter(int level, const char* ns) const
{
    // The level check needs no lock because m_level is atomic; a call at LOG_OFF or below never
    // writes, whatever the logger's level.
    if (level > GetLogLevel() || level <= LOG_OFF)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    // The namespace match is a prefix test: filter "DSI" lets "DSI" and "DSIConn" through but not
    // "Kit"; a null namespace is treated as empty.
    return m_namespaceFilter.empty() || std::string(ns ? ns : "").rfind(m_namespaceFilter, 0) == 0;
}

void DSIFileLogger::VLogAt(int level, const char* ns, const char* cls, const char* fn, const char* fmt, va_list args)
{
    // The message is formatted only after the filter passes, so calls at disabled levels build no
    // string.
    if (PassesFilter(level, ns))
        WriteLine(level, ns, cls, fn, fmt, args);
}

// Each level writer is this variadic body, forwarding to VLogAt with its fixed level.
#define CX_DEFINE_LEVEL_WRITER(name, level)                                                    \
    void DSIFileLogger::name(const char* ns, const char* cls, const char* fn, const char* fmt, ...) \
    {                                                                                          \
        va_list args;                                                                          \
        va_start(args, fmt);                                                                   \
        VLogAt(level, ns, cls, fn, fmt, args);                                                 \
        va_end(args);                                                                          \
    }

CX_DEFINE_LEVEL_WRITER(LogFatal, LOG_FATAL)
CX_DEFINE_LEVEL_WRITER(LogError, LOG_ERROR)
CX_DEFINE_LEVEL_WRITER(LogWarning, LOG_WARNING)
CX_DEFINE_LEVEL_WRITER(LogInfo, LOG_INFO)
CX_DEFINE_LEVEL_WRITER(LogDebug, LOG_DEBUG)
CX_DEFINE_LEVEL_WRITER(LogTrace, LOG_TRACE)
#undef CX_DEFINE_LEVEL_WRITER

void DSIFileLogger::LogAt(int level, const char* ns, const char* cls, const char* fn, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VLogAt(level, ns, cls, fn, fmt, args);
    va_end(args);
}

void DSIFileLogger::LogErrorException(const char* ns, const char* cls, const char* fn,
                                      const Support::ErrorException& error)
{
    // The text goes through "%s", so a '%' in the error message is printed as it is, not read as a
    // format.
    LogError(ns, cls, fn, "%s", error.what());
}

void DSIFileLogger::LogFunctionEntrance(const char* ns, const char* cls, const char* fn)
{
    LogTrace(ns, cls, fn, "Entering function");
}

void DSIFileLogger::AppendSiteName(std::string& out, const char* ns, const char* cls, const char* fn)
{
    out += ns ? ns : "";
    out += "::";
    out += cls ? cls : "";
    out += "::";
    out += fn ? fn : "";
    out += ": ";
}

void DSIFileLogger::FormatLine(int level, const char* ns, const char* cls, const char* fn, std::string& out)
{
    // The prefix is the timestamp, the padded level label and the call site, each followed by one
    // space or the site's ": ".
    out += Support::FormatUtcMilliseconds(Support::NowMilliseconds(), "%Y-%m-%d %H:%M:%S");
    out += ' ';
    out += LogLevelLabel(level);
    out += ' ';
    AppendSiteName(out, ns, cls, fn);
}

void DSIFileLogger::WriteLine(int level, const char* ns, const char* cls, const char* fn, const char* fmt,
                              va_list args)
{
    std::string line;
    line.reserve(256);
    FormatLine(level, ns, cls, fn, line);

    va_list copy;
    // The list is copied because the first vsnprintf consumes it, and the original is still needed
    // for the second attempt.
    va_copy(copy, args);
    char small[512];
    // First try uses a 512-byte stack buffer; the return value is the full message length, without
    // the terminator.
    const int needed = std::vsnprintf(small, sizeof(small), fmt ? fmt : "", copy);
    va_end(copy);
    // A 100-character message fits and is appended directly. A 600-character one returns 600, so
    // the line grows by 601 for the terminator, is formatted in place, then trimmed to drop it. A
    // zero or negative result appends nothing.
    if (needed > 0 && static_cast<size_t>(needed) < sizeof(small)) {
        line.append(small, static_cast<size_t>(needed));
    } else if (needed > 0) {
        const size_t prefix = line.size();
        line.resize(prefix + static_cast<size_t>(needed) + 1);
        std::vsnprintf(&line[prefix], static_cast<size_t>(needed) + 1, fmt, args);
        line.resize(prefix + static_cast<size_t>(needed));
    }
    // The newline is added before writing, so rotation counts it in the line's size.
    line += '\n';
    WriteToFile(line);
}

void DSIFileLogger::RotateIfNeeded(size_t incoming)
{
    // Rotates only when an open file would pass the size limit with this line: with limit 1000,
    // size 950 and a 60-byte line, 1010 > 1000, so the file is closed and shifted.
    if (!m_file || m_fileSize + incoming <= m_maxFileSize)
        return;
    std::fclose(m_file);
    m_file = nullptr;
    // name.log -> name.log.1 -> ... -> name.log.<count-1>; the oldest is dropped.
    if (m_maxFileCount <= 1) {
        std::remove(m_path.c_str());
    } else {
        // With count 3: .2 is removed, the loop runs once (i = 2) renaming .1 to .2, then the live
        // file becomes .1.
        std::remove((m_path + "." + std::to_string(m_maxFileCount - 1)).c_str());
        for (uint32_t i = m_maxFileCount - 1; i > 1; --i)
            std::rename((m_path + "." + std::to_string(i - 1)).c_str(), (m_path + "." + std::to_string(i)).c_str());
        std::rename(m_path.c_str(), (m_path + ".1").c_str());
    }
}

int DSIFileLogger::OpenFile()
{
    // A fixed path is reopened for append, including after a rotation.
    if (!m_path.empty())
        return Support::OpenPrivateAppendFile(m_path, false);
    // A numbered log takes the first free number: the exclusive create is the claim.
    constexpr int kMaxNamesTried = 10000;
    for (int tried = 0; tried < kMaxNamesTried; ++tried) {
        // fetch_add gives each attempt a different number, even across threads sharing the
        // counter; a name another process already holds fails with EEXIST and the next number is
        // tried.
        const std::string path = m_directory + m_prefix + std::to_string(m_counter->fetch_add(1)) + m_suffix;
        const int fd = Support::OpenPrivateAppendFile(path, true);
        if (fd >= 0) {
            m_path = path;
            return fd;
        }
        // Any failure other than an existing name ends the search at once.
        if (errno != EEXIST)
            return -1;
    }
    // After kMaxNamesTried taken names the open gives up.
    return -1;
}

void DSIFileLogger::WriteToFile(const std::string& line)
{
    // One lock covers rotation, opening and writing, so lines from different threads never
    // interleave and the size count matches the file.
    std::lock_guard<std::mutex> guard(m_lock);
    RotateIfNeeded(line.size());
    // After one failed open no retry is made; every later line goes to standard error.
    if (!m_file && !m_openFailed) {
        const int fd = OpenFile();
        // On success fdopen takes over the descriptor; on failure the descriptor is closed here
        // instead.
        m_file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
        if (!m_file) {
            if (fd >= 0)
                ::close(fd);
            m_openFailed = true;
        } else {
            struct stat info {};
            // The size starts from the file's current length, since an append file may already
            // hold earlier lines; a failed fstat counts it as empty.
            m_fileSize = ::fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        }
    }
    // The size grows only when the whole line was written and flushed.
    if (m_file && std::fwrite(line.data(), 1, line.size(), m_file) == line.size() && std::fflush(m_file) == 0) {
        m_fileSize += line.size();
        return;
    }
    // Reached when no file is open or the write or flush failed; the line is flushed to standard
    // error at once.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace DSI
} // namespace Simba
