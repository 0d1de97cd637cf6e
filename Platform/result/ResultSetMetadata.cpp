/*
 * Turns one column description from a query reply's "rowtype" into a ColumnMetadata. parseFromJson
 * reads the service fields, with defaults for absent ones, then deriveODBCTypeInfo maps the
 * service type name, compared without regard to case, to an SQL type code, a reported type name, a
 * column size and a byte length. TypeMappingFlags choose between alternative mappings for large
 * fixed numbers, integer decimals, and the timestamp and semi-structured types. listFromRowtype
 * applies this to each element in order, and parseFromJsonText does the same for a description
 * held as JSON text.
 */
#include "Platform/result/ResultSetMetadata.h"

#include "Platform/values/StringUtils.h"

#include "Platform/support/CXIncident.h"
#include "Platform/values/Json.h"

#include <strings.h>

namespace cx {

namespace {

// Whole-string match ignoring case, so "TEXT" and "text" select the same branch; a longer spelling
// such as "timestamp_x" matches nothing and falls through to the refusal.
bool typeIs(const std::string& type, const char* name)
{
    return strcasecmp(type.c_str(), name) == 0;
}

// Smallest power-of-two byte width for a fixed number of the given decimal precision: precision 9
// gives 4, 10 gives 8, 18 gives 8, and 19 or more gives 16; zero or negative precision gives 1.
int32_t fixedByteLength(int16_t precision)
{
    if (precision <= 2)
        return 1;
    if (precision <= 4)
        return 2;
    if (precision <= 9)
        return 4;
    if (precision <= 18)
        return 8;
    return 16;
}

constexpr int32_t SQL_TYPE_VARCHAR = 12;
constexpr int32_t TIMESTAMP_SIZE = 35;

} // namespace

ColumnMetadata::ColumnMetadata(const picojson::value& description, const TypeMappingFlags& flags)
{
    parseFromJson(description, flags);
}

void ColumnMetadata::parseFromJson(const picojson::value& description, const TypeMappingFlags& flags)
{
    // Absent numeric fields default to 0, nullable to true and name to "unknown"; type is read
    // with no default.
    name = json::getd<std::string>(json::get(description, "name"), "unknown");
    // The service's 64-bit length is narrowed to 32 bits by a plain cast.
    length = static_cast<int32_t>(json::getd<int64_t>(json::get(description, "length"), 0));
    type = json::get<std::string>(json::get(description, "type"));
    byteLength = static_cast<int32_t>(json::getd<int64_t>(json::get(description, "byteLength"), 0));
    precision = json::getd<short>(json::get(description, "precision"), 0);
    scale = json::getd<short>(json::get(description, "scale"), 0);
    nullable = json::getd<bool>(json::get(description, "nullable"), true);
    // Derivation must come after all fields are read, since it uses type, length, precision and
    // scale and overwrites byteLength for fixed-size types.
    deriveODBCTypeInfo(flags);
}

void ColumnMetadata::parseFromJsonText(const std::string& text, const TypeMappingFlags& flags)
{
    const SharedJsonValue description = StringUtils::parseJSON(text);
    parseFromJson(*description, flags);
}

void ColumnMetadata::deriveODBCTypeInfo(const TypeMappingFlags& flags)
{
    // The codes are reset first so that a record parsed a second time does not keep the datetime
    // codes of its earlier type.
    datetimeSubcode = 0;
    logicalType = 0;
    // Variable-length types: column size is the service's length, and byteLength keeps the
    // service's value.
    const auto setText = [this](int32_t sql, const char* reported) {
        sqlType = sql;
        typeName = reported;
        columnSize = length;
    };
    // Fixed-size types: column size and byte length both become the given size, replacing the
    // service's byteLength; some branches then set byteLength again.
    const auto setFixedSize = [this](int32_t sql, const char* reported, int32_t size) {
        sqlType = sql;
        typeName = reported;
        columnSize = size;
        byteLength = size;
    };

    if (typeIs(type, "text")) {
        setText(SQL_TYPE_VARCHAR, "VARCHAR");
    } else if (typeIs(type, "char")) {
        setText(1, "CHAR");
    } else if (typeIs(type, "binary")) {
        setText(-2, "BINARY");
    } else if (typeIs(type, "fixed")) {
        // With bigNumberAsText, precision 19 and above is reported as VARCHAR one wider than the
        // precision, e.g. precision 38 gives column size and byte length 39.
        if (flags.bigNumberAsText && precision >= 19) {
            setFixedSize(SQL_TYPE_VARCHAR, "VARCHAR", precision + 1);
        } else {
            // Only scale 0 can become BIGINT: precision 10, scale 0 with decimalAsInt gives
            // BIGINT, column size 10, byte length 8; with scale 2 it stays DECIMAL.
            const bool asInteger = flags.decimalAsInt && scale == 0;
            setFixedSize(asInteger ? -5 : 3, asInteger ? "BIGINT" : "DECIMAL", precision);
            byteLength = fixedByteLength(precision);
        }
    } else if (typeIs(type, "real")) {
        setFixedSize(8, "DOUBLE", 38);
        byteLength = 8;
    } else if (typeIs(type, "timestamp") || typeIs(type, "timestamp_ltz")) {
        // The three timestamp variants share size 35 and subcode 3; without customTypes all report
        // plain TIMESTAMP, and only logicalType still tells them apart.
        setFixedSize(flags.customTypes ? 2000 : 11, flags.customTypes ? "TIMESTAMP_LTZ" : "TIMESTAMP",
                     TIMESTAMP_SIZE);
        datetimeSubcode = 3;
        logicalType = 6;
    } else if (typeIs(type, "timestamp_ntz")) {
        setFixedSize(flags.customTypes ? 2002 : 11, flags.customTypes ? "TIMESTAMP_NTZ" : "TIMESTAMP",
                     TIMESTAMP_SIZE);
        datetimeSubcode = 3;
        logicalType = 7;
    } else if (typeIs(type, "timestamp_tz")) {
        setFixedSize(flags.customTypes ? 2001 : 11, flags.customTypes ? "TIMESTAMP_TZ" : "TIMESTAMP",
                     TIMESTAMP_SIZE);
        datetimeSubcode = 3;
        logicalType = 8;
    } else if (typeIs(type, "date")) {
        setFixedSize(9, "DATE", 10);
        datetimeSubcode = 1;
    } else if (typeIs(type, "time")) {
        setFixedSize(10, "TIME", 18);
        datetimeSubcode = 2;
    } else if (typeIs(type, "boolean")) {
        setFixedSize(-7, "BOOLEAN", 1);
    } else if (typeIs(type, "array")) {
        // Semi-structured types keep their own type names but report VARCHAR's code unless
        // customTypes is set.
        setText(flags.customTypes ? 2003 : SQL_TYPE_VARCHAR, "ARRAY");
    } else if (typeIs(type, "object")) {
        setText(flags.customTypes ? 2004 : SQL_TYPE_VARCHAR, "STRUCT");
    } else if (typeIs(type, "variant")) {
        setText(flags.customTypes ? 2005 : SQL_TYPE_VARCHAR, "VARIANT");
    } else {
        // Also any other "timestamp..." spelling: a column the driver cannot describe is refused
        // rather than reported with half-derived information.
        CX_THROW_INCIDENT("CXAssertionFailure", type + "_type_unsupported");
    }
}

std::unique_ptr<std::vector<ColumnMetadata>> ColumnMetadata::listFromRowtype(const picojson::value& rowtype,
                                                                            const TypeMappingFlags& flags)
{
    auto list = std::make_unique<std::vector<ColumnMetadata>>();
    // A JSON null rowtype yields an empty list rather than an error.
    if (rowtype.is<picojson::null>())
        return list;
    const picojson::array& descriptions = json::get<picojson::array>(rowtype);
    list->reserve(descriptions.size());
    for (const picojson::value& description : descriptions)
        list->emplace_back(description, flags);
    return list;
}

} // namespace cx
