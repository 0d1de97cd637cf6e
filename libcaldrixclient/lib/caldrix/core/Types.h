#pragma once
// The service's column types, the application-side value types, the column descriptions built
// from a reply's "rowtype", and the text of a bound value.

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

enum CX_SERVICE_TYPE {
    CX_SERVICE_FIXED = 0,
    CX_SERVICE_REAL,
    CX_SERVICE_TEXT,
    CX_SERVICE_DATE,
    CX_SERVICE_TIMESTAMP_LTZ,
    CX_SERVICE_TIMESTAMP_NTZ,
    CX_SERVICE_TIMESTAMP_TZ,
    CX_SERVICE_VARIANT,
    CX_SERVICE_OBJECT,
    CX_SERVICE_ARRAY,
    CX_SERVICE_BINARY,
    CX_SERVICE_TIME,
    CX_SERVICE_BOOLEAN,
    CX_SERVICE_ANY
};

enum CX_C_TYPE {
    CX_C_TYPE_INT8 = 0,
    CX_C_TYPE_UINT8,
    CX_C_TYPE_INT64,
    CX_C_TYPE_UINT64,
    CX_C_TYPE_FLOAT64,
    CX_C_TYPE_STRING,
    CX_C_TYPE_TIMESTAMP,
    CX_C_TYPE_BOOLEAN,
    CX_C_TYPE_BINARY,
    CX_C_TYPE_NULL
};

struct CX_COLUMN_INFO {
    int32_t index;
    char* name;
    CX_SERVICE_TYPE service_type;
    CX_C_TYPE c_type;
    int64_t byte_length;
    int64_t length;
    int64_t precision;
    int64_t scale;
    bool nullable;
};

/// The widest decimal precision a double carries exactly; wider decimals stay text.
constexpr int64_t CX_EXACT_DOUBLE_DIGITS = 15;

const char* cx_service_type_name(int type);
CX_SERVICE_TYPE cx_service_type_from_text(const char* text);
const char* cx_c_type_name(int type);
CX_C_TYPE cx_c_type_for_column(CX_SERVICE_TYPE type, int64_t precision, int64_t scale);
/// One description per element, or null for a null or empty array; `count` receives the number.
CX_COLUMN_INFO* cx_columns_describe(const cJSON* rowtype, size_t* count);
void cx_columns_free(CX_COLUMN_INFO* columns, size_t count);
/// A new text (freed with CX_FREE) for the bound value, or null.
char* cx_value_text(const void* value, size_t length, CX_C_TYPE type);
