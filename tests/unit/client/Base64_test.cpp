/*
 * Tests the Base64 codec with its padded standard alphabet and its unpadded URL-safe alphabet. It
 * checks known vectors both ways, lenient padding and trailing bits, and rejection of malformed
 * text with each decoder's own message. It also checks the debug log line for a failed decode,
 * which gives only the input length. The raw helpers must return -1 on invalid input.
 */
#include "caldrix/client/util/Base64.h"

#include "caldrix/client/ClientLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Caldrix::Client::Util::Base64;
using Caldrix::Client::Util::Base64DecodeException;
using Bytes = Base64::Bytes;

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Each vector pairs bytes with their padded standard and unpadded URL-safe encodings.
struct Vector {
    Bytes bytes;
    const char* padded;
    const char* urlSafe;
};

// RFC 4648 section 10, and the two characters the alphabets differ in (values 62 and 63).
const Vector kVectors[] = {
    {bytesOf(""), "", ""},
    {bytesOf("f"), "Zg==", "Zg"},
    {bytesOf("fo"), "Zm8=", "Zm8"},
    {bytesOf("foo"), "Zm9v", "Zm9v"},
    {bytesOf("foob"), "Zm9vYg==", "Zm9vYg"},
    {bytesOf("fooba"), "Zm9vYmE=", "Zm9vYmE"},
    {bytesOf("foobar"), "Zm9vYmFy", "Zm9vYmFy"},
    {Bytes{0xfb, 0xff}, "+/8=", "-_8"},
    {Bytes{0xfb, 0xef, 0xbe}, "++++", "----"},
    {Bytes{0xff, 0xff, 0xff}, "////", "____"},
    {Bytes{0x00, 0x00, 0x00, 0x00}, "AAAAAA==", "AAAAAA"},
};

TEST(Base64, VectorsEncodeAndDecodeInBothAlphabets)
{
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.padded);
        EXPECT_EQ(Base64::encodeWithPadding(v.bytes), v.padded);
        EXPECT_EQ(Base64::encodeUrlWithoutPadding(v.bytes), v.urlSafe);
        EXPECT_EQ(Base64::decodeWithPadding(v.padded), v.bytes);
        EXPECT_EQ(Base64::decodeUrlWithoutPadding(v.urlSafe), v.bytes);
    }
}

TEST(Base64, UrlDecoderAcceptsTextThatAlreadyCarriesItsPadding)
{
    // The URL decoder also accepts padded input.
    EXPECT_EQ(Base64::decodeUrlWithoutPadding("Zg=="), bytesOf("f"));
    EXPECT_EQ(Base64::decodeUrlWithoutPadding("Zm8="), bytesOf("fo"));
}

TEST(Base64, NonCanonicalEndingsAreAccepted)
{
    // "Zh==" carries bits that "Zg==" leaves zero; they are not checked.
    EXPECT_EQ(Base64::decodeWithPadding("Zh=="), bytesOf("f"));
    // Leftover bits in the last character before '=' are ignored.
    EXPECT_EQ(Base64::decodeWithPadding("Zm9="), bytesOf("fo"));
}

TEST(Base64, InvalidTextRaisesTheDecoderError)
{
    const std::string padded = "decode of base64 with padding failed";
    const std::string url = "Decode of base64URL with no padding failed";
    const struct {
        const char* text;
        bool urlSafe;
    } cases[] = {
        {"Zm9v\nYmFy", false}, {"Zm9v\r\nYmFy", false}, {"Zm9v YmFy", false}, {" Zm9v", false},
        {"Zm9vYmF\n", false},  {"====", false},         {"Zg=a", false},       {"Z===", false},
        {"Zm==Zm9v", false},   {"-_8=", false},         {"Zg", false},         {"Zm9", false},
        {"Zm9vY", true},       {"Z", true},             {"+/8", true},         {"Zm9v YmFy", true},
        {"Zm9v\nYmFy", true},  {"====", true},          {"Zm9v=Zm9", true},
    };
    // Failing inputs include whitespace anywhere, misplaced or lone padding, and characters from
    // the other alphabet. The padded decoder also rejects unpadded text such as 'Zg', and the URL
    // decoder rejects lengths of 1 mod 4, such as 'Z' and 'Zm9vY'.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            if (c.urlSafe)
                Base64::decodeUrlWithoutPadding(c.text);
            else
                Base64::decodeWithPadding(c.text);
            ADD_FAILURE() << "decoded";
        } catch (const Base64DecodeException& error) {
            EXPECT_EQ(error.what(), c.urlSafe ? url : padded);
        }
    }
}

TEST(Base64, AFailedDecodeIsLoggedWithoutTheText)
{
    struct Recorder : Caldrix::Client::IExternalLogger {
        void logLine(int level, const char*, const char*, const char* fmt, va_list args) override
        {
            char text[256];
            std::vsnprintf(text, sizeof text, fmt, args);
            lines.emplace_back(level, text);
        }
        std::vector<std::pair<int, std::string>> lines;
    } recorder;
    // The recorder is installed only around the call and removed before the assertions.
    Caldrix::Client::setExternalLogger(&recorder);
    EXPECT_THROW(Base64::decodeUrlWithoutPadding("Secret+Key"), Base64DecodeException);
    Caldrix::Client::setExternalLogger(nullptr);
    ASSERT_EQ(recorder.lines.size(), 1u);
    EXPECT_EQ(recorder.lines[0].first, Caldrix::Client::CLIENT_DEBUG);
    // The single debug line gives the length, 10 for 'Secret+Key', but not the text.
    EXPECT_EQ(recorder.lines[0].second, "Fail to decode the string: (10 characters, not shown)");
}

TEST(Base64, DecodedLengthFollowsThePadding)
{
    const struct {
        const char* text;
        int64_t length;
    } cases[] = {{"", 0}, {"Zm9v", 3}, {"Zm8=", 2}, {"Zg==", 1}, {"Zm9", -1}, {"Zm9vYmFy", 6}, {"Zm9vYg==", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(Caldrix::Client::Util::decodedLength(c.text, std::char_traits<char>::length(c.text)), c.length)
            << c.text;
}

TEST(Base64, RawDecoderReportsInvalidTextWithMinusOne)
{
    namespace Util = Caldrix::Client::Util;
    uint8_t out[6] = {};
    EXPECT_EQ(Util::decodeRaw("Zm9vYmFy", 8, out, Util::StandardDecodeTable), 6);
    EXPECT_EQ(std::string(out, out + 6), "foobar");
    // '-' and '_' are invalid in the standard table but valid in the URL-safe one, where 8
    // characters with one '=' decode to 5 bytes.
    EXPECT_EQ(Util::decodeRaw("Zm9v-_8=", 8, out, Util::StandardDecodeTable), -1);
    EXPECT_EQ(Util::decodeRaw("Zm9v-_8=", 8, out, Util::UrlSafeDecodeTable), 5);
    EXPECT_EQ(Util::decodeRaw("Zm9", 3, out, Util::UrlSafeDecodeTable), -1);
    char text[8];
    const uint8_t bytes[] = {'f', 'o', 'o', 'b'};
    // encodeRaw writes 8 characters for 4 bytes, padding included, even with the URL-safe
    // alphabet.
    EXPECT_EQ(Util::encodeRaw(bytes, 4, text, Util::UrlSafeAlphabet), 8);
    EXPECT_EQ(std::string(text, 8), "Zm9vYg==") << "the raw encoder always pads";
}

} // namespace
