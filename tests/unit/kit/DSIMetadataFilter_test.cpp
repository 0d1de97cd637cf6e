// Catalog filters: LIKE patterns with the search escape, exact names, value lists and numbers,
// and the escaping helpers the request builder relies on.
#include "DSI/DSIMetadataFilter.h"

#include <gtest/gtest.h>

namespace {

using namespace Simba::DSI;

// One row of the table: the LIKE pattern, the text it is tried on, whether letters must match in
// case, and the expected result.
struct PatternCase {
    const char16_t* pattern;
    const char16_t* text;
    bool caseSensitive;
    bool matches;
};

class PatternMatching : public ::testing::TestWithParam<PatternCase> {};

// Every row uses '\\' as the escape character, and the message prints both strings in UTF-8 so
// that a failing row can be found.
TEST_P(PatternMatching, FollowsLikeRulesWithTheEscape)
{
    const PatternCase& c = GetParam();
    EXPECT_EQ(MatchesPattern(simba_wstring(c.pattern), simba_wstring(c.text), u'\\', c.caseSensitive), c.matches)
        << "pattern '" << simba_wstring(c.pattern).GetAsUTF8() << "' text '" << simba_wstring(c.text).GetAsUTF8() << "'";
}

// '%' matches any run of characters, including none, and '_' matches exactly one. So "%_%_" needs
// at least two characters: "AB" matches and "A" does not. An empty pattern matches only empty
// text. The emoji is a surrogate pair, two UTF-16 units, yet one '_' covers it, so '_' counts code
// points and "X__Y" fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternMatching,
    ::testing::Values(
        PatternCase{u"ORDERS", u"ORDERS", true, true}, PatternCase{u"ORDERS", u"ORDER", true, false},
        PatternCase{u"ORDERS", u"orders", true, false}, PatternCase{u"ORDERS", u"orders", false, true},
        PatternCase{u"%", u"", true, true}, PatternCase{u"%", u"ANYTHING", true, true},
        PatternCase{u"", u"", true, true}, PatternCase{u"", u"A", true, false},
        PatternCase{u"ORD%", u"ORDERS", true, true}, PatternCase{u"%ERS", u"ORDERS", true, true},
        PatternCase{u"%DE%", u"ORDERS", true, true}, PatternCase{u"%X%", u"ORDERS", true, false},
        PatternCase{u"O_DERS", u"ORDERS", true, true}, PatternCase{u"O_DERS", u"ODERS", true, false},
        PatternCase{u"_", u"", true, false}, PatternCase{u"%_%_", u"AB", true, true},
        PatternCase{u"%_%_", u"A", true, false},
        // backtracking: the first "A" candidate fails, a later one matches
        PatternCase{u"%AB%AC", u"ABXABAC", true, true}, PatternCase{u"A%B%C", u"AXBXBXC", true, true},
        PatternCase{u"A%B%C", u"AXBXBX", true, false},
        // the escape makes wildcards and itself plain
        PatternCase{u"MY\\_DB", u"MY_DB", true, true}, PatternCase{u"MY\\_DB", u"MYXDB", true, false},
        PatternCase{u"100\\%", u"100%", true, true}, PatternCase{u"100\\%", u"1000", true, false},
        PatternCase{u"A\\\\B", u"A\\B", true, true}, PatternCase{u"A\\\\%", u"A\\XYZ", true, true},
        // before another character, or at the end, the escape is an ordinary character
        PatternCase{u"A\\B", u"A\\B", true, true}, PatternCase{u"A\\", u"A\\", true, true},
        // one '_' stands for one character, also outside the basic plane
        PatternCase{u"X_Y", u"X\U0001F600Y", true, true}, PatternCase{u"X__Y", u"X\U0001F600Y", true, false}));

// UnescapePattern returns true only when the pattern has no unescaped '%' or '_', and then writes
// the literal name into its out parameter. In "\\__" the first '_' is escaped but the second is a
// bare wildcard, so the result is false. A backslash before an ordinary letter stays as it is, and
// an empty pattern yields an empty name.
TEST(MetadataFilterEscaping, UnescapesOnlyWildcardFreePatterns)
{
    struct Case {
        const char16_t* pattern;
        bool plain;
        const char16_t* unescaped;
    };
    const Case cases[] = {
        {u"SALES", true, u"SALES"},      {u"MY\\_DB", true, u"MY_DB"},   {u"A\\\\B", true, u"A\\B"},
        {u"A\\B", true, u"A\\B"},        {u"100\\%", true, u"100%"},     {u"MY_DB", false, nullptr},
        {u"PUB%", false, nullptr},       {u"\\__", false, nullptr},      {u"", true, u""},
    };
    for (const Case& c : cases) {
        simba_wstring plain;
        // ASSERT stops the test at a wrong verdict, before the out parameter, which may be unset,
        // is read.
        ASSERT_EQ(UnescapePattern(simba_wstring(c.pattern), u'\\', plain), c.plain) << simba_wstring(c.pattern).GetAsUTF8();
        // Rows that are not plain hold nullptr for the unescaped text, so only plain rows are
        // compared.
        if (c.plain) {
            EXPECT_EQ(plain.Str(), c.unescaped);
        }
    }
}

// EscapePattern and UnescapePattern must round-trip, and the escaped form must match the name
// itself. "A\\_%" holds the escape character and both wildcards at once.
TEST(MetadataFilterEscaping, AnEscapedNameMatchesExactlyItself)
{
    for (const char16_t* name : {u"MY_DB", u"100%", u"A\\B", u"A\\_%", u"PLAIN"}) {
        const simba_wstring pattern = EscapePattern(simba_wstring(name), u'\\');
        EXPECT_TRUE(MatchesPattern(pattern, simba_wstring(name), u'\\', true)) << pattern.GetAsUTF8();
        simba_wstring plain;
        ASSERT_TRUE(UnescapePattern(pattern, u'\\', plain));
        EXPECT_EQ(plain.Str(), name);
    }
    // Once escaped, '_' is a literal and no longer stands for 'X'.
    EXPECT_FALSE(MatchesPattern(EscapePattern(simba_wstring(u"MY_DB"), u'\\'), simba_wstring(u"MYXDB"), u'\\', true));
}

// A default-constructed simba_wstring is null, unlike u"". With a null value every kind of filter
// lets every cell through, even a null cell.
TEST(MetadataFilter, NullValueLetsEveryRowPass)
{
    for (FilterMatch match : {FilterMatch::Pattern, FilterMatch::Exact, FilterMatch::ValueList}) {
        DSIMetadataFilter filter(DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(), match);
        EXPECT_TRUE(filter.GetFilterValue().IsNull());
        EXPECT_TRUE(filter.Matches(simba_wstring(u"ANY")));
        EXPECT_TRUE(filter.Matches(simba_wstring()));
    }
}

// An empty but non-null value and a null cell compare as equal names. A non-empty value rejects a
// null cell.
TEST(MetadataFilter, ANullCellIsTheEmptyName)
{
    DSIMetadataFilter empty(DSI_CATALOG_NAME_COLUMN_TAG, simba_wstring(u""), FilterMatch::Exact);
    EXPECT_TRUE(empty.Matches(simba_wstring()));
    EXPECT_FALSE(empty.Matches(simba_wstring(u"DB")));
    DSIMetadataFilter named(DSI_CATALOG_NAME_COLUMN_TAG, simba_wstring(u"DB"), FilterMatch::Exact);
    EXPECT_FALSE(named.Matches(simba_wstring()));
}

// The fourth argument chooses case sensitivity. Exact matching treats '_' as an ordinary
// character.
TEST(MetadataFilter, ExactMatchHonoursCase)
{
    DSIMetadataFilter sensitive(DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"My_T"), FilterMatch::Exact, true);
    EXPECT_TRUE(sensitive.Matches(simba_wstring(u"My_T")));
    EXPECT_FALSE(sensitive.Matches(simba_wstring(u"MY_T")));
    EXPECT_FALSE(sensitive.Matches(simba_wstring(u"MyXT")));   // '_' is no wildcard here
    DSIMetadataFilter folded(DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"MY_T"), FilterMatch::Exact, false);
    EXPECT_TRUE(folded.Matches(simba_wstring(u"my_t")));
}

// List items are split on commas. Surrounding spaces and single quotes are trimmed, and a trailing
// comma adds no item. "%" accepts any type, while an empty list accepts none. Items compare in
// case, so "table" misses "TABLE", and a quoted item may contain a space.
TEST(MetadataFilter, ValueListsOfTableTypes)
{
    struct Case {
        const char16_t* list;
        const char16_t* type;
        bool matches;
    };
    const Case cases[] = {
        {u"TABLE", u"TABLE", true},         {u"TABLE", u"VIEW", false},
        {u"'TABLE','VIEW'", u"VIEW", true}, {u"TABLE, VIEW", u"VIEW", true},
        {u" 'VIEW' ", u"VIEW", true},       {u"TABLE,", u"TABLE", true},
        {u"%", u"SYSTEM TABLE", true},      {u"", u"TABLE", false},
        {u"table", u"TABLE", false},        {u"'SYSTEM TABLE'", u"SYSTEM TABLE", true},
    };
    for (const Case& c : cases) {
        DSIMetadataFilter filter(DSI_TABLE_TYPE_COLUMN_TAG, simba_wstring(c.list), FilterMatch::ValueList);
        EXPECT_EQ(filter.Matches(simba_wstring(c.type)), c.matches)
            << simba_wstring(c.list).GetAsUTF8() << " / " << simba_wstring(c.type).GetAsUTF8();
    }
}

// The int16_t constructor sets the match to Number and keeps the value as text, here "-9". Only
// numeric cells are compared, so text that spells the same number still fails.
TEST(MetadataFilter, NumbersCompareByValueAndReadAsText)
{
    DSIMetadataFilter filter(DSI_DATA_TYPE_COLUMN_TAG, static_cast<int16_t>(-9));
    EXPECT_EQ(filter.GetFilterValue().Str(), u"-9");
    EXPECT_EQ(filter.GetMatch(), FilterMatch::Number);
    EXPECT_TRUE(filter.Matches(static_cast<int16_t>(-9)));
    EXPECT_FALSE(filter.Matches(static_cast<int16_t>(12)));
    EXPECT_FALSE(filter.Matches(simba_wstring(u"-9")));   // a number filter tests numbers only
}

// The list deletes the filters it still holds. Raw() exposes its pointer vector so that a source
// can take a filter over.
TEST(MetadataFilterList, DeletesWhatIsLeftAndMovesOwnership)
{
    MetadataFilterList list;
    list.Add(std::make_unique<DSIMetadataFilter>(DSI_TABLE_NAME_COLUMN_TAG, simba_wstring(u"T"), FilterMatch::Exact));
    list.Add(std::make_unique<DSIMetadataFilter>(DSI_TABLE_TYPE_COLUMN_TAG, simba_wstring(u"TABLE"),
                                                 FilterMatch::ValueList));
    // A source takes one over: it removes and deletes it; the list deletes the other.
    delete list.Raw().back();
    // Popping the pointer after deleting it keeps the list's destructor from deleting it a second
    // time.
    list.Raw().pop_back();
    MetadataFilterList moved(std::move(list));
    // The moved-from list is left empty, so only `moved` deletes the remaining filter.
    EXPECT_TRUE(list.Raw().empty());
    ASSERT_EQ(moved.Raw().size(), 1u);
    EXPECT_EQ(moved.Raw()[0]->GetColumnTag(), DSI_TABLE_NAME_COLUMN_TAG);
}

} // namespace
