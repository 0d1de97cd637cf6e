/*
 * Loads time zone rules from compiled zone files under /usr/share/zoneinfo and returns the UTC
 * offset in seconds for any UTC instant. find checks the name, reads the file once and keeps the
 * parsed rules, or the failure, in a process-wide cache guarded by a mutex. parse keeps only the
 * file's 64-bit block: sorted transition times, a type for each transition, an offset for each
 * type, and the optional POSIX rule string at the end. offsetAt binary-searches the transitions
 * and hands instants after the last one to that rule, which works out the daylight saving start
 * and end for any year.
 */
#include "caldrix/core/Zone.h"

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace {

constexpr const char* ZoneDirectory = "/usr/share/zoneinfo/";

// Counts years from March so that the leap day falls at the end of the year; 146097 is the number
// of days in 400 Gregorian years. 1970-01-01 gives 0 and 1970-03-01 gives 59.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, reduced to the year. A day in January or February (mp of 10 or 11
// in the March-based year) belongs to the next calendar year.
int64_t yearOf(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    return static_cast<int64_t>(yoe) + era * 400 + (mp >= 10 ? 1 : 0);
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Rounds toward negative infinity, so floorDiv(-1, 86400) is -1 and an instant just before the
// epoch falls on 1969-12-31.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The day (days since the epoch) a rule date falls on in year `y`.
int64_t ruleDay(const CxZoneRules::PosixRule::Date& date, int64_t y)
{
    using Rule = CxZoneRules::PosixRule;
    // Jn counts 1 to 365 and never counts February 29, so in a leap year day 60 and later move on
    // by one day: J60 is March 1 in every year.
    if (date.kind == Rule::JulianNoLeap) {
        return daysFromCivil(y, 1, 1) + date.day - 1 + (isLeap(y) && date.day >= 60 ? 1 : 0);
    }
    if (date.kind == Rule::ZeroBasedDay) {
        return daysFromCivil(y, 1, 1) + date.day;
    }
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int64_t first = daysFromCivil(y, static_cast<unsigned>(date.month), 1);
    // Weekdays run from 0 for Sunday to 6 for Saturday, the numbering of the rule's day field.
    const int weekday = static_cast<int>(((first % 7) + 11) % 7);   // 1970-01-01 was a Thursday (4)
    // Finds the first day of the month with the wanted weekday, then moves week-1 weeks on. Week 5
    // means the last such day, so the loop steps back while the result is past the month's end.
    // For M3.2.0 in 2024, March 1 is a Friday (5), the first Sunday is day 2 and the rule lands on
    // day 9, March 10.
    int64_t day = (date.day - weekday + 7) % 7 + 7 * (date.week - 1);
    const int length = lengths[date.month - 1] + (date.month == 2 && isLeap(y) ? 1 : 0);
    while (day >= length) {
        day -= 7;
    }
    return first + day;
}

bool readName(const char*& p)
{
    // A quoted name such as <+03> may hold digits and signs and ends at the '>'; an unquoted name
    // needs at least three letters.
    if (*p == '<') {
        while (*p && *p != '>') {
            ++p;
        }
        if (*p != '>') {
            return false;
        }
        ++p;
        return true;
    }
    const char* start = p;
    while (std::isalpha(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p - start >= 3;
}

bool readNumber(const char*& p, int64_t& out)
{
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
        return false;
    }
    out = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        out = out * 10 + (*p++ - '0');
    }
    return true;
}

// [+-]hh[:mm[:ss]] as seconds.
bool readClock(const char*& p, int64_t& out)
{
    int sign = 1;
    if (*p == '+' || *p == '-') {
        // POSIX offsets count hours west of Greenwich, so callers negate the result: "EST5" reads
        // as 18000 and gives a standard offset of -18000.
        sign = *p++ == '-' ? -1 : 1;
    }
    int64_t part = 0;
    if (!readNumber(p, part)) {
        return false;
    }
    out = part * 3600;
    for (int64_t scale : {60, 1}) {
        if (*p != ':') {
            break;
        }
        ++p;
        if (!readNumber(p, part)) {
            return false;
        }
        out += part * scale;
    }
    out *= sign;
    return true;
}

bool readDate(const char*& p, CxZoneRules::PosixRule::Date& date)
{
    using Rule = CxZoneRules::PosixRule;
    int64_t a = 0, b = 0, c = 0;
    if (*p == 'M') {
        ++p;
        if (!readNumber(p, a) || *p++ != '.' || !readNumber(p, b) || *p++ != '.' || !readNumber(p, c) || a < 1 ||
            a > 12 || b < 1 || b > 5 || c > 6) {
            return false;
        }
        // The switch time defaults to 02:00 local (7200 seconds) unless a /time follows.
        date = {Rule::MonthWeekDay, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), 7200};
    } else if (*p == 'J') {
        ++p;
        if (!readNumber(p, a) || a < 1 || a > 365) {
            return false;
        }
        date = {Rule::JulianNoLeap, 0, 0, static_cast<int>(a), 7200};
    } else {
        if (!readNumber(p, a) || a > 365) {
            return false;
        }
        date = {Rule::ZeroBasedDay, 0, 0, static_cast<int>(a), 7200};
    }
    if (*p == '/') {
        ++p;
        return readClock(p, date.time);
    }
    return true;
}

uint32_t be32(const std::string& b, size_t at)
{
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

int64_t be64(const std::string& b, size_t at) { return static_cast<int64_t>((uint64_t(be32(b, at)) << 32) | be32(b, at + 4)); }

bool safeZoneName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '_' && c != '-' && c != '+') {
            return false;
        }
    }
    return true;
}

} // namespace

bool CxZoneRules::PosixRule::parse(const std::string& text, PosixRule& out)
{
    const char* p = text.c_str();
    int64_t west = 0;
    if (!readName(p) || !readClock(p, west)) {
        return false;
    }
    out = PosixRule();
    out.standard = static_cast<int32_t>(-west);
    if (*p == '\0') {
        return true;
    }
    if (!readName(p)) {
        return false;
    }
    out.hasDaylight = true;
    // Without an explicit daylight offset, daylight time is one hour ahead of standard time.
    out.daylight = out.standard + 3600;
    if (*p != ',' && *p != '\0') {
        if (!readClock(p, west)) {
            return false;
        }
        out.daylight = static_cast<int32_t>(-west);
    }
    // A daylight name without dates: the rules this system never ships; read as no change.
    if (*p == '\0') {
        out.hasDaylight = false;
        return true;
    }
    // Exactly two dates must follow, as ",start,end", with nothing after them.
    return *p++ == ',' && readDate(p, out.start) && *p++ == ',' && readDate(p, out.end) && *p == '\0';
}

int32_t CxZoneRules::PosixRule::offsetAt(int64_t utc) const
{
    if (!hasDaylight) {
        return standard;
    }
    // The year comes from local standard time, so an instant late on December 31 UTC in a zone
    // east of Greenwich already counts toward the next year.
    const int64_t year = yearOf(floorDiv(utc + standard, 86400));
    // Start is given in standard time, end in daylight time.
    const int64_t start = ruleDay(this->start, year) * 86400 + this->start.time - standard;
    const int64_t finish = ruleDay(this->end, year) * 86400 + this->end.time - daylight;
    // When the end comes before the start, as in the southern hemisphere, daylight time is the
    // part of the year outside the interval. For EST5EDT,M3.2.0,M11.1.0 in 2024, daylight time
    // runs from 07:00 UTC on March 10 to 06:00 UTC on November 3.
    const bool inside = start < finish ? (utc >= start && utc < finish) : (utc < finish || utc >= start);
    return inside ? daylight : standard;
}

std::shared_ptr<const CxZoneRules> CxZoneRules::parse(const std::string& b)
{
    if (b.size() < 44 || b.compare(0, 4, "TZif") != 0 || b[4] < '2') {
        return nullptr;   // only files with 64-bit data (version 2 and later)
    }
    auto counts = [&](size_t at, uint32_t (&c)[6]) {
        for (int i = 0; i < 6; ++i) {
            c[i] = be32(b, at + 20 + 4 * i);
        }
    };
    uint32_t c[6];   // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    counts(0, c);
    // Skips the 32-bit block: 5 bytes per transition, 6 per type, the abbreviation characters, 8
    // per leap record and one per indicator. The second header must start right after it.
    size_t at = 44 + size_t(c[3]) * 5 + size_t(c[4]) * 6 + c[5] + size_t(c[2]) * 8 + c[1] + c[0];
    if (b.size() < at + 44 || b.compare(at, 4, "TZif") != 0) {
        return nullptr;
    }
    counts(at, c);
    at += 44;
    // In the 64-bit block, times take 8 bytes, so each transition costs 9 bytes and each leap
    // record costs 12. A file with no types is refused, because every lookup needs one.
    const size_t need = size_t(c[3]) * 9 + size_t(c[4]) * 6 + c[5] + size_t(c[2]) * 12 + c[1] + c[0];
    if (c[4] == 0 || b.size() < at + need) {
        return nullptr;
    }
    auto rules = std::make_shared<CxZoneRules>();
    for (uint32_t i = 0; i < c[3]; ++i) {
        rules->m_transitions.push_back(be64(b, at + 8 * i));
    }
    at += size_t(c[3]) * 8;
    for (uint32_t i = 0; i < c[3]; ++i) {
        uint8_t type = uint8_t(b[at + i]);
        // offsetAt uses each transition's type as an index into m_offsets, so a single
        // out-of-range index refuses the whole file.
        if (type >= c[4]) {
            return nullptr;
        }
        rules->m_typeOf.push_back(type);
    }
    at += c[3];
    for (uint32_t i = 0; i < c[4]; ++i) {
        // Each type record is a 4-byte signed offset, a 1-byte daylight flag and a 1-byte
        // abbreviation index; only the offset is kept.
        rules->m_offsets.push_back(static_cast<int32_t>(be32(b, at + 6 * i)));
    }
    // Before the first transition: the first standard-time type (else the first type).
    rules->m_initial = rules->m_offsets[0];
    for (uint32_t i = 0; i < c[4]; ++i) {
        if (b[at + 6 * i + 4] == 0) {
            rules->m_initial = rules->m_offsets[i];
            break;
        }
    }
    at += size_t(c[4]) * 6 + c[5] + size_t(c[2]) * 12 + c[1] + c[0];
    // The POSIX rule sits between two newlines after the data; an empty or unparsable rule leaves
    // m_hasRule false.
    if (at < b.size() && b[at] == '\n') {
        size_t close = b.find('\n', at + 1);
        if (close != std::string::npos && close > at + 1) {
            rules->m_hasRule = PosixRule::parse(b.substr(at + 1, close - at - 1), rules->m_rule);
        }
    }
    return rules;
}

std::shared_ptr<const CxZoneRules> CxZoneRules::find(const std::string& name)
{
    // Failed lookups are cached as null too, so a bad or missing name costs one file read per
    // process.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const CxZoneRules>> cache;
    std::lock_guard<std::mutex> guard(mutex);
    auto known = cache.find(name);
    if (known != cache.end()) {
        return known->second;
    }
    std::shared_ptr<const CxZoneRules> rules;
    // Refuses absolute paths, "..", and any character other than letters, digits, '/', '_', '-'
    // and '+', so the read stays under the zone directory.
    if (safeZoneName(name)) {
        std::ifstream file(ZoneDirectory + name, std::ios::binary);
        std::ostringstream bytes;
        if (file && (bytes << file.rdbuf())) {
            rules = parse(bytes.str());
        }
    }
    cache.emplace(name, rules);
    return rules;
}

int32_t CxZoneRules::offsetAt(int64_t utc) const
{
    // With no transitions, the POSIX rule, if there is one, covers all time; otherwise instants
    // before the first transition use m_initial.
    if (m_transitions.empty() || utc < m_transitions.front()) {
        return m_transitions.empty() && m_hasRule ? m_rule.offsetAt(utc) : m_initial;
    }
    if (utc >= m_transitions.back() && m_hasRule) {
        return m_rule.offsetAt(utc);
    }
    // Keeps m_transitions[low] <= utc, with utc below m_transitions[high] or high past the end.
    // When they close in, low is the last transition in effect.
    size_t low = 0, high = m_transitions.size();
    while (high - low > 1) {
        size_t middle = (low + high) / 2;
        (m_transitions[middle] <= utc ? low : high) = middle;
    }
    return m_offsets[m_typeOf[low]];
}
