/*
 * Compresses a FILE stream into gzip, and expands a zlib or gzip stream back, in 16 KiB chunks
 * through zlib. Deflater and Inflater own a z_stream and end it in their destructors only when
 * init succeeded, so every early return releases zlib's state. Compression finishes the stream on
 * the last read and drains the output after each deflate call. Decompression feeds chunks until
 * inflate reports the stream's end. Both return a zlib code when setup or data fails, -1 on a read
 * or write error, and 0 on success.
 */
#include "caldrix/client/platform/Gzip.h"

#include <zlib.h>

#include <vector>

namespace Caldrix {
namespace Client {

namespace {

constexpr size_t kBufferSize = 16384;
constexpr int kGzipWindowBits = 15 + 16;   // 32 KiB window, gzip header and trailer
constexpr int kAutoWindowBits = 15 + 32;   // zlib or gzip header, recognised

/// Ends the stream on every path.
class Deflater {
public:
    // m_stream is declared before m_result, so it is zeroed, which selects zlib's default
    // allocators, before deflateInit2 runs on it.
    Deflater() : m_result(deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8,
                                       Z_DEFAULT_STRATEGY)) {}
    ~Deflater()
    {
        if (m_result == Z_OK)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    int initResult() const { return m_result; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
    int m_result;
};

// Same ownership rule as Deflater; kAutoWindowBits lets one instance accept either a zlib or a
// gzip header.
class Inflater {
public:
    Inflater() : m_result(inflateInit2(&m_stream, kAutoWindowBits)) {}
    ~Inflater()
    {
        if (m_result == Z_OK)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    int initResult() const { return m_result; }
    z_stream& stream() { return m_stream; }

private:
    z_stream m_stream{};
    int m_result;
};

// True only when every byte was written and the stream shows no error; a zero length writes
// nothing and succeeds.
bool writeAll(FILE* out, const unsigned char* data, size_t length)
{
    return std::fwrite(data, 1, length, out) == length && !std::ferror(out);
}

} // namespace

int cx_gzip_file(FILE* in, FILE* out, uint64_t* compressedSize)
{
    return cx_gzip_file(in, out, compressedSize, {});
}

int cx_gzip_file(FILE* in, FILE* out, uint64_t* compressedSize,
                 const std::function<void(const unsigned char*, size_t)>& onOutput)
{
    Deflater deflater;
    if (deflater.initResult() != Z_OK)
        return deflater.initResult();
    z_stream& stream = deflater.stream();
    std::vector<unsigned char> input(kBufferSize);
    std::vector<unsigned char> output(kBufferSize);
    int flush = Z_NO_FLUSH;
    do {
        const size_t got = std::fread(input.data(), 1, input.size(), in);
        if (std::ferror(in))
            return -1;
        // The read that reaches end of input switches to Z_FINISH, even when it got no bytes, so
        // empty input still yields a complete gzip stream with header and trailer.
        flush = std::feof(in) ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        // A full output buffer means deflate may hold more output, so the loop repeats until a
        // call leaves room and each chunk is fully drained before the next read.
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            deflate(&stream, flush);   // cannot fail with valid buffers and a valid state
            const size_t produced = output.size() - stream.avail_out;
            if (!writeAll(out, output.data(), produced))
                return -1;
            if (onOutput && produced > 0)
                onOutput(output.data(), produced);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    // total_out counts every compressed byte, header and trailer included.
    if (compressedSize)
        *compressedSize = stream.total_out;
    return 0;
}

int cx_gunzip_file(FILE* in, FILE* out)
{
    Inflater inflater;
    if (inflater.initResult() != Z_OK)
        return inflater.initResult();
    z_stream& stream = inflater.stream();
    std::vector<unsigned char> input(kBufferSize);
    std::vector<unsigned char> output(kBufferSize);
    int result = Z_OK;
    // Decoding stops at the end of the first stream; any input after it is not decoded.
    while (result != Z_STREAM_END) {
        const size_t got = std::fread(input.data(), 1, input.size(), in);
        if (std::ferror(in))
            return -1;
        // End of input before Z_STREAM_END leaves the loop, and the final return turns that into
        // Z_DATA_ERROR, so truncated input fails.
        if (got == 0)
            break;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            // Z_BUF_ERROR, which means no progress, is not treated as an error here: the loop goes
            // on to read more input.
            result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_NEED_DICT)
                return Z_DATA_ERROR;
            if (result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR)
                return result;
            if (!writeAll(out, output.data(), output.size() - stream.avail_out))
                return -1;
        } while (stream.avail_out == 0 && result != Z_STREAM_END);
    }
    return result == Z_STREAM_END ? 0 : Z_DATA_ERROR;
}

} // namespace Client
} // namespace Caldrix
