#pragma once
// One result column: the service's description of it and the ODBC type information derived
// from that description.

#include "Platform/values/TypeMappingFlags.h"

#include <picojson.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx {

struct ColumnMetadata {
    std::string name = "unknown";
    int32_t length = 0;
    std::string type;
    int32_t byteLength = 0;
    int16_t scale = 0;
    int16_t precision = 0;
    bool nullable = true;

    int32_t sqlType = 0;
    std::string typeName = "unknown";
    int32_t columnSize = 0;
    int32_t datetimeSubcode = 0; ///< 1 date, 2 time, 3 timestamp
    int32_t logicalType = 0;     ///< 6 TIMESTAMP_LTZ, 7 TIMESTAMP_NTZ, 8 TIMESTAMP_TZ

    ColumnMetadata() = default;
    ColumnMetadata(const picojson::value& description, const TypeMappingFlags& flags);

    /// Reads the service fields of one "rowtype" entry, then derives the ODBC information.
    void parseFromJson(const picojson::value& description, const TypeMappingFlags& flags);
    /// The same from the JSON text of a description (the data-type cell of SHOW COLUMNS).
    void parseFromJsonText(const std::string& text, const TypeMappingFlags& flags);
    /// Derives SQL type, type name, column size, byte length and codes from the service fields;
    /// "CXAssertionFailure" (<type>_type_unsupported) for a type the driver does not know.
    void deriveODBCTypeInfo(const TypeMappingFlags& flags);

    /// One record per element of "rowtype", in order; empty for an absent or null rowtype.
    static std::unique_ptr<std::vector<ColumnMetadata>> listFromRowtype(const picojson::value& rowtype,
                                                                        const TypeMappingFlags& flags);
};

using ColumnMetadataList = std::vector<ColumnMetadata>;

} // namespace cx
