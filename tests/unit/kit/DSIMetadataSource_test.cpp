// The kit's own metadata sources (empty, table types), the base defaults and the wide-string
// output routine sources deliver text with.
#include "DSI/DSIMetadataSource.h"
#include "Support/ErrorException.h"
#include "TypeSystem/SqlTypeMetadata.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlucode.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using namespace Simba::DSI;
using Simba::Support::ErrorException;
using Simba::Support::SqlData;
using Simba::Support::SqlTypeMetadataFactory;

// Builds an empty cell of the standard SQL_WVARCHAR type, which the sources write their UTF-16
// text into.
SqlData WideCell()
{
    return SqlData(*SqlTypeMetadataFactory::CreateStandard(SQL_WVARCHAR, false));
}

// Reads the cell back as text. GetLength is in bytes, so it is halved to give UTF-16 units, and an
// empty cell gives an empty string.
std::u16string TextOf(const SqlData& data)
{
    std::u16string text(static_cast<size_t>(data.GetLength()) / 2, u'\0');
    std::memcpy(&text[0], data.GetBuffer(), text.size() * 2);
    return text;
}

// Runs the call and returns the SQLSTATE of any ErrorException it throws, or "no error". Other
// exceptions pass through.
std::string StateOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const ErrorException& error) {
        return error.GetSqlState();
    }
    return "no error";
}

// Offset and maxSize count bytes, two per character, and -1 means no limit. {4,4} skips "AB",
// copies "CD" and reports more text left. {8,4} skips four characters, copies only "E" and reports
// no more. An offset past the end, or a negative one, yields an empty, non-null cell and false.
TEST(OutputWString, CopiesUtf16FromAnOffsetInParts)
{
    struct Case {
        int64_t offset;
        int64_t maxSize;
        std::u16string expected;
        bool more;
    };
    const simba_wstring text(u"ABCDE");
    const Case cases[] = {
        {0, -1, u"ABCDE", false}, {0, 4, u"AB", true}, {4, 4, u"CD", true}, {8, 4, u"E", false},
        {0, 10, u"ABCDE", false}, {10, -1, u"", false}, {200, 4, u"", false}, {-2, 4, u"", false},
    };
    for (const Case& c : cases) {
        SqlData data = WideCell();
        EXPECT_EQ(OutputWString(text, data, c.offset, c.maxSize), c.more) << c.offset << "/" << c.maxSize;
        EXPECT_FALSE(data.IsNull());
        EXPECT_EQ(TextOf(data), c.expected) << c.offset << "/" << c.maxSize;
    }
}

// Rows come in the fixed order TABLE, SYSTEM TABLE, VIEW. After the last row Move keeps returning
// false until CloseCursor rewinds, which the second pass checks.
TEST(TableTypeOnlyMetadataSource, ListsTheThreeTypesThenStopsAndRestartsAfterClose)
{
    DSITableTypeOnlyMetadataSource source(MetadataRestrictions{});
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::u16string> types;
        while (source.Move(DSI_DIR_NEXT, 0)) {
            SqlData data = WideCell();
            // With no size limit the whole value fits, so GetMetadata reports nothing left to
            // read.
            EXPECT_FALSE(source.GetMetadata(DSI_TABLE_TYPE_COLUMN_TAG, data, 0, -1));
            types.push_back(TextOf(data));
        }
        EXPECT_EQ(types, (std::vector<std::u16string>{u"TABLE", u"SYSTEM TABLE", u"VIEW"}));
        EXPECT_FALSE(source.Move(DSI_DIR_NEXT, 0));
        source.CloseCursor();
    }
}

// Reading before the first Move gives 24000. Any direction but next gives HY106. On a row, asking
// for any column other than the table type gives HY000.
TEST(TableTypeOnlyMetadataSource, RefusesOtherColumnsDirectionsAndReadsWithoutARow)
{
    DSITableTypeOnlyMetadataSource source(MetadataRestrictions{});
    SqlData data = WideCell();
    EXPECT_EQ(StateOf([&] { source.GetMetadata(DSI_TABLE_TYPE_COLUMN_TAG, data, 0, -1); }), "24000");
    for (MetadataDirection direction : {DSI_DIR_FIRST, DSI_DIR_PRIOR, DSI_DIR_ABSOLUTE})
        EXPECT_EQ(StateOf([&] { source.Move(direction, 1); }), "HY106");
    ASSERT_TRUE(source.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(StateOf([&] { source.GetMetadata(DSI_TABLE_NAME_COLUMN_TAG, data, 0, -1); }), "HY000");
}

// The restrictions are ordered by column tag. The test relies on the catalog tag sorting before
// the table name tag.
TEST(EmptyMetadataSource, HasNoRowsAndKeepsItsRestrictions)
{
    const MetadataRestrictions restrictions = {{DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"T")},
                                               {DSI_CATALOG_NAME_COLUMN_TAG, simba_wstring(u"DB")}};
    DSIEmptyMetadataSource source(restrictions);
    EXPECT_FALSE(source.Move(DSI_DIR_NEXT, 0));
    EXPECT_FALSE(source.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(source.GetRestrictions(), restrictions);
    EXPECT_EQ(source.GetRestrictions().begin()->first, DSI_CATALOG_NAME_COLUMN_TAG);   // ascending tags
    EXPECT_EQ(StateOf([&] { source.Move(DSI_DIR_LAST, 0); }), "HY106");
}

// The base PassdownFilters leaves the vector untouched, so the caller still owns and applies every
// filter. The base GetCustomMetadata refuses any column with HYC00.
TEST(DSIMetadataSource, DefaultsAcceptFiltersAndRefuseCustomColumns)
{
    DSIEmptyMetadataSource source(MetadataRestrictions{});
    DSIMetadataFilter filter(DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"T"), FilterMatch::Exact);
    std::vector<DSIMetadataFilter*> filters{&filter};
    source.PassdownFilters(filters);
    EXPECT_EQ(filters.size(), 1u);   // the default takes nothing over
    SqlData data = WideCell();
    EXPECT_EQ(StateOf([&] { source.GetCustomMetadata(20, data, 0, -1); }), "HYC00");
}

} // namespace
