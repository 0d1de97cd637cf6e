/*
 * Implements IHeader over a CJSONObject. A new header starts with typ set to "JWT", and a parsed
 * header holds whatever its Base64url part decodes to. The algorithm is stored under alg by its
 * name and read back through algorithmFromName.
 */
#include "CJSONObject.h"

#include "caldrix/client/jwt/Jwt.h"

namespace Caldrix {
namespace Client {
namespace Jwt {

namespace {

class CJSONHeader : public IHeader {
public:
    CJSONHeader() { m_json.set("typ", cJSON_CreateString("JWT")); }
    explicit CJSONHeader(const std::string& part) : m_json(part) {}

    // Passing UNKNOWN stores the text "UNKNOWN".
    void setAlgorithm(AlgorithmType type) override { m_json.set("alg", cJSON_CreateString(algorithmName(type))); }

    void setCustomField(const std::string& name, const std::string& value) override
    {
        m_json.set(name, cJSON_CreateString(value.c_str()));
    }

    AlgorithmType getAlgorithm() const override
    {
        const cJSON* alg = m_json.findNoCase("alg");
        // The member name ignores case, but its value must spell a known name exactly. Any other
        // value, or a value that is not a string, gives UNKNOWN.
        return cJSON_IsString(alg) ? algorithmFromName(alg->valuestring) : UNKNOWN;
    }

    std::string getCustomField(const std::string& name) const override
    {
        const cJSON* field = m_json.findNoCase(name);
        // A missing field and a non-string field both read as "NA".
        return cJSON_IsString(field) ? field->valuestring : "NA";
    }

    std::string serialize(bool formatted) const override { return m_json.serialize(formatted); }

private:
    CJSONObject m_json;
};

} // namespace

std::unique_ptr<IHeader> IHeader::create()
{
    return std::make_unique<CJSONHeader>();
}

std::unique_ptr<IHeader> makeHeaderFromPart(const std::string& part)
{
    return std::make_unique<CJSONHeader>(part);
}

} // namespace Jwt
} // namespace Client
} // namespace Caldrix
