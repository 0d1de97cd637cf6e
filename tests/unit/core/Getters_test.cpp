// The column getters on one row held by a statement: every getter over the cell texts of every
// service type, the text getter's buffers through the caller's allocators, and the cell checks.

#include "caldrix/core/Memory.h"
#include "caldrix/core/Statement.h"
#include "caldrix/core/caldrix_core.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One statement whose current row is `row` under the columns of `rowtype`.
class OneRow {
public:
    // Parses the rowtype JSON array into column descriptions and records their count on the
    // statement. It then installs the parsed row as the statement's current row, so getters run
    // without any execution. The parsed types are needed only by the describe call, so they are
    // deleted straight after it.
    OneRow(const std::string& rowtype, const std::string& row)
    {
        connection = caldrix_connection_create();
        statement = caldrix_statement_create(connection);
        cJSON* types = cJSON_Parse(rowtype.c_str());
        size_t count = 0;
        statement->columns = cx_columns_describe(types, &count);
        statement->column_count = static_cast<int64_t>(count);
        cJSON_Delete(types);
        statement->current_row = cJSON_Parse(row.c_str());
    }
    // The statement was created from the connection, so it is freed before the connection is
    // terminated.
    ~OneRow()
    {
        caldrix_statement_free(statement);
        caldrix_connection_term(connection);
    }
    CX_CONNECTION* connection;
    CX_STMT* statement;
};

// Builds one column description. For example, entry("fixed", 2, 10) gives {"name": "C", "type":
// "fixed", "scale": 2, "precision": 10}.
std::string entry(const char* type, int scale = 0, int precision = 38)
{
    return std::string(R"({"name": "C", "type": ")") + type + R"(", "scale": )" + std::to_string(scale) +
           R"(, "precision": )" + std::to_string(precision) + "}";
}

// A getter's outcome as "status:value".
using Getter = std::function<std::string(CX_STMT*)>;

// Wraps a getter of (statement, column, out pointer) into one that reads column 1. The value
// starts at zero, so a getter that never writes it shows 0. Floating values print with %.17g,
// enough digits to tell every double apart, which is why 0.1 shows as 0.10000000000000001.
template <typename T, typename F>
Getter numeric(F function)
{
    return [function](CX_STMT* s) {
        T value{};
        CX_STATUS status = function(s, 1, &value);
        std::string shown;
        if constexpr (std::is_floating_point<T>::value) {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
            shown = text;
        } else {
            shown = std::to_string(value);
        }
        return std::to_string(status) + ":" + shown;
    };
}

const Getter Int8 = numeric<int8_t>(caldrix_column_get_int8);
const Getter Uint8 = numeric<uint8_t>(caldrix_column_get_uint8);
const Getter Int32 = numeric<int32_t>(caldrix_column_get_int32);
const Getter Uint32 = numeric<uint32_t>(caldrix_column_get_uint32);
const Getter Int64 = numeric<int64_t>(caldrix_column_get_int64);
const Getter Uint64 = numeric<uint64_t>(caldrix_column_get_uint64);
const Getter Float32 = numeric<float>(caldrix_column_get_float32);
const Getter Float64 = numeric<double>(caldrix_column_get_float64);
const Getter Boolean = numeric<int8_t>(caldrix_column_get_boolean);
const Getter IsNull = numeric<int8_t>(caldrix_column_is_null);
const Getter Length = numeric<size_t>(caldrix_column_text_length);
// Passes a null buffer and a null size pointer, so the getter must allocate the text itself.
// "(none)" marks a buffer left null, which tells a failed conversion apart from an empty text.
const Getter Text = [](CX_STMT* s) {
    char* buffer = nullptr;
    size_t length = 0;
    CX_STATUS status = caldrix_column_get_text(s, 1, &buffer, &length, nullptr);
    std::string shown = buffer ? std::string(buffer, length) : "(none)";
    std::free(buffer);
    return std::to_string(status) + ":" + shown;
};
// The pointer is preset to "unset" so a getter that never writes it can be seen. A null result
// shows as "(null)".
const Getter ConstText = [](CX_STMT* s) {
    const char* text = "unset";
    CX_STATUS status = caldrix_column_get_const_text(s, 1, &text);
    return std::to_string(status) + ":" + (text ? text : "(null)");
};

// Status 0 means success, so ok("12") is "0:12". The case loop relies on that "0:" prefix to spot
// the failures.
std::string ok(const std::string& value) { return "0:" + value; }
std::string failed(int code, const std::string& value) { return std::to_string(code) + ":" + value; }

class CoreGetters : public ::testing::Test {
protected:
    // TZ is forced to UTC so date and timestamp texts do not depend on the machine's zone. The
    // temporary directory takes the logs, at level 4, with the default allocators.
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(caldrix_global_init(m_logs.path().c_str(), 4, nullptr), CX_RC_OK);
    }
    void TearDown() override { caldrix_global_term(); }
    cxtest::TempDir m_logs;
};

TEST_F(CoreGetters, EveryGetterOverTheCellTextsOfEveryType)
{
    struct Case {
        std::string type;
        const char* cell;   // JSON of the cell
        const Getter* getter;
        std::string expected;
    };
    // Scale comes before precision: decimal is scale 2 precision 10, ntz and tz keep 3 fractional
    // digits, ltz none, and time 6.
    const std::string fixed = entry("fixed"), decimal = entry("fixed", 2, 10), wide = entry("fixed", 2, 38),
                      real = entry("real"), text = entry("text"), boolean = entry("boolean"), date = entry("date"),
                      ntz = entry("timestamp_ntz", 3), ltz = entry("timestamp_ltz", 0), tz = entry("timestamp_tz", 3),
                      time = entry("time", 6), binary = entry("binary"), variant = entry("variant");
    const int conv = CX_RC_CONVERSION, range = CX_RC_OUT_OF_RANGE;
    // Each expected string is the status, then what the getter left in its output. After a failure
    // that value need not be zero. For example, "2147483648" into int32 leaves -2147483648, while
    // the int64 and uint64 overflows leave their type's maximum.
    const std::vector<Case> cases = {
        // Integers: the whole text is the number, ranges are checked.
        {fixed, R"("2147483647")", &Int32, ok("2147483647")},
        {fixed, R"("2147483648")", &Int32, failed(range, "-2147483648")},
        {fixed, R"("-2147483649")", &Int32, failed(range, "2147483647")},
        {fixed, R"("12abc")", &Int32, failed(conv, "0")},
        {fixed, R"("abc")", &Int32, failed(conv, "0")},
        {fixed, R"("")", &Int32, failed(conv, "0")},
        {fixed, R"(" 12")", &Int32, failed(conv, "0")},
        {fixed, R"("-0")", &Int32, ok("0")},
        {fixed, R"("65")", &Int8, ok("65")},
        {fixed, R"("-128")", &Int8, ok("-128")},
        {fixed, R"("128")", &Int8, failed(range, "-128")},
        {fixed, R"("255")", &Uint8, ok("255")},
        {fixed, R"("256")", &Uint8, failed(range, "0")},
        {fixed, R"("-1")", &Uint8, failed(range, "0")},
        {fixed, R"("4294967295")", &Uint32, ok("4294967295")},
        {fixed, R"("4294967296")", &Uint32, failed(range, "0")},
        {fixed, R"("-1")", &Uint32, failed(range, "0")},
        {fixed, R"("5-3")", &Uint32, failed(conv, "0")},
        {fixed, R"("-0")", &Uint32, ok("0")},
        {fixed, R"("9223372036854775807")", &Int64, ok("9223372036854775807")},
        {fixed, R"("-9223372036854775808")", &Int64, ok("-9223372036854775808")},
        {fixed, R"("9223372036854775808")", &Int64, failed(range, "9223372036854775807")},
        {fixed, R"("18446744073709551615")", &Uint64, ok("18446744073709551615")},
        {fixed, R"("18446744073709551616")", &Uint64, failed(range, "18446744073709551615")},
        {fixed, R"("-1")", &Uint64, failed(range, "0")},
        {fixed, R"(null)", &Int64, ok("0")},
        // Decimals: an integer getter takes a zero fraction only; the text stays exact.
        {decimal, R"("12.00")", &Int32, ok("12")},
        {decimal, R"("12.50")", &Int32, failed(conv, "0")},
        {decimal, R"("1.50")", &Float64, ok("1.5")},
        {wide, R"("12345678901234567890123456789012.34")", &Text, ok("12345678901234567890123456789012.34")},
        {wide, R"("12345678901234567890123456789012.34")", &ConstText, ok("12345678901234567890123456789012.34")},
        // Reals.
        {real, R"("0.1")", &Float64, ok("0.10000000000000001")},
        {real, R"("1e+300")", &Float64, ok("1.0000000000000001e+300")},
        {real, R"("1e+400")", &Float64, failed(range, "inf")},
        {real, R"("1e+300")", &Float32, failed(range, "inf")},
        {real, R"("2.5")", &Float32, ok("2.5")},
        {real, R"("1e-320")", &Float64, ok("9.9998886718268301e-321")},
        {real, R"("1.5x")", &Float64, failed(conv, "1.5")},
        {real, R"("inf")", &Float64, ok("inf")},
        {real, R"(null)", &Float64, ok("0")},
        // Booleans by the column's application type: "0"/"false" are false everywhere.
        {boolean, R"("1")", &Boolean, ok("1")},
        {boolean, R"("0")", &Boolean, ok("0")},
        {text, R"("false")", &Boolean, ok("0")},
        {text, R"("TRUE")", &Boolean, ok("1")},
        {text, R"("maybe")", &Boolean, failed(conv, "0")},
        {fixed, R"("-3")", &Boolean, ok("1")},
        {fixed, R"("0")", &Boolean, ok("0")},
        {real, R"("0.0")", &Boolean, ok("0")},
        {ntz, R"("0.000")", &Boolean, failed(conv, "0")},
        {binary, R"("01")", &Boolean, failed(conv, "0")},
        {boolean, R"("0")", &Text, ok("0")},
        {boolean, R"("1")", &Text, ok("1")},
        // Texts, nulls and lengths.
        {text, R"("h\u00e9llo")", &Text, ok("h\xc3\xa9llo")},
        {text, R"("h\u00e9llo")", &Length, ok("6")},
        {text, R"(null)", &Length, ok("0")},
        {text, R"(null)", &IsNull, ok("1")},
        {text, R"("")", &IsNull, ok("0")},
        {text, R"(null)", &Text, ok("")},
        {text, R"(null)", &ConstText, ok("(null)")},
        {binary, R"("0AFF")", &Text, ok("0AFF")},
        {variant, R"("{\"a\": 1}")", &Text, ok("{\"a\": 1}")},
        // Dates and times as text.
        {date, R"("19000")", &Text, ok("2022-01-08")},
        {date, R"("-1")", &Text, ok("1969-12-31")},
        {date, R"("x")", &Text, failed(conv, "(none)")},
        {ntz, R"("1704164645.123")", &Text, ok("2024-01-02 03:04:05.123")},
        {ntz, R"("-0.250")", &Text, ok("1969-12-31 23:59:59.750")},
        {ltz, R"("0")", &Text, ok("1970-01-01 00:00:00")},
        {tz, R"("1704173645.000 1290")", &Text, ok("2024-01-02 03:04:05.000 -02:30")},
        {time, R"("3723.500000")", &Text, ok("01:02:03.500000")},
        {ntz, R"("soon")", &Text, failed(conv, "(none)")},
        {ntz, R"("1704164645.123")", &Int64, failed(conv, "0")},
    };
    // Each case gets a fresh one-column statement, so no error or state carries from one case into
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.cell);
        OneRow row("[" + c.type + "]", std::string("[") + c.cell + "]");
        EXPECT_EQ((*c.getter)(row.statement), c.expected);
        // rfind with position 0 tests for a "0:" prefix. Every failing case must also leave a
        // non-empty error message on the statement.
        if (c.expected.rfind("0:", 0) != 0) {
            EXPECT_NE(caldrix_error_message(caldrix_statement_error(row.statement))[0], '\0');
        }
    }
}

// The successful uint64 read after the failed int32 read must reset the statement's error code to
// OK. So each getter call replaces the previous call's error.
TEST_F(CoreGetters, FailureTextsNameTheGetter)
{
    OneRow row("[" + entry("fixed") + "]", R"(["2147483648"])");
    int32_t value = 0;
    EXPECT_EQ(caldrix_column_get_int32(row.statement, 1, &value), CX_RC_OUT_OF_RANGE);
    EXPECT_STREQ(caldrix_error_message(caldrix_statement_error(row.statement)), "Value out of range for int32");
    uint64_t wide = 0;
    EXPECT_EQ(caldrix_column_get_uint64(row.statement, 1, &wide), CX_RC_OK);
    EXPECT_EQ(caldrix_error_code(caldrix_statement_error(row.statement)), CX_RC_OK);
    OneRow letters("[" + entry("fixed") + "]", R"(["abc"])");
    // The conditional yields a null pointer either way. The null-argument status must therefore
    // win over the conversion failure the "abc" cell would otherwise give.
    EXPECT_EQ(caldrix_column_get_int64(letters.statement, 1, &wide ? nullptr : nullptr), CX_RC_NULL_ARGUMENT);
    EXPECT_STREQ(caldrix_error_message(caldrix_statement_error(letters.statement)), "value_ptr must not be NULL");
    int64_t number = 0;
    EXPECT_EQ(caldrix_column_get_int64(letters.statement, 1, &number), CX_RC_CONVERSION);
    EXPECT_STREQ(caldrix_error_message(caldrix_statement_error(letters.statement)), "Cannot convert value into int64");
}

// Two columns are described but the row holds one cell. Indexes 0 and 3 fall outside 1..2 and fail
// on the index. Index 2 is in range but has no cell, so it gets the missing-column status instead.
TEST_F(CoreGetters, ColumnIndexAndMissingCells)
{
    OneRow row("[" + entry("fixed") + "," + entry("fixed") + "]", R"(["1"])");
    int64_t value = 0;
    EXPECT_EQ(caldrix_column_get_int64(row.statement, 0, &value), CX_RC_COLUMN_INDEX);
    EXPECT_STREQ(caldrix_error_message(caldrix_statement_error(row.statement)),
                 "Column index must be between 1 and caldrix_num_fields()");
    EXPECT_EQ(caldrix_column_get_int64(row.statement, 3, &value), CX_RC_COLUMN_INDEX);
    EXPECT_EQ(caldrix_column_get_int64(row.statement, 2, &value), CX_RC_MISSING_COLUMN);
    EXPECT_EQ(caldrix_column_get_int64(row.statement, 1, &value), CX_RC_OK);
    EXPECT_EQ(caldrix_column_get_int64(nullptr, 1, &value), CX_RC_NO_STATEMENT);
    // Before any execution there are no columns.
    CX_STMT* fresh = caldrix_statement_create(row.connection);
    EXPECT_EQ(caldrix_num_fields(fresh), -1);
    EXPECT_EQ(caldrix_column_get_int64(fresh, 1, &value), CX_RC_COLUMN_INDEX);
    EXPECT_EQ(caldrix_fetch(fresh), CX_RC_EOF);
    caldrix_statement_free(fresh);
}

TEST_F(CoreGetters, TimestampGetterByColumnType)
{
    // The tz cell's second number, 1740, less 1440 gives an offset of 300 minutes. Epoch 0 seen at
    // that offset is hour 5. The same offset rule gives the "1290" case above -150 minutes, the
    // -02:30 shown.
    OneRow row("[" + entry("timestamp_tz", 3) + "," + entry("text") + "]", R"(["0.000 1740", "0"])");
    CX_TIMESTAMP ts;
    ASSERT_EQ(caldrix_column_get_timestamp(row.statement, 1, &ts), CX_RC_OK);
    EXPECT_EQ(caldrix_timestamp_get_hours(&ts), 5);
    EXPECT_EQ(caldrix_timestamp_get_timezone_offset(&ts), 300);
    EXPECT_EQ(caldrix_column_get_timestamp(row.statement, 2, &ts), CX_RC_CONVERSION);
    // A null ntz cell reads as the epoch, and its scale comes back as 9 rather than the column's
    // 3.
    OneRow empty("[" + entry("timestamp_ntz", 3) + "]", R"([null])");
    ASSERT_EQ(caldrix_column_get_timestamp(empty.statement, 1, &ts), CX_RC_OK);
    EXPECT_EQ(caldrix_timestamp_get_year(&ts), 1970);
    EXPECT_EQ(caldrix_timestamp_get_scale(&ts), 9);
}

// Counts the caller allocator's calls, so that growth is seen going through it.
struct CountingAllocator {
    static int reallocs, mallocs;
    static void* alloc(size_t size) { ++mallocs; return std::malloc(size); }
    static void* grow(void* block, size_t size) { ++reallocs; return std::realloc(block, size); }
};
int CountingAllocator::reallocs = 0;
int CountingAllocator::mallocs = 0;

TEST(CoreTextGetter, GrowsTheCallersBufferThroughItsAllocator)
{
    cxtest::TempDir logs;
    // The members go in the order alloc, free, realloc, calloc. Only alloc and realloc are
    // counted; free and calloc are the standard ones.
    CX_USER_ALLOCATORS allocators = {CountingAllocator::alloc, std::free, CountingAllocator::grow, std::calloc};
    ASSERT_EQ(caldrix_global_init(logs.path().c_str(), 4, &allocators), CX_RC_OK);
    {
        OneRow row("[" + entry("text") + "," + entry("date") + "," + entry("timestamp_ntz", 9) + "]",
                   R"(["0123456789", "19000", "bad"])");
        // The 10-character text needs 11 bytes with its terminator. So the 4-byte buffer is grown
        // once through the counting realloc, and size becomes 11.
        char* buffer = static_cast<char*>(std::malloc(4));
        size_t size = 4, length = 0;
        ASSERT_EQ(caldrix_column_get_text(row.statement, 1, &buffer, &length, &size), CX_RC_OK);
        EXPECT_STREQ(buffer, "0123456789");
        EXPECT_EQ(size, 11u);
        EXPECT_EQ(length, 10u);
        EXPECT_EQ(CountingAllocator::reallocs, 1);
        // A date into the (now big enough) buffer; then into a 2-byte one that must grow first.
        ASSERT_EQ(caldrix_column_get_text(row.statement, 2, &buffer, &length, &size), CX_RC_OK);
        EXPECT_STREQ(buffer, "2022-01-08");
        EXPECT_EQ(size, 11u);
        char* tiny = static_cast<char*>(std::malloc(2));
        size_t tinySize = 2;
        ASSERT_EQ(caldrix_column_get_text(row.statement, 2, &tiny, &length, &tinySize), CX_RC_OK);
        EXPECT_STREQ(tiny, "2022-01-08");
        EXPECT_EQ(tinySize, 11u);
        std::free(tiny);
        // A failed conversion hands the caller's buffer back.
        char* before = buffer;
        // Column 3 holds "bad", which the timestamp conversion rejects.
        EXPECT_EQ(caldrix_column_get_text(row.statement, 3, &buffer, &length, &size), CX_RC_CONVERSION);
        EXPECT_EQ(buffer, before);
        EXPECT_EQ(length, 0u);
        EXPECT_STREQ(caldrix_sqlstate(row.statement), "HY000");
        // The buffer came through malloc and the allocators' realloc, both matching std::free.
        std::free(buffer);
        // Without a buffer the getter makes one with the caller's allocator.
        char* made = nullptr;
        int mallocs = CountingAllocator::mallocs;
        // A null buffer with a null size pointer makes the getter allocate exactly once through
        // the caller's alloc.
        ASSERT_EQ(caldrix_column_get_text(row.statement, 1, &made, &length, nullptr), CX_RC_OK);
        EXPECT_EQ(CountingAllocator::mallocs, mallocs + 1);
        std::free(made);
    }
    // Runs after the inner block so OneRow's destructor frees the statement while the library is
    // still initialised.
    caldrix_global_term();
}

} // namespace
