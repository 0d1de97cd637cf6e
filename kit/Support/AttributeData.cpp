/*
 * Wraps one typed attribute value. Each factory stores a type tag together with the value, widened
 * into a 64-bit signed or unsigned slot, a pointer or a string, and each getter checks the tag
 * before narrowing back. Because several signed kinds share the int64_t slot and several unsigned
 * kinds the uint64_t slot, only the tag tells an Int16 from an Int32.
 */
#include "Support/AttributeData.h"

#include "Support/Exceptions.h"

namespace Simba {
namespace Support {

std::unique_ptr<AttributeData> AttributeData::MakePointerType(void* value)
{
    return std::make_unique<AttributeData>(ATTR_POINTER, value);
}
std::unique_ptr<AttributeData> AttributeData::MakeWStringType(const simba_wstring& value)
{
    return std::make_unique<AttributeData>(ATTR_WSTRING, value);
}
std::unique_ptr<AttributeData> AttributeData::MakeInt16Type(int16_t value)
{
    return std::make_unique<AttributeData>(ATTR_INT16, static_cast<int64_t>(value));
}
std::unique_ptr<AttributeData> AttributeData::MakeUInt16Type(uint16_t value)
{
    return std::make_unique<AttributeData>(ATTR_UINT16, static_cast<uint64_t>(value));
}
std::unique_ptr<AttributeData> AttributeData::MakeInt32Type(int32_t value)
{
    return std::make_unique<AttributeData>(ATTR_INT32, static_cast<int64_t>(value));
}
std::unique_ptr<AttributeData> AttributeData::MakeUInt32Type(uint32_t value)
{
    return std::make_unique<AttributeData>(ATTR_UINT32, static_cast<uint64_t>(value));
}
std::unique_ptr<AttributeData> AttributeData::MakeInt64Type(int64_t value)
{
    return std::make_unique<AttributeData>(ATTR_INT64, value);
}
std::unique_ptr<AttributeData> AttributeData::MakeNativeUIntType(uint64_t value)
{
    return std::make_unique<AttributeData>(ATTR_NATIVE_UINT, value);
}
std::unique_ptr<AttributeData> AttributeData::MakeNativeIntType(int64_t value)
{
    return std::make_unique<AttributeData>(ATTR_NATIVE_INT, value);
}

// Throws SupportException carrying the expected and actual tags as decimal text, so reading an
// Int16 attribute as Int32 fails instead of returning a value.
void AttributeData::Expect(AttributeType expected) const
{
    if (m_type != expected)
        throw SupportException(SI_ERR_ATTR_TYPE_MISMATCH,
                               {simba_wstring(std::to_string(expected)), simba_wstring(std::to_string(m_type))});
}

void* AttributeData::GetPointerValue() const { Expect(ATTR_POINTER); return std::get<void*>(m_value); }
const simba_wstring& AttributeData::GetWStringValue() const { Expect(ATTR_WSTRING); return std::get<simba_wstring>(m_value); }
// The narrowing casts return the value unchanged, because the tag check admits only values the
// matching factory stored from a type of this width.
int16_t AttributeData::GetInt16Value() const { Expect(ATTR_INT16); return static_cast<int16_t>(std::get<int64_t>(m_value)); }
uint16_t AttributeData::GetUInt16Value() const { Expect(ATTR_UINT16); return static_cast<uint16_t>(std::get<uint64_t>(m_value)); }
int32_t AttributeData::GetInt32Value() const { Expect(ATTR_INT32); return static_cast<int32_t>(std::get<int64_t>(m_value)); }
uint32_t AttributeData::GetUInt32Value() const { Expect(ATTR_UINT32); return static_cast<uint32_t>(std::get<uint64_t>(m_value)); }
int64_t AttributeData::GetInt64Value() const { Expect(ATTR_INT64); return std::get<int64_t>(m_value); }
// The Native kinds use the same 64-bit slots, told apart from Int64 only by their tags.
uint64_t AttributeData::GetNativeUIntValue() const { Expect(ATTR_NATIVE_UINT); return std::get<uint64_t>(m_value); }
int64_t AttributeData::GetNativeIntValue() const { Expect(ATTR_NATIVE_INT); return std::get<int64_t>(m_value); }

} // namespace Support
} // namespace Simba
