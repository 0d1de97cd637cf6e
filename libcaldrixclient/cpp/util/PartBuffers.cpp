/*
 * Fixed-size byte buffers that split a stream into numbered parts and write them back in order.
 * PartReader gives each worker its own buffer and reads the next part under a lock, so part
 * numbers follow the stream order. PartWriter lets workers fill their buffers in any order, but
 * writePart blocks each worker until all earlier parts are written. abort, or a failed output
 * stream, wakes the waiting workers so that they give up.
 */
#include "caldrix/client/util/PartBuffers.h"

#include <cstring>
#include <stdexcept>

namespace Caldrix {
namespace Client {
namespace Util {

// The bytes are zero-filled, and the data size starts at the full capacity.
ByteArrayStreamBuf::ByteArrayStreamBuf(size_t capacity)
    : m_capacity(capacity), m_bytes(new char[capacity]()), m_dataSize(capacity)
{
    setDataSize(capacity);
}

void ByteArrayStreamBuf::setDataSize(size_t size)
{
    // Clamps the size to the capacity and makes the read and write areas cover the same leading
    // bytes.
    m_dataSize = size < m_capacity ? size : m_capacity;
    char* const begin = m_bytes.get();
    setg(begin, begin, begin + m_dataSize);
    setp(begin, begin + m_dataSize);
}

int64_t partCountOf(int64_t totalSize, size_t partSize)
{
    if (partSize == 0)
        throw std::invalid_argument("part size 0");
    const auto size = static_cast<int64_t>(partSize);
    // Rounds up, so 10 bytes in parts of 4 give 3 parts; an empty or negative total still gives 1
    // part.
    return totalSize <= 0 ? 1 : (totalSize + size - 1) / size;
}

PartReader::PartReader(std::istream& input, uint32_t workerCount, size_t partSize)
    : m_input(input), m_partSize(partSize)
{
    for (uint32_t i = 0; i < workerCount; ++i)
        m_buffers.push_back(std::make_unique<ByteArrayStreamBuf>(partSize));
}

Part PartReader::readNextPart(uint32_t workerIndex)
{
    std::lock_guard<std::mutex> guard(m_lock);
    ByteArrayStreamBuf& buffer = *m_buffers.at(workerIndex);
    buffer.setDataSize(m_partSize);
    // A short read at the end of the input is not an error: bad() only catches stream failures,
    // and gcount sets the last part's size, which may be 0.
    m_input.read(buffer.data(), static_cast<std::streamsize>(m_partSize));
    if (m_input.bad())
        throw std::runtime_error("the input stream of the transfer failed");
    buffer.setDataSize(static_cast<size_t>(m_input.gcount()));
    return Part{&buffer, ++m_lastPartIndex};
}

PartWriter::PartWriter(std::ostream& output, int64_t partCount, uint32_t workerCount, size_t partSize)
    : m_output(output), m_partCount(partCount), m_partSize(partSize), m_buffers(workerCount)
{
}

ByteArrayStreamBuf& PartWriter::bufferFor(uint32_t workerIndex)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::unique_ptr<ByteArrayStreamBuf>& buffer = m_buffers.at(workerIndex);
    if (!buffer)
        buffer = std::make_unique<ByteArrayStreamBuf>(m_partSize);
    return *buffer;
}

bool PartWriter::writePart(uint32_t workerIndex, int64_t partIndex)
{
    std::unique_lock<std::mutex> guard(m_lock);
    // Blocks until the count of written parts reaches this part's index, so parts go out in index
    // order whatever order the workers finish in.
    m_partWritten.wait(guard, [&] { return m_aborted || m_nextPart >= partIndex; });
    if (m_aborted)
        return false;
    ByteArrayStreamBuf& buffer = *m_buffers.at(workerIndex);
    m_output.write(buffer.data(), static_cast<std::streamsize>(buffer.dataSize()));
    ++m_nextPart;
    // Flushes after the last part; any stream failure aborts the writer, so the waiting workers
    // stop too.
    if (partIndex + 1 == m_partCount)
        m_output.flush();
    if (!m_output)
        m_aborted = true;
    m_partWritten.notify_all();
    return !m_aborted;
}

void PartWriter::abort()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_aborted = true;
    m_partWritten.notify_all();
}

bool PartWriter::aborted() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_aborted;
}

} // namespace Util
} // namespace Client
} // namespace Caldrix
