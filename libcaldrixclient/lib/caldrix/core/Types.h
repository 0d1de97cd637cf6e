#pragma once
// The service's column types, the application-side value types, the column descriptions built
// from a reply's "rowtype", and the text of a bound value.

#include "caldrix/core/caldrix_core.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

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
