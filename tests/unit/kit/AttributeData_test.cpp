/*
 * Checks that each AttributeData factory tags its value with one attribute type, and that only the
 * getter for that type returns it. Any other getter throws SupportException, even between types of
 * the same width. Then checks how Variant reads text as a boolean, renders numbers and UTF-8 text,
 * and tells null from empty.
 */
#include "Support/AttributeData.h"
#include "Support/Exceptions.h"
#include "Support/Variant.h"

#include <gtest/gtest.h>

namespace {

using Simba::Support::AttributeData;
using Simba::Support::Variant;

TEST(AttributeData, EachTypeReadsBackThroughItsOwnGetterOnly)
{
    int target = 0;
    auto pointer = AttributeData::MakePointerType(&target);
    EXPECT_EQ(pointer->GetAttributeType(), Simba::Support::ATTR_POINTER);
    // The pointer factory keeps the address itself, so the same address comes back.
    EXPECT_EQ(pointer->GetPointerValue(), &target);
    EXPECT_THROW(pointer->GetWStringValue(), Simba::Support::SupportException);

    auto text = AttributeData::MakeWStringType(simba_wstring(u"app"));
    EXPECT_EQ(text->GetAttributeType(), Simba::Support::ATTR_WSTRING);
    EXPECT_EQ(text->GetWStringValue(), simba_wstring(u"app"));
    EXPECT_THROW(text->GetInt32Value(), Simba::Support::SupportException);

    EXPECT_EQ(AttributeData::MakeInt16Type(-7)->GetInt16Value(), -7);
    EXPECT_EQ(AttributeData::MakeUInt16Type(65535)->GetUInt16Value(), 65535);
    // -2147483647 - 1 is the smallest int32, written this way because the literal 2147483648 does
    // not fit in int.
    EXPECT_EQ(AttributeData::MakeInt32Type(-2147483647 - 1)->GetInt32Value(), -2147483647 - 1);
    EXPECT_EQ(AttributeData::MakeUInt32Type(4294967295u)->GetUInt32Value(), 4294967295u);
    // A value past 32 bits round-trips, so the native unsigned type holds it whole.
    EXPECT_EQ(AttributeData::MakeNativeUIntType(1ull << 40)->GetNativeUIntValue(), 1ull << 40);
    // Signedness counts: a UInt32 attribute read as Int32 throws, even for the value 1.
    EXPECT_THROW(AttributeData::MakeUInt32Type(1)->GetInt32Value(), Simba::Support::SupportException);
}

TEST(Variant, BooleanReading)
{
    struct Case { const char16_t* text; bool value; };
    // Only whole-text matches read as false: empty, "false" in any case, "No", "0", and a single F
    // or N in either case. Everything else is true, so "00" is not parsed as a number and "falsey"
    // is not taken as a prefix.
    const Case cases[] = {
        {u"", false}, {u"false", false}, {u"FALSE", false}, {u"No", false}, {u"0", false},
        {u"F", false}, {u"f", false}, {u"N", false}, {u"n", false},
        {u"true", true}, {u"on", true}, {u"1", true}, {u"yes", true}, {u"00", true}, {u"falsey", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Variant(simba_wstring(c.text)).ToBoolean(), c.value) << simba_wstring(c.text).GetAsUTF8();
}

TEST(Variant, TextAndNumbers)
{
    EXPECT_EQ(Variant(int64_t{-42}).ToUTF8(), "-42");
    EXPECT_EQ(Variant(std::string("caf\xC3\xA9")).ToUTF8(), "caf\xC3\xA9");
    EXPECT_TRUE(Variant().IsNull());
    // An empty string makes a non-null Variant; only the default constructor gives null.
    EXPECT_FALSE(Variant(u"").IsNull());
}

} // namespace
