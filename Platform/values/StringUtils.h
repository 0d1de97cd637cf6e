#pragma once
// Small text operations shared by the session, the driver front and the statement layer.

#include "Platform/values/Json.h"
#include "Platform/values/StringView.h"

#include <cstdint>
#include <string>

namespace cx {

namespace StringUtils {

/// Scheme, host and port of a URL text; each empty when not found.
struct ParsedURL {
    std::string scheme;
    std::string host;
    std::string port;
};

/// A lenient split of a URL that never fails: scheme before "://" (when something follows
/// it), host up to ':', '/', '?' or '#', port after a ':' that comes before those.
ParsedURL parseURL(std::string url);

/// Schemes, hosts and ports equal byte for byte; an "https" URL without a port has port 443.
bool isSameOrigin(std::string first, std::string second);

/// True when the catalog search pattern holds an unescaped '_' or '%' (a wildcard), and then
/// `name` is empty; otherwise `name` is the pattern with its escapes (backslash before '_',
/// '%', backslash or '"') removed.
bool unescapePattern(std::string pattern, std::string& name);

/// The JSON document of a text; "CXAssertionFailure" (error_in_json) when it is not JSON.
SharedJsonValue parseJSON(const std::string& text);

/// Remove every leading (trailing) copy of `c`.
void trimLeft(std::string& text, char c);
void trimRight(std::string& text, char c);

} // namespace StringUtils

} // namespace cx
