#pragma once
// One cJSON object owned for a token header or claim set.

#include <cjson/cJSON.h>

#include <memory>
#include <string>

namespace Caldrix {
namespace Client {
namespace Jwt {

struct CJSONDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using CJSONPointer = std::unique_ptr<cJSON, CJSONDeleter>;

class CJSONObject {
public:
    /// An empty object; std::bad_alloc when it cannot be made.
    CJSONObject();
    /// The object of a Base64url token part: Util::Base64DecodeException for text that is not
    /// Base64url, JwtException "Error parsing JSon object" for bytes that are no JSON object.
    explicit CJSONObject(const std::string& part);

    /// Sets a member (name matched without regard to case: an existing member keeps its place
    /// and takes the new spelling; a new one goes last). std::bad_alloc when `value` is null;
    /// the object is then unchanged.
    void set(const std::string& name, cJSON* value);
    /// Matched without regard to case.
    const cJSON* findNoCase(const std::string& name) const;
    /// Matched exactly.
    const cJSON* find(const std::string& name) const;
    void remove(const std::string& name);
    /// The Base64url text of the printed JSON.
    std::string serialize(bool formatted) const;

private:
    CJSONPointer m_object;
};

class IHeader;
class IClaimSet;
/// The header and claim set of a parsed token, from their Base64url parts.
std::unique_ptr<IHeader> makeHeaderFromPart(const std::string& part);
std::unique_ptr<IClaimSet> makeClaimSetFromPart(const std::string& part);

} // namespace Jwt
} // namespace Client
} // namespace Caldrix
