#pragma once
// The kit's native value records for dates, times and timestamps (what SqlData holds and what a
// bulk segment of such a column points at). DATE and TIMESTAMP share the ODBC structs' layout.

#include <cstdint>

namespace Simba {
namespace Support {

struct TDWDate {
    int16_t year;
    uint16_t month;
    uint16_t day;
};

/// Time of day with nanoseconds; 12 bytes, the fraction at offset 8.
struct TDWTime {
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;
};

struct TDWTimestamp {
    int16_t year;
    uint16_t month;
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint32_t fraction;  // nanoseconds
};

static_assert(sizeof(TDWDate) == 6, "date record layout");
static_assert(sizeof(TDWTime) == 12, "time record layout");
static_assert(sizeof(TDWTimestamp) == 16, "timestamp record layout");

} // namespace Support
} // namespace Simba
