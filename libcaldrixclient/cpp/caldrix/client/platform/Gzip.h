#pragma once
// gzip files (RFC 1952) through zlib, streamed with two 16 KiB buffers.

#include <cstdint>
#include <cstdio>
#include <functional>

namespace Caldrix {
namespace Client {

/// Compresses `in` into `out` as one gzip stream; neither stream is closed. 0 on success with
/// the number of bytes written in `compressedSize`; zlib's code when the compressor cannot be
/// set up; -1 when reading or writing fails.
int cx_gzip_file(FILE* in, FILE* out, uint64_t* compressedSize);
/// The same, handing every compressed block to `onOutput` as it is written (a digest of the
/// compressed file then needs no second pass over it).
int cx_gzip_file(FILE* in, FILE* out, uint64_t* compressedSize,
                 const std::function<void(const unsigned char*, size_t)>& onOutput);

/// Decompresses one gzip or zlib stream from `in` into `out`. 0 when the stream was complete;
/// zlib's code when the decompressor cannot be set up; -1 on a read or write error; -3
/// (Z_DATA_ERROR) for damaged data, a preset dictionary or input that ends too early; -4
/// (Z_MEM_ERROR) when zlib runs out of memory.
int cx_gunzip_file(FILE* in, FILE* out);

} // namespace Client
} // namespace Caldrix
