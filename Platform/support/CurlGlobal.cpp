/*
 * Initialises libcurl once per process under a function-local mutex. A failed curl_global_init
 * throws an incident and leaves the flag unset, so a later call tries again.
 */
#include "Platform/support/CurlGlobal.h"

#include "Platform/support/CXIncident.h"

#include <curl/curl.h>

#include <mutex>

namespace cx {

void initializeCurlOnce()
{
    static std::mutex mutex;
    static bool initialized = false;
    std::lock_guard<std::mutex> guard(mutex);
    if (initialized)
        return;
    const CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
    if (code != CURLE_OK)
        CX_THROW_INCIDENT("CXCurlCallFailed", "curl_global_init()", static_cast<int>(code),
                          std::string(curl_easy_strerror(code)));
    initialized = true;
}

} // namespace cx
