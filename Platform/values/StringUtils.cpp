/*
 * Splits and compares URL texts, reads catalog search patterns and JSON documents, and trims
 * characters from string ends. isSameOrigin builds on parseURL and fills in the https default port
 * before it compares; the other functions stand alone, and none keeps state.
 */
#include "Platform/values/StringUtils.h"

#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"

namespace cx {

namespace StringUtils {

ParsedURL parseURL(std::string url)
{
    ParsedURL parsed;
    if (url.empty())
        return parsed;
    size_t hostStart = 0;
    const size_t separator = url.find("://");
    if (separator != std::string::npos && separator + 3 < url.size()) {
        parsed.scheme = url.substr(0, separator);
        hostStart = separator + 3;
    }
    // The authority ends at the first '/', '?' or '#'; a ':' beyond that is no port separator.
    const size_t authorityEnd = url.find_first_of("/?#", hostStart);
    const size_t colon = url.find(':', hostStart);
    // A missing end stays npos, which substr reads as "to the end of the text".
    const auto length = [](size_t from, size_t to) { return to == std::string::npos ? to : to - from; };
    if (colon == std::string::npos || colon >= authorityEnd) {
        parsed.host = url.substr(hostStart, length(hostStart, authorityEnd));
    } else {
        parsed.host = url.substr(hostStart, colon - hostStart);
        parsed.port = url.substr(colon + 1, length(colon + 1, authorityEnd));
    }
    CX_LOG_TRACE("cx", "StringUtils", "parseURL", "Url=%s, parsed scheme=%s, parsed host=%s, parsed port=%s",
                 url.c_str(), parsed.scheme.c_str(), parsed.host.c_str(), parsed.port.c_str());
    return parsed;
}

bool isSameOrigin(std::string first, std::string second)
{
    ParsedURL a = parseURL(std::move(first));
    ParsedURL b = parseURL(std::move(second));
    for (ParsedURL* url : {&a, &b}) {
        if (url->port.empty() && url->scheme == "https")
            url->port = "443";
    }
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

bool unescapePattern(std::string pattern, std::string& name)
{
    name.clear();
    bool escaped = false;
    // "MY\_T" gives name "MY_T" and false, and "MY_T" gives true. A backslash before any other
    // character, or at the end, is kept as a literal.
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (escaped) {
            name += c;
            escaped = false;
        } else if (c == '_' || c == '%') {
            name.clear();
            return true;
        } else if (c == '\\' && i + 1 < pattern.size() &&
                   (pattern[i + 1] == '_' || pattern[i + 1] == '%' || pattern[i + 1] == '\\' ||
                    pattern[i + 1] == '"')) {
            escaped = true;
        } else {
            name += c;
        }
    }
    return false;
}

SharedJsonValue parseJSON(const std::string& text)
{
    CX_LOG_TRACE("cx", "StringUtils", "parseJSON", "Parse JSON: \n%s", text.c_str());
    picojson::value document;
    // json::parse returns an error message, which is empty on success.
    if (!json::parse(text, document).empty())
        CX_THROW_INCIDENT("CXAssertionFailure", "error_in_json");
    return SharedJsonValue(std::move(document));
}

void trimLeft(std::string& text, char c)
{
    // When every character is c, find_first_not_of gives npos and the whole text is erased.
    text.erase(0, text.find_first_not_of(c));
}

void trimRight(std::string& text, char c)
{
    const size_t last = text.find_last_not_of(c);
    // npos here means the text is empty or all c, so everything from position 0 is erased.
    text.erase(last == std::string::npos ? 0 : last + 1);
}

} // namespace StringUtils

} // namespace cx
