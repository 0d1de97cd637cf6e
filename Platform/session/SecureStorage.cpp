/*
 * Caches one token per host and user in a file named by the hex SHA-256 of the target name. The
 * file sits in a folder that must be a directory owned by the effective user, with no group or
 * other rights. storeToken takes an in-process mutex and then a lock folder beside the entry,
 * writes the token into a mkostemp file and renames it over the entry, so a reader sees either the
 * old or the new whole file. retrieveToken reads without locking: it opens with O_NOFOLLOW and
 * checks the opened file's type, owner, mode and size before reading. removeToken takes the same
 * mutex, tries the lock folder, then unlinks.
 */
#include "Platform/session/SecureStorage.h"

#include "Platform/session/AuthenticatorJWT.h"
#include "Platform/support/Logger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "SecureStorage";

// Stores of this process one after the other; the lock folder orders them with other processes.
std::mutex& cacheMutex()
{
    // A function-local static is built on first use, whatever the order of static initialisation.
    static std::mutex mutex;
    return mutex;
}

std::string upper(std::string text)
{
    // Only the bytes a to z change and the locale is not consulted, so other bytes pass through as
    // they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

/// A path that is ours alone: owned by this user, with no rights for group and others.
bool privateToUs(const struct stat& status)
{
    // The mask 077 covers the group and other bits: 0700 and 0600 pass, while 0640 fails because
    // of its 040 bit.
    return status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

// Closes on every return path; the -1 from a failed open or mkostemp is skipped.
struct FileCloser {
    int fd;
    ~FileCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

/// The cross-process lock: a folder beside the entry, made atomically by mkdir. A lock older
/// than a minute belongs to a process that died while holding it.
class LockFolder {
public:
    explicit LockFolder(std::string path) : m_path(std::move(path))
    {
        constexpr auto kWait = std::chrono::seconds(5);
        constexpr time_t kStaleSeconds = 60;
        const auto deadline = std::chrono::steady_clock::now() + kWait;
        // mkdir either creates the folder or fails with EEXIST, so exactly one contender gets the
        // lock; the others retry every 10 ms until the 5 s deadline.
        while (::mkdir(m_path.c_str(), 0700) != 0) {
            struct stat status{};
            // Any other mkdir error, or the deadline, returns at once and leaves m_held false.
            if (errno != EEXIST || std::chrono::steady_clock::now() > deadline)
                return;
            // Example: a lock made at time t and still present at t+61 s is removed, so the next
            // mkdir can succeed.
            if (::lstat(m_path.c_str(), &status) == 0 && std::time(nullptr) - status.st_mtime > kStaleSeconds)
                ::rmdir(m_path.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_held = true;
    }
    ~LockFolder()
    {
        // Only the holder removes the folder, so a failed attempt never deletes another process's
        // lock.
        if (m_held)
            ::rmdir(m_path.c_str());
    }
    bool held() const { return m_held; }

private:
    std::string m_path;
    bool m_held = false;
};

} // namespace

std::string SecureStorage::defaultFolder()
{
    // environment turns an unset variable into "", so a variable set to empty falls through just
    // as an unset one does.
    const std::string configured = environment("CX_TEMPORARY_CREDENTIAL_CACHE_DIR");
    if (!configured.empty())
        return configured;
    const std::string cache = environment("XDG_CACHE_HOME");
    if (!cache.empty())
        return cache + "/caldrix";
    const std::string home = environment("HOME");
    return home.empty() ? "" : home + "/.cache/caldrix";
}

SecureStorage::SecureStorage(std::string folder) : m_folder(std::move(folder)) {}

std::string SecureStorage::buildTargetName(const std::string& host, const std::string& user)
{
    // Example: ("acct", "user1") gives "ACCT:USER1:CALDRIX_ODBC_DRIVER", so case differences in
    // host or user map to the same entry.
    return upper(host) + ":" + upper(user) + ":CALDRIX_ODBC_DRIVER";
}

std::string SecureStorage::entryPath(const std::string& host, const std::string& user) const
{
    const std::string target = buildTargetName(host, user);
    const std::vector<uint8_t> digest = AuthenticatorJWT::SHA256(std::vector<uint8_t>(target.begin(), target.end()));
    std::string name;
    char hex[3];
    // Each digest byte becomes two lowercase hex digits (hex holds them plus the NUL), so no
    // character of the host or user, such as '/', reaches the file name.
    for (uint8_t byte : digest) {
        std::snprintf(hex, sizeof hex, "%02x", byte);
        name += hex;
    }
    return m_folder + "/" + name + ".token";
}

bool SecureStorage::usableFolder(bool create) const
{
    if (m_folder.empty()) {
        CX_LOG_ERROR(NS, CLS, "usableFolder", "No folder for the token cache (HOME is not set)%s", "");
        return false;
    }
    struct stat status{};
    // lstat does not follow a symlink, so a link at the folder path fails the S_ISDIR check below.
    if (::lstat(m_folder.c_str(), &status) != 0) {
        // Retrieve and remove pass create=false, where a missing folder only means there is no
        // entry.
        if (!create || errno != ENOENT)
            return false;
        // The parents are ordinary folders of the user's (~/.cache); only the last one is ours.
        for (size_t slash = m_folder.find('/', 1); slash != std::string::npos; slash = m_folder.find('/', slash + 1))
            ::mkdir(m_folder.substr(0, slash).c_str(), 0700);
        // EEXIST is accepted because another process may have made the folder meanwhile; the lstat
        // that follows checks what is actually there.
        if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(m_folder.c_str(), &status) != 0)
            return false;
    }
    if (!S_ISDIR(status.st_mode) || !privateToUs(status)) {
        CX_LOG_ERROR(NS, CLS, "usableFolder",
                     "The token cache folder %s is not a folder of this user's alone (mode 0700); it is not used",
                     m_folder.c_str());
        return false;
    }
    return true;
}

bool SecureStorage::storeToken(const std::string& host, const std::string& user, const std::string& token) const
{
    // An empty token is refused because retrieveToken treats an empty entry as no entry.
    if (token.empty() || token.size() > kMaxTokenBytes || !usableFolder(true)) {
        CX_LOG_ERROR(NS, CLS, "storeToken", "Failed to store secure token%s", "");
        return false;
    }
    // Threads of this process queue on the mutex rather than polling the lock folder against each
    // other.
    std::lock_guard<std::mutex> guard(cacheMutex());
    const std::string path = entryPath(host, user);
    LockFolder lock(path + ".lck");
    if (!lock.held()) {
        CX_LOG_ERROR(NS, CLS, "storeToken", "Failed to store secure token%s", ": the cache is locked");
        return false;
    }
    // The temporary file sits in the same folder so that rename stays within one file system.
    std::string temporary = m_folder + "/.token-XXXXXX";
    // mkostemp rewrites the XXXXXX inside temporary, so temporary then names the file that rename
    // or unlink acts on.
    FileCloser file{::mkostemp(&temporary[0], O_CLOEXEC)};   // mode 0600
    if (file.fd < 0) {
        CX_LOG_ERROR(NS, CLS, "storeToken", "Failed to store secure token: %s", std::strerror(errno));
        return false;
    }
    size_t written = 0;
    // A short write resumes at the new offset and EINTR retries; 0 or any other error stops the
    // loop, and the size check below then fails.
    while (written < token.size()) {
        const ssize_t n = ::write(file.fd, token.data() + written, token.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // The entry appears whole or not at all: a reader never sees half a token.
    if (written != token.size() || ::fchmod(file.fd, 0600) != 0 || ::fsync(file.fd) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        CX_LOG_ERROR(NS, CLS, "storeToken", "Failed to store secure token: %s", std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    CX_LOG_DEBUG(NS, CLS, "storeToken", "Successfully stored secure token%s", "");
    return true;
}

bool SecureStorage::retrieveToken(const std::string& host, const std::string& user, std::string& token) const
{
    if (!usableFolder(false)) {
        CX_LOG_ERROR(NS, CLS, "retrieveToken", "Failed to retrieve secure token%s", "");
        return false;
    }
    const std::string path = entryPath(host, user);
    // O_NOFOLLOW refuses a symlink at the entry path, and the checks use fstat on the opened
    // descriptor, so they describe the very file that is read.
    FileCloser file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat status{};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || !privateToUs(status) ||
        status.st_size <= 0 || static_cast<size_t>(status.st_size) > kMaxTokenBytes) {
        // The specific message appears only when the file opened but failed a check; a missing
        // entry logs just the general failure.
        if (file.fd >= 0)
            CX_LOG_ERROR(NS, CLS, "retrieveToken",
                         "The cached token file %s is not a private file of this user's (mode 0600); it is not used",
                         path.c_str());
        CX_LOG_ERROR(NS, CLS, "retrieveToken", "Failed to retrieve secure token%s", "");
        return false;
    }
    // The buffer is sized from fstat; if the file shrinks, the loop stops early and the resize
    // trims the rest, and bytes past that size are not read.
    std::string text(static_cast<size_t>(status.st_size), '\0');
    size_t read = 0;
    while (read < text.size()) {
        const ssize_t n = ::read(file.fd, &text[read], text.size() - read);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        read += static_cast<size_t>(n);
    }
    text.resize(read);
    if (text.empty()) {
        CX_LOG_ERROR(NS, CLS, "retrieveToken", "Failed to retrieve secure token%s", "");
        return false;
    }
    // token is assigned only here, so every failure path leaves the caller's string unchanged.
    token = std::move(text);
    CX_LOG_DEBUG(NS, CLS, "retrieveToken", "Successfully retrieved secure token%s", "");
    return true;
}

void SecureStorage::removeToken(const std::string& host, const std::string& user) const
{
    if (!usableFolder(false))
        return;
    std::lock_guard<std::mutex> guard(cacheMutex());
    const std::string path = entryPath(host, user);
    // The lock folder lives until the function returns, so when it was obtained the unlink runs
    // while it is held.
    LockFolder lock(path + ".lck");
    ::unlink(path.c_str());
}

} // namespace cx
