#include "TypeSystem/TDWExactNumericType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Simba::Support::TDWExactNumericType;

// Every decimal reads as the double nearest to it, the one its text reads as, sign of zero
// included, whether small or at 38 digits.
TEST(TDWExactNumericType, ToDoubleIsTheNearestDoubleOfTheDecimal)
{
    // The expected double comes from the decimal's canonical text, not from the input text. For
    // example, "0.00" is compared against whatever `ToString` writes for it.
    const auto expectNearest = [](const std::string& text) {
        const TDWExactNumericType number = TDWExactNumericType::FromString(text.data(), text.size());
        const double expected = std::strtod(number.ToString().c_str(), nullptr);
        const double actual = number.ToDouble();
        // `memcmp` compares the raw bits, so 0 and -0 count as different here even though `==`
        // would call them equal.
        EXPECT_EQ(std::memcmp(&actual, &expected, sizeof actual), 0) << text << ": " << actual << " vs " << expected;
    };
    for (const char* text : {"0", "-0", "0.00", "-0.00", "1", "-1", "0.1", "0.3", "-2.675", "123.45", "1e-22",
                             "9007199254740991", "9007199254740992", "9007199254740993", "0.9007199254740993",
                             "12345678901234567890123456789012345678", "-1.2345678901234567890123456789012345678",
                             "0.0000000000000000000001", "0.00000000000000000000001", "99999999999.99"})
        expectNearest(text);
    // A fixed seed makes every run produce the same 20000 texts, so a failure can be reproduced.
    std::mt19937_64 random(20261215);
    for (int round = 0; round < 20000; ++round) {
        // Each text has 1 to 20 digits, and between 0 and all of them go after the point. For
        // example, digits=2 with magnitude "57" and scale=2 gives ".57" or "-.57", a text with no
        // whole part.
        const int digits = 1 + static_cast<int>(random() % 20);
        std::string text = random() % 2 ? "-" : "";
        std::string magnitude;
        for (int i = 0; i < digits; ++i)
            magnitude += static_cast<char>('0' + random() % 10);
        const int scale = static_cast<int>(random() % (digits + 1));
        text += magnitude.substr(0, digits - scale);
        if (scale > 0)
            text += "." + magnitude.substr(digits - scale);
        if (text.empty() || text == "-" || text.back() == '.' || text == "-." )
            continue;
        expectNearest(text);
    }
}

// Whole numbers of every length up to 38 digits, across the 64-bit boundary, write back as read.
TEST(TDWExactNumericType, WholeNumbersOfEveryLengthWriteBackAsRead)
{
    // These straddle 2^64: 2^64−1, 2^64 and 2^64+1, then 2^65, and finally the largest 38-digit
    // value.
    std::vector<std::string> texts = {"0", "18446744073709551615", "18446744073709551616", "18446744073709551617",
                                      "36893488147419103232", "99999999999999999999999999999999999999"};
    std::mt19937_64 random(20261216);
    for (int digits = 1; digits <= 38; ++digits)
        for (int round = 0; round < 50; ++round) {
            // The first digit is 1–9, so no text has a leading zero and the expected output is
            // just the input.
            std::string text(1, static_cast<char>('1' + random() % 9));
            while (static_cast<int>(text.size()) < digits)
                text += static_cast<char>('0' + random() % 10);
            texts.push_back(text);
        }
    for (const std::string& text : texts) {
        EXPECT_EQ(TDWExactNumericType::FromString(text.data(), text.size()).ToString(), text);
        // A fraction digit too, while the 38 digits hold it.
        const std::string negative = "-" + text + (text.size() < 38 ? ".5" : "");
        EXPECT_EQ(TDWExactNumericType::FromString(negative.data(), negative.size()).ToString(), text == "0" ? "-0.5" : negative)
            << negative;
    }
}

} // namespace
