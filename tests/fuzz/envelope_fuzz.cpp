// Any reply body is read as an envelope or refused with the driver's assertion; the parsed
// document is written, and what is written reads back and is written again unchanged (doubles
// keep six decimals on the wire, so the first write may round them).

#include "Platform/http/RestResponse.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    cx::RestResponse response;
    response.writeBody(reinterpret_cast<const char*>(data), size);
    try {
        response.readEnvelope();
        (void)response.data();
        const std::string written = cx::json::serialize(*response.json());
        picojson::value back;
        if (!cx::json::parse(written, back).empty() || cx::json::serialize(back) != written)
            __builtin_trap();
    } catch (const cx::CXIncident&) {
    }
    return 0;
}
