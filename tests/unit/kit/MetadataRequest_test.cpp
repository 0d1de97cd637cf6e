// From a catalog function's arguments to restrictions and filters: which arguments narrow a
// source exactly, how patterns and identifiers are handed down, the null-pointer rules and
// SQLTables' special cases.
#include "DSI/MetadataRequest.h"
#include "Support/ErrorException.h"

#include <gtest/gtest.h>

namespace {

using namespace Simba::DSI;

// Returns the first filter with the tag; a missing filter throws runtime_error, which fails the
// test.
const DSIMetadataFilter& FilterOf(const MetadataRequest& request, MetadataColumnTag tag)
{
    for (const DSIMetadataFilter* filter : request.filters.Raw())
        if (filter->GetColumnTag() == tag)
            return *filter;
    throw std::runtime_error("no filter");
}

// One argument's expected translation: whether it becomes a restriction and with what value, and
// the match kind, value and case rule of its filter.
struct ArgumentCase {
    const char* name;
    ArgumentKind kind;
    bool metadataId;
    simba_wstring value;
    bool restricted;              // whether the value goes into the restrictions
    simba_wstring restriction;    // and as what
    FilterMatch match;
    simba_wstring filterValue;    // what the filter hands down
    bool caseSensitive;
};

class ArgumentTranslation : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentTranslation, RestrictsExactNamesAndFiltersEveryArgument)
{
    const ArgumentCase& c = GetParam();
    // A single table-name argument whose null rule refuses nothing, so only the kind, value and
    // metadataId decide the outcome.
    const MetadataRequest request =
        BuildMetadataRequest({{DSI_TABLE_NAME_COLUMN_TAG, c.value, c.kind, NullRule::Allowed}}, c.metadataId);
    const auto found = request.restrictions.find(DSI_TABLE_NAME_COLUMN_TAG);
    // ASSERT ends the case before found->second would be read on a missing restriction.
    ASSERT_EQ(found != request.restrictions.end(), c.restricted);
    if (c.restricted) {
        EXPECT_EQ(found->second, c.restriction);
    }
    // Every argument, restricted or not and null included, yields exactly one filter.
    ASSERT_EQ(request.filters.Raw().size(), 1u);
    const DSIMetadataFilter& filter = FilterOf(request, DSI_TABLE_NAME_COLUMN_TAG);
    EXPECT_EQ(filter.GetMatch(), c.match);
    EXPECT_EQ(filter.GetFilterValue(), c.filterValue);
    EXPECT_EQ(filter.IsCaseSensitive(), c.caseSensitive);
}

simba_wstring W(const char16_t* text)
{
    return simba_wstring(text);
}

// As a pattern, MY\\_DB has no live wildcard and is restricted unescaped as MY_DB, while MY_DB and
// PUB% only filter. With metadataId true the value is an identifier. "Orders  " becomes ORDERS,
// matched without regard to case. A quoted name loses its quotes and surrounding blanks and keeps
// its case. In a pattern place the identifier is escaped, so MY_T% hands down MY\\_T\\%. A value
// list stays a list either way.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentTranslation,
    ::testing::Values(
        ArgumentCase{"OrdinaryAsItStands", ArgumentKind::Ordinary, false, W(u"MY_DB"), true, W(u"MY_DB"),
                     FilterMatch::Exact, W(u"MY_DB"), true},
        ArgumentCase{"PatternWithoutWildcardUnescaped", ArgumentKind::Pattern, false, W(u"MY\\_DB"), true,
                     W(u"MY_DB"), FilterMatch::Pattern, W(u"MY\\_DB"), true},
        ArgumentCase{"PatternWithWildcardOnlyFilters", ArgumentKind::Pattern, false, W(u"PUB%"), false, {},
                     FilterMatch::Pattern, W(u"PUB%"), true},
        ArgumentCase{"UnderscoreIsAWildcard", ArgumentKind::Pattern, false, W(u"MY_DB"), false, {},
                     FilterMatch::Pattern, W(u"MY_DB"), true},
        ArgumentCase{"ValueListOnlyFilters", ArgumentKind::ValueList, false, W(u"'TABLE','VIEW'"), false, {},
                     FilterMatch::ValueList, W(u"'TABLE','VIEW'"), true},
        ArgumentCase{"NullOnlyFilters", ArgumentKind::Pattern, false, simba_wstring(), false, {},
                     FilterMatch::Pattern, simba_wstring(), true},
        // SQL_ATTR_METADATA_ID on: identifiers
        ArgumentCase{"UnquotedIdentifierFolded", ArgumentKind::Ordinary, true, W(u"Orders  "), true, W(u"ORDERS"),
                     FilterMatch::Exact, W(u"ORDERS"), false},
        ArgumentCase{"QuotedIdentifierLiteral", ArgumentKind::Ordinary, true, W(u"  \"My Table\" "), true,
                     W(u"My Table"), FilterMatch::Exact, W(u"My Table"), true},
        ArgumentCase{"IdentifierInPatternPlaceEscaped", ArgumentKind::Pattern, true, W(u"\"MY_T%\""), true,
                     W(u"MY_T%"), FilterMatch::Pattern, W(u"MY\\_T\\%"), true},
        ArgumentCase{"UnquotedIdentifierInPatternPlace", ArgumentKind::Pattern, true, W(u"my_t"), true, W(u"MY_T"),
                     FilterMatch::Pattern, W(u"MY\\_T"), false},
        ArgumentCase{"ValueListStaysAList", ArgumentKind::ValueList, true, W(u"TABLE"), false, {},
                     FilterMatch::ValueList, W(u"TABLE"), true}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return info.param.name; });

// In a pattern place an unquoted identifier matches without regard to case, yet exactly, since its
// underscore is escaped.
TEST(MetadataRequest, AnIdentifierFilterMatchesOnlyThatName)
{
    const MetadataRequest request =
        BuildMetadataRequest({{DSI_TABLE_NAME_COLUMN_TAG, W(u"my_t"), ArgumentKind::Pattern, NullRule::Allowed}}, true);
    const DSIMetadataFilter& filter = FilterOf(request, DSI_TABLE_NAME_COLUMN_TAG);
    EXPECT_TRUE(filter.Matches(W(u"MY_T")));
    EXPECT_TRUE(filter.Matches(W(u"my_t")));    // case is not significant for an unquoted identifier
    EXPECT_FALSE(filter.Matches(W(u"MYXT")));   // and '_' is no wildcard
}

// Only a null argument is tried: Refused raises HY009 in both modes, AllowedUnlessIdentifier only
// when metadataId is true, and Allowed in neither.
TEST(MetadataRequest, NullPointersRefusedByTheirRule)
{
    struct Case {
        NullRule rule;
        bool metadataId;
        bool refused;
    };
    const Case cases[] = {
        {NullRule::Allowed, false, false},
        {NullRule::Allowed, true, false},
        {NullRule::AllowedUnlessIdentifier, false, false},
        {NullRule::AllowedUnlessIdentifier, true, true},
        {NullRule::Refused, false, true},
        {NullRule::Refused, true, true},
    };
    for (const Case& c : cases) {
        // none stays when BuildMetadataRequest returns without throwing.
        std::string state = "none";
        try {
            BuildMetadataRequest({{DSI_SCHEMA_NAME_COLUMN_TAG, simba_wstring(), ArgumentKind::Pattern, c.rule}},
                                 c.metadataId);
        } catch (const Simba::Support::ErrorException& error) {
            state = error.GetSqlState();
        }
        EXPECT_EQ(state, c.refused ? "HY009" : "none") << static_cast<int>(c.rule) << " " << c.metadataId;
    }
}

// Filters keep the arguments' order, the null catalog included, while the null catalog gives no
// restriction. The restrictions come out by tag rather than by argument order, so the schema
// restriction is first although its argument came last.
TEST(MetadataRequest, KeepsEveryArgumentInOrderAndRestrictionsByTag)
{
    const MetadataRequest request = BuildMetadataRequest(
        {{DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, W(u"T"), ArgumentKind::Ordinary, NullRule::Refused},
         {DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, simba_wstring(), ArgumentKind::Ordinary, NullRule::Allowed},
         {DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, W(u"S"), ArgumentKind::Ordinary, NullRule::Allowed}},
        false);
    ASSERT_EQ(request.filters.Raw().size(), 3u);
    EXPECT_EQ(request.filters.Raw()[0]->GetColumnTag(), DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG);
    EXPECT_TRUE(request.filters.Raw()[1]->GetFilterValue().IsNull());
    ASSERT_EQ(request.restrictions.size(), 2u);
    EXPECT_EQ(request.restrictions.begin()->first, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG);
}

// ApplyCatalogSemantics leaves the catalog filter's value as sources see it and changes only how
// Matches answers. A null catalog matches all when the default is empty, and the default
// otherwise. An empty catalog matches all when emptyMatchesAll is set, and otherwise neither OTHER
// nor SALES. A named catalog matches only itself.
TEST(MetadataRequest, CatalogSemanticsChangeOnlyTheKitsOwnRowTests)
{
    struct Case {
        const char* name;
        simba_wstring catalog;
        simba_wstring defaultCatalog;
        bool emptyMatchesAll;
        bool passesOther;   // a row of catalog OTHER
        bool passesSales;   // a row of catalog SALES
    };
    const Case cases[] = {
        {"NullWithoutDefaultAll", simba_wstring(), W(u""), true, true, true},
        {"NullTakesTheDefault", simba_wstring(), W(u"SALES"), true, false, true},
        {"EmptyMatchesAll", W(u""), W(u"SALES"), true, true, true},
        {"EmptyMeansNoCatalog", W(u""), W(u""), false, false, false},
        {"NamedUnchanged", W(u"OTHER"), W(u"SALES"), true, true, false},
    };
    for (const Case& c : cases) {
        MetadataRequest request = BuildMetadataRequest(
            {{DSI_CATALOG_NAME_COLUMN_TAG, c.catalog, ArgumentKind::Ordinary, NullRule::Allowed},
             {DSI_TABLE_NAME_COLUMN_TAG, W(u""), ArgumentKind::Pattern, NullRule::Allowed}},
            false);
        ApplyCatalogSemantics(request, c.defaultCatalog, c.emptyMatchesAll);
        const DSIMetadataFilter& catalog = FilterOf(request, DSI_CATALOG_NAME_COLUMN_TAG);
        EXPECT_EQ(catalog.GetFilterValue(), c.catalog) << c.name;   // what sources see stays
        EXPECT_EQ(catalog.Matches(W(u"OTHER")), c.passesOther) << c.name;
        EXPECT_EQ(catalog.Matches(W(u"SALES")), c.passesSales) << c.name;
        // Only catalogs: the empty table name still asks for tables without a name.
        EXPECT_FALSE(FilterOf(request, DSI_TABLE_NAME_COLUMN_TAG).Matches(W(u"T"))) << c.name;
    }
}

// With empty strings in the other name places, a catalog of % asks for catalogs whatever the type,
// a schema of % with no type asks for schemas, and a type of % asks for table types. A null where
// an empty string is needed, a second %, or a non-empty name leaves the ordinary SQLTables id.
TEST(TablesSourceId, OdbcSpecialCasesOfSqlTables)
{
    const simba_wstring none;
    struct Case {
        simba_wstring catalog, schema, table, type;
        MetadataSourceId id;
    };
    const Case cases[] = {
        {W(u"%"), W(u""), W(u""), none, DSI_CATALOGONLY_METADATA},
        {W(u"%"), W(u""), W(u""), W(u"TABLE"), DSI_CATALOGONLY_METADATA},
        {W(u""), W(u"%"), W(u""), none, DSI_SCHEMAONLY_METADATA},
        {W(u""), W(u""), W(u""), W(u"%"), DSI_TABLETYPEONLY_METADATA},
        // null is not the empty string
        {W(u"%"), none, none, none, DSI_TABLES_METADATA},
        {none, W(u"%"), none, none, DSI_TABLES_METADATA},
        {none, none, none, W(u"%"), DSI_TABLES_METADATA},
        {W(u"%"), W(u"%"), W(u""), none, DSI_TABLES_METADATA},
        {W(u""), W(u"%"), W(u"T"), none, DSI_TABLES_METADATA},
        {W(u""), W(u""), W(u"%"), W(u"%"), DSI_TABLES_METADATA},
        {none, none, none, none, DSI_TABLES_METADATA},
    };
    // The message joins the four arguments with | so a failing case can be found.
    for (const Case& c : cases)
        EXPECT_EQ(TablesSourceId(c.catalog, c.schema, c.table, c.type), c.id)
            << c.catalog.GetAsUTF8() << "|" << c.schema.GetAsUTF8() << "|" << c.table.GetAsUTF8() << "|"
            << c.type.GetAsUTF8();
}

} // namespace
