#pragma once
// The ranged download both storage clients share: fixed-size parts fetched on the part pool,
// written to the caller's stream in part order; the first failed part aborts the others.

#include "caldrix/client/transfer/IStorageClient.h"
#include "caldrix/client/util/ThreadPool.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <string>

namespace Caldrix {
namespace Client {
namespace Storage {

/// Fetches `size` bytes from `start` into `sink` (false from the sink aborts the fetch).
using RangeFetch = std::function<RemoteStorageRequestOutcome(int64_t start, int64_t size,
                                                             const std::function<bool(const char*, size_t)>& sink)>;

/// Downloads `totalSize` bytes in parts of `partSize`; the stream is flushed once after the
/// last part. The outcome of the first failed part (in part order), 1 when the stream failed.
RemoteStorageRequestOutcome downloadInParts(Util::ThreadPool& pool, std::iostream& target, int64_t totalSize,
                                            size_t partSize, const std::string& name, const RangeFetch& fetch);

/// The closing flush of a download written straight into the stream: 1 when the stream failed.
RemoteStorageRequestOutcome finishDownload(std::iostream& target, const std::string& name);

} // namespace Storage
} // namespace Client
} // namespace Caldrix
