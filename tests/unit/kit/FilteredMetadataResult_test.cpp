// The catalog result over a metadata source, read as the cursor reads it (Move, RetrieveData):
// filters handed down once before the first row, rows failing a remaining filter skipped, the
// enumerations' NULL columns, and the reading rules.
#include "DSI/FilteredMetadataResult.h"
#include "DSI/MetadataRequest.h"
#include "Support/ErrorException.h"
#include "TypeSystem/SqlTypeMetadata.h"
#include "support/FakeMetadataSource.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlucode.h>

#include <cstring>
#include <functional>

namespace {

using namespace Simba::DSI;
using cxtest::FakeCell;
using cxtest::FakeMetadataSource;
using cxtest::FakeRow;
using cxtest::FakeSourceLog;
using Simba::Support::SqlData;

// Runs the call and returns the SQLSTATE of the ErrorException it throws, or "no error" when it
// returns; any other exception passes through and fails the test.
std::string StateOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Simba::Support::ErrorException& error) {
        return error.GetSqlState();
    }
    return "no error";
}

// One SQLTables row as the fake source stores it, one cell per column tag, with REMARKS always
// empty.
FakeRow Table(const char16_t* catalog, const char16_t* schema, const char16_t* name, const char16_t* type)
{
    return {{DSI_CATALOG_NAME_COLUMN_TAG, std::u16string(catalog)},
            {DSI_SCHEMA_NAME_COLUMN_TAG, std::u16string(schema)},
            {DSI_TABLE_NAME_COLUMN_TAG, std::u16string(name)},
            {DSI_TABLE_TYPE_COLUMN_TAG, std::u16string(type)},
            {DSI_REMARKS_COLUMN_TAG, std::u16string(u"")}};
}

// The names come in pairs that a wildcard joins and an escape separates: ORDER_ITEMS and
// ORDERXITEMS, MY_DB and MYXDB, T100% and T1000. PUB_DATA is the one schema with an underscore.
const std::vector<FakeRow> kTables = {
    Table(u"SALES", u"PUBLIC", u"ORDERS", u"TABLE"),      Table(u"SALES", u"PUBLIC", u"ORDER_ITEMS", u"TABLE"),
    Table(u"SALES", u"PUBLIC", u"ORDERXITEMS", u"TABLE"), Table(u"SALES", u"PUB_DATA", u"V_ORDERS", u"VIEW"),
    Table(u"MY_DB", u"PUBLIC", u"T100%", u"TABLE"),       Table(u"MYXDB", u"PUBLIC", u"T1000", u"TABLE"),
};

/// A column's text of the current row, read whole.
std::u16string Text(FilteredMetadataResult& result, uint16_t column)
{
    const auto& metadata = result.GetSelectColumns().GetColumn(column).GetMetadata();
    SqlData data(metadata);
    // Offset 0 with maximum -1 asks for the whole value in one read.
    result.RetrieveData(column, data, 0, -1);
    if (data.IsNull())
        return u"<null>";
    // The length is in bytes of UTF-16, so ORDERS, 12 bytes, becomes 6 characters.
    std::u16string text(static_cast<size_t>(data.GetLength()) / 2, u'\0');
    std::memcpy(&text[0], data.GetBuffer(), text.size() * 2);
    return text;
}

// Reads from the current position to the end, so the cursor is left past the last row.
std::vector<std::u16string> ColumnValues(FilteredMetadataResult& result, uint16_t column)
{
    std::vector<std::u16string> values;
    while (result.Move(FETCH_NEXT, 0))
        values.push_back(Text(result, column));
    return values;
}

/// An ordinary SQLTables result over the rows, with the request the kit builds from these
/// arguments.
std::unique_ptr<FilteredMetadataResult> TablesResult(const std::vector<FakeRow>& rows,
                                                     std::shared_ptr<FakeSourceLog> log, simba_wstring catalog,
                                                     simba_wstring schema, simba_wstring table, simba_wstring type,
                                                     bool metadataId = false,
                                                     std::optional<MetadataColumnTag> takeOver = std::nullopt)
{
    // Schema and table use AllowedUnlessIdentifier, so a null for either is refused only when
    // metadataId is true; the type argument is a comma list, not a pattern.
    MetadataRequest request = BuildMetadataRequest(
        {{DSI_CATALOG_NAME_COLUMN_TAG, catalog, ArgumentKind::Pattern, NullRule::Allowed},
         {DSI_SCHEMA_NAME_COLUMN_TAG, schema, ArgumentKind::Pattern, NullRule::AllowedUnlessIdentifier},
         {DSI_TABLE_NAME_COLUMN_TAG, table, ArgumentKind::Pattern, NullRule::AllowedUnlessIdentifier},
         {DSI_TABLE_TYPE_COLUMN_TAG, type, ArgumentKind::ValueList, NullRule::Allowed}},
        metadataId);
    // The fake receives the restrictions and, when takeOver is set, claims that tag's filter; the
    // shared log outlives the source, which the result now owns.
    auto source = std::make_unique<FakeMetadataSource>(rows, log, takeOver, request.restrictions);
    // The last argument chooses ODBC 3 column names; false gives the ODBC 2 names, as the last
    // test shows.
    return std::make_unique<FilteredMetadataResult>(DSI_TABLES_METADATA, std::move(source), std::move(request.filters),
                                                    true);
}

struct FilterCase {
    const char* name;
    simba_wstring catalog, schema, table, type;
    bool metadataId;
    std::vector<std::u16string> tables;
};

class TablesFiltering : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TablesFiltering, KeepsTheRowsMatchingEveryArgument)
{
    const FilterCase& c = GetParam();
    auto log = std::make_shared<FakeSourceLog>();
    auto result = TablesResult(kTables, log, c.catalog, c.schema, c.table, c.type, c.metadataId);
    // Column 2 is TABLE_NAME, so each case is judged by the table names that remain, in row order.
    EXPECT_EQ(ColumnValues(*result, 2), c.tables);
}

// A default-constructed string is the null argument, which filters nothing; W(u"") is an empty
// string, which matches only empty values.
const simba_wstring kNull;
simba_wstring W(const char16_t* text)
{
    return simba_wstring(text);
}

// The cases trace the matching rules. In ORDER_ITEMS the underscore matches any one character, so
// ORDERXITEMS passes, while ORDER\\_ITEMS keeps only the literal name. Matching is case-sensitive.
// The type list accepts quoted and unquoted items separated by a comma and a blank. With
// metadataId true, public and "order_items " are trimmed and folded to upper case and the
// underscore becomes literal, while a quoted name keeps its lower case and so matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TablesFiltering,
    ::testing::Values(
        FilterCase{"AllNull", kNull, kNull, kNull, kNull, false,
                   {u"ORDERS", u"ORDER_ITEMS", u"ORDERXITEMS", u"V_ORDERS", u"T100%", u"T1000"}},
        FilterCase{"ExactName", kNull, kNull, W(u"ORDERS"), kNull, false, {u"ORDERS"}},
        FilterCase{"PrefixPattern", kNull, kNull, W(u"ORDER%"), kNull, false,
                   {u"ORDERS", u"ORDER_ITEMS", u"ORDERXITEMS"}},
        FilterCase{"UnderscoreWildcard", kNull, kNull, W(u"ORDER_ITEMS"), kNull, false,
                   {u"ORDER_ITEMS", u"ORDERXITEMS"}},
        FilterCase{"EscapedUnderscore", kNull, kNull, W(u"ORDER\\_ITEMS"), kNull, false, {u"ORDER_ITEMS"}},
        FilterCase{"EscapedPercent", kNull, kNull, W(u"T100\\%"), kNull, false, {u"T100%"}},
        FilterCase{"CatalogEscaped", W(u"MY\\_DB"), kNull, kNull, kNull, false, {u"T100%"}},
        FilterCase{"CatalogWildcard", W(u"MY_DB"), kNull, kNull, kNull, false, {u"T100%", u"T1000"}},
        FilterCase{"SchemaPattern", kNull, W(u"PUB\\_%"), kNull, kNull, false, {u"V_ORDERS"}},
        FilterCase{"CaseMatters", kNull, kNull, W(u"orders"), kNull, false, {}},
        FilterCase{"EmptySchemaMeansNone", kNull, W(u""), kNull, kNull, false, {}},
        FilterCase{"TypeList", kNull, kNull, kNull, W(u"'VIEW'"), false, {u"V_ORDERS"}},
        FilterCase{"TypeListBoth", W(u"SALES"), kNull, kNull, W(u"TABLE, VIEW"), false,
                   {u"ORDERS", u"ORDER_ITEMS", u"ORDERXITEMS", u"V_ORDERS"}},
        FilterCase{"IdentifierFoldedAndLiteral", kNull, W(u"public"), W(u"order_items "), kNull, true,
                   {u"ORDER_ITEMS"}},
        FilterCase{"QuotedIdentifierKeepsCase", kNull, W(u"PUBLIC"), W(u"\"order_items\""), kNull, true, {}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

// Handing the filters down is lazy: construction does nothing and the first Move triggers it.
TEST(FilteredMetadataResult, HandsFiltersDownOnceBeforeTheFirstMove)
{
    auto log = std::make_shared<FakeSourceLog>();
    auto result = TablesResult(kTables, log, kNull, kNull, W(u"ORDER%"), W(u"TABLE"));
    EXPECT_EQ(log->passdownCalls, 0);   // nothing runs at construction
    ASSERT_TRUE(result->Move(FETCH_NEXT, 0));
    EXPECT_EQ(log->passdownCalls, 1);
    // movesBeforePassdown of 0 shows the source had not been moved when it received the filters.
    EXPECT_EQ(log->movesBeforePassdown, 0);
    // The ordinary SQLTables list holds the four tags, null arguments included.
    EXPECT_EQ(log->passedTags, (std::vector<MetadataColumnTag>{DSI_CATALOG_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG,
                                                               DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_TYPE_COLUMN_TAG}));
    // After CloseCursor the cursor reads again from the start, yet the filters are not handed down
    // a second time.
    result->CloseCursor();
    while (result->Move(FETCH_NEXT, 0)) {
    }
    EXPECT_EQ(log->passdownCalls, 1);
}

// The fake claims the type filter but ignores it, so the VIEW row surfacing proves the result does
// not test that filter itself, while the SALES catalog filter still applies. The three remaining
// filters include the null schema and table ones.
TEST(FilteredMetadataResult, AFilterTheSourceTookOverIsNotAppliedAgain)
{
    auto log = std::make_shared<FakeSourceLog>();
    // The source takes the table-type filter over (and, being a fake, ignores it).
    auto result = TablesResult(kTables, log, W(u"SALES"), kNull, kNull, W(u"TABLE"), false, DSI_TABLE_TYPE_COLUMN_TAG);
    EXPECT_EQ(ColumnValues(*result, 3), (std::vector<std::u16string>{u"TABLE", u"TABLE", u"TABLE", u"VIEW"}));
    EXPECT_EQ(result->GetFilters().size(), 3u);
    // Null filters are never read: only the catalog is asked for besides the type column.
    for (MetadataColumnTag tag : log->readTags)
        EXPECT_TRUE(tag == DSI_CATALOG_NAME_COLUMN_TAG || tag == DSI_TABLE_TYPE_COLUMN_TAG) << tag;
}

// CloseCursor closes the source once and rewinds, so a second full read returns the same three
// table names.
TEST(FilteredMetadataResult, CloseCursorStartsAgainFromTheFirstRow)
{
    auto log = std::make_shared<FakeSourceLog>();
    auto result = TablesResult(kTables, log, kNull, kNull, W(u"ORDER%"), kNull);
    const auto first = ColumnValues(*result, 2);
    EXPECT_FALSE(result->Move(FETCH_NEXT, 0));   // stays at the end
    result->CloseCursor();
    EXPECT_EQ(log->closes, 1);
    EXPECT_EQ(ColumnValues(*result, 2), first);
}

// Values are readable only while the cursor stands on a row: before the first Move and after the
// last, RetrieveData raises 24000. Column 5 lies past the five columns and raises 07009.
TEST(FilteredMetadataResult, ReadingRules)
{
    auto log = std::make_shared<FakeSourceLog>();
    auto result = TablesResult(kTables, log, kNull, kNull, W(u"ORDERS"), kNull);
    SqlData data(result->GetSelectColumns().GetColumn(2).GetMetadata());
    EXPECT_EQ(StateOf([&] { result->RetrieveData(2, data, 0, -1); }), "24000");   // before the first row
    ASSERT_TRUE(result->Move(FETCH_NEXT, 0));
    EXPECT_EQ(StateOf([&] { result->RetrieveData(5, data, 0, -1); }), "07009");
    // In parts: offset and maximum size reach the source.
    EXPECT_TRUE(result->RetrieveData(2, data, 0, 6));
    EXPECT_EQ(data.GetLength(), 6);
    // ORDERS is 12 bytes: the first read of at most 6 returns true, meaning more remains, and the
    // read from offset 6 returns the last 6 bytes with false.
    EXPECT_FALSE(result->RetrieveData(2, data, 6, 100));
    EXPECT_EQ(data.GetLength(), 6);
    // Moving back with FETCH_PRIOR raises HY106, and the next FETCH_NEXT still finds no second
    // row, ORDERS being the only match.
    EXPECT_EQ(StateOf([&] { result->Move(FETCH_PRIOR, 0); }), "HY106");
    EXPECT_FALSE(result->Move(FETCH_NEXT, 0));
    EXPECT_EQ(StateOf([&] { result->RetrieveData(2, data, 0, -1); }), "24000");   // past the end
    // A catalog result reports no row count.
    EXPECT_FALSE(result->HasRowCount());
}

// The three enumerations keep the five SQLTables columns; only the enumerated column has values
// and every other column reads as NULL.
TEST(FilteredMetadataResult, EnumerationsDeliverOneColumnAndNullOthers)
{
    struct Case {
        MetadataSourceId id;
        MetadataColumnTag tag;
        uint16_t column;
    };
    const Case cases[] = {{DSI_CATALOGONLY_METADATA, DSI_CATALOG_NAME_COLUMN_TAG, 0},
                          {DSI_SCHEMAONLY_METADATA, DSI_SCHEMA_NAME_COLUMN_TAG, 1},
                          {DSI_TABLETYPEONLY_METADATA, DSI_TABLE_TYPE_COLUMN_TAG, 3}};
    for (const Case& c : cases) {
        auto log = std::make_shared<FakeSourceLog>();
        // The source answers only its own column; asking it for another would fail.
        auto source = std::make_unique<FakeMetadataSource>(
            std::vector<FakeRow>{{{c.tag, FakeCell(std::u16string(u"A"))}}, {{c.tag, FakeCell(std::u16string(u"B"))}}},
            log);
        // With no filters the enumeration rows pass as they are.
        FilteredMetadataResult result(c.id, std::move(source), MetadataFilterList(), true);
        ASSERT_EQ(result.GetSelectColumns().GetColumnCount(), 5);
        std::vector<std::u16string> rows;
        while (result.Move(FETCH_NEXT, 0)) {
            for (uint16_t column = 0; column < 5; ++column) {
                const std::u16string value = Text(result, column);
                if (column == c.column)
                    rows.push_back(value);
                else
                    EXPECT_EQ(value, u"<null>") << c.id << "/" << column;
            }
        }
        EXPECT_EQ(rows, (std::vector<std::u16string>{u"A", u"B"})) << c.id;
    }
}

// A filter on a SMALLINT column compares numbers: of the four types only the one with code 12
// remains, and the VARCHAR with code -9 is dropped although its name is the same.
TEST(FilteredMetadataResult, TypeInfoFilterOnDataType)
{
    auto log = std::make_shared<FakeSourceLog>();
    auto type = [](const char16_t* name, int16_t code) {
        return FakeRow{{DSI_DATA_TYPE_NAME_COLUMN_TAG, std::u16string(name)}, {DSI_DATA_TYPE_COLUMN_TAG, code}};
    };
    auto source = std::make_unique<FakeMetadataSource>(
        std::vector<FakeRow>{type(u"CHAR", 1), type(u"VARCHAR", 12), type(u"VARCHAR", -9), type(u"TIMESTAMP", 93)},
        log);
    MetadataFilterList filters;
    filters.Add(std::make_unique<DSIMetadataFilter>(DSI_DATA_TYPE_COLUMN_TAG, static_cast<int16_t>(12)));
    FilteredMetadataResult result(DSI_TYPE_INFO_METADATA, std::move(source), std::move(filters), true);
    ASSERT_TRUE(result.Move(FETCH_NEXT, 0));
    EXPECT_EQ(Text(result, 0), u"VARCHAR");
    SqlData code(result.GetSelectColumns().GetColumn(1).GetMetadata());
    // A fixed-size value is read whole at once, so RetrieveData reports no more data.
    EXPECT_FALSE(result.RetrieveData(1, code, 0, -1));
    EXPECT_EQ(code.GetFixed<int16_t>(), 12);
    EXPECT_FALSE(result.Move(FETCH_NEXT, 0));
}

// The source is destroyed with the result, and a null source is refused at construction with
// HY000.
TEST(FilteredMetadataResult, NamesFollowTheOdbcVersionAndTheSourceIsOwned)
{
    auto log = std::make_shared<FakeSourceLog>();
    {
        FilteredMetadataResult result(DSI_TABLES_METADATA, std::make_unique<FakeMetadataSource>(kTables, log),
                                      MetadataFilterList(), false);
        // With false the first column takes its ODBC 2 name.
        EXPECT_EQ(result.GetSelectColumns().GetColumn(0).GetName().GetAsUTF8(), "TABLE_QUALIFIER");
        EXPECT_FALSE(log->destroyed);
    }
    EXPECT_TRUE(log->destroyed);
    EXPECT_EQ(StateOf([] { FilteredMetadataResult(DSI_TABLES_METADATA, nullptr, MetadataFilterList(), true); }),
              "HY000");
}

} // namespace
