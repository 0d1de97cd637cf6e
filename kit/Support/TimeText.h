#pragma once

#include <cstdint>
#include <string>

namespace Simba {
namespace Support {

/// A UTC time in milliseconds since the Unix epoch as `strftimeFormat` followed by "." and
/// three digits of milliseconds, e.g. ("%Y-%m-%d %H:%M:%S") "2021-03-04 05:06:07.089".
std::string FormatUtcMilliseconds(int64_t millisecondsSinceEpoch, const char* strftimeFormat);

/// The wall clock in milliseconds since the Unix epoch.
int64_t NowMilliseconds();

} // namespace Support
} // namespace Simba
