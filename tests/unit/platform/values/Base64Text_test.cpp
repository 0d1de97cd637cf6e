/*
 * Checks cx::base64Encode against the standard vectors plus high bytes with a NUL, and checks that
 * cx::base64EncodedLength gives the exact size.
 */
#include "Platform/values/Base64Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Base64Text, EncodesTheRfcVectorsWithPaddingAndNul)
{
    struct Case {
        std::string input;
        std::string text;
    };
    const Case cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                          {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\x00", 3), "//4A"}};
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.input.size());
        // Filling with X makes a short write or a missing terminator show up in the comparison.
        std::vector<char> out(cx::base64EncodedLength(n), 'X');
        const int32_t written =
            cx::base64Encode(reinterpret_cast<const unsigned char*>(c.input.data()), n, out.data());
        // The count includes the terminating NUL, so an empty input writes one byte.
        EXPECT_EQ(static_cast<size_t>(written), c.text.size() + 1) << c.input;
        EXPECT_EQ(static_cast<uint32_t>(written), cx::base64EncodedLength(n)) << "buffer size is exact";
        EXPECT_EQ(std::string(out.data()), c.text);
    }
}
