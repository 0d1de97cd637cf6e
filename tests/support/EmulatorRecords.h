#pragma once
// The requests an emulator recorded, read into plain records for assertions.

#include "support/Emulator.h"

#include <picojson.h>
#include <strings.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace cxtest {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;   ///< as it arrived, parameters in their order
    std::map<std::string, std::string> params;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string param(const std::string& name) const
    {
        const auto found = params.find(name);
        return found == params.end() ? "<absent>" : found->second;
    }
    std::string header(const std::string& name) const
    {
        for (const auto& [key, value] : headers)
            if (strcasecmp(key.c_str(), name.c_str()) == 0)
                return value;
        return "<absent>";
    }
    /// The body as JSON; a null when it is none.
    picojson::value json() const
    {
        picojson::value value;
        return picojson::parse(value, body).empty() ? value : picojson::value();
    }
};

/// The records of a control reply {"requests": [...]}, oldest first.
inline std::vector<RecordedRequest> recordsFrom(const std::string& reply)
{
    picojson::value all;
    const std::string error = picojson::parse(all, reply);
    if (!error.empty())
        throw std::runtime_error("emulator records: " + error);
    std::vector<RecordedRequest> out;
    for (const picojson::value& item : all.get("requests").get<picojson::array>()) {
        RecordedRequest record;
        record.method = item.get("method").to_str();
        record.path = item.get("path").to_str();
        record.query = item.get("query").to_str();
        if (item.get("body").is<std::string>())
            record.body = item.get("body").get<std::string>();
        for (const picojson::value& pair : item.get("params").get<picojson::array>())
            record.params[pair.get(0).to_str()] = pair.get(1).to_str();
        for (const picojson::value& pair : item.get("headers").get<picojson::array>())
            record.headers.emplace_back(pair.get(0).to_str(), pair.get(1).to_str());
        out.push_back(std::move(record));
    }
    return out;
}

/// What arrived at `path` (every path when empty), oldest first.
inline std::vector<RecordedRequest> recordedRequests(const Emulator& emulator, const std::string& path = "")
{
    return recordsFrom(emulator.requests(path));
}

} // namespace cxtest
