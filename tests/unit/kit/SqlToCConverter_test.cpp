// The SQL-to-C conversions against the golden table of the ODBC rules, through both the
// per-value converter and the bulk converter; and retrieval of a long value in parts.

#include "Conversion/IntervalValues.h"
#include "Conversion/SqlToCConverter.h"
#include "Conversion/SqlToCWriters.h"
#include "Support/DiagState.h"
#include "Support/Exceptions.h"
#include "TypeSystem/DateTimeParser.h"
#include "TypeSystem/TypeCodes.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

using namespace Simba::Support;

namespace {

// Returns s without leading and trailing spaces or tabs, so "  ab\t" gives "ab". A string that is
// empty or all blank gives an empty string, because b is then npos.
std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    const size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

/// "..." with \xNN escapes.
std::string Unquote(const std::string& s)
{
    // The first and last characters are dropped unchecked as the quotes, and the loop stops before
    // the last one. "\xNN" becomes the byte given by its two hex digits and "\t" becomes a tab.
    // Any other backslash is copied as it stands, so the input quote, a, backslash, t, b, quote
    // gives "a", a tab and "b".
    std::string out;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == '\\' && s[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)));
            // Together with the loop's ++i this steps over all four characters of the "\xNN"
            // escape.
            i += 3;
        } else if (s[i] == '\\' && s[i + 1] == 't') {
            out.push_back('\t');
            ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Scans every code from first to last and returns the one whose TDWTypeName equals prefix + name.
// An unknown name records a failure that does not stop the test, and first is returned so the case
// can still run.
int16_t CodeNamed(const std::string& prefix, const std::string& name, int16_t first, int16_t last)
{
    for (int16_t code = first; code <= last; ++code) {
        if (prefix + name == TDWTypeName(code)) {
            return code;
        }
    }
    ADD_FAILURE() << "unknown type " << name;
    return first;
}

// Dates, times and timestamps all go through the one literal parser. Each caller keeps only the
// fields it needs. A parse failure is reported but does not stop the test, and literal.value is
// returned as the parser left it.
TDWTimestamp ParseStamp(const std::string& text)
{
    DateTimeLiteral literal;
    EXPECT_EQ(ParseDateTimeLiteral(text.data(), text.size(), &literal), DateTimeParse::Ok) << text;
    return literal.value;
}

// Builds a source value of the given SQL type from its text in the golden file. The text "NULL"
// returns the value with no setter called, which the test later detects through IsNull.
std::unique_ptr<SqlData> MakeSource(int16_t type, const std::string& text)
{
    // The unsigned flag is true only for TDW_SQL_UBIGINT and TDW_SQL_UTINYINT.
    SqlTypeMetadata md(type, TDWTypeToSqlType(type), type == TDW_SQL_UBIGINT || type == TDW_SQL_UTINYINT);
    auto data = std::make_unique<SqlData>(md);
    if (text == "NULL") {
        return data;
    }
    switch (type) {
    case TDW_SQL_CHAR:
    case TDW_SQL_VARCHAR:
    case TDW_SQL_LONGVARCHAR: data->SetText(Unquote(text)); break;
    case TDW_SQL_WCHAR:
    case TDW_SQL_WVARCHAR: {
        // Wide sources are stored as UTF-16 code units, so the byte length is the unit count times
        // two.
        const std::string narrow = Unquote(text);
        const std::u16string wide = Utf8ToUtf16(narrow.data(), narrow.size());
        data->SetBytes(wide.data(), wide.size() * 2);
        break;
    }
    case TDW_SQL_BIT:
    // BIT and unsigned TINYINT are both stored as one unsigned byte.
    case TDW_SQL_UTINYINT: data->SetFixed(static_cast<uint8_t>(std::stoul(text))); break;
    case TDW_SQL_STINYINT: data->SetFixed(static_cast<int8_t>(std::stoi(text))); break;
    case TDW_SQL_SSMALLINT: data->SetFixed(static_cast<int16_t>(std::stoi(text))); break;
    case TDW_SQL_SINTEGER: data->SetFixed(static_cast<int32_t>(std::stol(text))); break;
    case TDW_SQL_SBIGINT: data->SetFixed(static_cast<int64_t>(std::stoll(text))); break;
    case TDW_SQL_UBIGINT: data->SetFixed(static_cast<uint64_t>(std::stoull(text))); break;
    case TDW_SQL_NUMERIC:
    case TDW_SQL_DECIMAL: data->SetFixed(TDWExactNumericType::FromString(text.data(), text.size())); break;
    case TDW_SQL_REAL: data->SetFixed(std::stof(text)); break;
    case TDW_SQL_FLOAT:
    case TDW_SQL_DOUBLE: data->SetFixed(std::stod(text)); break;
    case TDW_SQL_TYPE_DATE: {
        const TDWTimestamp v = ParseStamp(text);
        // A date keeps only the year, month and day of the parsed literal.
        data->SetFixed(TDWDate{v.year, v.month, v.day});
        break;
    }
    case TDW_SQL_TYPE_TIME: {
        const TDWTimestamp v = ParseStamp(text);
        // A time keeps the hour, minute, second and fraction, and drops the date part.
        data->SetFixed(TDWTime{v.hour, v.minute, v.second, v.fraction});
        break;
    }
    case TDW_SQL_TYPE_TIMESTAMP: data->SetFixed(ParseStamp(text)); break;
    case TDW_SQL_BINARY:
    case TDW_SQL_VARBINARY: {
        // Binary sources are written in the golden file as hex text.
        const std::string bytes = DSITypeUtilities::HexStringToBinary(text.data(), text.size());
        data->SetBytes(bytes.data(), bytes.size());
        break;
    }
    case TDW_SQL_INTERVAL_DAY:
    case TDW_SQL_INTERVAL_DAY_TO_HOUR:
    case TDW_SQL_INTERVAL_DAY_TO_MINUTE:
    case TDW_SQL_INTERVAL_DAY_TO_SECOND:
    case TDW_SQL_INTERVAL_HOUR:
    case TDW_SQL_INTERVAL_HOUR_TO_MINUTE:
    case TDW_SQL_INTERVAL_HOUR_TO_SECOND:
    case TDW_SQL_INTERVAL_MINUTE:
    case TDW_SQL_INTERVAL_MINUTE_TO_SECOND:
    case TDW_SQL_INTERVAL_MONTH:
    case TDW_SQL_INTERVAL_SECOND:
    case TDW_SQL_INTERVAL_YEAR:
    case TDW_SQL_INTERVAL_YEAR_TO_MONTH: {
        SQL_INTERVAL_STRUCT v;
        // The interval layout comes from the SQL type through IntervalCodeOfSql, and the text must
        // parse with CONV_SUCCESS.
        EXPECT_EQ(ParseIntervalText(text.data(), text.size(), IntervalCodeOfSql(type), 9, kKitIntervalFractionDigits, &v),
                  CONV_SUCCESS);
        data->SetFixed(v);
        break;
    }
    case TDW_SQL_GUID: {
        SQLGUID g{};
        EXPECT_TRUE(ParseGuid(text.data(), text.size(), &g));
        data->SetFixed(g);
        break;
    }
    // A type with no text form here records a failure and returns the value without any data set.
    default: ADD_FAILURE() << "no source form for " << TDWTypeName(type);
    }
    return data;
}

template <typename T>
std::vector<unsigned char> BytesOf(const T& v)
{
    // Copies the object's full representation, including any padding, so expected structs can be
    // compared byte for byte with what the converter wrote.
    std::vector<unsigned char> out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}

/// The bytes the expectation describes; an empty optional for "-".
bool ExpectedBytes(const std::string& e, std::vector<unsigned char>* out)
{
    // Returns false when nothing is to be compared, that is for "-" or an unknown kind, and leaves
    // out untouched. Otherwise it fills out and returns true.
    if (e == "-") return false;
    // The kind is everything before the first colon, and the value is the whole rest.
    // "time:10:20:30" therefore gives kind "time" and v "10:20:30".
    const size_t colon = e.find(':');
    const std::string kind = e.substr(0, colon);
    const std::string v = e.substr(colon + 1);
    if (kind == "i8") *out = BytesOf(static_cast<int8_t>(std::stoi(v)));
    else if (kind == "u8") *out = BytesOf(static_cast<uint8_t>(std::stoul(v)));
    else if (kind == "i16") *out = BytesOf(static_cast<int16_t>(std::stoi(v)));
    else if (kind == "u16") *out = BytesOf(static_cast<uint16_t>(std::stoul(v)));
    else if (kind == "i32") *out = BytesOf(static_cast<int32_t>(std::stol(v)));
    else if (kind == "u32") *out = BytesOf(static_cast<uint32_t>(std::stoul(v)));
    else if (kind == "i64") *out = BytesOf(static_cast<int64_t>(std::stoll(v)));
    else if (kind == "u64") *out = BytesOf(static_cast<uint64_t>(std::stoull(v)));
    else if (kind == "f32") *out = BytesOf(std::stof(v));
    else if (kind == "f64") *out = BytesOf(std::stod(v));
    else if (kind == "str") {
        const std::string s = Unquote(v);
        out->assign(s.begin(), s.end());
        // Text expectations end with a terminating zero byte, so the comparison also checks that
        // the converter wrote one.
        out->push_back(0);
    } else if (kind == "wstr") {
        const std::string s = Unquote(v);
        std::u16string w = Utf8ToUtf16(s.data(), s.size());
        // Wide expectations end with a two-byte terminator and take two bytes per code unit.
        w.push_back(0);
        out->resize(w.size() * 2);
        std::memcpy(out->data(), w.data(), out->size());
    } else if (kind == "hex") {
        const std::string b = DSITypeUtilities::HexStringToBinary(v.data(), v.size());
        // Hex expectations have no terminator, as suits binary output.
        out->assign(b.begin(), b.end());
    } else if (kind == "date") {
        int y, m, d;
        std::sscanf(v.c_str(), "%d-%d-%d", &y, &m, &d);
        *out = BytesOf(SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)});
    } else if (kind == "time") {
        int h, mi, s;
        std::sscanf(v.c_str(), "%d:%d:%d", &h, &mi, &s);
        *out = BytesOf(SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s)});
    } else if (kind == "ts") {
        int y, m, d, h, mi, s;
        unsigned f;
        std::sscanf(v.c_str(), "%d-%d-%d %d:%d:%d.%u", &y, &m, &d, &h, &mi, &s, &f);
        SQL_TIMESTAMP_STRUCT ts{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d),
                                static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s), f};
        *out = BytesOf(ts);
    } else if (kind == "num") {
        int p, sc, sign;
        unsigned long long value;
        // The format is precision,scale,sign,value, with value an unsigned 64-bit integer.
        std::sscanf(v.c_str(), "%d,%d,%d,%llu", &p, &sc, &sign, &value);
        SQL_NUMERIC_STRUCT n{};
        n.precision = static_cast<SQLCHAR>(p);
        n.scale = static_cast<SQLSCHAR>(sc);
        n.sign = static_cast<SQLCHAR>(sign);
        // The value is spread little-endian over val[0..7], and the rest of val stays zero from
        // n{}. For example, 258 gives val[0] = 2 and val[1] = 1.
        for (int i = 0; i < 8; ++i) n.val[i] = static_cast<SQLCHAR>(value >> (8 * i));
        *out = BytesOf(n);
    } else if (kind == "iv") {
        unsigned code, sign, f[5];
        // The format is interval code, sign, then five unsigned fields copied raw into
        // intval.day_second.
        std::sscanf(v.c_str(), "%u,%u,%u,%u,%u,%u,%u", &code, &sign, &f[0], &f[1], &f[2], &f[3], &f[4]);
        SQL_INTERVAL_STRUCT iv;
        // Zeroes the whole struct first, so every byte not set below compares as zero.
        std::memset(&iv, 0, sizeof(iv));
        iv.interval_type = static_cast<SQLINTERVAL>(code);
        iv.interval_sign = static_cast<SQLSMALLINT>(sign);
        std::memcpy(&iv.intval.day_second, f, sizeof(f));
        *out = BytesOf(iv);
    } else {
        // An unknown kind fails the case and returns false, so no bytes are compared.
        ADD_FAILURE() << "unknown expectation " << e;
        return false;
    }
    return true;
}

// Maps an outcome to the SQLSTATE text used in the golden file. Success becomes "00000", no data
// becomes the marker "NODATA", and every other outcome goes through its diagnostic state.
std::string SqlStateOfOutcome(ConversionResult r)
{
    if (r == CONV_SUCCESS) return "00000";
    if (r == CONV_NO_DATA) return "NODATA";
    return SqlStateOf(DiagStateOfConversion(r));
}

// One case from one golden line. The line number is kept for the trace message.
struct GoldenCase {
    int line;
    std::string sqlType, source, cType, expected, sqlState;
    int64_t capacity, length;
};

std::vector<GoldenCase> LoadGolden()
{
    // The golden file is found under CX_SOURCE_DIR, a path that must be defined at build time.
    std::ifstream in(std::string(CX_SOURCE_DIR) + "/tests/unit/kit/data/conversions.golden");
    EXPECT_TRUE(in.good());
    std::vector<GoldenCase> cases;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        // Blank lines and lines starting with # are skipped, but n still counts them, so reported
        // line numbers match the file.
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        // Fields are split on '|' and trimmed. The order is SQL type, source, C type, capacity,
        // expected bytes, length and SQLSTATE.
        for (std::string part; std::getline(ss, part, '|');) f.push_back(Trim(part));
        // A line without exactly seven fields fails, and the load moves on to the next line.
        if (f.size() != 7) {
            ADD_FAILURE() << "line " << n << " has " << f.size() << " fields";
            continue;
        }
        // Capacity (f[3]) and length (f[5]) are parsed as integers, so the struct order differs
        // from the file order.
        cases.push_back({n, f[0], f[1], f[2], f[4], f[6], std::stoll(f[3]), std::stoll(f[5])});
    }
    return cases;
}

// Fills the buffers past the capacity. Any other value found there means the converter wrote
// beyond the capacity it was given.
constexpr unsigned char kGuard = 0xCC;

TEST(SqlToCConverterGolden, EveryCaseOnBothPaths)
{
    const auto cases = LoadGolden();
    // Keeps a missing or truncated golden file from letting the loop pass with few or no cases.
    ASSERT_GT(cases.size(), 100u);
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE("golden line " + std::to_string(c.line) + ": " + c.sqlType + " " + c.source + " -> " + c.cType);
        const int16_t sqlCode = CodeNamed("TDW_SQL_", c.sqlType, TDW_SQL_FIRST, TDW_SQL_LAST);
        const int16_t cCode = CodeNamed("SQL_C_", c.cType, 0, TDW_C_TYPE_COUNT - 1);
        const auto source = MakeSource(sqlCode, c.source);
        const SqlCTypeMetadata target(cCode);
        std::unique_ptr<SqlToCConverter> converter;
        try {
            // A constructor that throws means the pair cannot be converted. The exception's
            // SQLSTATE is then the case's expected state, and nothing else is checked.
            converter = std::make_unique<SqlToCConverter>(source->GetMetadata(), target);
        } catch (const ErrorException& e) {
            EXPECT_EQ(std::string(SqlStateOf(e.GetStateNumber())), c.sqlState);
            continue;
        }
        // A pair that constructs must not have been listed as a restricted data type violation.
        ASSERT_NE(c.sqlState, "07006") << "the pair converts";

        // Per-value path.
        std::vector<unsigned char> buffer(static_cast<size_t>(c.capacity) + 8, kGuard);
        // The buffer has eight guard bytes after the capacity. The fresh state starts retrieval of
        // the value from its beginning.
        RetrievalState state;
        const ConversionOutcome out = converter->Convert(*source, buffer.data(), c.capacity, state);
        EXPECT_EQ(SqlStateOfOutcome(out.result), c.sqlState);
        EXPECT_EQ(out.length, c.length);
        std::vector<unsigned char> expected;
        if (ExpectedBytes(c.expected, &expected)) {
            ASSERT_LE(expected.size(), buffer.size());
            // Only the first expected.size() bytes are compared, so bytes after a terminator may
            // hold anything.
            EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + expected.size()), expected);
        }
        // Every byte from the capacity on must still hold the guard value.
        for (size_t i = static_cast<size_t>(c.capacity); i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kGuard) << "wrote past the buffer at " << i;
        }
        // Success and fractional truncation both mean the whole value was returned, so a second
        // call with the same state must give CONV_NO_DATA. String truncation is left out because
        // it leaves data for a later call.
        if (out.result == CONV_SUCCESS || out.result == CONV_FRACTIONAL_TRUNC) {
            // A value that was returned whole has no more data.
            EXPECT_EQ(converter->Convert(*source, buffer.data(), c.capacity, state).result, CONV_NO_DATA);
        }

        // Bulk path: one row of layout 2 gives the same bytes, cell and outcome.
        const auto bulk = converter->CreateBulkConverter();
        // The bulk source is one pointer-length pair. A null value is carried as a length of
        // CELL_NULL instead of its real length.
        std::vector<unsigned char> bulkBuffer(static_cast<size_t>(c.capacity) + 8, kGuard);
        PointerLength pair{source->GetBuffer(),
                           source->IsNull() ? static_cast<int32_t>(CELL_NULL) : static_cast<int32_t>(source->GetLength())};
        // The segment header gives the pointer-length layout and a row count of 1, and it points
        // at the single pair.
        PointerLengthSegment segment{{SEGMENT_LAYOUT_POINTER_LENGTH, 1}, &pair};
        int32_t cell = 0;
        RecordingConversionListener listener;
        // Returns the number of rows converted, which must be 1.
        EXPECT_EQ(bulk->Convert(&segment, bulkBuffer.data(), c.capacity, c.capacity, &cell, sizeof(int32_t), listener), 1);
        // For a null source the only check is that the length cell holds CELL_NULL.
        if (source->IsNull()) {
            EXPECT_EQ(static_cast<uint32_t>(cell), CELL_NULL);
            continue;
        }
        EXPECT_EQ(cell, c.length);
        // In bulk, a non-success outcome is posted to the listener, once for this one row. Success
        // posts nothing.
        EXPECT_EQ(listener.Posted().size(), c.sqlState == "00000" ? 0u : 1u);
        // An empty expectation ("-") skips the byte comparison.
        if (!expected.empty()) {
            EXPECT_EQ(std::vector<unsigned char>(bulkBuffer.begin(), bulkBuffer.begin() + expected.size()), expected);
        }
    }
}

TEST(SqlToCConverterTypes, DefaultCTypeFollowsTheColumn)
{
    // SQL_C_DEFAULT is resolved from the column, and a signed integer column gives SQL_C_SLONG.
    SqlTypeMetadata md(TDW_SQL_SINTEGER, SQL_INTEGER, false);
    const SqlCTypeMetadata target(TDW_C_DEFAULT);
    SqlToCConverter converter(md, target);
    EXPECT_EQ(converter.GetTargetTDWType(), TDW_C_SLONG);
}

TEST(SqlToCConverterTypes, TimeToTimestampTakesTodaysDate)
{
    auto source = std::make_unique<SqlData>(SqlTypeMetadata(TDW_SQL_TYPE_TIME, SQL_TYPE_TIME, false));
    source->SetFixed(TDWTime{10, 20, 30, 0});
    SqlToCConverter converter(source->GetMetadata(), SqlCTypeMetadata(TDW_C_TYPE_TIMESTAMP));
    SQL_TIMESTAMP_STRUCT ts{};
    RetrievalState state;
    // The date is read both before and after the conversion, so the test still passes if midnight
    // falls between the two reads.
    const TDWDate before = CurrentDate();
    EXPECT_EQ(converter.Convert(*source, &ts, sizeof(ts), state).result, CONV_SUCCESS);
    const TDWDate after = CurrentDate();
    EXPECT_TRUE((ts.year == before.year && ts.month == before.month && ts.day == before.day) ||
                (ts.year == after.year && ts.month == after.month && ts.day == after.day));
    EXPECT_EQ(ts.hour, 10);
    EXPECT_EQ(ts.second, 30);
}

// ---- Retrieval in parts ------------------------------------------------------------------

/// About 1 MB of text mixing one-, two-, three- and four-byte characters.
std::string LongMixedText()
{
    // Mixes pieces of one to four bytes in the order given by (i * 7 + i / 3) % 6. For example, i
    // = 0, 1, 2, 3 pick "a", the two-byte piece, the three-byte piece and "xyz". Pieces are added
    // until the text reaches 1 MB, so it can run up to three bytes past that.
    const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "xyz", " "};
    std::string text;
    for (size_t i = 0; text.size() < (1u << 20); ++i) {
        text += pieces[(i * 7 + i / 3) % 6];
    }
    return text;
}

TEST(SqlToCConverterParts, NarrowPartsReassembleExactly)
{
    const std::string text = LongMixedText();
    SqlData source(SqlTypeMetadata(TDW_SQL_LONGVARCHAR, SQL_LONGVARCHAR, false));
    source.SetText(text);
    SqlToCConverter converter(source.GetMetadata(), SqlCTypeMetadata(TDW_C_CHAR));
    // Small capacities cut the text many times, at many offsets relative to the multi-byte
    // characters. The parts must join back into exactly the original bytes.
    for (int64_t capacity : {5, 6, 7, 97, 4096}) {
        SCOPED_TRACE(capacity);
        RetrievalState state;
        std::string joined;
        std::vector<char> buffer(static_cast<size_t>(capacity));
        int64_t expectedRemaining = static_cast<int64_t>(text.size());
        for (;;) {
            const ConversionOutcome out = converter.Convert(source, buffer.data(), capacity, state);
            if (out.result == CONV_NO_DATA) break;
            // out.length is the number of bytes left from the start of this call, not the size of
            // this part. The first call reports the whole text size.
            ASSERT_EQ(out.length, expectedRemaining);
            // The part's size is found with strlen, so every part must be terminated and contain
            // no zero byte.
            const size_t got = std::strlen(buffer.data());
            ASSERT_GT(got, 0u);
            joined.append(buffer.data(), got);
            expectedRemaining -= static_cast<int64_t>(got);
            // Every part but the last reports right truncation, and the last one reports success.
            ASSERT_EQ(out.result, expectedRemaining > 0 ? CONV_STR_RIGHT_TRUNC : CONV_SUCCESS);
        }
        EXPECT_EQ(expectedRemaining, 0);
        EXPECT_TRUE(joined == text);
    }
}

TEST(SqlToCConverterParts, WidePartsReassembleExactlyWithoutSplittingPairs)
{
    const std::string text = LongMixedText();
    const std::u16string wide = Utf8ToUtf16(text.data(), text.size());
    SqlData source(SqlTypeMetadata(TDW_SQL_LONGVARCHAR, SQL_LONGVARCHAR, false));
    source.SetText(text);
    SqlToCConverter converter(source.GetMetadata(), SqlCTypeMetadata(TDW_C_WCHAR));
    for (int64_t capacity : {6, 7, 8, 98, 8192}) {
        SCOPED_TRACE(capacity);
        RetrievalState state;
        std::u16string joined;
        // The buffer holds capacity / 2 + 1 units, so an odd capacity still fits. For example, 7
        // bytes needs 4 units, which is 8 bytes.
        std::vector<char16_t> buffer(static_cast<size_t>(capacity) / 2 + 1);
        int64_t expectedRemaining = static_cast<int64_t>(wide.size() * 2);
        for (;;) {
            const ConversionOutcome out = converter.Convert(source, buffer.data(), capacity, state);
            if (out.result == CONV_NO_DATA) break;
            // The remaining length is counted in bytes, two per UTF-16 unit.
            ASSERT_EQ(out.length, expectedRemaining);
            const std::u16string part(buffer.data());
            ASSERT_FALSE(part.empty());
            // A part must not end with a high surrogate. Otherwise the low half of the pair would
            // start the next part.
            ASSERT_FALSE(part.back() >= 0xD800 && part.back() < 0xDC00) << "a surrogate pair was split";
            joined += part;
            expectedRemaining -= static_cast<int64_t>(part.size() * 2);
            ASSERT_EQ(out.result, expectedRemaining > 0 ? CONV_STR_RIGHT_TRUNC : CONV_SUCCESS);
        }
        EXPECT_EQ(expectedRemaining, 0);
        EXPECT_TRUE(joined == wide);
    }
}

TEST(SqlToCConverterParts, BinaryPartsThenNoData)
{
    std::string bytes(1000, '\0');
    // i * 31 gives varied bytes, including a zero at i = 0, so reassembly cannot depend on zero
    // terminators.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    SqlData source(SqlTypeMetadata(TDW_SQL_LONGVARBINARY, SQL_LONGVARBINARY, false));
    source.SetBytes(bytes.data(), bytes.size());
    SqlToCConverter converter(source.GetMetadata(), SqlCTypeMetadata(TDW_C_BINARY));
    RetrievalState state;
    std::string joined;
    char buffer[64];
    ConversionOutcome out;
    while ((out = converter.Convert(source, buffer, sizeof(buffer), state)).result != CONV_NO_DATA) {
        // out.length is the remaining byte count, so each part is that count capped at 64. For
        // 1000 bytes that is 15 parts of 64, then one of 40.
        joined.append(buffer, static_cast<size_t>(std::min<int64_t>(out.length, sizeof(buffer))));
    }
    EXPECT_EQ(joined, bytes);
}

TEST(SqlToCConverterParts, ZeroLengthBufferOnlyReportsTheLength)
{
    SqlData source(SqlTypeMetadata(TDW_SQL_VARCHAR, SQL_VARCHAR, false));
    source.SetText("h\xC3\xA9llo");
    SqlToCConverter converter(source.GetMetadata(), SqlCTypeMetadata(TDW_C_WCHAR));
    RetrievalState state;
    // A null buffer with zero capacity only reports the length: 10 bytes for the five UTF-16 units
    // of "héllo". It returns string truncation.
    const ConversionOutcome first = converter.Convert(source, nullptr, 0, state);
    EXPECT_EQ(first.result, CONV_STR_RIGHT_TRUNC);
    EXPECT_EQ(first.length, 10);
    char16_t buffer[16];
    // The second call still returns the whole value with length 10, so the length-only call
    // consumed none of the value.
    const ConversionOutcome second = converter.Convert(source, buffer, sizeof(buffer), state);
    EXPECT_EQ(second.result, CONV_SUCCESS);
    EXPECT_EQ(second.length, 10);
    EXPECT_EQ(std::u16string(buffer), u"h\u00e9llo");
}

// ---- The fast paths agree with the general ones ------------------------------------------

/// Texts of every length up to 40 (the ASCII widening goes by blocks of 4, 8 and 16 bytes),
/// plain or with one multi-byte character at each position, into buffers that fit exactly,
/// fit with room to spare, or cut the text.
TEST(SqlToCConverterWide, EveryLengthAndCharacterPositionConverts)
{
    // One converter serves every case. Each case uses a fresh source and a fresh state.
    SqlToCConverter converter(SqlTypeMetadata(TDW_SQL_VARCHAR, SQL_VARCHAR, false), SqlCTypeMetadata(TDW_C_WCHAR));
    // The empty entry gives plain ASCII text, the next three add one character of two, three or
    // four bytes, and the last adds one malformed byte.
    const std::string others[] = {"", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF"};
    for (size_t length = 0; length <= 40; ++length) {
        for (const std::string& other : others) {
            // An inserted character is tried at every position from 0 to length. Plain text has
            // only the single position 0.
            for (size_t at = 0; at <= (other.empty() ? 0 : length); ++at) {
                std::string text;
                for (size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + i % 26));
                text.insert(at, other);
                std::u16string wide = Utf8ToUtf16(text.data(), text.size());
                // The expected text for the malformed byte is built by hand, because the
                // expectation is one replacement character at the insert position.
                if (other == "\xFF") {
                    wide = std::u16string(length, u'\0');
                    for (size_t i = 0; i < length; ++i) wide[i] = static_cast<char16_t>('a' + i % 26);
                    wide.insert(at, 1, u'\xFFFD');  // malformed input is the replacement character
                }
                const int64_t whole = static_cast<int64_t>(wide.size() * 2);
                // Capacities in order: an exact fit with the terminator, ample room, a fit that
                // leaves no room for the terminator (so truncation), and an odd byte count that
                // cuts a unit in half.
                for (int64_t capacity : {whole + 2, whole + 64, whole, whole - 1}) {
                    SCOPED_TRACE("length " + std::to_string(length) + " at " + std::to_string(at) + " capacity " +
                                 std::to_string(capacity) + " other " + std::to_string(other.size()));
                    // This skips the capacities 0 and -1 for empty plain text, and the capacity 1
                    // for the lone malformed byte.
                    if (capacity < 2) continue;  // no room even for the terminator: only a length
                    SqlData source(SqlTypeMetadata(TDW_SQL_VARCHAR, SQL_VARCHAR, false));
                    source.SetText(text);
                    std::vector<unsigned char> buffer(static_cast<size_t>(capacity) + 8, kGuard);
                    RetrievalState state;
                    const ConversionOutcome out = converter.Convert(source, buffer.data(), capacity, state);
                    // The reported length is always the full converted size, whether or not it
                    // fits.
                    EXPECT_EQ(out.length, whole);
                    // A value fits only when its bytes plus the two-byte terminator fit in the
                    // capacity.
                    const bool fits = capacity >= whole + 2;
                    EXPECT_EQ(out.result, fits ? CONV_SUCCESS : CONV_STR_RIGHT_TRUNC);
                    std::u16string got(reinterpret_cast<const char16_t*>(buffer.data()));
                    if (fits) {
                        EXPECT_TRUE(got == wide);
                    } else {
                        // A truncated part plus its terminator must fit in the capacity, and the
                        // part must be a prefix of the expected text.
                        ASSERT_LE(got.size() * 2 + 2, static_cast<size_t>(capacity));
                        EXPECT_TRUE(wide.compare(0, got.size(), got) == 0);
                    }
                    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i) {
                        ASSERT_EQ(buffer[i], kGuard) << "wrote past the buffer at " << i;
                    }
                }
            }
        }
    }
}

/// Text into SQL_C_NUMERIC takes a 64-bit path for short decimals; it must give exactly what
/// the exact-value path gives, on either side of every limit it checks.
TEST(SqlToCConverterNumeric, TextAgreesWithTheExactValuePath)
{
    // The texts cover signs, a bare leading or trailing dot, values around 2^64 - 1 and 2^64, more
    // than 19 digits, 38 digits, an exponent and surrounding spaces.
    const char* const texts[] = {"0", "-0", "0.000", "7", "-7", "12345.67", "-0.001", "99999999999.99", "42.",
                                 ".5", "+3.25", "9999999999999999999", "18446744073709551615",
                                 "18446744073709551616", "1844674407370955161.5", "-1234567890123456789",
                                 "12345678901234567890.1", "0.1234567890123456789", "99999999999999999999999999999999999999",
                                 "5e2", "  12.5  "};
    // The targets include precision 0 and scale -2, as well as precisions just below and above the
    // 19-digit range.
    const struct {
        int16_t precision, scale;
    } targets[] = {{38, 0}, {38, 2}, {38, 19}, {38, 20}, {38, 38}, {10, 2}, {5, 0}, {4, 0}, {1, 0},
                   {19, 0}, {20, 0}, {19, 5}, {0, 0}, {38, -2}};
    for (const char* text : texts) {
        for (const auto& target : targets) {
            SCOPED_TRACE(std::string(text) + " into precision " + std::to_string(target.precision) + " scale " +
                         std::to_string(target.scale));
            SQL_NUMERIC_STRUCT fromText{};
            SQL_NUMERIC_STRUCT fromExact{};
            CTarget textTarget{&fromText, sizeof(fromText), target.precision, target.scale, nullptr};
            CTarget exactTarget{&fromExact, sizeof(fromExact), target.precision, target.scale, nullptr};
            // The text path receives the raw text, spaces included.
            const ConversionOutcome viaText = NumericWriter::Write(TextValue{text, std::strlen(text)}, textTarget);
            const char* trimmed = text;
            size_t length = std::strlen(text);
            // The exact path receives the same text with conversion space already trimmed, so both
            // paths start from the same digits.
            TrimConversionSpace(&trimmed, &length);
            const ConversionOutcome viaExact =
                NumericWriter::Write(ExactValue{TDWExactNumericType::FromString(trimmed, length)}, exactTarget);
            EXPECT_EQ(viaText.result, viaExact.result);
            EXPECT_EQ(viaText.length, viaExact.length);
            // The written structs are compared only when neither path reported an error, since on
            // error the bytes may differ.
            if (!IsConversionError(viaText.result)) {
                EXPECT_EQ(std::memcmp(&fromText, &fromExact, sizeof(fromText)), 0);
            }
        }
    }
}

/// A value retrieved once has no more data, on the fast path as on the general one.
TEST(SqlToCConverterNumeric, SecondRetrievalHasNoData)
{
    SqlData source(SqlTypeMetadata(TDW_SQL_VARCHAR, SQL_VARCHAR, false));
    SqlToCConverter converter(source.GetMetadata(), SqlCTypeMetadata(TDW_C_NUMERIC));
    // A short decimal and a 22-digit one exercise the fast path and the general path. Both lose
    // the fraction at the default numeric target's scale.
    for (const char* text : {"12.5", "1234567890123456789012.5"}) {
        source.SetText(text);
        SQL_NUMERIC_STRUCT value{};
        RetrievalState state;
        EXPECT_EQ(converter.Convert(source, &value, sizeof(value), state).result, CONV_FRACTIONAL_TRUNC) << text;
        // The same state is reused, so the second call must report no data on either path.
        EXPECT_EQ(converter.Convert(source, &value, sizeof(value), state).result, CONV_NO_DATA) << text;
    }
}

} // namespace
