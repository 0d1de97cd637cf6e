/*
 * Checks cx_gzip_file and cx_gunzip_file on FILE streams: byte-exact round trips, output the gzip
 * tool accepts, and the return codes. The Gzip fixture writes input into a TempDir, opens it with
 * fopen through the File wrapper, and calls the function under test. The gzip program is run
 * through std::system to judge the output independently. The expected codes are 0 for success,
 * Z_DATA_ERROR for bad or incomplete compressed data, and -1 when a stream cannot be read or
 * written.
 */
#include "caldrix/client/platform/Gzip.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

namespace {

using Caldrix::Client::cx_gunzip_file;
using Caldrix::Client::cx_gzip_file;

struct FileCloser {
    // Closes the stream when a File goes out of scope. The fopen result held may be null.
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File open(const std::string& path, const char* mode)
{
    return File(std::fopen(path.c_str(), mode));
}

std::string randomBytes(size_t n, unsigned seed)
{
    // Seeded so each size gets the same bytes on every run. Random bytes barely compress.
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

class Gzip : public ::testing::Test {
protected:
    /// Compresses `content`; returns cx_gzip_file's result.
    int compress(const std::string& content, uint64_t* size)
    {
        dir.write("in", content);
        File in = open(dir.file("in"), "rb");
        File out = open(dir.file("in.gz"), "wb");
        // Both streams close when compress returns, so in.gz is complete by the time the caller
        // reads it.
        return cx_gzip_file(in.get(), out.get(), size);
    }

    int decompress(const std::string& compressed, std::string* result)
    {
        dir.write("z", compressed);
        File in = open(dir.file("z"), "rb");
        File out = open(dir.file("z.out"), "wb");
        const int code = cx_gunzip_file(in.get(), out.get());
        // Closing the output first flushes its buffered bytes before the file is read back.
        out.reset();
        *result = cxtest::readFile(dir.file("z.out"));
        return code;
    }

    bool gzipToolAccepts(const std::string& path) const
    {
        // Needs a gzip program on the path. Exit status 0 means the file tested good.
        return std::system(("gzip -t " + path + " 2>/dev/null").c_str()) == 0;
    }

    cxtest::TempDir dir;
};

TEST_F(Gzip, SizesAroundTheBufferBoundaryPassTheGzipToolAndComeBackWhole)
{
    // 16383, 16384 and 16385 sit one below, at and one above 16384 bytes.
    for (const size_t size : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385}, size_t{100000}}) {
        SCOPED_TRACE(size);
        const std::string content = randomBytes(size, static_cast<unsigned>(size));
        uint64_t compressedSize = 0;
        ASSERT_EQ(compress(content, &compressedSize), 0);
        const std::string compressed = cxtest::readFile(dir.file("in.gz"));
        EXPECT_EQ(compressedSize, compressed.size());
        EXPECT_TRUE(gzipToolAccepts(dir.file("in.gz")));
        std::string back;
        EXPECT_EQ(decompress(compressed, &back), 0);
        EXPECT_EQ(back, content);
        if (size == 0) {
            // 20 bytes is a 10-byte header, a 2-byte empty final deflate block and an 8-byte CRC
            // and length trailer.
            EXPECT_EQ(compressedSize, 20u) << "header, empty final block, trailer";
        }
    }
}

TEST_F(Gzip, TextModeStreamsKeepCarriageReturns)
{
    const std::string content = "line one\r\nline two\r\n\x1a end";
    dir.write("text", content);
    // Opened in text mode, without b. On a platform that translates line ends or stops at 0x1A,
    // the bytes could change, yet they must come back unchanged.
    File in = open(dir.file("text"), "r");
    File out = open(dir.file("text.gz"), "w");
    uint64_t size = 0;
    ASSERT_EQ(cx_gzip_file(in.get(), out.get(), &size), 0);
    out.reset();
    std::string back;
    ASSERT_EQ(decompress(cxtest::readFile(dir.file("text.gz")), &back), 0);
    EXPECT_EQ(back, content);
}

TEST_F(Gzip, DamagedOrIncompleteStreamsAreDataErrors)
{
    uint64_t size = 0;
    ASSERT_EQ(compress(randomBytes(50000, 7), &size), 0);
    const std::string compressed = cxtest::readFile(dir.file("in.gz"));
    std::string back;
    EXPECT_EQ(decompress(compressed.substr(0, compressed.size() / 2), &back), Z_DATA_ERROR);
    // Dropping the last 4 bytes removes the stored length, leaving the stream incomplete.
    EXPECT_EQ(decompress(compressed.substr(0, compressed.size() - 4), &back), Z_DATA_ERROR) << "no length trailer";
    EXPECT_EQ(decompress("plain text, not a compressed stream", &back), Z_DATA_ERROR);
    // Empty input is a data error rather than an empty success.
    EXPECT_EQ(decompress("", &back), Z_DATA_ERROR);
    std::string flipped = compressed;
    // XOR with 0x55 flips bits in one byte in the middle of the compressed data.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    EXPECT_EQ(decompress(flipped, &back), Z_DATA_ERROR);
}

TEST_F(Gzip, ZlibStreamsAreRecognisedToo)
{
    const std::string content = "zlib framed, not gzip framed";
    // compressBound gives an upper limit on the output size. The buffer is cut to the real length
    // once compress2 reports it.
    uLongf length = compressBound(content.size());
    std::string framed(length, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(framed.data()), &length,
                        reinterpret_cast<const Bytef*>(content.data()), content.size(), Z_DEFAULT_COMPRESSION),
              Z_OK);
    framed.resize(length);
    std::string back;
    EXPECT_EQ(decompress(framed, &back), 0);
    EXPECT_EQ(back, content);
}

TEST_F(Gzip, StreamErrorsAreMinusOne)
{
    dir.write("in", "some content");
    dir.write("readonly", "");
    File in = open(dir.file("in"), "rb");
    File readOnly = open(dir.file("readonly"), "rb");
    uint64_t size = 0;
    // Writing to a stream opened only for reading fails.
    EXPECT_EQ(cx_gzip_file(in.get(), readOnly.get(), &size), -1) << "the output refuses the bytes";
    File writeOnly = open(dir.file("writeonly"), "wb");
    File out = open(dir.file("out"), "wb");
    // Reading from a stream opened only for writing fails, and both functions report it as -1.
    EXPECT_EQ(cx_gzip_file(writeOnly.get(), out.get(), &size), -1) << "the input cannot be read";
    EXPECT_EQ(cx_gunzip_file(writeOnly.get(), out.get()), -1);
}

} // namespace
