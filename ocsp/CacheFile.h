#pragma once
// The cache file "ocsp_response_cache.json" and its lock file, shared by every process of the
// user. Writers take the lock file (created exclusively; one older than an hour is a leftover
// and is removed), write a temporary file and rename it into place, so a reader sees either
// the old file or the new one, never half of one. Readers ignore the lock.

#include "ocsp/TransferLines.h"

#include <ctime>
#include <optional>
#include <string>

namespace cx {
namespace ocsp {

class CacheFile {
public:
    static constexpr const char* kFileName = "ocsp_response_cache.json";
    /// A larger file is not read: it is no cache this driver wrote.
    static constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;
    /// A lock file younger than this belongs to a writer at work.
    static constexpr std::time_t kLockLifetimeSeconds = 3600;

    explicit CacheFile(std::string directory) : m_directory(std::move(directory)) {}

    std::string path() const { return m_directory + "/" + kFileName; }
    std::string lockPath() const { return path() + ".lck"; }

    /// The whole file, or nothing when it is missing, unreadable or too large.
    std::optional<std::string> read(TransferLines& lines) const;
    /// Replaces the file with `text` (mode 0600) under the lock; false when it was skipped.
    bool write(const std::string& text, std::time_t now, TransferLines& lines) const;

private:
    /// Creates the directory (and its parents) with mode 0700 where missing.
    bool ensureDirectory(TransferLines& lines) const;
    bool takeLock(std::time_t now, TransferLines& lines) const;

    std::string m_directory;
};

} // namespace ocsp
} // namespace cx
