#pragma once
// Time zone rules read from the system's zone files, so that a session's time zone applies to
// TIMESTAMP_LTZ values without touching the process's TZ (which other threads read).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CxZoneRules {
public:
    /// The rules of a zone file name ("Europe/Berlin", "UTC"); null when there is no such zone.
    static std::shared_ptr<const CxZoneRules> find(const std::string& name);
    /// Parses a zone file's bytes; null when they are no zone file.
    static std::shared_ptr<const CxZoneRules> parse(const std::string& bytes);

    /// Seconds east of UTC at the instant `utc`.
    int32_t offsetAt(int64_t utc) const;

    // A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"), for instants after the file's transitions.
    struct PosixRule {
        enum Kind { MonthWeekDay, JulianNoLeap, ZeroBasedDay };
        struct Date {
            Kind kind = MonthWeekDay;
            int month = 0, week = 0, day = 0;
            int64_t time = 7200;   // seconds after local midnight
        };
        int32_t standard = 0, daylight = 0;   // seconds east of UTC
        bool hasDaylight = false;
        Date start, end;
        static bool parse(const std::string& text, PosixRule& out);
        int32_t offsetAt(int64_t utc) const;
    };

private:
    std::vector<int64_t> m_transitions;
    std::vector<uint8_t> m_typeOf;
    std::vector<int32_t> m_offsets;
    int32_t m_initial = 0;
    bool m_hasRule = false;
    PosixRule m_rule;
};
