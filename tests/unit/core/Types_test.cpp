/*
 * Tests the core's type tables: the names of service and C types, the parsing of type names, the
 * column descriptions built from a JSON row type, and the text form of bound application values.
 * Column descriptions come from cx_columns_describe over a cJSON array and are released with
 * cx_columns_free. Value texts are allocated by the core and freed with CX_FREE, and memory
 * counters around the loop show that nothing leaks.
 */
#include "caldrix/core/Types.h"

#include "caldrix/core/Memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(CoreTypes, NamesAndTexts)
{
    EXPECT_STREQ(cx_service_type_name(CX_SERVICE_TIMESTAMP_TZ), "TIMESTAMP_TZ");
    // Code 2 and the out-of-range codes on both sides all name TEXT.
    EXPECT_STREQ(cx_service_type_name(2), "TEXT");
    EXPECT_STREQ(cx_service_type_name(99), "TEXT");
    EXPECT_STREQ(cx_service_type_name(-1), "TEXT");
    EXPECT_EQ(cx_service_type_from_text("boolean"), CX_SERVICE_BOOLEAN);
    // The lookup is case-sensitive: the upper-case spelling, like an unknown name, falls back to
    // TEXT.
    EXPECT_EQ(cx_service_type_from_text("FIXED"), CX_SERVICE_TEXT);
    EXPECT_EQ(cx_service_type_from_text("number"), CX_SERVICE_TEXT);
    EXPECT_STREQ(cx_c_type_name(CX_C_TYPE_BINARY), "CX_C_TYPE_BINARY");
    EXPECT_STREQ(cx_c_type_name(10), "unknown");
}

TEST(CoreTypes, ColumnDescriptionPerServiceType)
{
    struct Case {
        const char* entry;
        CX_SERVICE_TYPE service;
        CX_C_TYPE c;
    };
    // A fixed column maps to a 64-bit float with scale 2 and precision 10, and to a string at
    // precision 38. It maps to a 64-bit integer when the scale is 0 or absent. A type member that
    // is a number is expected to give FIXED.
    const std::vector<Case> cases = {
        {R"({"type": "fixed", "scale": 2, "precision": 10})", CX_SERVICE_FIXED, CX_C_TYPE_FLOAT64},
        {R"({"type": "fixed", "scale": 2, "precision": 38})", CX_SERVICE_FIXED, CX_C_TYPE_STRING},
        {R"({"type": "fixed", "scale": 0})", CX_SERVICE_FIXED, CX_C_TYPE_INT64},
        {R"({"type": "fixed"})", CX_SERVICE_FIXED, CX_C_TYPE_INT64},
        {R"({"type": 5})", CX_SERVICE_FIXED, CX_C_TYPE_INT64},
        {R"({"type": "FIXED"})", CX_SERVICE_TEXT, CX_C_TYPE_STRING},
        {R"({"type": "real"})", CX_SERVICE_REAL, CX_C_TYPE_FLOAT64},
        {R"({"type": "timestamp_ntz"})", CX_SERVICE_TIMESTAMP_NTZ, CX_C_TYPE_TIMESTAMP},
        {R"({"type": "timestamp_ltz"})", CX_SERVICE_TIMESTAMP_LTZ, CX_C_TYPE_TIMESTAMP},
        {R"({"type": "timestamp_tz"})", CX_SERVICE_TIMESTAMP_TZ, CX_C_TYPE_TIMESTAMP},
        {R"({"type": "boolean"})", CX_SERVICE_BOOLEAN, CX_C_TYPE_BOOLEAN},
        {R"({"type": "binary"})", CX_SERVICE_BINARY, CX_C_TYPE_BINARY},
        {R"({"type": "date"})", CX_SERVICE_DATE, CX_C_TYPE_STRING},
        {R"({"type": "time"})", CX_SERVICE_TIME, CX_C_TYPE_STRING},
        {R"({"type": "variant"})", CX_SERVICE_VARIANT, CX_C_TYPE_STRING},
    };
    std::string array = "[";
    for (size_t i = 0; i < cases.size(); ++i) {
        array += (i ? "," : "") + std::string(cases[i].entry);
    }
    // Only this last entry carries name, length, byteLength and nullable, so the loop below
    // expects the defaults for the others: no name and not nullable.
    array += R"(,{"name": "N", "type": "text", "length": 16, "byteLength": 64, "nullable": true}])";
    std::unique_ptr<cJSON, void (*)(cJSON*)> rowtype(cJSON_Parse(array.c_str()), cJSON_Delete);
    size_t count = 0;
    CX_COLUMN_INFO* columns = cx_columns_describe(rowtype.get(), &count);
    ASSERT_EQ(count, cases.size() + 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        // Column indexes are 1-based, in array order.
        EXPECT_EQ(columns[i].index, static_cast<int32_t>(i + 1));
        EXPECT_EQ(columns[i].service_type, cases[i].service) << cases[i].entry;
        EXPECT_EQ(columns[i].c_type, cases[i].c) << cases[i].entry;
        EXPECT_EQ(columns[i].name, nullptr);
        EXPECT_FALSE(columns[i].nullable);
    }
    const CX_COLUMN_INFO& last = columns[cases.size()];
    EXPECT_STREQ(last.name, "N");
    EXPECT_EQ(last.length, 16);
    EXPECT_EQ(last.byte_length, 64);
    EXPECT_TRUE(last.nullable);
    cx_columns_free(columns, count);

    std::unique_ptr<cJSON, void (*)(cJSON*)> empty(cJSON_Parse("[]"), cJSON_Delete);
    // An empty array gives no descriptions, and after a null row type the count is 0.
    EXPECT_EQ(cx_columns_describe(empty.get(), &count), nullptr);
    EXPECT_EQ(cx_columns_describe(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(CoreTypes, ValueTextPerApplicationType)
{
    const int8_t minusOne = -1;
    const uint8_t ff = 0xFF, zero = 0;
    const int64_t big = -9223372036854775807LL - 1;
    const uint64_t ubig = 18446744073709551615ULL;
    const double tiny = 1e-9, third = 1.0 / 3.0;
    const uint8_t bytes[] = {0x00, 0xAB};
    const char text[] = "abcdef";
    struct Case {
        const void* value;
        size_t length;
        CX_C_TYPE type;
        const char* expected;   // null: no text
    };
    // Each value is read as the listed C type, not as its declared C++ type: the byte 0xFF read as
    // INT8 gives -1, and -1 read as UINT8 gives 255. Doubles come out with 17 significant digits,
    // strings take only length bytes, and binary prints upper-case hex. An empty binary gives an
    // empty text rather than none.
    const std::vector<Case> cases = {
        {&ff, 1, CX_C_TYPE_INT8, "-1"},
        {&minusOne, 1, CX_C_TYPE_UINT8, "255"},
        {&big, 8, CX_C_TYPE_INT64, "-9223372036854775808"},
        {&ubig, 8, CX_C_TYPE_UINT64, "18446744073709551615"},
        {&tiny, 8, CX_C_TYPE_FLOAT64, "1.0000000000000001e-09"},
        {&third, 8, CX_C_TYPE_FLOAT64, "0.33333333333333331"},
        {text, 3, CX_C_TYPE_STRING, "abc"},
        {&ff, 1, CX_C_TYPE_BOOLEAN, "TRUE"},
        {&zero, 1, CX_C_TYPE_BOOLEAN, "FALSE"},
        {bytes, 2, CX_C_TYPE_BINARY, "00AB"},
        {bytes, 0, CX_C_TYPE_BINARY, ""},
        {&ff, 1, CX_C_TYPE_NULL, nullptr},
        {nullptr, 1, CX_C_TYPE_INT64, nullptr},
    };
    // The counter is taken after the cases are built, so only allocations made by cx_value_text
    // are compared.
    size_t before = cx_mem_report(false);
    for (const Case& c : cases) {
        char* result = cx_value_text(c.value, c.length, c.type);
        if (c.expected) {
            ASSERT_NE(result, nullptr) << c.expected;
            EXPECT_STREQ(result, c.expected);
        } else {
            EXPECT_EQ(result, nullptr);
        }
        // Every result, null ones included, goes through CX_FREE, so the final count covers all of
        // them.
        CX_FREE(result);
    }
    EXPECT_EQ(cx_mem_report(false), before);
}

} // namespace
