/*
 * Maps the service's column type names to CX_SERVICE_TYPE values and on to the C types used to
 * hand values out. It also builds column descriptions from a JSON row type and renders one value
 * of any C type as newly allocated text. cx_columns_describe reads each column's service type and
 * then calls cx_c_type_for_column with that column's precision and scale, so the two fields are
 * always set together. The array it returns, and each column's name, are released by
 * cx_columns_free with the same count. Unknown type names and out-of-range codes fall back to TEXT
 * or "unknown" instead of failing.
 */
#include "caldrix/core/Types.h"

#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Envelope.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/Timestamp.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by the CX_SERVICE_TYPE value from 0 through CX_SERVICE_ANY, so the entries must keep the
// enum's order; ServiceTexts is the lowercase form used for parsing, in the same order.
const char* const ServiceNames[] = {"FIXED",   "REAL",   "TEXT",  "DATE",   "TIMESTAMP_LTZ", "TIMESTAMP_NTZ", "TIMESTAMP_TZ",
                                    "VARIANT", "OBJECT", "ARRAY", "BINARY", "TIME",          "BOOLEAN",       "ANY"};
const char* const ServiceTexts[] = {"fixed",   "real",   "text",  "date",   "timestamp_ltz", "timestamp_ntz", "timestamp_tz",
                                    "variant", "object", "array", "binary", "time",          "boolean",       "any"};
// Indexed by CX_C_TYPE from 0 through CX_C_TYPE_NULL.
const char* const CTypeNames[] = {"CX_C_TYPE_INT8",      "CX_C_TYPE_UINT8",   "CX_C_TYPE_INT64",  "CX_C_TYPE_UINT64",
                                  "CX_C_TYPE_FLOAT64",   "CX_C_TYPE_STRING",  "CX_C_TYPE_TIMESTAMP",
                                  "CX_C_TYPE_BOOLEAN",   "CX_C_TYPE_BINARY",  "CX_C_TYPE_NULL"};

// Prints into a zeroed 64-byte heap buffer, and vsnprintf cuts longer output to 63 characters.
// Returns null when the allocation fails, and every caller passes that null on.
char* formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
char* formatted(const char* format, ...)
{
    auto* text = static_cast<char*>(CX_CALLOC(1, 64));
    if (text) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, 64, format, args);
        va_end(args);
    }
    return text;
}

} // namespace

const char* cx_service_type_name(int type)
{
    // An out-of-range code, such as -1 or CX_SERVICE_ANY + 1, yields "TEXT" instead of reading
    // past the table.
    return type >= 0 && type <= CX_SERVICE_ANY ? ServiceNames[type] : ServiceNames[CX_SERVICE_TEXT];
}

CX_SERVICE_TYPE cx_service_type_from_text(const char* text)
{
    // The match is exact and case-sensitive: "timestamp_ntz" gives CX_SERVICE_TIMESTAMP_NTZ, while
    // "TIMESTAMP_NTZ", an unknown name or a null pointer falls through to CX_SERVICE_TEXT.
    for (int type = 0; text && type <= CX_SERVICE_ANY; ++type) {
        if (std::strcmp(text, ServiceTexts[type]) == 0) {
            return static_cast<CX_SERVICE_TYPE>(type);
        }
    }
    return CX_SERVICE_TEXT;
}

const char* cx_c_type_name(int type) { return type >= 0 && type <= CX_C_TYPE_NULL ? CTypeNames[type] : "unknown"; }

CX_C_TYPE cx_c_type_for_column(CX_SERVICE_TYPE type, int64_t precision, int64_t scale)
{
    switch (type) {
    case CX_SERVICE_FIXED:
        // A scale of zero or less means whole numbers, so FIXED(38,0) becomes INT64 whatever its
        // precision.
        if (scale <= 0) {
            return CX_C_TYPE_INT64;
        }
        // A decimal wider than a double's exact digits is kept as its text, never rounded.
        return precision > CX_EXACT_DOUBLE_DIGITS ? CX_C_TYPE_STRING : CX_C_TYPE_FLOAT64;
    case CX_SERVICE_REAL:
        return CX_C_TYPE_FLOAT64;
    case CX_SERVICE_TIMESTAMP_LTZ:
    case CX_SERVICE_TIMESTAMP_NTZ:
    case CX_SERVICE_TIMESTAMP_TZ:
        return CX_C_TYPE_TIMESTAMP;
    case CX_SERVICE_BOOLEAN:
        return CX_C_TYPE_BOOLEAN;
    case CX_SERVICE_BINARY:
        return CX_C_TYPE_BINARY;
    // DATE, TIME, TEXT, VARIANT, OBJECT, ARRAY and ANY are all handed out as text.
    default:
        return CX_C_TYPE_STRING;
    }
}

CX_COLUMN_INFO* cx_columns_describe(const cJSON* rowtype, size_t* count)
{
    *count = 0;
    int size = cJSON_IsArray(rowtype) ? cJSON_GetArraySize(rowtype) : 0;
    if (size <= 0) {
        return nullptr;
    }
    auto* columns = static_cast<CX_COLUMN_INFO*>(CX_CALLOC(static_cast<size_t>(size), sizeof(CX_COLUMN_INFO)));
    if (!columns) {
        return nullptr;
    }
    for (int i = 0; i < size; ++i) {
        const cJSON* entry = cJSON_GetArrayItem(rowtype, i);
        CX_COLUMN_INFO& column = columns[i];
        // Column indexes are 1-based: the first array entry gets index 1.
        column.index = i + 1;
        // A field that is missing from the entry, or has the wrong JSON type, gets a default: a
        // null name, zero numbers, and not nullable.
        if (cx_json_get_text_alloc(&column.name, entry, "name") != CX_JSON_OK) {
            column.name = nullptr;
        }
        struct { const char* member; int64_t* field; } numbers[] = {
            {"byteLength", &column.byte_length}, {"length", &column.length},
            {"precision", &column.precision},    {"scale", &column.scale}};
        for (auto& number : numbers) {
            if (cx_json_get_int64(number.field, entry, number.member) != CX_JSON_OK) {
                *number.field = 0;
            }
        }
        if (cx_json_get_bool(&column.nullable, entry, "nullable") != CX_JSON_OK) {
            column.nullable = false;
        }
        const cJSON* type = cJSON_GetObjectItem(entry, "type");
        // A missing or non-string "type" falls back to FIXED here, unlike the TEXT default that an
        // unknown name gets.
        column.service_type = cJSON_IsString(type) ? cx_service_type_from_text(type->valuestring) : CX_SERVICE_FIXED;
        column.c_type = cx_c_type_for_column(column.service_type, column.precision, column.scale);
        CX_LOG_DEBUG("Found type and ctype; %i: %i", column.service_type, column.c_type);
    }
    *count = static_cast<size_t>(size);
    return columns;
}

void cx_columns_free(CX_COLUMN_INFO* columns, size_t count)
{
    // Accepts a null array; count must be the one cx_columns_describe reported, because each name
    // in that range is freed.
    for (size_t i = 0; columns && i < count; ++i) {
        CX_FREE(columns[i].name);
    }
    CX_FREE(columns);
}

char* cx_value_text(const void* value, size_t length, CX_C_TYPE type)
{
    // Every non-null result is heap memory that the caller frees. Null means a null value, the
    // NULL C type, an allocation failure or a timestamp that could not be converted.
    if (!value) {
        return nullptr;
    }
    switch (type) {
    case CX_C_TYPE_INT8:
        return formatted("%d", *static_cast<const int8_t*>(value));
    case CX_C_TYPE_UINT8:
        return formatted("%u", *static_cast<const uint8_t*>(value));
    case CX_C_TYPE_INT64:
        return formatted("%lld", static_cast<long long>(*static_cast<const int64_t*>(value)));
    case CX_C_TYPE_UINT64:
        return formatted("%llu", static_cast<unsigned long long>(*static_cast<const uint64_t*>(value)));
    case CX_C_TYPE_FLOAT64:
        // 17 significant digits round-trip every double; "%f" would turn 1e-9 into 0.000000.
        return formatted("%.17g", *static_cast<const double*>(value));
    case CX_C_TYPE_STRING: {
        // The value need not be NUL-terminated: exactly length bytes are copied and a terminator
        // is added.
        auto* text = static_cast<char*>(CX_MALLOC(length + 1));
        if (text) {
            std::memcpy(text, value, length);
            text[length] = '\0';
        }
        return text;
    }
    case CX_C_TYPE_BOOLEAN:
        // Reads one byte, and any nonzero byte prints as "TRUE".
        return formatted("%s", *static_cast<const uint8_t*>(value) ? "TRUE" : "FALSE");
    case CX_C_TYPE_BINARY: {
        static const char digits[] = "0123456789ABCDEF";
        // Uppercase hex with two characters per byte: the bytes 0x0A 0xFF become "0AFF", which
        // needs 5 bytes with the terminator.
        auto* text = static_cast<char*>(CX_MALLOC(2 * length + 1));
        if (text) {
            const auto* bytes = static_cast<const uint8_t*>(value);
            for (size_t i = 0; i < length; ++i) {
                text[2 * i] = digits[bytes[i] >> 4];
                text[2 * i + 1] = digits[bytes[i] & 0xF];
            }
            text[2 * length] = '\0';
        }
        return text;
    }
    case CX_C_TYPE_TIMESTAMP: {
        // A CX_TIMESTAMP goes out as its wall clock in nanoseconds since the epoch.
        int64_t nanoseconds = 0;
        if (!cx_timestamp_wall_nanoseconds(static_cast<const CX_TIMESTAMP*>(value), &nanoseconds)) {
            return nullptr;
        }
        return formatted("%lld", static_cast<long long>(nanoseconds));
    }
    case CX_C_TYPE_NULL:
        return nullptr;
    default:
        // An unknown type code yields an allocated empty string, not null.
        return static_cast<char*>(CX_CALLOC(1, 1));
    }
}
