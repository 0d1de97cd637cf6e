/*
 * Fixes how cx::UUID writes its sixteen bytes as lowercase hex in hyphenated groups. Generated
 * values must carry the version-four and variant bits, and a failing random source must raise a
 * CXIncident instead of giving a value. generate takes its byte source as a callable, so tests can
 * feed it failure or fixed bytes.
 */
#include "Platform/support/UUID.h"

#include "Platform/support/CXIncident.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>
#include <sstream>

namespace {

TEST(UUID, TextFormOfFixedBytes)
{
    const cx::UUID uuid({0x7f, 0x6e, 0x5d, 0x4c, 0x3b, 0x2a, 0x4f, 0x1e, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5, 0xa6, 0xb7});
    EXPECT_EQ(uuid.toString(), "7f6e5d4c-3b2a-4f1e-a0b1-c2d3e4f5a6b7");
    EXPECT_EQ(cx::UUID().toString(), "00000000-0000-0000-0000-000000000000");

    std::ostringstream out;
    cx::UUID::toStream(out, uuid);
    out << 255;   // the stream is left in hexadecimal
    EXPECT_EQ(out.str(), "7f6e5d4c-3b2a-4f1e-a0b1-c2d3e4f5a6b7ff");
}

TEST(UUID, RandomUuidsAreVersionFourAndUnique)
{
    // The third group must start with 4 and the fourth with 8, 9, a or b: the version and variant
    // nibbles.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        const std::string text = cx::UUID::generateString();
        ASSERT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    // Ten thousand distinct strings only shows that this sample had no repeat.
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(UUID, NoRandomnessRaisesAnIncident)
{
    const cx::UUID::RandomSource failing = [](uint8_t*, size_t) { return false; };
    try {
        cx::UUID::generate(failing);
        FAIL() << "no incident";
    } catch (const cx::CXIncident& incident) {
        EXPECT_EQ(incident.messageKey(), "CXAssertionFailure");
        ASSERT_EQ(incident.GetParameters().size(), 1u);
        EXPECT_EQ(incident.GetParameters()[0].GetAsUTF8(), "random_source_failed");
    }
    const cx::UUID::RandomSource fixed = [](uint8_t* out, size_t n) { std::memset(out, 0xff, n); return true; };
    // With every byte 0xff, only the fixed bits show: the version nibble reads 4 and the variant
    // nibble reads b.
    EXPECT_EQ(cx::UUID::generate(fixed).toString(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

} // namespace
