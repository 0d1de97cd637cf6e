#pragma once

#include <string>
#include <string_view>

namespace cx {

/// A URL as it may appear in a log line, a diagnostic or a telemetry event: without its query
/// string and fragment. Presigned storage URLs carry their credential in the query.
inline std::string reportableUrl(std::string_view url)
{
    return std::string(url.substr(0, url.find_first_of("?#")));
}

} // namespace cx
