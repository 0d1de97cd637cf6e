#pragma once
// Part buffers of multipart transfers: the part reader cuts one sequential stream into numbered
// parts, one buffer per worker; the part writer puts downloaded parts back in part order. A
// failed part aborts the writer, which wakes every worker waiting for its turn.

#include <condition_variable>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <vector>

namespace Caldrix {
namespace Client {
namespace Util {

/// A stream buffer over one fixed, owned byte array; get and put areas span the valid data.
class ByteArrayStreamBuf : public std::streambuf {
public:
    explicit ByteArrayStreamBuf(size_t capacity);

    /// The get and put areas span the first `size` bytes (at most the capacity).
    void setDataSize(size_t size);
    size_t dataSize() const { return m_dataSize; }
    size_t capacity() const { return m_capacity; }
    char* data() { return m_bytes.get(); }

private:
    size_t m_capacity;
    std::unique_ptr<char[]> m_bytes;
    size_t m_dataSize;
};

/// The number of parts of `totalSize` bytes: ceiling division, at least one (an empty object
/// still is one part), so no empty part follows an exact multiple.
int64_t partCountOf(int64_t totalSize, size_t partSize);

struct Part {
    ByteArrayStreamBuf* buffer;
    int64_t index;
};

class PartReader {
public:
    PartReader(std::istream& input, uint32_t workerCount, size_t partSize);

    int64_t partCount(int64_t totalSize) const { return partCountOf(totalSize, m_partSize); }
    /// The next bytes of the input in the worker's own buffer, with the part's index.
    /// std::runtime_error when the input stream failed (for instance its cipher).
    Part readNextPart(uint32_t workerIndex);

private:
    std::mutex m_lock;
    std::istream& m_input;
    size_t m_partSize;
    int64_t m_lastPartIndex = -1;
    std::vector<std::unique_ptr<ByteArrayStreamBuf>> m_buffers;
};

class PartWriter {
public:
    PartWriter(std::ostream& output, int64_t partCount, uint32_t workerCount, size_t partSize);

    /// The worker's buffer, created on first use.
    ByteArrayStreamBuf& bufferFor(uint32_t workerIndex);
    /// Waits for the parts before `partIndex`, then writes the worker's buffer; flushes the
    /// output after the last part. False without writing when the writer was aborted (or the
    /// output failed, which aborts it).
    bool writePart(uint32_t workerIndex, int64_t partIndex);
    /// Ends the transfer: every waiting and later writePart returns false.
    void abort();
    bool aborted() const;

private:
    std::ostream& m_output;
    mutable std::mutex m_lock;
    std::condition_variable m_partWritten;
    int64_t m_partCount;
    size_t m_partSize;
    std::vector<std::unique_ptr<ByteArrayStreamBuf>> m_buffers;
    int64_t m_nextPart = 0;
    bool m_aborted = false;
};

} // namespace Util
} // namespace Client
} // namespace Caldrix
