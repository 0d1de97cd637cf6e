/*
 * Tests PartReader, which cuts an input stream into numbered parts; partCountOf; and PartWriter,
 * which writes parts to an output stream in index order whichever worker finishes first. fill puts
 * text straight into a worker's buffer, as a worker would before calling writePart with its worker
 * number and part index. The writer tests call writePart on std::async threads and use timeouts to
 * show when a call blocks and when it is released.
 */
#include "caldrix/client/util/PartBuffers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace Caldrix::Client::Util;
using namespace std::chrono_literals;

std::string textOf(const Part& part)
{
    return std::string(part.buffer->data(), part.buffer->dataSize());
}

void fill(PartWriter& writer, uint32_t worker, const std::string& text)
{
    ByteArrayStreamBuf& buffer = writer.bufferFor(worker);
    // Callers keep the text within the size of the worker's buffer.
    std::memcpy(buffer.data(), text.data(), text.size());
    buffer.setDataSize(text.size());
}

TEST(PartReader, CutsTheStreamIntoNumberedParts)
{
    std::istringstream input("0123456789");
    // Parts hold up to 4 bytes, and the index rises with each call whichever worker asks. Ten
    // bytes give 4, 4 and 2, then an empty part.
    PartReader reader(input, 2, 4);
    const Part first = reader.readNextPart(0);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(textOf(first), "0123");
    const Part second = reader.readNextPart(1);
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(textOf(second), "4567");
    const Part third = reader.readNextPart(0);
    EXPECT_EQ(third.index, 2);
    EXPECT_EQ(textOf(third), "89");
    EXPECT_EQ(reader.readNextPart(1).buffer->dataSize(), 0u);
}

TEST(PartReader, PartCountIsACeilingOfAtLeastOne)
{
    const std::pair<int64_t, int64_t> cases[] = {{0, 1}, {1, 1}, {4, 1}, {8, 2}, {9, 3}, {10, 3},
                                                 {(64LL << 30) + 1, (16LL << 30) + 1}};
    for (const auto& c : cases)
        EXPECT_EQ(partCountOf(c.first, 4), c.second) << c.first;
}

TEST(PartReader, AFailedInputFailsThePart)
{
    std::istringstream input("abcdef");
    // A bad input stream makes readNextPart throw instead of returning a short part.
    input.setstate(std::ios::badbit);
    PartReader reader(input, 1, 4);
    EXPECT_THROW(reader.readNextPart(0), std::runtime_error);
}

TEST(PartWriter, WritesInPartOrderWhateverOrderTheyFinish)
{
    std::ostringstream output;
    PartWriter writer(output, 2, 2, 8);
    fill(writer, 0, "second");
    fill(writer, 1, "first-");
    // Worker 0 holds part 1, so its call must block until part 0 is written.
    auto later = std::async(std::launch::async, [&] { return writer.writePart(0, 1); });
    EXPECT_EQ(later.wait_for(50ms), std::future_status::timeout); // part 1 waits for part 0
    EXPECT_TRUE(output.str().empty());
    EXPECT_TRUE(writer.writePart(1, 0));
    ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(later.get());
    EXPECT_EQ(output.str(), "first-second");
}

TEST(PartWriter, AbortWakesEveryWaiterWithoutWriting)
{
    std::ostringstream output;
    PartWriter writer(output, 4, 3, 8);
    for (uint32_t worker = 0; worker < 3; ++worker)
        fill(writer, worker, "part");
    // Part 0 failed: the workers holding parts 1 to 3 wait until the abort.
    std::vector<std::future<bool>> waiting;
    for (uint32_t worker = 0; worker < 3; ++worker)
        waiting.push_back(std::async(std::launch::async, [&, worker] { return writer.writePart(worker, worker + 1); }));
    // Gives the waiters time to block before the abort.
    std::this_thread::sleep_for(20ms);
    writer.abort();
    for (auto& waiter : waiting) {
        ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(waiter.get());
    }
    EXPECT_TRUE(writer.aborted());
    // Once aborted, the writer refuses even part 0.
    EXPECT_FALSE(writer.writePart(0, 0));
    EXPECT_TRUE(output.str().empty());
}

TEST(PartWriter, AFailedOutputAbortsTheWriter)
{
    std::ostringstream output;
    output.setstate(std::ios::badbit);
    PartWriter writer(output, 2, 1, 4);
    fill(writer, 0, "abcd");
    // A write failure returns false and leaves the writer aborted.
    EXPECT_FALSE(writer.writePart(0, 0));
    EXPECT_TRUE(writer.aborted());
}

} // namespace
