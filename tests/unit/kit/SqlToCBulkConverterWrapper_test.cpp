// The bulk-converter wrapper of one bound column: where it points the converter for each
// segment, and how it turns the converter's 32-bit cells into the application's SQLLEN lengths
// and indicators.
#include "ODBC/SqlToCBulkConverterWrapper.h"

#include "KitCodes.h"
#include "ODBC/Descriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Simba::ODBC::ColumnBinding;
using Simba::ODBC::Descriptor;
using Simba::ODBC::DescriptorKind;
using Simba::ODBC::DescriptorRecord;
using Simba::ODBC::SqlToCBulkConverterWrapper;
namespace S = Simba::Support;

/// Writes the scripted cells, one per row, and records where it was asked to write.
class ScriptedConverter : public S::ISqlToCBulkConverter {
public:
    explicit ScriptedConverter(std::vector<int32_t> cells) : m_cells(std::move(cells)) {}
    // The cells are written at cellStride byte steps from the script, and a post happens before
    // the row counter moves, so each outcome is tagged with the listener's current row.
    int32_t Convert(const void* segment, void* target, int64_t targetLength, int64_t targetStride, int32_t* cells,
                    int64_t cellStride, S::IBulkConversionListener& listener) override
    {
        ++calls;
        targets.push_back(target);
        lastLength = targetLength;
        lastStride = targetStride;
        // The row count is read from the header whatever the layout is.
        const uint32_t rows = static_cast<const S::SegmentHeader*>(segment)->rows;
        for (uint32_t i = 0; i < rows; ++i) {
            *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(cells) + i * cellStride) = m_cells[next++];
            if (postOnRow == static_cast<int32_t>(i))
                listener.Post(S::CONV_STR_RIGHT_TRUNC);
            ++listener.CurrentRow();
        }
        return static_cast<int32_t>(rows);
    }

    // calls counts invocations, targets records the target of each one and lastLength and
    // lastStride record the last geometry passed in.
    int calls = 0;
    std::vector<void*> targets;
    int64_t lastLength = 0;
    int64_t lastStride = 0;
    // The value -1 never equals a row index, so nothing is posted unless a test sets it.
    int32_t postOnRow = -1;

private:
    std::vector<int32_t> m_cells;
    size_t next = 0;
};

struct WrapperFixture : ::testing::Test {
    /// A wrapper over the scripted cells for a column-wise binding of 8-byte values.
    SqlToCBulkConverterWrapper Make(std::vector<int32_t> cells, SQLLEN* indicators, SQLLEN* lengths)
    {
        auto converter = std::make_unique<ScriptedConverter>(std::move(cells));
        // A raw pointer is kept before ownership moves into the wrapper; it stays valid only while
        // that wrapper lives.
        scripted = converter.get();
        DescriptorRecord record;
        record.dataPtr = data;
        // For a character column bound column-wise, the buffer length of 8 is also the step
        // between rows.
        record.octetLength = 8;
        record.indicatorPtr = indicators;
        record.octetLengthPtr = lengths;
        // The binding is for column 2 with a C type of character and a size of 0.
        binding = ColumnBinding::Of(ard, record, 2, S::TDW_C_CHAR, 0);
        return SqlToCBulkConverterWrapper(binding, std::move(converter));
    }

    Descriptor ard{DescriptorKind::AppRow};
    ColumnBinding binding;
    ScriptedConverter* scripted = nullptr;
    // Room for 8 rows of 8 bytes.
    char data[8 * 8] = {0};
};

TEST_F(WrapperFixture, CellsBecomeLengthsAndIndicators)
{
    // Every slot starts at 7, so any slot the wrapper leaves alone still shows 7.
    SQLLEN indicators[5] = {7, 7, 7, 7, 7};
    SQLLEN lengths[5] = {7, 7, 7, 7, 7};
    SqlToCBulkConverterWrapper wrapper =
        Make({5, static_cast<int32_t>(S::CELL_NULL), static_cast<int32_t>(S::CELL_REFUSED_FIRST), -3, 0}, indicators,
             lengths);
    EXPECT_EQ(wrapper.GetColumnNumber(), 2);
    const S::SegmentHeader segment{S::SEGMENT_LAYOUT_POINTER_LENGTH, 5};
    ASSERT_EQ(wrapper.Convert(&segment), 5u);
    // Separate buffers: the indicator says NULL or not, the length holds the length.
    EXPECT_EQ((std::vector<SQLLEN>(indicators, indicators + 5)), (std::vector<SQLLEN>{0, SQL_NULL_DATA, 0, 0, 0}));
    // A cell of 5 gives 5, the NULL row keeps 7 because only its indicator is set, the refused
    // cell gives 0, a cell of -3 gives 3 and 0 gives 0.
    EXPECT_EQ((std::vector<SQLLEN>(lengths, lengths + 5)), (std::vector<SQLLEN>{5, 7, 0, 3, 0}));
    // The converter is handed the buffer length 8 and the column-wise stride 8.
    EXPECT_EQ(scripted->lastLength, 8);
    EXPECT_EQ(scripted->lastStride, 8);
}

TEST_F(WrapperFixture, SegmentsContinueAfterTheRowsDelivered)
{
    SQLLEN both[4] = {0};
    // With one array for both, each slot ends up holding the length, which is 1 to 4 here.
    SqlToCBulkConverterWrapper wrapper = Make({1, 2, 3, 4}, both, both);
    // Row 0 of each segment posts a truncation, which is rowset rows 0 and 2.
    scripted->postOnRow = 0;
    const S::SegmentHeader two{S::SEGMENT_LAYOUT_STRIDED, 2};
    const S::SegmentHeader none{S::SEGMENT_LAYOUT_STRIDED, 0};
    ASSERT_EQ(wrapper.Convert(&two), 2u);
    ASSERT_EQ(wrapper.Convert(&none), 0u);
    ASSERT_EQ(wrapper.Convert(&two), 2u);
    EXPECT_EQ(scripted->calls, 2);   // never for a segment of no rows
    ASSERT_EQ(scripted->targets.size(), 2u);
    EXPECT_EQ(scripted->targets[0], data);
    // The second segment starts after the 2 rows delivered, at 2 times 8 bytes into the data.
    EXPECT_EQ(scripted->targets[1], data + 2 * 8);
    EXPECT_EQ((std::vector<SQLLEN>(both, both + 4)), (std::vector<SQLLEN>{1, 2, 3, 4}));
    EXPECT_EQ(wrapper.GetDeliveredRows(), 4u);
    // Outcomes carry the row of the rowset, not of the segment.
    ASSERT_EQ(wrapper.GetPosted().size(), 2u);
    EXPECT_EQ(wrapper.GetPosted()[0].row, 0u);
    EXPECT_EQ(wrapper.GetPosted()[1].row, 2u);

    // StartRowset clears the delivered count and the outcomes, so it has to come before the first
    // segment of each rowset.
    wrapper.StartRowset(binding);
    EXPECT_EQ(wrapper.GetDeliveredRows(), 0u);
    EXPECT_TRUE(wrapper.GetPosted().empty());
}

TEST_F(WrapperFixture, NullWithoutAnIndicatorIsPostedForItsRow)
{
    // Without an indicator buffer a NULL cannot be stored, so the wrapper posts
    // CONV_NULL_INDICATOR_REQUIRED for that row.
    SqlToCBulkConverterWrapper wrapper = Make({4, static_cast<int32_t>(S::CELL_NULL)}, nullptr, nullptr);
    const S::SegmentHeader segment{S::SEGMENT_LAYOUT_POINTER_LENGTH, 2};
    ASSERT_EQ(wrapper.Convert(&segment), 2u);
    ASSERT_EQ(wrapper.GetPosted().size(), 1u);
    EXPECT_EQ(wrapper.GetPosted()[0].row, 1u);
    EXPECT_EQ(wrapper.GetPosted()[0].result, S::CONV_NULL_INDICATOR_REQUIRED);
}

TEST(ColumnBindingLayout, RowWiseAndColumnWiseStridesWithTheBindOffset)
{
    Descriptor ard{DescriptorKind::AppRow};
    // The bind offset of 100 bytes is added to every data address and indicator address.
    SQLLEN offset = 100;
    ard.bindOffsetPtr = &offset;
    char buffer[512] = {0};        // room for every address the strides reach
    SQLLEN indicators[64] = {0};
    DescriptorRecord record;
    record.dataPtr = buffer;
    record.octetLength = 30;
    record.indicatorPtr = indicators;
    record.octetLengthPtr = indicators;

    const ColumnBinding text = ColumnBinding::Of(ard, record, 0, S::TDW_C_CHAR, 0);
    EXPECT_EQ(text.DataAt(0), buffer + 100);
    // For a character type bound column-wise, rows are the buffer length of 30 apart, so row 2 is
    // 60 bytes in.
    EXPECT_EQ(text.DataAt(2), buffer + 100 + 60);   // column-wise: the buffer length
    const ColumnBinding number = ColumnBinding::Of(ard, record, 0, S::TDW_C_SLONG, 4);
    // With a fixed size of 4, that size is both the step and the capacity, so row 2 is 8 bytes in
    // and octetLength is ignored.
    EXPECT_EQ(number.DataAt(2), buffer + 100 + 8);   // a fixed-size type: its size
    EXPECT_EQ(number.capacity, 4);
    EXPECT_EQ(number.lengthStride, static_cast<SQLLEN>(sizeof(SQLLEN)));

    // A nonzero bindType is the row size for row-wise binding, so data and lengths both step by
    // 48.
    ard.bindType = 48;
    const ColumnBinding row = ColumnBinding::Of(ard, record, 0, S::TDW_C_SLONG, 4);
    EXPECT_EQ(row.DataAt(3), buffer + 100 + 3 * 48);
    EXPECT_EQ(row.lengthStride, 48);
    // The indicator address is shifted by the same 100 bytes.
    EXPECT_EQ(reinterpret_cast<char*>(row.indicator), reinterpret_cast<char*>(indicators) + 100);
}

} // namespace
