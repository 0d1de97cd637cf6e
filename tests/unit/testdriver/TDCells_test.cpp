// Stored cells of the test driver: reading them in parts, and parameter values becoming cells of
// a column's type.
#include "TDCells.h"

#include "Support/ErrorException.h"
#include "TypeSystem/TDWExactNumericType.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace {

using namespace Simba::TestDriver;
using Simba::Support::SqlData;
using Simba::Support::SqlTypeMetadataFactory;

// Builds the string from exactly GetLength bytes of the buffer, so a comparison covers only what
// was written and does not depend on a terminating zero.
std::string BytesOf(const SqlData& data)
{
    return std::string(static_cast<const char*>(data.GetBuffer()), static_cast<size_t>(data.GetLength()));
}

using Value = std::shared_ptr<SqlData>;

Value Null(int16_t sqlType)
{
    // Each value helper starts from here: standard metadata for the SQL type and a SqlData given
    // no value. The null-parameter case in ValuesOfTheColumnsTypeAreKeptAsTheyAre depends on such
    // a value reading as null.
    return std::make_shared<SqlData>(*SqlTypeMetadataFactory::CreateStandard(sqlType, false));
}

// The call sites pair T with the fixed form of the SQL type: int64_t with SQL_BIGINT and double
// with SQL_DOUBLE.
template <typename T>
Value Fixed(int16_t sqlType, T value)
{
    Value data = Null(sqlType);
    data->SetFixed(value);
    return data;
}

Value Text(int16_t sqlType, const std::string& bytes)
{
    Value data = Null(sqlType);
    // The bytes are stored as given, with length bytes.size(). Wide text is therefore passed as
    // the UTF-16 bytes from Cell::Wide.
    data->SetBytes(bytes.data(), bytes.size());
    return data;
}

TEST(TDCells, PartsCoverTheValueOnceWhateverTheOffsetAndSize)
{
    struct Case {
        int64_t offset;
        int64_t maxSize;
        const char* part;
        bool more;
    };
    // Each case is offset, maximum size, expected part and whether bytes remain after it, all over
    // "abcdef". For example, {4, 4} asks for four bytes from offset 4, gets "ef" and reports
    // nothing left. {0, 0} gets nothing but reports more. An offset at or past six gives "" and
    // false. A negative offset reads as if from 0, so {-3, 2} gives "ab". A maximum of -1 takes
    // the rest.
    const Case cases[] = {
        {0, -1, "abcdef", false}, {0, 4, "abcd", true}, {4, 4, "ef", false}, {2, 2, "cd", true},
        {0, 6, "abcdef", false},  {0, 0, "", true},     {6, 3, "", false},   {100, -1, "", false},
        {-3, 2, "ab", true},
    };
    // VARCHAR(10) is longer than the six-byte cell, so the column never cuts a part short.
    const ColumnSpec column{"c", SQL_VARCHAR, 10};
    const Cell cell = Cell::Bytes("abcdef");
    for (const Case& c : cases) {
        // A fresh SqlData per case, so one case's part cannot leak into the next.
        SqlData data(*column.Metadata());
        EXPECT_EQ(WriteCell(data, cell, c.offset, c.maxSize), c.more) << c.offset << "/" << c.maxSize;
        EXPECT_EQ(BytesOf(data), c.part) << c.offset << "/" << c.maxSize;
    }
}

TEST(TDCells, NullAndFixedCellsIgnoreTheParts)
{
    const ColumnSpec column{"n", SQL_INTEGER};
    SqlData data(*column.Metadata());
    // A fixed cell ignores offset 3 and size 1. It writes the whole -7 and reports nothing left.
    EXPECT_FALSE(WriteCell(data, Cell::Fixed<int32_t>(-7), 3, 1));
    EXPECT_FALSE(data.IsNull());
    EXPECT_EQ(data.GetFixed<int32_t>(), -7);
    // The same SqlData that now holds -7 becomes null when a null cell is written into it.
    EXPECT_FALSE(WriteCell(data, Cell::Null(), 0, -1));
    EXPECT_TRUE(data.IsNull());
}

TEST(TDCells, ValuesOfTheColumnsTypeAreKeptAsTheyAre)
{
    // The third argument is the parameter number that errors report (see
    // ValuesThatDoNotFitNameTheParameterAndColumn). INT64_MIN is compared byte for byte with
    // Cell::Fixed, so a value already of the column's type passes through unchanged.
    const Cell cell = CellForColumn(*Fixed<int64_t>(SQL_BIGINT, INT64_MIN), ColumnSpec{"b", SQL_BIGINT}, 1);
    ASSERT_FALSE(cell.isNull);
    EXPECT_EQ(cell.bytes, Cell::Fixed<int64_t>(INT64_MIN).bytes);
    // A null VARCHAR value gives a null cell even for an INTEGER column.
    EXPECT_TRUE(CellForColumn(*Null(SQL_VARCHAR), ColumnSpec{"v", SQL_INTEGER}, 1).isNull);
}

TEST(TDCells, OtherTypesAreConvertedIntoTheColumnsType)
{
    struct Case {
        const char* what;
        Value value;
        ColumnSpec column;
        std::string bytes;
    };
    // Worked cases. UTF-16 "grün" into VARCHAR(4) fits because characters are counted, and it
    // comes out as five UTF-8 bytes. "ab" into CHAR(5) is space-padded to five bytes. 7.0 into
    // BIGINT gives exactly 7.
    Case cases[] = {
        {"bigint into integer", Fixed<int64_t>(SQL_BIGINT, -42), {"i", SQL_INTEGER}, Cell::Fixed<int32_t>(-42).bytes},
        {"wide text into text", Text(SQL_WVARCHAR, Cell::Wide(u"gr\u00fcn").bytes), {"v", SQL_VARCHAR, 4},
         "gr\xc3\xbcn"},
        {"text into wide text", Text(SQL_VARCHAR, "ok"), {"w", SQL_WVARCHAR, 4}, Cell::Wide(u"ok").bytes},
        {"text into integer", Text(SQL_VARCHAR, "123"), {"i", SQL_INTEGER}, Cell::Fixed<int32_t>(123).bytes},
        {"text into char pads", Text(SQL_WVARCHAR, Cell::Wide(u"ab").bytes), {"c", SQL_CHAR, 5}, "ab   "},
        {"double into bigint", Fixed<double>(SQL_DOUBLE, 7.0), {"b", SQL_BIGINT}, Cell::Fixed<int64_t>(7).bytes},
    };
    for (Case& c : cases) {
        const Cell cell = CellForColumn(*c.value, c.column, 1);
        EXPECT_FALSE(cell.isNull) << c.what;
        EXPECT_EQ(cell.bytes, c.bytes) << c.what;
    }

    // Exact numbers keep every digit on their way through text.
    const ColumnSpec numeric{"d", SQL_NUMERIC, 0, 12, 4};
    // "-98765432.1234" has 8 integer and 4 fractional digits, filling NUMERIC(12,4) exactly.
    const Cell exact = CellForColumn(*Text(SQL_VARCHAR, "-98765432.1234"), numeric, 1);
    SqlData read(*numeric.Metadata());
    // The cell is read back whole (offset 0, size -1) to get the exact numeric value.
    WriteCell(read, exact, 0, -1);
    EXPECT_EQ(read.GetFixed<Simba::Support::TDWExactNumericType>().ToString(), "-98765432.1234");
}

TEST(TDCells, ValuesThatDoNotFitNameTheParameterAndColumn)
{
    struct Case {
        const char* what;
        Value value;
        ColumnSpec column;
        const char* sqlState;
    };
    // 1 << 40 is 1099511627776, beyond the INTEGER range, so 22003. Six characters into VARCHAR(5)
    // gives 22001. Three two-byte characters are six bytes but count as three, still more than
    // VARCHAR(2) allows.
    Case cases[] = {
        {"integer range", Fixed<int64_t>(SQL_BIGINT, 1LL << 40), {"i", SQL_INTEGER}, "22003"},
        {"text too long", Text(SQL_VARCHAR, "abcdef"), {"v", SQL_VARCHAR, 5}, "22001"},
        {"wide text too long", Text(SQL_VARCHAR, "abc"), {"w", SQL_WVARCHAR, 2}, "22001"},
        {"characters counted, not bytes", Text(SQL_VARCHAR, "\xc3\xbc\xc3\xbc\xc3\xbc"), {"v", SQL_VARCHAR, 2},
         "22001"},
        {"not a number", Text(SQL_VARCHAR, "twelve"), {"i", SQL_INTEGER}, "22018"},
        {"no conversion", Fixed<double>(SQL_DOUBLE, 1.0), {"d", SQL_TYPE_DATE}, "07006"},
    };
    for (Case& c : cases) {
        try {
            // Parameter number 3 is passed here, and the error's first parameter must echo it.
            CellForColumn(*c.value, c.column, 3);
            ADD_FAILURE() << c.what;
        } catch (const Simba::Support::ErrorException& error) {
            EXPECT_EQ(error.GetSqlState(), c.sqlState) << c.what;
            // Every such error carries exactly two parameters: the parameter number, then the
            // column name.
            ASSERT_EQ(error.GetParameters().size(), 2u) << c.what;
            EXPECT_EQ(error.GetParameters()[0].GetAsUTF8(), "3") << c.what;
            EXPECT_EQ(error.GetParameters()[1].GetAsUTF8(), c.column.name) << c.what;
        }
    }
    // Three characters of two bytes each fit three characters.
    EXPECT_NO_THROW(CellForColumn(*Text(SQL_VARCHAR, "\xc3\xbc\xc3\xbc\xc3\xbc"), ColumnSpec{"v", SQL_VARCHAR, 3}, 1));
}

} // namespace
