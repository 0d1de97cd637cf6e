// Any reply body is read as an envelope or refused with the driver's assertion; the parsed
// document serializes and reads back.

#include "Platform/RestResponse.h"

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
        if (!cx::json::parse(written, back).empty() || !(back == *response.json()))
            __builtin_trap(); // what the driver writes must read back as the same document
    } catch (const cx::CXIncident&) {
    }
    return 0;
}
