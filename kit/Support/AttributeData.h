#pragma once
// A typed attribute value, as connection and statement attributes carry them between the
// ODBC edge and the driver. Reading it with the getter of another type is a kit error.

#include "KitCodes.h"
#include "Support/simba_wstring.h"

#include <cstdint>
#include <memory>
#include <variant>

namespace Simba {
namespace Support {

class AttributeData {
public:
    static std::unique_ptr<AttributeData> MakePointerType(void* value);
    static std::unique_ptr<AttributeData> MakeWStringType(const simba_wstring& value);
    static std::unique_ptr<AttributeData> MakeInt16Type(int16_t value);
    static std::unique_ptr<AttributeData> MakeUInt16Type(uint16_t value);
    static std::unique_ptr<AttributeData> MakeInt32Type(int32_t value);
    static std::unique_ptr<AttributeData> MakeUInt32Type(uint32_t value);
    static std::unique_ptr<AttributeData> MakeInt64Type(int64_t value);
    static std::unique_ptr<AttributeData> MakeNativeUIntType(uint64_t value);
    static std::unique_ptr<AttributeData> MakeNativeIntType(int64_t value);

    AttributeType GetAttributeType() const { return m_type; }

    void* GetPointerValue() const;
    const simba_wstring& GetWStringValue() const;
    int16_t GetInt16Value() const;
    uint16_t GetUInt16Value() const;
    int32_t GetInt32Value() const;
    uint32_t GetUInt32Value() const;
    int64_t GetInt64Value() const;
    uint64_t GetNativeUIntValue() const;
    int64_t GetNativeIntValue() const;

    std::unique_ptr<AttributeData> Clone() const { return std::make_unique<AttributeData>(*this); }

    template <typename T>
    AttributeData(AttributeType type, T value) : m_type(type), m_value(value) {}

private:
    void Expect(AttributeType expected) const;

    AttributeType m_type;
    std::variant<void*, simba_wstring, int64_t, uint64_t> m_value;
};

} // namespace Support
} // namespace Simba
