/*
 * Tests the UTF-16 string class: conversion to and from UTF-8, how malformed input is replaced,
 * the difference between null and empty, comparison and case handling, and the splitting of comma
 * lists. Each test builds strings from literals and checks either the UTF-16 code units through
 * `Str` or the UTF-8 text through `GetAsUTF8`.
 */
#include "Support/simba_wstring.h"

#include <gtest/gtest.h>

namespace {

TEST(SimbaWString, Utf8AndUtf16RoundTrip)
{
    // The last sample is built with an explicit length of 10 so that its embedded NUL is kept. The
    // round trip must not stop at it.
    const std::string samples[] = {"", "plain", "caf\xC3\xA9", "\xE6\x95\xB0\xE6\x8D\xAE",
                                   "\xF0\x9F\x98\x80 emoji", std::string("nul\0inside", 10)};
    for (const auto& text : samples) {
        const simba_wstring wide(text);
        EXPECT_EQ(wide.GetAsUTF8(), text);
    }
    EXPECT_EQ(simba_wstring("caf\xC3\xA9").Str(), std::u16string(u"caf\u00e9"));
    // A four-byte UTF-8 sequence becomes two UTF-16 code units, so the length counts units, not
    // characters.
    EXPECT_EQ(simba_wstring("\xF0\x9F\x98\x80").GetLength(), 2u);   // a surrogate pair
}

// Each malformed UTF-8 sequence becomes exactly one U+FFFD, and the bytes after it decode
// normally.
TEST(SimbaWString, MalformedInputBecomesReplacementCharacters)
{
    struct Case { std::string utf8; std::u16string utf16; };
    const Case cases[] = {
        {"\xC3", u"\uFFFD"},              // truncated sequence
        {"\xFF" "a", u"\uFFFD" "a"},      // invalid lead byte
        {"\xC0\xAF", u"\uFFFD"},           // overlong encoding
        {"\xED\xA0\x80" "b", u"\uFFFD" "b"}, // encoded surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(simba_wstring(c.utf8).Str(), c.utf16) << c.utf8;
    // A high surrogate with no low surrogate after it becomes the UTF-8 form of U+FFFD, and the
    // following 'x' is kept.
    const char16_t lone[] = {0xD800, u'x'};
    EXPECT_EQ(Simba::Support::Utf16ToUtf8(lone, 2), "\xEF\xBF\xBDx");
}

// A default-constructed string, or one built from a null `char` pointer, is null. An empty literal
// is not null, and the two compare unequal.
TEST(SimbaWString, NullDiffersFromEmpty)
{
    EXPECT_TRUE(simba_wstring().IsNull());
    EXPECT_FALSE(simba_wstring(u"").IsNull());
    EXPECT_NE(simba_wstring(), simba_wstring(u""));
    EXPECT_TRUE(simba_wstring(static_cast<const char*>(nullptr)).IsNull());
}

TEST(SimbaWString, ComparisonsAndCase)
{
    // The second argument of `IsEqual` selects case-sensitive comparison: false ignores case, true
    // respects it.
    EXPECT_TRUE(simba_wstring(u"Server").IsEqual(simba_wstring(u"SERVER"), false));
    EXPECT_FALSE(simba_wstring(u"Server").IsEqual(simba_wstring(u"SERVER"), true));
    // `operator<` compares raw code units, so 'B' (0x42) sorts before 'a' (0x61).
    EXPECT_TRUE(simba_wstring(u"B") < simba_wstring(u"a"));   // code units, case-sensitive
    // Under `CaseInsensitiveLess`, "uid" is not less than "UID", so the two are treated as the
    // same key.
    EXPECT_FALSE(Simba::Support::CaseInsensitiveLess()(simba_wstring(u"uid"), simba_wstring(u"UID")));
    EXPECT_EQ(simba_wstring(u"MiXeD").ToLower(), simba_wstring(u"mixed"));
    EXPECT_TRUE(simba_wstring(u"host.privatelink.x").EndsWith(simba_wstring(u".privatelink.x")));
}

// `SplitList` trims spaces around each piece and drops one trailing comma. It keeps an empty piece
// between two commas, and an empty or all-blank list gives no pieces.
TEST(SimbaWString, SplitListTrimsAndDropsOneTrailingComma)
{
    struct Case { const char16_t* list; std::vector<std::u16string> pieces; };
    const Case cases[] = {
        {u"", {}},
        {u"   ", {}},
        {u"a", {u"a"}},
        {u" a , b ,c ", {u"a", u"b", u"c"}},
        {u"a,b,", {u"a", u"b"}},
        {u"a,,b", {u"a", u"", u"b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> actual;
        for (const auto& piece : simba_wstring(c.list).SplitList())
            actual.push_back(piece.Str());
        EXPECT_EQ(actual, c.pieces) << simba_wstring(c.list).GetAsUTF8();
    }
}

} // namespace
