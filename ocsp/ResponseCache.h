#pragma once
// The in-memory OCSP response cache: one JSON object whose members map the Base64 of a DER
// certificate id to [query time in seconds since the epoch, Base64 of the DER response]. It is
// the document of the cache file and of the response-cache server alike.
//
// Not thread-safe on its own: the revocation checker holds the OCSP mutex around every use.

#include "ocsp/OpenSslTypes.h"
#include "ocsp/TransferLines.h"

#include <cjson/cJSON.h>

#include <ctime>
#include <cstdint>
#include <memory>
#include <string>

namespace cx {
namespace ocsp {

class ResponseCache {
public:
    /// A member is usable while younger than this (five days).
    static constexpr int64_t kMaxAgeSeconds = 432000;

    bool present() const { return m_root != nullptr; }
    /// Creates the cache empty when it is absent.
    void ensure();
    /// Absent again.
    void release();
    /// Replaces the cache with the parsed document; false (and an empty cache) when the text is
    /// no JSON object.
    bool load(const std::string& text);
    /// The cache as JSON without whitespace ("{}" when absent).
    std::string print() const;
    size_t size() const;
    /// True when a member was added or removed since the last load or release.
    bool modified() const { return m_modified; }

    /// A usable response for the certificate id (the caller owns it), or null.
    ResponsePtr lookup(const OCSP_CERTID* id, std::time_t now, TransferLines& lines);
    /// Stores the response for the id with the query time `now`, replacing the id's member.
    void insert(const OCSP_CERTID* id, const OCSP_RESPONSE* response, std::time_t now, TransferLines& lines);
    void remove(const OCSP_CERTID* id, TransferLines& lines);
    /// Adds every member of a downloaded document whose name decodes, replacing members with an
    /// equal id. The values are judged at lookup.
    void merge(const std::string& documentText, TransferLines& lines);

private:
    struct JsonFree {
        void operator()(cJSON* json) const { cJSON_Delete(json); }
    };

    cJSON* find(const OCSP_CERTID* id, TransferLines& lines) const;
    void removeMember(cJSON* member);

    std::unique_ptr<cJSON, JsonFree> m_root;
    bool m_modified = false;
};

} // namespace ocsp
} // namespace cx
