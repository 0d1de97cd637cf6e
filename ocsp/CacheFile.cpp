/*
 * Reads and replaces the OCSP response cache file in a per-user directory and refuses paths that
 * another user could control. ensureDirectory runs before both read and write: it creates each
 * missing ancestor with mode 0700, then requires the final path to be a real directory owned by
 * the effective user. write takes the lock file through takeLock, writes a temporary file made by
 * mkostemp and renames it over the cache file. Scope guards close descriptors and remove the lock
 * and any partial temporary on every return. Failures are logged through TransferLines and
 * reported as false or an empty optional, never thrown.
 */
#include "ocsp/CacheFile.h"

#include "Support/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace cx {
namespace ocsp {

namespace {

/// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    // A negative value, such as the result of a failed open, is never closed.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    /// Closes now; false when the close reports an error.
    bool close()
    {
        // Cleared before closing so the destructor does not close the same number a second time
        // after it may have been reused.
        const int fd = m_fd;
        m_fd = -1;
        // A descriptor that was already closed counts as success.
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

/// Removes the file it names when it goes out of scope, unless released.
class RemoveOnExit {
public:
    explicit RemoveOnExit(std::string path) : m_path(std::move(path)) {}
    ~RemoveOnExit()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    void release() { m_path.clear(); }

private:
    std::string m_path;
};

} // namespace

bool CacheFile::ensureDirectory(TransferLines& lines) const
{
    // Only absolute paths are accepted. The 32 leaves room for the longest name built on the
    // directory: "/ocsp_response_cache.json" plus the ".XXXXXX" temporary suffix is 32 characters.
    if (m_directory.empty() || m_directory[0] != '/' || m_directory.size() + 32 > PATH_MAX) {
        lines.failure("The cache file is not accessible.\n");
        return false;
    }
    // Tries every prefix up to each slash and then the full path, so for "/a/b" it tries "/a" and
    // then "/a/b". EEXIST is expected for parts that already exist.
    for (size_t slash = m_directory.find('/', 1);; slash = m_directory.find('/', slash + 1)) {
        const std::string part = m_directory.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) == 0) {
            lines.tracef("Created %s directory.\n", part.c_str());
        } else if (errno != EEXIST) {
            lines.failuref("Failed to create %s directory. Ignored. Error: %d\n", part.c_str(), errno);
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat status {};
    // Uses lstat rather than stat, so a symbolic link at the directory path fails the S_ISDIR test
    // instead of being followed. A plain file sitting at the path also ends here, since mkdir
    // reported EEXIST for it.
    if (::lstat(m_directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        // Another user's folder (say, under a shared /tmp) is never read or written.
        lines.failuref("The cache directory %s is not a directory of this user. Ignored.\n", m_directory.c_str());
        return false;
    }
    lines.tracef("OCSP cache file directory: %s\n", m_directory.c_str());
    return true;
}

std::optional<std::string> CacheFile::read(TransferLines& lines) const
{
    if (!ensureDirectory(lines)) {
        lines.trace("Could not ensure the presence of Cache Directory. Skipping reading cache.\n");
        return std::nullopt;
    }
    const std::string file = path();
    lines.tracef("OCSP cache file: %s\n", file.c_str());
    // O_NOFOLLOW refuses a symbolic link in place of the cache file.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            lines.tracef("No OCSP cache file found on disk. file: %s\n", file.c_str());
        else
            lines.trace("Failed to open OCSP response cache file. Ignored.\n");
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<size_t>(status.st_size) > kMaxFileBytes) {
        lines.trace("Failed to read OCSP response cache file. Ignored\n");
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            lines.trace("Failed to read OCSP response cache file. Ignored\n");
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kMaxFileBytes) {
            lines.trace("Failed to read OCSP response cache file. Ignored\n");
            return std::nullopt;
        }
    }
    if (!fd.close())
        lines.trace("Failed to close cache file. Ignored.\n");
    return text;
}

bool CacheFile::takeLock(std::time_t now, TransferLines& lines) const
{
    const std::string lock = lockPath();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The lock is the file's existence, not an open descriptor, so the descriptor is closed at
        // once. O_EXCL makes creation fail with EEXIST while another writer holds the lock.
        FileDescriptor fd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (fd.get() >= 0) {
            if (!fd.close())
                lines.tracef("Failed to close a lock file: %s. Ignored.\n", lock.c_str());
            return true;
        }
        struct stat status {};
        if (errno != EEXIST || ::lstat(lock.c_str(), &status) != 0) {
            lines.tracef("Failed to create a lock file: %s. Skipping writing OCSP cache file.\n", lock.c_str());
            return false;
        }
        // A lock file from the future counts as young, as one made within the hour does.
        if (now - status.st_mtime < kLockLifetimeSeconds) {
            lines.trace("Other process lock the file, ignored\n");
            return false;
        }
        lines.trace("Remove the old lock file\n");
        // ENOENT means another process removed the lock first, which serves just as well.
        if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
            lines.tracef("Failed to delete the lock file: %s, ignored\n", lock.c_str());
            return false;
        }
    }
    // Reached when the second attempt also finds a stale lock: that lock is removed but not
    // retried.
    lines.trace("Other process lock the file, ignored\n");
    return false;
}

bool CacheFile::write(const std::string& text, std::time_t now, TransferLines& lines) const
{
    if (!ensureDirectory(lines))
        return false;
    const std::string file = path();
    lines.tracef("OCSP Cache file: %s\n", file.c_str());
    if (!takeLock(now, lines))
        return false;
    // Built only after the lock is taken, so a lock held by another process is never removed; from
    // here on, every return removes it.
    RemoveOnExit lock(lockPath());

    // mkostemp replaces the X's in place, so temporary then holds the real name that partial and
    // rename use.
    std::string temporary = file + ".XXXXXX";
    FileDescriptor fd(::mkostemp(&temporary[0], O_CLOEXEC));   // mode 0600
    if (fd.get() < 0) {
        lines.trace("Failed to open OCSP response cache file. Skipping writing OCSP cache file.\n");
        return false;
    }
    // Declared after lock, so it is destroyed first: a failed temporary is unlinked before the
    // lock is released.
    RemoveOnExit partial(temporary);
    if (!Simba::Support::WriteAll(fd.get(), text)) {
        lines.trace("Failed to write OCSP response cache file. Skipping\n");
        return false;
    }
    if (!fd.close()) {
        lines.tracef("Failed to close OCSP response cache file: %s. Ignored\n", temporary.c_str());
        return false;
    }
    // A rename within one directory replaces the name in one step, so readers see either the old
    // file or the new one.
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        lines.trace("Failed to write OCSP response cache file. Skipping\n");
        return false;
    }
    // After the rename the temporary name no longer exists, so there is nothing left to unlink.
    partial.release();
    lines.trace("Write OCSP Response to cache file\n");
    return true;
}

} // namespace ocsp
} // namespace cx
