#pragma once
// The session parameters the service sends in the "parameters" array of its replies, kept by
// value kind, and the type-mapping choices among them.
#include "Platform/values/Json.h"
#include "Platform/values/TypeMappingFlags.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace cx {

class CommonSessionParameters {
public:
    CommonSessionParameters() = default;
    /// Reads a "parameters" value: null (no parameters) or an array of {"name", "value"}.
    explicit CommonSessionParameters(const picojson::value& parameters);

    void clear();

    std::unordered_map<std::string, bool> booleans;
    std::unordered_map<std::string, int32_t> integers;
    std::unordered_map<std::string, std::string> texts;
};

} // namespace cx
