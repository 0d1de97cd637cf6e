/*
 * Implements IClaimSet over a CJSONObject and writes claims only as numbers or strings. A claim
 * set starts empty through IClaimSet::create, or from a token's claims part through
 * makeClaimSetFromPart. containsClaim ignores case, but the typed getters match names exactly. So
 * with a stored "exp", containsClaim("EXP") is true while getClaimInt("EXP") reads 0.
 */
#include "CJSONObject.h"

#include "caldrix/client/jwt/Jwt.h"

#include <cmath>
#include <limits>

namespace Caldrix {
namespace Client {
namespace Jwt {

namespace {

class CJSONClaimSet : public IClaimSet {
public:
    CJSONClaimSet() = default;
    explicit CJSONClaimSet(const std::string& part) : m_json(part) {}

    bool containsClaim(const std::string& name) const override { return m_json.findNoCase(name) != nullptr; }

    void addNumberClaim(const std::string& name, int32_t value) override
    {
        m_json.set(name, cJSON_CreateNumber(value));
    }

    void addStringClaim(const std::string& name, const std::string& value) override
    {
        m_json.set(name, cJSON_CreateString(value.c_str()));
    }

    std::string getClaimString(const std::string& name) const override
    {
        const cJSON* claim = m_json.find(name);
        // A missing claim and a claim that is not a string both read as the empty string, the same
        // as a stored empty string.
        return cJSON_IsString(claim) ? claim->valuestring : "";
    }

    int32_t getClaimInt(const std::string& name) const override
    {
        const cJSON* claim = m_json.find(name);
        if (!cJSON_IsNumber(claim))
            return 0;
        // Truncated toward zero, held within 32 bits.
        const double value = std::trunc(claim->valuedouble);
        // NaN has no integer value, so it reads as 0. Values at or past either bound clamp to that
        // bound, so 1e10 gives 2147483647 and -3.7 gives -3.
        if (std::isnan(value))
            return 0;
        if (value >= std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
        if (value <= std::numeric_limits<int32_t>::min())
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(value);
    }

    double getClaimDouble(const std::string& name) const override
    {
        const cJSON* claim = m_json.find(name);
        // A missing or non-numeric claim reads as 0.0, the same as a stored zero.
        return cJSON_IsNumber(claim) ? claim->valuedouble : 0.0;
    }

    std::string serialize(bool formatted) const override { return m_json.serialize(formatted); }

    void removeClaim(const std::string& name) override { m_json.remove(name); }

private:
    CJSONObject m_json;
};

} // namespace

std::unique_ptr<IClaimSet> IClaimSet::create()
{
    return std::make_unique<CJSONClaimSet>();
}

std::unique_ptr<IClaimSet> makeClaimSetFromPart(const std::string& part)
{
    return std::make_unique<CJSONClaimSet>(part);
}

} // namespace Jwt
} // namespace Client
} // namespace Caldrix
