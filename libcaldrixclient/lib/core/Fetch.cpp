/*
 * Reads the result rows of a statement: caldrix_fetch makes the next row current, pulling further
 * chunks from the chunk downloader when the parsed rowset is exhausted, and the column getters
 * read cells of that current row. Every getter goes through cellFor, which clears the statement's
 * error, checks the 1-based column index and accepts only a string or a JSON null cell; the text
 * is then parsed or copied per target type. Failures are recorded in statement->error with the
 * statement's query id and returned as a CX_STATUS. A getter therefore needs a successful
 * caldrix_fetch first, and text pointers into a row last only until the next fetch.
 */
#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Globals.h"
#include "caldrix/core/Statement.h"
#include "caldrix/core/Timestamp.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <type_traits>

namespace {

enum class Parse { Ok, NoNumber, OutOfRange };

// The whole text must be the number: an optional sign, digits and, for the integer getters, a
// fraction of zeros only (a decimal column's "12.00"); blanks or other characters refuse it.
Parse parseSigned(const char* text, int64_t& out)
{
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    if (*p < '0' || *p > '9') {
        return Parse::NoNumber;
    }
    uint64_t magnitude = 0;
    bool overflow = false;
    // Once a step overflows the flag stays set and later digits are still consumed, so trailing
    // characters are still checked before the result is clamped below.
    for (; *p >= '0' && *p <= '9'; ++p) {
        overflow = overflow || __builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                   __builtin_add_overflow(magnitude, static_cast<uint64_t>(*p - '0'), &magnitude);
    }
    // Only zeros may follow the point: "12.00" reads as 12, while "12.50" or "12.5" is refused.
    if (*p == '.') {
        for (++p; *p == '0'; ++p) {
        }
    }
    if (*p != '\0') {
        return Parse::NoNumber;
    }
    // The negative limit is one larger: "-9223372036854775808" has magnitude 2^63, which fits, and
    // 0 - magnitude wraps to the bit pattern of INT64_MIN.
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (overflow || magnitude > limit) {
        // Out of range still writes the nearest bound.
        out = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return Parse::OutOfRange;
    }
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return Parse::Ok;
}

// Unsigned: a negative text other than zero is out of range, never wrapped.
Parse parseUnsigned(const char* text, uint64_t& out)
{
    // A leading minus: "-0" gives 0 with Ok, "-5" gives 0 with OutOfRange, "-x" gives NoNumber.
    const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
    if (text[0] == '-') {
        int64_t value = 0;
        Parse parsed = parseSigned(text, value);
        out = 0;
        return parsed == Parse::NoNumber ? parsed : (value == 0 ? Parse::Ok : Parse::OutOfRange);
    }
    int64_t low = 0;
    Parse parsed = parseSigned(digits, low);
    if (parsed != Parse::OutOfRange) {
        out = static_cast<uint64_t>(low);
        return parsed;
    }
    // Above the signed range: read it as unsigned.
    errno = 0;
    char* end = nullptr;
    // The text already passed parseSigned's format check, so strtoull reads only digits here:
    // "18446744073709551615" gives UINT64_MAX with Ok, one more gives ERANGE.
    out = std::strtoull(digits, &end, 10);
    if (errno == ERANGE) {
        out = std::numeric_limits<uint64_t>::max();
        return Parse::OutOfRange;
    }
    return Parse::Ok;
}

template <typename Real>
Parse parseReal(const char* text, Real& out)
{
    // strtod would skip leading blanks, so an empty text or one starting with a blank is refused
    // here, and end must reach the terminator so trailing characters are refused too. Texts strtod
    // accepts such as "inf" pass without error.
    if (*text == '\0' || std::isspace(static_cast<unsigned char>(*text))) {
        return Parse::NoNumber;
    }
    errno = 0;
    char* end = nullptr;
    out = sizeof(Real) == sizeof(float) ? static_cast<Real>(std::strtof(text, &end)) : static_cast<Real>(std::strtod(text, &end));
    if (end == text || *end != '\0') {
        return Parse::NoNumber;
    }
    // Overflow is out of range; an underflow keeps the nearest value (also a denormal or zero).
    return errno == ERANGE && std::isinf(out) ? Parse::OutOfRange : Parse::Ok;
}

// The boolean of a text: "1"/"true" and "0"/"false" (any case), else any number (not 0 is true).
Parse parseBoolean(const char* text, bool& out)
{
    // "TRUE" gives true, "2.5" true, "0.0" false, and "yes" NoNumber with false.
    if (strcasecmp(text, "true") == 0 || std::strcmp(text, "1") == 0) {
        out = true;
        return Parse::Ok;
    }
    if (strcasecmp(text, "false") == 0 || std::strcmp(text, "0") == 0) {
        out = false;
        return Parse::Ok;
    }
    double number = 0;
    Parse parsed = parseReal(text, number);
    out = parsed == Parse::Ok && number != 0.0;
    return parsed;
}

// Records the error on the statement with its query id and returns the same code, so callers can
// return fail(...) directly.
CX_STATUS fail(CX_STMT* statement, int code, const char* message, const char* sqlstate = "")
{
    CX_ERROR_SET(&statement->error, code, message, sqlstate, statement->cxqid);
    return code;
}

// For type int32, NoNumber gives CX_RC_CONVERSION with "Cannot convert value into int32" and
// OutOfRange gives CX_RC_OUT_OF_RANGE with "Value out of range for int32".
CX_STATUS report(CX_STMT* statement, Parse parsed, const char* type)
{
    if (parsed == Parse::Ok) {
        return CX_RC_OK;
    }
    std::string message = parsed == Parse::NoNumber ? std::string("Cannot convert value into ") + type
                                                    : std::string("Value out of range for ") + type;
    return fail(statement, parsed == Parse::NoNumber ? CX_RC_CONVERSION : CX_RC_OUT_OF_RANGE, message.c_str());
}

// Steps every getter shares: the checks and the cell. `cell` is null for a JSON null.
template <typename T>
CX_STATUS cellFor(CX_STMT* statement, int index, T* value, const char** text)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    // Clearing first means a getter that succeeds leaves no earlier error on the statement.
    cx_error_clear(&statement->error);
    if (!value) {
        return fail(statement, CX_RC_NULL_ARGUMENT, "value_ptr must not be NULL");
    }
    const cJSON* cell = nullptr;
    CX_STATUS status = cx_current_cell(statement, index, &cell);
    if (status != CX_RC_OK) {
        return status;
    }
    *text = cJSON_IsString(cell) ? cell->valuestring : nullptr;
    if (!*text && !cJSON_IsNull(cell)) {
        return fail(statement, CX_RC_CONVERSION, "Cell is not a text");
    }
    return CX_RC_OK;
}

template <typename T, typename Wide>
bool inRange(Wide wide)
{
    // Only called with a Wide of T's signedness, so unsigned targets need only the upper bound.
    if constexpr (std::is_signed_v<T>) {
        return wide >= std::numeric_limits<T>::min() && wide <= std::numeric_limits<T>::max();
    } else {
        return wide <= std::numeric_limits<T>::max();
    }
}

/// An integer cell's text as a T: parsed 64 bits wide, then checked against T's range.
template <typename T>
Parse parseInteger(const char* text, T& out)
{
    std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t> wide = 0;
    Parse parsed = Parse::Ok;
    if constexpr (std::is_signed_v<T>) {
        parsed = parseSigned(text, wide);
    } else {
        parsed = parseUnsigned(text, wide);
    }
    // out is written even on failure, so callers must check the status: "300" read as int8 reports
    // OutOfRange.
    if (parsed == Parse::Ok && !inRange<T>(wide)) {
        parsed = Parse::OutOfRange;
    }
    out = static_cast<T>(wide);
    return parsed;
}

/// The cell at `index` read as a number by `parse` (a NULL reads as 0).
template <typename T, typename Parser>
CX_STATUS getNumber(CX_STMT* statement, int index, T* value, const char* type, Parser parse)
{
    const char* text = nullptr;
    const CX_STATUS status = cellFor(statement, index, value, &text);
    // A NULL cell reads as 0 with CX_RC_OK; on an earlier failure *value is not written.
    if (status != CX_RC_OK || !text) {
        if (status == CX_RC_OK) {
            *value = 0;
        }
        return status;
    }
    return report(statement, parse(text, *value), type);
}

template <typename T>
CX_STATUS getInteger(CX_STMT* statement, int index, T* value, const char* type)
{
    return getNumber(statement, index, value, type, parseInteger<T>);
}

template <typename Real>
CX_STATUS getReal(CX_STMT* statement, int index, Real* value, const char* type)
{
    return getNumber(statement, index, value, type, parseReal<Real>);
}

// index is 1-based and must already have passed cx_current_cell.
const CX_COLUMN_INFO& columnOf(const CX_STMT* statement, int index) { return statement->columns[index - 1]; }

// Grows the caller's buffer (or makes one) to hold `needed` bytes; false when out of memory.
bool ensureBuffer(char** buffer, size_t* size, bool callerBuffer, size_t needed)
{
    // A caller's buffer that is already large enough is used as is; otherwise it is grown with
    // cx_user_realloc, or a new one is made with cx_user_malloc. With a caller size of 8 and 12
    // needed, the buffer is reallocated to 12 and *size becomes 12.
    size_t have = callerBuffer ? *size : 0;
    if (callerBuffer && have >= needed) {
        return true;
    }
    auto* grown = static_cast<char*>(callerBuffer ? cx_user_realloc(*buffer, needed) : cx_user_malloc(needed));
    if (!grown) {
        return false;
    }
    *buffer = grown;
    *size = needed;
    return true;
}

// A conversion failure leaves the buffer reference as it was: a caller's buffer stays the caller's.
CX_STATUS textFailure(CX_STMT* statement, const char* message, bool callerBuffer, size_t* length, size_t* size)
{
    if (length) {
        *length = 0;
    }
    if (size && !callerBuffer) {
        *size = 0;
    }
    return fail(statement, CX_RC_CONVERSION, message, "HY000");
}

} // namespace

CX_STATUS cx_current_cell(CX_STMT* statement, int index, const cJSON** cell)
{
    // Indexes are 1-based against column_count, then mapped to the 0-based position in the current
    // row.
    if (index < 1 || index > statement->column_count) {
        return fail(statement, CX_RC_COLUMN_INDEX, "Column index must be between 1 and caldrix_num_fields()");
    }
    *cell = cJSON_GetArrayItem(statement->current_row, index - 1);
    if (!*cell) {
        return fail(statement, CX_RC_MISSING_COLUMN, "Column is missing from row.");
    }
    return CX_RC_OK;
}

extern "C" {

CX_STATUS caldrix_fetch(CX_STMT* statement)
{
    if (!statement) {
        return CX_RC_NO_STATEMENT;
    }
    cx_error_clear(&statement->error);
    // The previous row is freed here, so text pointers obtained from it no longer hold.
    cJSON_Delete(statement->current_row);
    statement->current_row = nullptr;
    if (!statement->rowset) {
        return CX_RC_EOF;
    }
    // The rows left are those of the parsed chunk: an empty chunk is skipped, an exhausted one ends.
    while (cJSON_GetArraySize(statement->rowset) == 0) {
        if (!statement->chunk_downloader) {
            CX_LOG_DEBUG("No chunk downloader set, end of results.");
            return CX_RC_EOF;
        }
        CX_LOG_DEBUG("Fetching next chunk from chunk downloader.");
        cJSON* rows = nullptr;
        uint64_t chunk = 0;
        // chunk receives a chunk number that is not used further; on failure the status is
        // returned with no row current.
        int taken = cx_chunks_take(statement->chunk_downloader, &rows, &chunk, &statement->error);
        if (taken != CX_RC_OK) {
            return taken;
        }
        cJSON_Delete(statement->rowset);
        statement->rowset = rows;
    }
    // The first remaining row becomes current and is removed from the rowset, so
    // rows_left_in_chunk counts the rows after it.
    statement->current_row = cJSON_DetachItemFromArray(statement->rowset, 0);
    statement->rows_left_in_chunk = cJSON_GetArraySize(statement->rowset);
    ++statement->rows_fetched;
    return CX_RC_OK;
}

int64_t caldrix_num_fields(CX_STMT* statement) { return statement ? statement->column_count : -1; }
int64_t caldrix_num_rows(CX_STMT* statement) { return statement ? statement->total_row_count : -1; }

int64_t caldrix_affected_rows(CX_STMT* statement)
{
    if (!statement) {
        return -1;
    }
    cx_error_clear(&statement->error);
    // A negative count means none is available; -1 is returned with SQLSTATE 02000 recorded.
    if (statement->affected_rows < 0) {
        fail(statement, CX_RC_INVALID_STATE, "No results found.", "02000");
        return -1;
    }
    return statement->affected_rows;
}

const CX_COLUMN_INFO* caldrix_column_infos(CX_STMT* statement) { return statement ? statement->columns : nullptr; }

CX_STATUS caldrix_column_get_int8(CX_STMT* s, int i, int8_t* v) { return getInteger(s, i, v, "int8"); }
CX_STATUS caldrix_column_get_uint8(CX_STMT* s, int i, uint8_t* v) { return getInteger(s, i, v, "uint8"); }
CX_STATUS caldrix_column_get_int32(CX_STMT* s, int i, int32_t* v) { return getInteger(s, i, v, "int32"); }
CX_STATUS caldrix_column_get_uint32(CX_STMT* s, int i, uint32_t* v) { return getInteger(s, i, v, "uint32"); }
CX_STATUS caldrix_column_get_int64(CX_STMT* s, int i, int64_t* v) { return getInteger(s, i, v, "int64"); }
CX_STATUS caldrix_column_get_uint64(CX_STMT* s, int i, uint64_t* v) { return getInteger(s, i, v, "uint64"); }
CX_STATUS caldrix_column_get_float32(CX_STMT* s, int i, float* v) { return getReal(s, i, v, "float32"); }
CX_STATUS caldrix_column_get_float64(CX_STMT* s, int i, double* v) { return getReal(s, i, v, "float64"); }

CX_STATUS caldrix_column_get_boolean(CX_STMT* statement, int index, int8_t* value)
{
    const char* text = nullptr;
    CX_STATUS status = cellFor(statement, index, value, &text);
    if (status != CX_RC_OK || !text) {
        if (status == CX_RC_OK) {
            *value = 0;
        }
        return status;
    }
    bool result = false;
    Parse parsed = Parse::Ok;
    // Only cells of integer, float, string or boolean columns convert; any other column type gives
    // 0 and a conversion error.
    switch (columnOf(statement, index).c_type) {
    case CX_C_TYPE_INT64: case CX_C_TYPE_FLOAT64: case CX_C_TYPE_STRING: case CX_C_TYPE_BOOLEAN:
        parsed = parseBoolean(text, result);
        break;
    default:
        *value = 0;
        return fail(statement, CX_RC_CONVERSION, "No valid conversion to boolean from data type");
    }
    *value = result ? 1 : 0;
    return report(statement, parsed, "boolean");
}

// Returns a pointer into the current row, not a copy: null for a NULL cell and valid only until
// the next caldrix_fetch.
CX_STATUS caldrix_column_get_const_text(CX_STMT* statement, int index, const char** value)
{
    const char* text = nullptr;
    CX_STATUS status = cellFor(statement, index, value, &text);
    if (status == CX_RC_OK) {
        *value = text;
    }
    return status;
}

CX_STATUS caldrix_column_is_null(CX_STMT* statement, int index, int8_t* value)
{
    const char* text = nullptr;
    CX_STATUS status = cellFor(statement, index, value, &text);
    if (status == CX_RC_OK) {
        *value = text ? 0 : 1;
    }
    return status;
}

CX_STATUS caldrix_column_text_length(CX_STMT* statement, int index, size_t* value)
{
    const char* text = nullptr;
    CX_STATUS status = cellFor(statement, index, value, &text);
    if (status == CX_RC_OK) {
        *value = text ? std::strlen(text) : 0;
    }
    return status;
}

CX_STATUS caldrix_column_get_timestamp(CX_STMT* statement, int index, CX_TIMESTAMP* value)
{
    const char* text = nullptr;
    CX_STATUS status = cellFor(statement, index, value, &text);
    if (status != CX_RC_OK) {
        return status;
    }
    // A NULL cell is not an error: the value is filled from fixed parts rather than left
    // untouched.
    if (!text) {
        return caldrix_timestamp_from_parts(value, 0, 0, 0, 0, 1, 1, 1970, 0, 9, CX_SERVICE_TIMESTAMP_NTZ);
    }
    const CX_COLUMN_INFO& column = columnOf(statement, index);
    // The column's service type, not the cell text, decides whether a timestamp is possible;
    // conversion uses the connection's timezone and the column scale.
    if (!cx_timestamp_is_temporal_type(column.service_type)) {
        return fail(statement, CX_RC_CONVERSION, "No valid conversion to a timestamp from data type");
    }
    if (cx_timestamp_from_epoch_text(value, text, statement->connection->timezone, column.scale, column.service_type) !=
        CX_RC_OK) {
        return fail(statement, CX_RC_CONVERSION, "Failed to convert the response from the server into a CX_TIMESTAMP.",
                    "HY000");
    }
    return CX_RC_OK;
}

// Copies the cell as text into *buffer, growing or allocating it through ensureBuffer. A buffer
// counts as the caller's only when *buffer is non-null and size points to a non-zero size;
// otherwise a new buffer replaces *buffer. Temporal columns are converted first: DATE as
// YYYY-MM-DD, other temporal types through caldrix_timestamp_to_text. A NULL cell copies an empty
// string.
CX_STATUS caldrix_column_get_text(CX_STMT* statement, int index, char** buffer, size_t* length, size_t* size)
{
    const char* text = nullptr;
    CX_STATUS status = cellFor(statement, index, buffer, &text);
    if (status != CX_RC_OK) {
        return status;
    }
    const bool callerBuffer = *buffer && size && *size != 0;
    size_t localSize = callerBuffer ? *size : 0;
    std::string converted;
    const char* out = text ? text : "";
    if (text) {
        const CX_COLUMN_INFO& column = columnOf(statement, index);
        if (cx_timestamp_is_temporal_type(column.service_type)) {
            CX_TIMESTAMP ts;
            if (cx_timestamp_from_epoch_text(&ts, text, statement->connection->timezone, column.scale,
                                             column.service_type) != CX_RC_OK) {
                const char* message = column.service_type == CX_SERVICE_DATE
                                          ? "Failed to convert a date value to a string."
                                          : "Failed to convert the response from the server into a CX_TIMESTAMP.";
                return textFailure(statement, message, callerBuffer, length, size);
            }
            char formatted[64];
            if (column.service_type == CX_SERVICE_DATE) {
                std::strftime(formatted, sizeof formatted, "%Y-%m-%d", &ts.tm);
                converted = formatted;
            } else {
                char* made = nullptr;
                size_t madeLength = 0;
                if (caldrix_timestamp_to_text(&ts, nullptr, &made, 0, &madeLength, 1) != CX_RC_OK) {
                    return textFailure(statement, "Failed to convert a CX_TIMESTAMP value to a string.", callerBuffer,
                                       length, size);
                }
                converted.assign(made, madeLength);
                // The formatted text is copied into converted before the temporary is freed.
                cx_user_free(made);
            }
            out = converted.c_str();
        }
    }
    size_t textLength = std::strlen(out);
    // textLength + 1 makes room for the terminator; *size and *length are written only after the
    // buffer is ready and the copy is done.
    if (!ensureBuffer(buffer, &localSize, callerBuffer, textLength + 1)) {
        return fail(statement, CX_RC_OUT_OF_MEMORY, "Ran out of memory trying to copy the text", "HY001");
    }
    std::memcpy(*buffer, out, textLength + 1);
    if (size) {
        *size = localSize;
    }
    if (length) {
        *length = textLength;
    }
    return CX_RC_OK;
}
}
