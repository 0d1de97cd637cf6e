/*
 * Downloads an object of known size as fixed-size byte ranges fetched in parallel on a thread
 * pool. Each task fills its worker's buffer from the fetch callback and hands it to a shared
 * PartWriter, which writes the parts to the target in turn. The first failing part aborts the
 * writer so that the remaining tasks return early. The caller gets the first non-success outcome
 * in part order. finishDownload covers the single-stream case by flushing once and checking the
 * stream.
 */
#include "caldrix/client/storage/RangedDownload.h"

#include "caldrix/client/ClientLog.h"
#include "caldrix/client/util/PartBuffers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Caldrix {
namespace Client {
namespace Storage {

RemoteStorageRequestOutcome finishDownload(std::iostream& target, const std::string& name)
{
    // The one flush after the last byte: a decrypting stream checks its padding here.
    target.flush();
    if (target.bad()) {
        CXC_LOG(CLIENT_ERROR, "Writing the download of %s failed", name.c_str());
        return OUTCOME_FAILED;
    }
    return OUTCOME_SUCCESS;
}

RemoteStorageRequestOutcome downloadInParts(Util::ThreadPool& pool, std::iostream& target, int64_t totalSize,
                                            size_t partSize, const std::string& name, const RangeFetch& fetch)
{
    const int64_t partCount = Util::partCountOf(totalSize, partSize);
    Util::PartWriter writer(target, partCount, pool.threadCount(), partSize);
    // Every slot starts as failed, so a part skipped after an abort still counts as failed.
    std::vector<RemoteStorageRequestOutcome> outcomes(static_cast<size_t>(partCount), OUTCOME_FAILED);
    for (int64_t i = 0; i < partCount; ++i) {
        // Tasks capture locals by reference; waitUntilIdle below keeps them alive until every task
        // has ended.
        pool.enqueue([&, i] {
            if (writer.aborted())
                return;
            const int64_t start = i * static_cast<int64_t>(partSize);
            // Example: 10 bytes in three parts of 4 give starts 0, 4 and 8, with sizes 4, 4 and 2.
            const int64_t size = std::min(static_cast<int64_t>(partSize), totalSize - start);
            const auto worker = static_cast<uint32_t>(pool.workerIndex());
            // The buffer is picked by the worker index of the thread running this task, and the
            // copy below takes no lock.
            Util::ByteArrayStreamBuf& buffer = writer.bufferFor(worker);
            size_t received = 0;
            const auto sink = [&](const char* data, size_t length) {
                if (received + length > static_cast<size_t>(size))
                    return false; // more than the range: not the object we sized
                std::memcpy(buffer.data() + received, data, length);
                received += length;
                return true;
            };
            CXC_LOG(CLIENT_DEBUG, "Start downloading part %lld, start byte: %lld, part size: %lld",
                    static_cast<long long>(i), static_cast<long long>(start), static_cast<long long>(size));
            RemoteStorageRequestOutcome outcome = fetch(start, size, sink);
            // A short reply counts as a failure even when the fetch reports success.
            if (outcome == OUTCOME_SUCCESS && received != static_cast<size_t>(size)) {
                CXC_LOG(CLIENT_ERROR, "Part %lld of %s ended after %zu bytes", static_cast<long long>(i), name.c_str(),
                        received);
                outcome = OUTCOME_FAILED;
            }
            if (outcome != OUTCOME_SUCCESS) {
                outcomes[static_cast<size_t>(i)] = outcome;
                writer.abort(); // wakes every part waiting for its turn
                return;
            }
            buffer.setDataSize(received);
            CXC_LOG(CLIENT_DEBUG, "Download part %lld succeed, download size: %zu", static_cast<long long>(i), received);
            outcomes[static_cast<size_t>(i)] = writer.writePart(worker, i) ? OUTCOME_SUCCESS : OUTCOME_FAILED;
        });
    }
    pool.waitUntilIdle();
    // Part order decides which failure is returned, not the time at which it happened.
    for (RemoteStorageRequestOutcome outcome : outcomes)
        if (outcome != OUTCOME_SUCCESS)
            return outcome;
    // The writer flushed after the last part; a failed decryption shows here.
    if (target.bad()) {
        CXC_LOG(CLIENT_ERROR, "Writing the download of %s failed", name.c_str());
        return OUTCOME_FAILED;
    }
    return OUTCOME_SUCCESS;
}

} // namespace Storage
} // namespace Client
} // namespace Caldrix
