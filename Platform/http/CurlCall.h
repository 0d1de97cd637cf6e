#pragma once
// Checked libcurl set-up calls: a failing call raises "CXCurlCallFailed" with the call's text, the
// library's code and its text, so that no option is silently lost (an unknown option, a value the
// library refuses, no memory).

#include "Platform/support/CXIncident.h"

#include <curl/curl.h>

#include <string>

namespace cx {

inline void throwCurlCallFailed(const std::string& call, CURLcode code)
{
    CX_THROW_INCIDENT("CXCurlCallFailed", call, static_cast<int>(code), std::string(curl_easy_strerror(code)));
}

template <typename Value>
void setCurlOption(CURL* curl, CURLoption option, Value value, const char* optionName)
{
    const CURLcode code = curl_easy_setopt(curl, option, value);
    if (code != CURLE_OK)
        throwCurlCallFailed(std::string("curl_easy_setopt(") + optionName + ")", code);
}

} // namespace cx

/// Sets one easy-handle option and raises "CXCurlCallFailed" when the library refuses it.
#define CX_CURL_SETOPT(curl, option, value) ::cx::setCurlOption(curl, option, value, #option)
