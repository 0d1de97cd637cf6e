#pragma once
// Type codes of the platform layer: the service's logical and physical type kinds, and the
// driver's own SQL type ids reported for the service's types that ODBC has no type for.

#include <cstdint>

namespace cx {

namespace LogicalType {
constexpr int32_t INVALID = 0;
constexpr int32_t BOOLEAN = 1;
constexpr int32_t FIXED = 2;
constexpr int32_t REAL = 3;
constexpr int32_t TEXT = 4;
constexpr int32_t BINARY = 5;
constexpr int32_t TIMESTAMP_LTZ = 6;
constexpr int32_t TIMESTAMP_NTZ = 7;
constexpr int32_t TIMESTAMP_TZ = 8;
constexpr int32_t TIME = 9;
constexpr int32_t DATE = 10;
constexpr int32_t INTERVAL = 11;
constexpr int32_t VARIANT = 12;
constexpr int32_t OBJECT = 13;
constexpr int32_t ARRAY = 14;
constexpr int32_t SYSTEM = 15;
} // namespace LogicalType

/// The driver's own SQL type ids, used when custom SQL types are on.
namespace CustomSqlType {
constexpr int16_t TIMESTAMP_LTZ = 2000;
constexpr int16_t TIMESTAMP_TZ = 2001;
constexpr int16_t TIMESTAMP_NTZ = 2002;
constexpr int16_t ARRAY = 2003;
constexpr int16_t STRUCT = 2004; ///< the service's OBJECT type
constexpr int16_t VARIANT = 2005;
} // namespace CustomSqlType

} // namespace cx
