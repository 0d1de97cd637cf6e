/*
 * Builds the rows behind the built-in tables. "types" is one stored table, made once and shared by
 * every result, whose cells hold the exact bytes of each type's record. "million" keeps no rows
 * and computes each value from the row number on request, so a large row count costs no memory.
 * MULTI gets a new three-row table on each call.
 */
#include "TDBuiltinTables.h"

#include "TDErrors.h"
#include "TypeSystem/TDWExactNumericType.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>

namespace Simba {
namespace TestDriver {

using Support::TDWDate;
using Support::TDWExactNumericType;
using Support::TDWTime;
using Support::TDWTimestamp;

namespace {

std::string LongText()
{
    // Numbered blocks, so that a part returned twice or out of order shows.
    std::string text;
    char block[16];
    // Each block is eight characters, so 70000 takes exactly 8750 blocks; resize would still cut
    // the last block if the length were not a multiple of eight.
    for (int i = 0; text.size() < kLongTextLength; ++i) {
        std::snprintf(block, sizeof(block), "[%06d]", i);
        text += block;
    }
    text.resize(kLongTextLength);
    return text;
}

// Builds the NUMERIC value from its text so every digit survives, which a float or double literal
// would not guarantee.
Cell Exact(const char* text)
{
    return Cell::Fixed(TDWExactNumericType::FromString(text, std::char_traits<char>::length(text)));
}

// d4 is nine elements long to take an eight-byte string literal plus its terminating NUL; only the
// eight bytes are copied.
SQLGUID Guid(uint32_t d1, uint16_t d2, uint16_t d3, const char (&d4)[9])
{
    SQLGUID guid{};
    guid.Data1 = d1;
    guid.Data2 = d2;
    guid.Data3 = d3;
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<unsigned char>(d4[i]);
    return guid;
}

std::shared_ptr<const TableData> MakeTypesTable()
{
    auto table = std::make_shared<TableData>();
    // Entries give the name and SQL type, then the length, precision and scale where they are
    // listed. c_char's length of 10 is why both of its values are padded with spaces to ten
    // characters.
    table->columns = {
        {"c_char", SQL_CHAR, 10},           {"c_varchar", SQL_VARCHAR, 50},
        {"c_wvarchar", SQL_WVARCHAR, 50},   {"c_longtext", SQL_LONGVARCHAR, 1u << 20},
        {"c_bit", SQL_BIT},                 {"c_tinyint", SQL_TINYINT},
        {"c_smallint", SQL_SMALLINT},       {"c_integer", SQL_INTEGER},
        {"c_bigint", SQL_BIGINT},           {"c_numeric", SQL_NUMERIC, 0, 18, 4},
        {"c_real", SQL_REAL},               {"c_double", SQL_DOUBLE},
        {"c_date", SQL_TYPE_DATE},          {"c_time", SQL_TYPE_TIME, 0, 0},
        {"c_timestamp", SQL_TYPE_TIMESTAMP, 0, 6}, {"c_binary", SQL_BINARY, 4},
        {"c_varbinary", SQL_VARBINARY, 16}, {"c_guid", SQL_GUID},
    };
    table->rows.push_back({
        Cell::Bytes("abc       "), Cell::Bytes("Hello, world"), Cell::Wide(u"Gr\u00fc\u00dfe, \u4e16\u754c"),
        Cell::Bytes(LongText()), Cell::Fixed<uint8_t>(1), Cell::Fixed<int8_t>(127),
        Cell::Fixed<int16_t>(-32768), Cell::Fixed<int32_t>(2147483647), Cell::Fixed<int64_t>(INT64_MIN),
        Exact("12345.6789"), Cell::Fixed<float>(1.5f), Cell::Fixed<double>(3.141592653589793),
        Cell::Fixed(TDWDate{2024, 2, 29}), Cell::Fixed(TDWTime{23, 59, 58, 0}),
        Cell::Fixed(TDWTimestamp{2024, 2, 29, 12, 34, 56, 123456000}), Cell::Bytes("\xde\xad\xbe\xef"),
        Cell::Bytes(std::string("\x00\x01\x7f\x80\xff", 5)),
        Cell::Fixed(Guid(0x01234567, 0x89ab, 0xcdef, "\x01\x23\x45\x67\x89\xab\xcd\xef")),
    });
    table->rows.push_back({
        Cell::Bytes("xyz       "), Cell::Bytes(""), Cell::Wide(u""), Cell::Bytes("short"),
        Cell::Fixed<uint8_t>(0), Cell::Fixed<int8_t>(-128), Cell::Fixed<int16_t>(32767),
        Cell::Fixed<int32_t>(INT32_MIN), Cell::Fixed<int64_t>(INT64_MAX), Exact("-0.0001"),
        Cell::Fixed<float>(-2.25f), Cell::Fixed<double>(-1e300), Cell::Fixed(TDWDate{1970, 1, 1}),
        Cell::Fixed(TDWTime{0, 0, 0, 0}), Cell::Fixed(TDWTimestamp{1999, 12, 31, 23, 59, 59, 999999000}),
        Cell::Bytes(std::string(4, '\0')), Cell::Bytes(""),
        Cell::Fixed(Guid(0, 0, 0, "\0\0\0\0\0\0\0\0")),
    });
    // The third row has one NULL cell per column, sized from the column list so the two stay in
    // step.
    table->rows.push_back(Row(table->columns.size(), Cell::Null()));
    return table;
}

const std::vector<ColumnSpec>& GeneratedColumns()
{
    static const std::vector<ColumnSpec> columns = {
        {"id", SQL_BIGINT},       {"i1", SQL_INTEGER},      {"i2", SQL_INTEGER},
        {"d1", SQL_DOUBLE},       {"d2", SQL_DOUBLE},       {"s1", SQL_VARCHAR, 16},
        {"s2", SQL_VARCHAR, 16},  {"s3", SQL_VARCHAR, 16},  {"ts1", SQL_TYPE_TIMESTAMP, 0, 6},
        {"ts2", SQL_TYPE_TIMESTAMP, 0, 6},
    };
    return columns;
}

/// The timestamp `seconds` after 1970-01-01 00:00:00 (days to civil date, proleptic Gregorian).
TDWTimestamp TimestampAt(int64_t seconds, uint32_t fraction)
{
    const int64_t days = seconds / 86400;
    const int64_t secondOfDay = seconds % 86400;
    // Counting from 0000-03-01 puts each leap day at the end of a computed year, which is why mp 0
    // is March and January and February add one to the year. For k2020 (1577836800 s): days 18262,
    // z 737730, era 5, dayOfEra 7245, yearOfEra 19, dayOfYear 306, mp 10, so day 1, month 1, year
    // 2020.
    const int64_t z = days + 719468;
    const int64_t era = z / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return TDWTimestamp{static_cast<int16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                        static_cast<uint16_t>(secondOfDay / 3600), static_cast<uint16_t>(secondOfDay / 60 % 60),
                        static_cast<uint16_t>(secondOfDay % 60), fraction};
}

constexpr int64_t k2020 = 1577836800;   // 2020-01-01 00:00:00
constexpr int64_t k2000 = 946684800;    // 2000-01-01 00:00:00

} // namespace

bool IsBuiltinTable(const std::string& name)
{
    return name == "types" || name == "million";
}

std::shared_ptr<const RowSource> BuiltinSource(const std::string& name, uint64_t generatedRows)
{
    // Any name other than "million" gets the types table; the generated source holds only the row
    // count.
    if (name == "million")
        return std::make_shared<GeneratedRows>(generatedRows);
    // Built on the first call and kept for the program's life; each result gets its own StoredRows
    // over the same shared rows.
    static const std::shared_ptr<const TableData> types = MakeTypesTable();
    return std::make_shared<StoredRows>(types);
}

std::shared_ptr<const RowSource> MultiSource()
{
    auto table = std::make_shared<TableData>();
    table->columns = {{"n", SQL_INTEGER}};
    for (int32_t n = 1; n <= 3; ++n)
        table->rows.push_back({Cell::Fixed(n)});
    return std::make_shared<StoredRows>(std::move(table));
}

GeneratedRows::GeneratedRows(uint64_t rows) : m_rows(rows) {}

const std::vector<ColumnSpec>& GeneratedRows::Columns() const
{
    return GeneratedColumns();
}

bool GeneratedRows::Read(uint64_t row, uint16_t column, Support::SqlData& data, int64_t offset, int64_t maxSize) const
{
    const int64_t r = static_cast<int64_t>(row);
    // Twenty-four bytes hold "row-", up to nineteen digits of the row number and the terminating
    // NUL.
    char text[24];
    int length = 0;
    switch (column) {
    // Numeric and timestamp columns fill data whole and return false, because a further part never
    // follows. id counts from 1, so row 0 has id 1.
    case 0: data.SetFixed<int64_t>(r + 1); return false;
    case 1: data.SetFixed<int32_t>(static_cast<int32_t>(r * 7919 % 1000000)); return false;
    // i2 cycles from -500 to 499 as the row number rises.
    case 2: data.SetFixed<int32_t>(static_cast<int32_t>(r % 1000 - 500)); return false;
    case 3: data.SetFixed<double>(static_cast<double>(r) * 0.25); return false;
    case 4: data.SetFixed<double>(1.0 / static_cast<double>(r + 1)); return false;
    case 5: length = std::snprintf(text, sizeof(text), "row-%lld", static_cast<long long>(r)); break;
    case 6: length = std::snprintf(text, sizeof(text), "name%lld", static_cast<long long>(r % 1000)); break;
    // Row 0 gives "k00000000" and row 1 gives "k9e3779b1"; the result is taken modulo 2^32, so it
    // always fits in eight hex digits.
    case 7: length = std::snprintf(text, sizeof(text), "k%08llx", static_cast<unsigned long long>(r * 2654435761u % 4294967296u)); break;
    case 8: data.SetFixed(TimestampAt(k2020 + r, 0)); return false;
    // ts2 is 2000-01-01 plus one minute per row, with (r % 1000) milliseconds given as
    // nanoseconds, so row 3 gives 2000-01-01 00:03:00.003.
    case 9: data.SetFixed(TimestampAt(k2000 + r * 60, static_cast<uint32_t>(r % 1000) * 1000000u)); return false;
    default:
        // Columns past the tenth raise an invalid descriptor index error that names the column
        // 1-based.
        throw DriverError(Support::DIAG_INVALID_DESC_INDEX, u"TDColumnOutOfRange",
                          {simba_wstring(std::to_string(column + 1))});
    }
    return WritePart(data, text, static_cast<size_t>(length), offset, maxSize);
}

} // namespace TestDriver
} // namespace Simba
