// The connection's bulk converters: the whole table against its golden list, SQL_C_DEFAULT
// targets, the row loops over the driver's segments and the kit's layouts, and the driver's
// functors over the service's cell texts.
#include "conversion/CXSqlToCBulkBuilder.h"

#include "Platform/result/ResultSet.h"
#include "Support/Exceptions.h"
#include "TypeSystem/TypeCodes.h"
#include "conversion/CXSqlToCBulkConverter.h"
#include "conversion/CXSqlTypes.h"
#include "conversion/CXTypeUtilities.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Simba;
using Caldrix::CXFunctorKind;
using Caldrix::CXSqlToCBulkBuilder;

namespace {

// CX_SOURCE_DIR must be defined at build time as the root of the source tree.
std::string GoldenPath()
{
    return std::string(CX_SOURCE_DIR) + "/tests/unit/driver/CXBulkTable_golden.txt";
}

// Expands a comma list of codes and inclusive ranges: "3-5,9" gives 3, 4, 5 and 9, and a part
// without a dash is a single code.
std::vector<int> Codes(const std::string& ranges)
{
    std::vector<int> codes;
    std::stringstream in(ranges);
    for (std::string part; std::getline(in, part, ',');) {
        const size_t dash = part.find('-');
        const int first = std::stoi(part.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
        for (int c = first; c <= last; ++c)
            codes.push_back(c);
    }
    return codes;
}

/// (source, target) -> kind name, from the golden list.
std::map<std::pair<int, int>, std::string> Golden()
{
    // Each data line is "source kind codes" and sets the kind for every listed target of that
    // source. A line "fallback source codes" erases cells set by earlier lines, so those pairs
    // expect no converter. Lines apply in file order, so a fallback only removes what precedes it.
    std::map<std::pair<int, int>, std::string> cells;
    std::ifstream in(GoldenPath());
    // A missing file leaves the map empty, which the table test then rejects.
    EXPECT_TRUE(in.good()) << GoldenPath();
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream fields(line);
        std::string first, second, third;
        fields >> first >> second >> third;
        if (first == "fallback") {
            for (int c : Codes(third))
                cells.erase({std::stoi(second), c});
            continue;
        }
        for (int c : Codes(third))
            cells[{std::stoi(first), c}] = second;
    }
    return cells;
}

// Names a converter for comparison with the golden list: none when nothing was built, foreign when
// it is not an ICXBulkConverter, and otherwise its functor kind.
std::string KindName(const Support::ISqlToCBulkConverter* converter)
{
    if (!converter)
        return "none";
    const auto* own = dynamic_cast<const Caldrix::ICXBulkConverter*>(converter);
    if (!own)
        return "foreign";
    switch (own->GetFunctorKind()) {
    case CXFunctorKind::Driver: return "driver";
    case CXFunctorKind::Kit: return "kit";
    case CXFunctorKind::EncodingChoice: return "choice";
    }
    // Reached only for a functor kind outside the three cases.
    return "?";
}

// The factory's result is cast down to CXSqlTypeMetadata so Extension() can be reached. The
// extension then gets the SQL type and scale, and the column is marked UTF-8.
std::unique_ptr<Caldrix::CXSqlTypeMetadata> ColumnOf(int16_t sqlType, int16_t scale = 0)
{
    static const Caldrix::CXSqlTypeMetadataFactory factory;
    std::unique_ptr<Support::SqlTypeMetadata> made = factory.CreateNewSqlTypeMetadata(sqlType, false);
    std::unique_ptr<Caldrix::CXSqlTypeMetadata> column(static_cast<Caldrix::CXSqlTypeMetadata*>(made.release()));
    column->Extension().sqlType = sqlType;
    column->Extension().scale = scale;
    column->SetEncoding(Support::ENC_UTF8);
    return column;
}

std::unique_ptr<Support::SqlCTypeMetadata> TargetOf(SQLSMALLINT cType)
{
    static const Caldrix::CXSqlCTypeMetadataFactory factory;
    return factory.CreateNewSqlCTypeMetadata(cType);
}

} // namespace

TEST(CXBulkTable, EveryPairGivesTheConverterOfItsGoldenCell)
{
    const std::map<std::pair<int, int>, std::string> golden = Golden();
    ASSERT_FALSE(golden.empty());
    // A null connection is enough for building, and none of these converters is run.
    std::unique_ptr<CXSqlToCBulkBuilder> builder = CXSqlToCBulkBuilder::createForConnection(nullptr);
    std::vector<std::string> wrong;
    // Every source code and every target code below kCodes is tried, so pairs missing from the
    // golden list must give no converter.
    for (int s = 0; s < CXSqlToCBulkBuilder::kCodes; ++s) {
        for (int c = 0; c < CXSqlToCBulkBuilder::kCodes; ++c) {
            if (c == Support::TDW_C_DEFAULT)
                continue;  // resolved first: below
            // Plain metadata built from the code alone, so the kind depends only on the pair of
            // codes.
            const Support::SqlTypeMetadata source(static_cast<int16_t>(s), 0, false);
            const Support::SqlCTypeMetadata target(static_cast<int16_t>(c));
            std::unique_ptr<Support::ISqlToCBulkConverter> converter;
            builder->Build(converter, source, target);
            const auto cell = golden.find({s, c});
            const std::string expected = cell == golden.end() ? "none" : cell->second;
            const std::string got = KindName(converter.get());
            // Mismatches are gathered instead of failing at once, so one run lists every wrong
            // cell.
            if (got != expected)
                wrong.push_back("(" + std::to_string(s) + "," + std::to_string(c) + "): " + got + " not " + expected);
        }
    }
    std::string all;
    for (const std::string& w : wrong)
        all += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells:\n" << all;
}

TEST(CXBulkTable, DefaultTargetsTakeTheSourcesDefaultCType)
{
    std::unique_ptr<CXSqlToCBulkBuilder> builder = CXSqlToCBulkBuilder::createForConnection(nullptr);
    // A default target is resolved to the source's default C type first, so each kind is that of
    // the resolved pair named in the trailing comments.
    const Support::SqlCTypeMetadata byDefault(Support::TDW_C_DEFAULT);
    // (source code, the kind of converter)
    const std::vector<std::pair<int16_t, std::string>> cases = {
        {Support::TDW_SQL_DECIMAL, "driver"},         // SQL_C_CHAR
        {Support::TDW_SQL_TYPE_TIMESTAMP, "driver"},  // SQL_C_TYPE_TIMESTAMP
        {Support::TDW_SQL_VARCHAR, "choice"},
        {Support::TDW_SQL_CUSTOM, "none"},            // an empty row
    };
    for (const auto& [source, kind] : cases) {
        std::unique_ptr<Support::ISqlToCBulkConverter> converter;
        builder->Build(converter, Support::SqlTypeMetadata(source, 0, false), byDefault);
        EXPECT_EQ(KindName(converter.get()), kind) << source;
    }
    std::unique_ptr<Support::ISqlToCBulkConverter> converter;
    // The no-type source is expected to throw rather than give an empty result.
    EXPECT_THROW(builder->Build(converter, Support::SqlTypeMetadata(Support::TDW_SQL_NOTYPE, 0, false), byDefault),
                 Support::InvalidArgumentException);

    // Two builds give two converters.
    std::unique_ptr<Support::ISqlToCBulkConverter> first, second;
    const auto column = ColumnOf(SQL_BIGINT);
    builder->Build(first, *column, *TargetOf(SQL_C_SBIGINT));
    builder->Build(second, *column, *TargetOf(SQL_C_SBIGINT));
    ASSERT_TRUE(first && second);
    // Each build makes a new converter object rather than handing back a shared one.
    EXPECT_NE(first.get(), second.get());
}

TEST(CXBulkTable, DefaultTimestampTargetsKeepNineFractionalDigits)
{
    std::unique_ptr<CXSqlToCBulkBuilder> builder = CXSqlToCBulkBuilder::createForConnection(nullptr);
    const auto column = ColumnOf(SQL_TIMESTAMP, 9);
    column->Extension().logicalType = 7;  // NTZ
    column->Extension().honorClientTimeZone = true;
    std::unique_ptr<Support::ISqlToCBulkConverter> converter;
    builder->Build(converter, *column, Support::SqlCTypeMetadata(Support::TDW_C_DEFAULT));
    ASSERT_TRUE(converter);
    const std::string text = "1.123456789";
    // The cell holds seconds since the epoch with nine fractional digits: 1.123456789 splits into
    // second 1 and fraction 123456789 nanoseconds.
    const Support::PointerLength cells[] = {{text.data(), static_cast<int32_t>(text.size())}};
    const Support::PointerLengthSegment segment{{Support::SEGMENT_LAYOUT_POINTER_LENGTH, 1}, cells};
    SQL_TIMESTAMP_STRUCT ts{};
    int32_t cell = 0;
    Support::RecordingConversionListener listener;
    // Convert returns the number of rows it handled; the length slot is one int32.
    ASSERT_EQ(converter->Convert(&segment, &ts, sizeof(ts), sizeof(ts), &cell, sizeof(cell), listener), 1);
    EXPECT_EQ(ts.fraction, 123456789u);
    EXPECT_EQ(ts.second, 1);
    EXPECT_TRUE(listener.Posted().empty());
}

// ---- the row loops -------------------------------------------------------------------------------

namespace {

/// A segment of the driver's layout over one text buffer: null for NULL cells.
struct OffsetSegment {
    // Appends the non-null values to text and records each one as an offset and length into it; a
    // null value is recorded as offset 0 and length -1. The segment points into text and refs, so
    // the object must stay where it was built: a copy would still point at the original's buffers.
    explicit OffsetSegment(const std::vector<const char*>& values, uint32_t layout = Support::SEGMENT_LAYOUT_CUSTOM_FIRST)
    {
        for (const char* value : values) {
            if (!value) {
                refs.push_back({0, -1});
                continue;
            }
            refs.push_back({static_cast<int32_t>(text.size()), static_cast<int32_t>(std::strlen(value))});
            text += value;
        }
        segment.header = {layout, static_cast<uint32_t>(values.size())};
        segment.text = text.data();
        segment.cells = refs.data();
    }
    std::string text;
    std::vector<cx::CellRef> refs;
    cx::OffsetColumnSegment segment{};
};

std::unique_ptr<Support::ISqlToCBulkConverter> ConverterFor(int16_t sqlType, SQLSMALLINT cType)
{
    // One builder is shared by every call for the whole run.
    static std::unique_ptr<CXSqlToCBulkBuilder> builder = CXSqlToCBulkBuilder::createForConnection(nullptr);
    std::unique_ptr<Support::ISqlToCBulkConverter> converter;
    builder->Build(converter, *ColumnOf(sqlType), *TargetOf(cType));
    EXPECT_TRUE(converter) << sqlType << " " << cType;
    return converter;
}

} // namespace

TEST(CXBulkRowLoop, DriverSegmentsOfEveryShape)
{
    struct Case {
        const char* name;
        std::vector<const char*> cells;
        int64_t targetStride;  // 0: no target at all
        int64_t cellStride;
        std::vector<int64_t> values;        // the target's values, by row (untouched: kUntouched)
        std::vector<int32_t> lengths;       // the cells, by row
        std::vector<int32_t> failedRows;    // rows whose text is no number (counter values)
    };
    // The target buffer is filled with 0x5a bytes, so a row that was never written reads back as
    // this pattern.
    constexpr int64_t kUntouched = 0x5a5a5a5a5a5a5a5a;
    constexpr auto kNull = static_cast<int32_t>(Support::CELL_NULL);
    // Value rows report length 8, the size of the 64-bit target. With row-wise strides, the second
    // value lies 24 bytes into its buffer and its length 12 bytes into its own. The listener's
    // counter starts at 10, so the bad cells "" and "x1" in rows 1 and 2 are reported as 11 and
    // 12.
    const std::vector<Case> cases = {
        {"no rows", {}, 8, 4, {}, {}, {}},
        {"all null", {nullptr, nullptr, nullptr}, 8, 4, {kUntouched, kUntouched, kUntouched}, {kNull, kNull, kNull}, {}},
        {"values and nulls", {"1", nullptr, "-9223372036854775808"}, 8, 4, {1, kUntouched, INT64_MIN}, {8, kNull, 8}, {}},
        {"row-wise strides", {"7", "8"}, 24, 12, {7, 8}, {8, 8}, {}},
        {"bad cells fail their own row", {"5", "", "x1", "6"}, 8, 4, {5, kUntouched, kUntouched, 6}, {8, 8, 8, 8},
         {11, 12}},
        {"no target", {"5", nullptr}, 0, 4, {}, {8, kNull}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Support::ISqlToCBulkConverter> converter = ConverterFor(SQL_BIGINT, SQL_C_SBIGINT);
        OffsetSegment segment(c.cells);
        // Both buffers are large enough for every case's strides and are filled with known bytes,
        // so stray writes show.
        std::vector<char> targets(64 * 8, 0x5a);
        std::vector<char> cells(64 * 8, 0x33);
        Support::RecordingConversionListener listener;
        listener.CurrentRow() = 10;
        // Cases with stride 0 pass a null target; their lengths are still written and checked.
        void* target = c.targetStride ? targets.data() : nullptr;
        const int32_t rows = converter->Convert(&segment.segment, target, 8, c.targetStride,
                                                reinterpret_cast<int32_t*>(cells.data()), c.cellStride, listener);
        EXPECT_EQ(rows, static_cast<int32_t>(c.cells.size()));
        // The listener's row counter advances by the number of rows converted, so errors carry
        // absolute row numbers.
        EXPECT_EQ(listener.CurrentRow(), 10 + rows);
        for (size_t row = 0; row < c.values.size(); ++row) {
            int64_t value;
            std::memcpy(&value, targets.data() + row * c.targetStride, sizeof(value));
            EXPECT_EQ(value, c.values[row]) << row;
        }
        if (!target) {
            EXPECT_EQ(targets, std::vector<char>(64 * 8, 0x5a)) << "nothing written without a target";
        }
        for (size_t row = 0; row < c.lengths.size(); ++row) {
            int32_t length;
            std::memcpy(&length, cells.data() + row * c.cellStride, sizeof(length));
            // Length slots of failed rows are not checked.
            if (std::find(c.failedRows.begin(), c.failedRows.end(), 10 + static_cast<int32_t>(row)) ==
                c.failedRows.end()) {
                EXPECT_EQ(length, c.lengths[row]) << row;
            }
        }
        std::vector<int32_t> failed;
        for (const auto& [row, error] : listener.Errors())
            failed.push_back(row);
        EXPECT_EQ(failed, c.failedRows);
        EXPECT_TRUE(listener.Posted().empty());
    }
}

TEST(CXBulkRowLoop, TextCellsIntoCharacterBuffersOfEverySize)
{
    // (capacity, the bytes written, the cell, truncated)
    const std::vector<std::tuple<int64_t, std::string, int32_t, bool>> cases = {
        {16, std::string("hello\0", 6), 5, false},
        {6, std::string("hello\0", 6), 5, false},
        {5, std::string("hell\0", 5), 5, true},
        {1, std::string("\0", 1), 5, true},
        {0, "", 5, true},
    };
    // Capacity counts the terminating zero. 6 fits "hello" and its zero. 5 writes "hell" plus the
    // zero and posts a right-truncation warning. 1 writes only the zero, and 0 writes nothing. The
    // length slot keeps the full 5 in every case.
    for (const auto& [capacity, written, length, truncated] : cases) {
        SCOPED_TRACE(capacity);
        std::unique_ptr<Support::ISqlToCBulkConverter> converter = ConverterFor(SQL_VARCHAR, SQL_C_CHAR);
        OffsetSegment segment({"hello", ""});
        // The 16-byte stride puts row 1 past every prefix written for row 0, so the filler check
        // after row 0's output is not disturbed.
        std::vector<char> target(32, '#');
        int32_t cells[2] = {0, 0};
        Support::RecordingConversionListener listener;
        ASSERT_EQ(converter->Convert(&segment.segment, target.data(), capacity, 16, cells, sizeof(int32_t), listener),
                  2);
        EXPECT_EQ(std::string(target.data(), written.size()), written);
        // The byte after the expected output must still be filler, showing that the converter
        // wrote no more than the capacity.
        EXPECT_EQ(target[written.size()], '#') << "nothing past the buffer";
        EXPECT_EQ(cells[0], length);
        EXPECT_EQ(cells[1], 0) << "an empty text is a value";
        EXPECT_EQ(listener.Posted().size(), truncated ? 1u : 0u);
        if (truncated) {
            EXPECT_EQ(listener.Posted()[0].second, Support::CONV_STR_RIGHT_TRUNC);
        }
    }
}

TEST(CXBulkRowLoop, KitLayoutsAndUnknownLayouts)
{
    std::unique_ptr<Support::ISqlToCBulkConverter> converter = ConverterFor(SQL_BIGINT, SQL_C_SBIGINT);
    int64_t values[2] = {0, 0};
    int32_t cells[2] = {0, 0};
    Support::RecordingConversionListener listener;

    const char texts[] = "42xx-7";
    const int32_t lengths[] = {2, 2};
    // In the strided layout, cells start every 4 bytes in texts, each with length 2, so row 0
    // reads "42" and row 1 reads "-7".
    const Support::StridedSegment strided{{Support::SEGMENT_LAYOUT_STRIDED, 2}, texts, 4, lengths, sizeof(int32_t)};
    ASSERT_EQ(converter->Convert(&strided, values, 8, 8, cells, sizeof(int32_t), listener), 2);
    EXPECT_EQ(values[0], 42);
    EXPECT_EQ(values[1], -7);

    // In the pointer-length layout, each cell carries its own pointer; the second cell is NULL,
    // and its length slot receives CELL_NULL.
    const Support::PointerLength pairs[] = {{"13", 2}, {nullptr, static_cast<int32_t>(Support::CELL_NULL)}};
    const Support::PointerLengthSegment pointers{{Support::SEGMENT_LAYOUT_POINTER_LENGTH, 2}, pairs};
    ASSERT_EQ(converter->Convert(&pointers, values, 8, 8, cells, sizeof(int32_t), listener), 2);
    EXPECT_EQ(values[0], 13);
    EXPECT_EQ(cells[1], static_cast<int32_t>(Support::CELL_NULL));

    // Layout values the converter does not handle must throw rather than be read.
    for (uint32_t layout : {0u, 3u, 0x7fffu, 0x8001u, 0xffffu}) {
        OffsetSegment segment({"1"}, layout);
        EXPECT_ANY_THROW(converter->Convert(&segment.segment, values, 8, 8, cells, sizeof(int32_t), listener))
            << layout;
    }

    // A length below -1 is never made by a result: the row is refused, the next one converted.
    cx::CellRef refs[] = {{0, -2}, {0, 1}};
    // Both refs start at offset 0 of the text "9", and row 1 reads it with length 1. The refused
    // listener starts at row 0, so the posted warning names row 0.
    const cx::OffsetColumnSegment broken{{Support::SEGMENT_LAYOUT_CUSTOM_FIRST, 2}, "9", refs};
    Support::RecordingConversionListener refused;
    ASSERT_EQ(converter->Convert(&broken, values, 8, 8, cells, sizeof(int32_t), refused), 2);
    ASSERT_EQ(refused.Posted().size(), 1u);
    EXPECT_EQ(refused.Posted()[0], std::make_pair(0, Support::CONV_REFUSED_VALUE));
    EXPECT_EQ(values[1], 9);
}

// ---- the driver's functors over the service's texts ---------------------------------------------

TEST(CXBulkFunctors, CellTextsIntoTargets)
{
    struct Case {
        int16_t sqlType;
        const char* text;
        SQLSMALLINT cType;
        int64_t capacity;
        std::string bytes;  // the target's leading bytes
        int32_t cell;
        bool fails;         // the text is no value of the column's type
    };
    // Binary text is hex-decoded, so an odd digit count or a non-hex digit fails, while a
    // character target gets the hex back in upper case. A date is days since the epoch, so 1 gives
    // the second day. A time is seconds since midnight, so 3661.5 is 3600 + 60 + 1 and gives
    // 01:01:01, with the fraction dropped.
    const std::vector<Case> cases = {
        {SQL_BINARY, "0aFF", SQL_C_BINARY, 8, "\x0a\xff", 2, false},
        {SQL_BINARY, "0aF", SQL_C_BINARY, 8, "", 0, true},
        {SQL_BINARY, "zz", SQL_C_BINARY, 8, "", 0, true},
        {SQL_BINARY, "0aFF", SQL_C_CHAR, 8, std::string("0AFF\0", 5), 4, false},
        {SQL_BIT, "1", SQL_C_BIT, 1, "\x01", 1, false},
        {SQL_BIT, "true", SQL_C_BIT, 1, "\x01", 1, false},
        {SQL_BIT, "FALSE", SQL_C_SLONG, 4, std::string("\0\0\0\0", 4), 4, false},
        {SQL_BIT, "-1", SQL_C_BIT, 1, "", 0, true},
        {SQL_BIT, "256", SQL_C_BIT, 1, "", 0, true},
        {SQL_BIT, "1x", SQL_C_BIT, 1, "", 0, true},
        {SQL_DECIMAL, "-12.50", SQL_C_CHAR, 16, std::string("-12.50\0", 7), 6, false},
        {SQL_DECIMAL, "12.5.0", SQL_C_CHAR, 16, "", 0, true},
        {SQL_DOUBLE, "0.5", SQL_C_CHAR, 16, std::string("0.5\0", 4), 3, false},
        {SQL_DATE, "1", SQL_C_CHAR, 16, std::string("1970-01-02\0", 11), 10, false},
        {SQL_TIME, "3661.5", SQL_C_CHAR, 16, std::string("01:01:01\0", 9), 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.cType));
        std::unique_ptr<Support::ISqlToCBulkConverter> converter = ConverterFor(c.sqlType, c.cType);
        ASSERT_TRUE(converter);
        OffsetSegment segment({c.text});
        std::string target(32, '#');
        int32_t cell = 0;
        Support::RecordingConversionListener listener;
        // Stride 0 suits a single row; the length slot is 4 bytes wide.
        ASSERT_EQ(converter->Convert(&segment.segment, target.data(), c.capacity, 0, &cell, 4, listener), 1);
        EXPECT_EQ(listener.Errors().size(), c.fails ? 1u : 0u);
        if (c.fails) {
            // A failed conversion leaves the whole target untouched.
            EXPECT_EQ(target, std::string(32, '#')) << "nothing written for a bad text";
            continue;
        }
        EXPECT_EQ(target.substr(0, c.bytes.size()), c.bytes);
        EXPECT_EQ(cell, c.cell);
    }
}

TEST(CXBulkFunctors, DriverTimestampsAreFormattedAndCutWithAWarning)
{
    auto formatter = std::make_shared<cx::TimestampFormatImpl>();
    // The timestamp format ends in FF9, nine fractional digits; the date and time formats are also
    // set, and the other three are left empty.
    formatter->setFormats("YYYY-MM-DD HH24:MI:SS.FF9", "", "", "", "YYYY-MM-DD", "HH24:MI:SS");
    auto column = ColumnOf(Caldrix::CX_SQL_TIMESTAMP_NTZ, 9);
    column->Extension().logicalType = 7;
    column->Extension().honorClientTimeZone = true;
    column->Extension().formatter = formatter;
    std::unique_ptr<CXSqlToCBulkBuilder> builder = CXSqlToCBulkBuilder::createForConnection(nullptr);
    const std::string whole = "2024-02-29 12:34:56.123456789";  // 29 bytes
    // (capacity, the text written, truncated)
    const std::vector<std::tuple<int64_t, std::string, bool>> cases = {
        {30, whole, false}, {29, whole.substr(0, 28), true}, {10, whole.substr(0, 9), true}, {0, "", true}};
    // Capacity 30 fits the 29 bytes and a zero. Capacities 29 and 10 keep one byte less than the
    // capacity, plus the zero, and post a truncation warning. 0 passes a null target and writes
    // nothing. The length slot gets 29 in each case.
    for (const auto& [capacity, text, truncated] : cases) {
        SCOPED_TRACE(capacity);
        std::unique_ptr<Support::ISqlToCBulkConverter> converter;
        builder->Build(converter, *column, *TargetOf(SQL_C_CHAR));
        ASSERT_TRUE(converter);
        OffsetSegment segment({"1709210096.123456789"});
        std::string target(40, '#');
        int32_t cell = 0;
        Support::RecordingConversionListener listener;
        ASSERT_EQ(converter->Convert(&segment.segment, capacity ? target.data() : nullptr, capacity, 0, &cell, 4,
                                     listener),
                  1);
        EXPECT_EQ(cell, 29);
        if (capacity > 0) {
            EXPECT_EQ(std::string(target.c_str()), text);
        }
        ASSERT_EQ(listener.Posted().size(), truncated ? 1u : 0u);
        if (truncated) {
            EXPECT_EQ(listener.Posted()[0].second, Support::CONV_STR_RIGHT_TRUNC);
        }
    }
    // Each converter built for this column holds its own reference to the formatter. A further
    // build therefore adds one reference, and destroying that converter drops it again.
    EXPECT_GE(formatter.use_count(), 2) << "the converter shares the formatter";
    const long before = formatter.use_count();
    {
        std::unique_ptr<Support::ISqlToCBulkConverter> converter;
        builder->Build(converter, *column, *TargetOf(SQL_C_CHAR));
        EXPECT_EQ(formatter.use_count(), before + 1);
    }
    EXPECT_EQ(formatter.use_count(), before) << "and lets it go";

    // A driver timestamp refuses the targets the value-by-value path refuses, and gives wide
    // text the same formatted text.
    {
        std::unique_ptr<Support::ISqlToCBulkConverter> converter;
        builder->Build(converter, *column, *TargetOf(SQL_C_TYPE_DATE));
        ASSERT_TRUE(converter);
        OffsetSegment segment({"1709210096.123456789"});
        SQL_DATE_STRUCT date{};
        int32_t cell = 0;
        Support::RecordingConversionListener listener;
        // The date target is refused with a restricted-type warning rather than converted.
        converter->Convert(&segment.segment, &date, sizeof(date), 0, &cell, 4, listener);
        ASSERT_EQ(listener.Posted().size(), 1u);
        EXPECT_EQ(listener.Posted()[0].second, Support::CONV_RESTRICTED_TYPE);
    }
    std::unique_ptr<Support::ISqlToCBulkConverter> converter;
    builder->Build(converter, *column, *TargetOf(SQL_C_WCHAR));
    ASSERT_TRUE(converter);
    OffsetSegment segment({"1709210096.123456789"});
    char16_t wide[40] = {};
    int32_t cell = 0;
    Support::RecordingConversionListener listener;
    converter->Convert(&segment.segment, wide, sizeof(wide), 0, &cell, 4, listener);
    EXPECT_TRUE(listener.Posted().empty());
    // 58 bytes is the 29 characters of the formatted text at two bytes each in UTF-16.
    EXPECT_EQ(cell, 58);
    EXPECT_EQ(std::u16string(wide), std::u16string(whole.begin(), whole.end()));
}
