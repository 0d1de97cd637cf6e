#pragma once
// The timestamp formatter of one result: the result's six output formats, compiled (or found
// among the predefined ones) once, applied to DATE, TIME and the three timestamp kinds.

#include "Platform/values/ITimestampFormat.h"

#include <string>

namespace cx {

class TimestampFormatImpl : public ITimestampFormat {
public:
    /// Sets the formats from the result's texts; an empty kind-specific timestamp text leaves
    /// that kind on the generic timestamp format.
    void setFormats(const std::string& timestampText, const std::string& ltzText, const std::string& ntzText,
                    const std::string& tzText, const std::string& dateText, const std::string& timeText);

    std::string& format(std::string& out, const Timestamp& value, int32_t scale,
                        int32_t logicalType) const override;

private:
    TimestampFormat::Cache m_cache;
    std::string m_timestampFormatText;
    std::string m_dateFormatText;
    std::string m_timeFormatText;
    const TimestampFormat* m_timestampFormat = nullptr;
    const TimestampFormat* m_ltzFormat = nullptr;
    const TimestampFormat* m_ntzFormat = nullptr;
    const TimestampFormat* m_tzFormat = nullptr;
    const TimestampFormat* m_dateFormat = nullptr;
    const TimestampFormat* m_timeFormat = nullptr;
};

} // namespace cx
