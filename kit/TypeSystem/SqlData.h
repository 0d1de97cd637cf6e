#pragma once
// A value of one SQL type, in the representation the converters read: UTF-8 (or UTF-16 for
// the wide types) text with its length, bytes, a TDWExactNumericType, a binary integer of the
// type's width, float or double, the date/time/timestamp records, a GUID; or NULL.

#include "TypeSystem/SqlTypeMetadata.h"
#include "TypeSystem/TDWExactNumericType.h"
#include "TypeSystem/TDWValues.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace Simba {
namespace Support {

class SqlData {
public:
    explicit SqlData(const SqlTypeMetadata& metadata);
    virtual ~SqlData() = default;

    const SqlTypeMetadata& GetMetadata() const { return *m_metadata; }
    int16_t GetTDWType() const { return m_metadata->GetTDWType(); }

    bool IsNull() const { return m_isNull; }
    void SetNull() { m_isNull = true; }

    /// The value as the converters read it: a pointer and its length in bytes.
    const void* GetBuffer() const { return m_isVariable ? static_cast<const void*>(m_bytes.data()) : m_fixed; }
    int64_t GetLength() const { return m_isVariable ? static_cast<int64_t>(m_bytes.size()) : m_fixedLength; }

    /// Character (UTF-8, or UTF-16 bytes for the wide types) and binary values.
    void SetBytes(const void* data, size_t length);
    void AppendBytes(const void* data, size_t length);
    void SetText(const std::string& utf8) { SetBytes(utf8.data(), utf8.size()); }

    /// A fixed-size value: the integer of the column's width, float, double, TDWDate, TDWTime,
    /// TDWTimestamp, TDWExactNumericType, SQLGUID, or a byte for BIT.
    template <typename T>
    void SetFixed(const T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value && sizeof(T) <= kFixedCapacity, "fixed value");
        std::memcpy(m_fixed, &value, sizeof(T));
        m_fixedLength = sizeof(T);
        m_isVariable = false;
        m_isNull = false;
    }
    void SetFixedBytes(const void* data, size_t size)
    {
        std::memcpy(m_fixed, data, size < kFixedCapacity ? size : kFixedCapacity);
        m_fixedLength = static_cast<int64_t>(size < kFixedCapacity ? size : kFixedCapacity);
        m_isVariable = false;
        m_isNull = false;
    }
    template <typename T>
    T GetFixed() const
    {
        T value;
        std::memcpy(&value, m_fixed, sizeof(T));
        return value;
    }

    /// Points the value at a buffer the caller owns; containers of this kit never do.
    virtual void AttachBuffer(const void* buffer, size_t length);

private:
    static constexpr size_t kFixedCapacity = 32;

    std::unique_ptr<SqlTypeMetadata> m_metadata;
    bool m_isNull = true;
    bool m_isVariable = true;
    std::string m_bytes;
    alignas(16) unsigned char m_fixed[kFixedCapacity] = {};
    int64_t m_fixedLength = 0;
};

/// Hex text to bytes ("DSIHexToBinaryConversionOddLengthError",
/// "DSIHexToBinaryConversionInvalidCharacterError" as DSIException).
class DSITypeUtilities {
public:
    static std::string HexStringToBinary(const char* text, size_t length);
    /// The number of bytes a hex text holds; the odd-length error for a text of odd length.
    static size_t HexBinaryLength(const char* text, size_t length);
    /// The same into `out`, whose capacity is kept (no allocation once it is large enough).
    static void HexStringToBinary(const char* text, size_t length, std::string& out);
};

} // namespace Support
} // namespace Simba
