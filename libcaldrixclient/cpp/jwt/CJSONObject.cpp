/*
 * Wraps one cJSON object for a token header or claim set, deleted with the wrapper through
 * CJSONPointer. An object starts either empty or as the decoded and parsed Base64url token part.
 * serialize prints the object and Base64url-encodes the text, so parsed and serialized parts use
 * the same encoding.
 */
#include "CJSONObject.h"

#include "caldrix/client/jwt/Jwt.h"
#include "caldrix/client/util/Base64.h"

#include <cstring>
#include <new>

namespace Caldrix {
namespace Client {
namespace Jwt {

using Util::Base64;

namespace {

// Frees the buffer from a cJSON print through cJSON_free.
struct PrintedText {
    void operator()(char* text) const { cJSON_free(text); }
};

} // namespace

CJSONObject::CJSONObject() : m_object(cJSON_CreateObject())
{
    if (!m_object)
        throw std::bad_alloc();
}

CJSONObject::CJSONObject(const std::string& part)
{
    const Base64::Bytes bytes = Base64::decodeUrlWithoutPadding(part);
    const char* text = reinterpret_cast<const char*>(bytes.data());
    // Parsing stops at the first zero byte, if there is one. For example, decoded bytes `{}`
    // followed by a zero and `x` give a length of 2.
    const void* zero = std::memchr(text, '\0', bytes.size());
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : bytes.size();
    m_object.reset(cJSON_ParseWithLength(text, length));
    // Valid JSON that is an array or a number is refused too, so the wrapper always holds an
    // object.
    if (!m_object || !cJSON_IsObject(m_object.get()))
        throw JwtException("Error parsing JSon object");
}

void CJSONObject::set(const std::string& name, cJSON* value)
{
    // Ownership is taken first so that `value` is deleted when any step below throws.
    CJSONPointer owned(value);
    if (!owned)
        throw std::bad_alloc();
    const bool present = cJSON_GetObjectItem(m_object.get(), name.c_str()) != nullptr;
    const bool done = present ? cJSON_ReplaceItemInObject(m_object.get(), name.c_str(), owned.get())
                              : cJSON_AddItemToObject(m_object.get(), name.c_str(), owned.get());
    if (!done)
        throw std::bad_alloc();
    owned.release();   // the object owns it now
}

const cJSON* CJSONObject::findNoCase(const std::string& name) const
{
    return cJSON_GetObjectItem(m_object.get(), name.c_str());
}

const cJSON* CJSONObject::find(const std::string& name) const
{
    return cJSON_GetObjectItemCaseSensitive(m_object.get(), name.c_str());
}

void CJSONObject::remove(const std::string& name)
{
    // Matching ignores case, as it does in cJSON, and a missing name leaves the object unchanged.
    cJSON_DeleteItemFromObject(m_object.get(), name.c_str());
}

std::string CJSONObject::serialize(bool formatted) const
{
    std::unique_ptr<char, PrintedText> printed(formatted ? cJSON_Print(m_object.get())
                                                         : cJSON_PrintUnformatted(m_object.get()));
    if (!printed)
        throw JwtException("Error serializing JSon object");
    const char* text = printed.get();
    return Base64::encodeUrlWithoutPadding(Base64::Bytes(text, text + std::strlen(text)));
}

} // namespace Jwt
} // namespace Client
} // namespace Caldrix
