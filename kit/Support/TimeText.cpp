/*
 * Formats wall-clock milliseconds as UTC text with a three-digit millisecond suffix.
 */
#include "Support/TimeText.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace Simba {
namespace Support {

std::string FormatUtcMilliseconds(int64_t millisecondsSinceEpoch, const char* strftimeFormat)
{
    const time_t seconds = static_cast<time_t>(millisecondsSinceEpoch / 1000);
    // The remainder after the whole seconds gives the suffix digits, e.g. 1614834367089 gives
    // 1614834367 seconds and a fraction of 89, printed as ".089".
    const int fraction = static_cast<int>(millisecondsSinceEpoch - static_cast<int64_t>(seconds) * 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    const size_t length = std::strftime(text, sizeof(text), strftimeFormat, &utc);
    // The suffix is written directly after whatever strftime produced, inside the same 64-byte
    // buffer.
    std::snprintf(text + length, sizeof(text) - length, ".%03d", fraction);
    return text;
}

int64_t NowMilliseconds()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

} // namespace Support
} // namespace Simba
