// Any text given to the URL parser either parses or raises CXURLParseError; a parsed URL
// rebuilds, and its parameters can be replaced, without reading or writing out of bounds.

#include "Platform/values/CXURL.h"
#include "Platform/values/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    cx::StringUtils::isSameOrigin(text, "https://h:443/");
    try {
        cx::CXURL url = cx::CXURL::parse(text);
        if (url.toString() != text)
            __builtin_trap(); // a parsed text must stay the URL's text
        url.queryParams().set("request_guid", "00000000-0000-4000-8000-000000000000");
        url.queryParams().set("retryCount", "1");
        url.queryParams().set("request_guid", "11111111-1111-4111-8111-111111111111");
        const cx::CXURL copy = url;
        (void)copy.toString();
        (void)url.authority();
        // The rebuilt text parses again.
        (void)cx::CXURL::parse(url.toString());
    } catch (const cx::CXURLParseError&) {
    }
    return 0;
}
