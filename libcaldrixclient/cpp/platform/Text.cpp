/*
 * Locale-independent helpers: a path's basename, a UTC log timestamp with milliseconds, and an
 * ASCII case-insensitive compare.
 */
#include "caldrix/client/platform/Platform.h"

#include <cstdio>
#include <ctime>

namespace Caldrix {
namespace Client {

// Points just past the last slash within path: "a/b/c.txt" gives "c.txt", "dir/" gives "", and no
// slash gives path itself.
const char* cx_file_basename(const char* path)
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            base = p + 1;
    return base;
}

std::string cx_log_timestamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[64];
    // Milliseconds are nanoseconds divided by a million, truncated.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

namespace {

// ASCII only: the result must not change with the application's locale.
int asciiLower(char c)
{
    const int value = static_cast<unsigned char>(c);
    return value >= 'A' && value <= 'Z' ? value + ('a' - 'A') : value;
}

} // namespace

// Stops at the first differing lowercased byte and returns their difference, or at a shared NUL:
// "Abc" and "abd" give 'c' - 'd', which is -1.
int cx_strncasecmp(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const int ca = asciiLower(a[i]);
        const int cb = asciiLower(b[i]);
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return 0;
}

} // namespace Client
} // namespace Caldrix
