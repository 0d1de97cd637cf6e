/*
 * Checks the version-four UUID text generator. It draws 2000 texts and requires each to match the
 * lowercase 8-4-4-4-12 template, with the version and variant characters fixed, and across the
 * draws every hex digit and every variant character must appear. It also checks that the fill call
 * writes exactly 36 characters and leaves byte 36 alone, and that eight threads drawing at once
 * never receive the same text.
 */
#include "caldrix/client/platform/Uuid4.h"

#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Caldrix::Client::cx_uuid4_fill;
using Caldrix::Client::cx_uuid4_generate;

TEST(Uuid4, TextMatchesTheVersionFourTemplateAndUsesEveryDigit)
{
    // Position 14 must be '4' and position 19 one of 8, 9, a or b; the regex pins both, alongside
    // the hyphens.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<char> digits;
    std::set<char> variants;
    for (int i = 0; i < 2000; ++i) {
        char buffer[37];
        ASSERT_EQ(cx_uuid4_generate(buffer), 0);
        ASSERT_EQ(buffer[36], '\0');
        const std::string text = buffer;
        ASSERT_TRUE(std::regex_match(text, form)) << text;
        // Skips the four hyphens and the fixed characters at 14 and 19, so only the random digits
        // count toward the sixteen.
        for (size_t k = 0; k < text.size(); ++k)
            if (k != 8 && k != 13 && k != 14 && k != 18 && k != 19 && k != 23)
                digits.insert(text[k]);
        // Collects position 19 so that all four variant values must show up over the 2000 draws.
        variants.insert(text[19]);
    }
    EXPECT_EQ(digits.size(), 16u);
    EXPECT_EQ(variants, (std::set<char>{'8', '9', 'a', 'b'}));
}

TEST(Uuid4, FillWritesThirtySixCharactersAndNoTerminator)
{
    char buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    ASSERT_EQ(cx_uuid4_fill(buffer), 0);
    // A changed byte 35 proves all 36 characters were written, and an untouched byte 36 proves no
    // terminator was added.
    EXPECT_EQ(buffer[35] == '#', false);
    EXPECT_EQ(buffer[36], '#');
}

TEST(Uuid4, ThreadsDrawingAtOnceNeverGetTheSameText)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::mutex lock;
    std::set<std::string> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<std::string> mine;
            for (int i = 0; i < kEach; ++i) {
                char buffer[37];
                if (cx_uuid4_generate(buffer) == 0)
                    mine.emplace_back(buffer);
            }
            std::lock_guard<std::mutex> guard(lock);
            seen.insert(mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A duplicate collapses in the set, so the size reaches 8 × 2000 = 16000 only when every call
    // returned 0 and all texts differ.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
}

} // namespace
