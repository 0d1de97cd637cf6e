// The bulk loops over segment layouts 1 and 2, their NULL and refused markers, and the layouts
// a converter does not walk itself.

#include "Conversion/SqlToCFunctor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Simba::Support;

namespace {

using TextToSlong = SqlToCFunctor<TDW_SQL_VARCHAR, TDW_C_SLONG>;

TEST(SqlToCBulkConverter, StridedRowsWithNullAndWarningsOnTheirRows)
{
    // Four values of 8 bytes each, lengths every 8 bytes (the second int32 of each pair unused).
    const char values[] = "12\0\0\0\0\0\0" "x\0\0\0\0\0\0\0" "\0\0\0\0\0\0\0\0" "7.5\0\0\0\0\0";
    const int32_t lengths[] = {2, 0, 1, 0, static_cast<int32_t>(CELL_NULL), 0, 3, 0};
    // The fields are the header, the values with a step of 8 and the lengths with a step of 8.
    StridedSegment segment{{SEGMENT_LAYOUT_STRIDED, 4}, values, 8, lengths, 8};
    SqlToCBulkConverter<TextToSlong> converter{TextToSlong(SqlCTypeMetadata(TDW_C_SLONG))};
    int32_t out[4] = {};
    int32_t cells[4] = {};
    RecordingConversionListener listener;
    // Starting the listener at row 10 makes posted rows 10 plus the index: the bad "x" is row 11
    // and "7.5" is row 13.
    listener.CurrentRow() = 10;
    // The target length and stride are 4 for int32 outputs, and cells are 4 bytes apart.
    ASSERT_EQ(converter.Convert(&segment, out, 4, 4, cells, 4, listener), 4);
    EXPECT_EQ(out[0], 12);
    // The cell of a converted row holds the output size, which is 4 for a C long.
    EXPECT_EQ(cells[0], 4);
    EXPECT_EQ(static_cast<uint32_t>(cells[2]), CELL_NULL);
    EXPECT_EQ(out[3], 7);
    ASSERT_EQ(listener.Posted().size(), 2u);
    EXPECT_EQ(listener.Posted()[0], std::make_pair(11, CONV_INVALID_CHAR_VALUE));
    EXPECT_EQ(listener.Posted()[1], std::make_pair(13, CONV_FRACTIONAL_TRUNC));
    // The converter moved the row counter once per row, from 10 to 14, NULL row included.
    EXPECT_EQ(listener.CurrentRow(), 14);
}

TEST(SqlToCBulkConverter, PointerLengthRowsAndRefusedMarkers)
{
    using TextToChar = SqlToCFunctor<TDW_SQL_VARCHAR, TDW_C_CHAR>;
    const PointerLength rows[] = {{"hello", 5}, {"", static_cast<int32_t>(CELL_REFUSED_FIRST)}, {"abcdefgh", 8}};
    // Room for the largest layout: the converter's dispatch reads the header through each.
    union {
        PointerLengthSegment segment;
        StridedSegment room;
    } storage{{{SEGMENT_LAYOUT_POINTER_LENGTH, 3}, rows}};
    const PointerLengthSegment& segment = storage.segment;
    SqlToCBulkConverter<TextToChar> converter{TextToChar(SqlCTypeMetadata(TDW_C_CHAR))};
    char out[3][6];
    std::memset(out, 'Z', sizeof(out));
    int32_t cells[3] = {};
    RecordingConversionListener listener;
    // With a target length of 6, "hello" fits with its terminator, while "abcdefgh" is cut to
    // "abcde" and its cell keeps the full length of 8, which comes with a truncation outcome.
    ASSERT_EQ(converter.Convert(&segment, out, 6, 6, cells, 4, listener), 3);
    EXPECT_STREQ(out[0], "hello");
    EXPECT_EQ(cells[0], 5);
    // The refused marker is copied to the cell unchanged, CONV_REFUSED_VALUE is posted and the
    // target is left untouched.
    EXPECT_EQ(static_cast<uint32_t>(cells[1]), CELL_REFUSED_FIRST);
    EXPECT_EQ(out[1][0], 'Z') << "a refused value is not converted";
    EXPECT_STREQ(out[2], "abcde");
    EXPECT_EQ(cells[2], 8);
    ASSERT_EQ(listener.Posted().size(), 2u);
    EXPECT_EQ(listener.Posted()[0].second, CONV_REFUSED_VALUE);
    EXPECT_EQ(listener.Posted()[1].second, CONV_STR_RIGHT_TRUNC);
}

TEST(SqlToCBulkConverter, OtherLayoutsAreRefused)
{
    SqlToCBulkConverter<TextToSlong> converter{TextToSlong(SqlCTypeMetadata(TDW_C_SLONG))};
    RecordingConversionListener listener;
    int32_t cells[1];
    SegmentHeader custom{SEGMENT_LAYOUT_CUSTOM_FIRST, 1};
    // The custom layout goes to ConvertCustom, and the base class throws InvalidOperationException
    // there.
    EXPECT_THROW(converter.Convert(&custom, nullptr, 0, 0, cells, 4, listener), InvalidOperationException);
    for (uint32_t layout : {0u, 3u, 0x7FFFu}) {
        SegmentHeader bad{layout, 1};
        // Codes that are neither a known layout nor a custom one are rejected as invalid
        // arguments.
        EXPECT_THROW(converter.Convert(&bad, nullptr, 0, 0, cells, 4, listener), InvalidArgumentException) << layout;
    }
}

/// A driver's converter walks its own layout through the same functor.
class OffsetLayoutConverter : public SqlToCBulkConverter<TextToSlong> {
public:
    using SqlToCBulkConverter::SqlToCBulkConverter;
    // The header comes first so that Convert can read the layout and row count through a
    // SegmentHeader pointer.
    struct Segment {
        SegmentHeader header;
        const char* base;
        const int32_t* offsetsAndLengths;
    };

protected:
    int32_t ConvertCustom(const void* segment, void* target, int64_t targetLength, int64_t targetStride,
                          int32_t* cells, int64_t cellStride, IBulkConversionListener& listener) override
    {
        // Each row's value starts at base plus its offset and runs for the paired length; TargetAt
        // and CellAt turn the row index into addresses from the strides.
        const auto& s = *static_cast<const Segment*>(segment);
        for (uint32_t row = 0; row < s.header.rows; ++row) {
            ConvertRow(s.base + s.offsetsAndLengths[2 * row], s.offsetsAndLengths[2 * row + 1],
                       TargetAt(target, targetStride, row), targetLength, CellAt(cells, cellStride, row), listener);
        }
        return static_cast<int32_t>(s.header.rows);
    }
};

TEST(SqlToCBulkConverter, DriverLayoutGoesToConvertCustom)
{
    const char base[] = "99,-3";
    // Row 0 is offset 0 with length 2, which is "99", and row 1 is offset 3 with length 2, which
    // is "-3".
    const int32_t pairs[] = {0, 2, 3, 2};
    // Layout code 0x8000 is dispatched to ConvertCustom.
    OffsetLayoutConverter::Segment segment{{0x8000, 2}, base, pairs};
    OffsetLayoutConverter converter{TextToSlong(SqlCTypeMetadata(TDW_C_SLONG))};
    int32_t out[2];
    int32_t cells[2];
    RecordingConversionListener listener;
    ASSERT_EQ(converter.Convert(&segment, out, 4, 4, cells, 4, listener), 2);
    EXPECT_EQ(out[0], 99);
    EXPECT_EQ(out[1], -3);
    // Both values convert without any outcome posted.
    EXPECT_TRUE(listener.Posted().empty());
}

} // namespace
