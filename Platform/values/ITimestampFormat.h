#pragma once
// The service's timestamp format language ("YYYY-MM-DD HH24:MI:SS.FF TZH:TZM" and the like),
// its compiled form and the registry of the formats compiled once at load.

#include "Platform/values/Timestamp.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cx {

/// Element codes of the format language.
namespace TimestampElement {
constexpr int32_t YEAR = 0, MONTH = 1, MONTH_NAME = 2, DAY = 3, WEEKDAY = 4, HOUR24 = 5, HOUR12 = 6,
                  MERIDIEM = 7, MINUTE = 8, SECOND = 9, FRACTION = 10, TZ_HOUR_MINUTE = 11,
                  TZ_HOUR_MINUTE_PACKED = 12, TZ_HOUR = 13, TZ_GMT = 14, TZ_INDEX = 15, LITERAL = 16;
}

struct TimestampFormatToken {
    std::string text;    ///< the format text of the token (quoted literals with their quotes)
    std::string pattern; ///< strftime pattern of a calendar token; empty otherwise
    std::vector<int32_t> codes;
    int32_t fractionDigits = 0; ///< fraction tokens: the digit after "FF", or -1
};

class TimestampFormat {
public:
    using Cache = std::unordered_map<std::string, std::unique_ptr<TimestampFormat>>;

    /// A predefined format: registered under its text (the first of equal texts keeps it).
    TimestampFormat(int32_t id, const char* text);
    explicit TimestampFormat(const std::string& text);
    virtual ~TimestampFormat() = default;
    TimestampFormat(const TimestampFormat&) = delete;
    TimestampFormat& operator=(const TimestampFormat&) = delete;

    static const TimestampFormat* findPredefined(const std::string& text);
    /// The predefined format of the text, else the cache's, compiled on first use.
    static void getOrCompile(const TimestampFormat*& out, const std::string& text, Cache& cache);
    static void initElementTables();

    int32_t id() const { return m_id; }
    const std::string& text() const { return m_text; }
    const std::vector<TimestampFormatToken>& tokens() const { return m_tokens; }
    bool hasTimeZone() const { return m_hasTimeZone; }

    static std::map<std::string, const TimestampFormat*> predefinedByText;
    static std::map<std::string_view, std::string> elementStrftime;
    static std::map<std::string_view, int32_t> elementCodes;

private:
    void compile(const std::string& text);

    int32_t m_id = 0;
    std::string m_text;
    std::vector<TimestampFormatToken> m_tokens;
    bool m_hasTimeZone = false;
};

/// The 37 formats compiled when the driver is loaded, ids 0-36.
constexpr int kPredefinedTimestampFormatCount = 37;
extern const TimestampFormat PredefinedTimestampFormats[kPredefinedTimestampFormatCount];

/// Formats timestamps for a result.
class ITimestampFormat {
public:
    virtual ~ITimestampFormat() = default;
    virtual std::string& format(std::string& out, const Timestamp& value, int32_t scale,
                                int32_t logicalType) const = 0;
};

} // namespace cx
