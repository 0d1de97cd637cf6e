/*
 * Holds the client library's process-wide settings and the setup and teardown around them.
 * caldrix_global_init resets the attributes and installs the allocator table that cx_user_malloc
 * and its siblings dispatch through. It then initialises the memory and error modules, opens a
 * timestamped log file, starts libcurl and builds the User-Agent header; caldrix_global_term
 * undoes these steps. Between the two, callers change single settings through
 * caldrix_global_attribute_set/get and read them through the cx_global_* accessors. All state
 * lives in one file-local GlobalState, and the only mutex here serialises the logger's lines.
 */
#include "caldrix/core/Globals.h"

#include "caldrix/core/CoreLog.h"
#include "caldrix/core/Error.h"
#include "caldrix/core/Memory.h"
#include "caldrix/core/caldrix_core.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <curl/curl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace {

// caBundle and userAgent are heap texts owned here and freed with CX_FREE whenever they are
// replaced or reset. logFile and logPath are set only by a successful cx_client_log_init and
// cleared by closeLog.
struct GlobalState {
    bool disableVerifyPeer = false;
    char* caBundle = nullptr;
    int32_t sslVersion = 0;
    bool debug = false;
    bool spareFlag = false;
    char* userAgent = nullptr;
    std::string logPath;
    FILE* logFile = nullptr;
    CX_USER_ALLOCATORS allocators = {std::malloc, std::free, std::realloc, std::calloc};
};

GlobalState g_state;
std::mutex g_logMutex;

constexpr int32_t Tls12Selector = 6;   // CURL_SSLVERSION_TLSv1_2

// Restores the standard C functions first, so a later init with a null or partial table never
// keeps an earlier caller's functions. Only the non-null entries then replace the defaults: a
// table with just alloc_fn and free_fn set is mixed with the standard realloc and calloc.
void installAllocators(const CX_USER_ALLOCATORS* allocators)
{
    g_state.allocators = {std::malloc, std::free, std::realloc, std::calloc};
    if (!allocators) {
        return;
    }
    if (allocators->alloc_fn) g_state.allocators.alloc_fn = allocators->alloc_fn;
    if (allocators->free_fn) g_state.allocators.free_fn = allocators->free_fn;
    if (allocators->realloc_fn) g_state.allocators.realloc_fn = allocators->realloc_fn;
    if (allocators->calloc_fn) g_state.allocators.calloc_fn = allocators->calloc_fn;
}

// The logger's lock protocol: called with 1 before a line and 0 after it, on the same thread.
void logLock(void*, int lock)
{
    if (lock) {
        g_logMutex.lock();
    } else {
        g_logMutex.unlock();
    }
}

// Detaches the file from the logger before closing it, so no line is written to a closed FILE.
// With no file open, only the detach and the path reset take effect, which is how
// cx_client_log_init uses it before opening a new file.
void closeLog()
{
    Caldrix::Client::cx_log_set_file(nullptr);
    if (g_state.logFile) {
        std::fclose(g_state.logFile);
        g_state.logFile = nullptr;
    }
    g_state.logPath.clear();
}

// Returns a CX_MALLOC'd copy including the terminator, or null when allocation fails; text must
// not be null, so callers check first.
char* copyText(const char* text)
{
    size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(CX_MALLOC(length + 1));
    if (copy) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

/// The attributes as init leaves them, or (not initialised) as they read before the first init
/// and after term: a term leaves nothing of one init's settings to the next.
void resetAttributes(bool initialised)
{
    g_state.disableVerifyPeer = false;
    CX_FREE(g_state.caBundle);
    g_state.caBundle = nullptr;
    g_state.sslVersion = initialised ? Tls12Selector : 0;
    g_state.debug = false;
    g_state.spareFlag = initialised;
    CX_FREE(g_state.userAgent);
    g_state.userAgent = nullptr;
}

// Keeps an existing header, so only the first call after a reset allocates. The zeroed 256-byte
// buffer receives text such as 'User-Agent: C API/0.4.5 (Linux_5.15-x86_64) STDC/0', cut short by
// snprintf if the OS fields are long. Returns false only when the allocation fails.
bool buildUserAgent()
{
    if (g_state.userAgent) {
        return true;
    }
    g_state.userAgent = static_cast<char*>(CX_CALLOC(1, 256));
    if (!g_state.userAgent) {
        return false;
    }
    char version[128];
    cx_os_version(version, sizeof version);
    std::snprintf(g_state.userAgent, 256, "User-Agent: %s/%s (%s_%s) %s/%lu", "C API", "0.4.5", cx_os_name(), version,
                  "STDC", 0ul);
    return true;
}

} // namespace

extern "C" {

// Copies at most maxCount characters and always terminates; a null source yields an empty string.
// When the text plus terminator does not fit, destination is emptied and null returned instead of
// truncating: with destinationSize 4, 'abc' fits (3+1) but 'abcd' leaves an empty buffer.
char* cx_strncpy(char* destination, size_t destinationSize, const char* source, size_t maxCount)
{
    if (!destination || destinationSize == 0) {
        return nullptr;
    }
    size_t length = source ? strnlen(source, maxCount) : 0;
    if (length + 1 > destinationSize) {
        destination[0] = '\0';
        return nullptr;
    }
    if (length) {
        std::memcpy(destination, source, length);
    }
    destination[length] = '\0';
    return destination;
}

bool cx_global_verify_peer_disabled(void) { return g_state.disableVerifyPeer; }
const char* cx_global_ca_bundle(void) { return g_state.caBundle; }
int32_t cx_global_ssl_version(void) { return g_state.sslVersion; }
bool cx_global_debug(void) { return g_state.debug; }
const char* cx_global_user_agent(void) { return g_state.userAgent; }

// Each call goes through the table installAllocators set; before any init it holds the standard C
// functions.
void* cx_user_malloc(size_t size) { return g_state.allocators.alloc_fn(size); }
void cx_user_free(void* block) { g_state.allocators.free_fn(block); }
void* cx_user_realloc(void* block, size_t size) { return g_state.allocators.realloc_fn(block, size); }
void* cx_user_calloc(size_t count, size_t size) { return g_state.allocators.calloc_fn(count, size); }

const char* cx_getenv(const char* name) { return std::getenv(name); }

struct tm* cx_gmtime(int64_t seconds, struct tm* out)
{
    time_t value = static_cast<time_t>(seconds);
    return gmtime_r(&value, out);
}

struct tm* cx_localtime(int64_t seconds, struct tm* out)
{
    time_t value = static_cast<time_t>(seconds);
    return localtime_r(&value, out);
}

// Owner-only permissions (0700); any failure, an existing directory included, maps to -1 with
// errno left for the caller.
int cx_mkdir(const char* path) { return ::mkdir(path, 0700) == 0 ? 0 : -1; }

// Computed once on the first call and kept for the process; falls back to 'Linux' when uname
// fails.
const char* cx_os_name(void)
{
    static const std::string name = [] {
        struct utsname info;
        return ::uname(&info) == 0 ? std::string(info.sysname) : std::string("Linux");
    }();
    return name.c_str();
}

// Keeps the first two numbers of the kernel release plus the machine name: release '5.15.0-91' on
// x86_64 gives '5.15-x86_64', and a failed uname gives '0.0-unknown'.
void cx_os_version(char* buffer, size_t size)
{
    int major = 0, minor = 0;
    struct utsname info;
    const char* machine = "unknown";
    if (::uname(&info) == 0) {
        std::sscanf(info.release, "%d.%d", &major, &minor);
        machine = info.machine;
    }
    std::snprintf(buffer, size, "%d.%d-%s", major, minor, machine);
}

// Creates each directory named before a slash but not the last component: 'logs/caldrix_x.txt'
// creates 'logs', and '/a/b/c.txt' creates '/a' then '/a/b'. Searching from index 1 keeps a
// leading slash from producing an empty name; EEXIST is not an error.
int cx_make_parent_dirs(const char* path)
{
    std::string prefix(path);
    for (size_t slash = prefix.find('/', 1); slash != std::string::npos; slash = prefix.find('/', slash + 1)) {
        std::string directory = prefix.substr(0, slash);
        if (cx_mkdir(directory.c_str()) != 0 && errno != EEXIST) {
            return -1;
        }
    }
    return 0;
}

const char* cx_client_log_path(void) { return g_state.logPath.c_str(); }

// CALDRIX_LOG_PATH replaces the directory argument and CALDRIX_LOG_LEVEL the level. Level, quiet
// mode and lock are set even when opening the file fails later; then no file is attached and
// logPath stays empty.
bool cx_client_log_init(const char* directory, int level)
{
    time_t now = std::time(nullptr);
    struct tm local;
    // 14 digits plus terminator fit in 16; if localtime_r fails the stamp stays empty and the name
    // becomes 'caldrix_.txt'.
    char stamp[16] = "";
    if (localtime_r(&now, &local)) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    }
    const char* logDirectory = cx_getenv("CALDRIX_LOG_PATH");
    if (!logDirectory) {
        logDirectory = directory;
    }
    if (const char* levelName = cx_getenv("CALDRIX_LOG_LEVEL")) {
        level = Caldrix::Client::cx_log_level_from_name(levelName);
    }
    Caldrix::Client::cx_log_set_quiet(!g_state.debug);
    Caldrix::Client::cx_log_set_level(level);
    Caldrix::Client::cx_log_set_lock_callback(logLock);

    // A repeated init thus detaches and closes the previous file before the new one takes its
    // place.
    closeLog();
    std::string path = logDirectory ? std::string(logDirectory) + "/caldrix_" + stamp + ".txt"
                                    : std::string("logs/caldrix_") + stamp + ".txt";
    if (cx_make_parent_dirs(path.c_str()) != 0) {
        std::fprintf(stderr, "Error creating log directory. Error code: %s\n", std::strerror(errno));
        return false;
    }
    // 'w+' truncates an existing file of the same name, which a second init within the same second
    // would produce.
    FILE* file = std::fopen(path.c_str(), "w+");
    if (!file) {
        std::fprintf(stderr, "Error opening file from file path: %s\nError code: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    g_state.logFile = file;
    g_state.logPath = path;
    Caldrix::Client::cx_log_set_file(file);
    return true;
}

CX_STATUS caldrix_global_init(const char* log_directory, int log_level, const CX_USER_ALLOCATORS* allocators)
{
    // The reset comes first, so the TLS 1.2 default and the cleared texts hold even when a later
    // step fails.
    resetAttributes(true);
    installAllocators(allocators);
    cx_mem_init();
    cx_error_module_init();
    // A log failure returns before libcurl is started, and the user agent is built only after
    // libcurl succeeds.
    if (!cx_client_log_init(log_directory, log_level)) {
        std::fprintf(stderr, "Error during log initialization\n");
        return CX_RC_ERROR;
    }
    CURLcode curlStatus = curl_global_init(CURL_GLOBAL_ALL);
    if (curlStatus != CURLE_OK) {
        CX_LOG_FATAL("curl_global_init() failed: %s", curl_easy_strerror(curlStatus));
        return CX_RC_ERROR;
    }
    if (!buildUserAgent()) {
        return CX_RC_OUT_OF_MEMORY;
    }
    return CX_RC_OK;
}

// Order: curl cleanup, attribute reset freeing the two heap texts, log close, a leak report that
// also releases the remaining tracking records, then the error and memory modules. Always returns
// CX_RC_OK.
CX_STATUS caldrix_global_term(void)
{
    curl_global_cleanup();
    resetAttributes(false);
    closeLog();
    cx_mem_report(true);
    cx_error_module_term();
    cx_mem_term();
    return CX_RC_OK;
}

// Unknown attributes are ignored and every call returns CX_RC_OK. Boolean attributes read the
// first byte of value, so null or a zero byte means false; SSL_VERSION copies an int32_t's bytes
// and ignores null; CA_BUNDLE_FILE stores a private copy, and null clears it.
CX_STATUS caldrix_global_attribute_set(int attribute, const void* value)
{
    auto flag = [value] { return value && *static_cast<const unsigned char*>(value) != 0; };
    switch (attribute) {
    case CX_GLOBAL_DISABLE_VERIFY_PEER:
        g_state.disableVerifyPeer = flag();
        break;
    case CX_GLOBAL_CA_BUNDLE_FILE:
        CX_FREE(g_state.caBundle);
        g_state.caBundle = value ? copyText(static_cast<const char*>(value)) : nullptr;
        break;
    case CX_GLOBAL_SSL_VERSION:
        if (value) {
            std::memcpy(&g_state.sslVersion, value, sizeof g_state.sslVersion);
        }
        break;
    case CX_GLOBAL_DEBUG:
        g_state.debug = flag();
        // Applied to the logger at once rather than at the next init.
        Caldrix::Client::cx_log_set_quiet(!g_state.debug);
        break;
    case CX_GLOBAL_SPARE_FLAG:
        g_state.spareFlag = flag();
        break;
    default:
        break;
    }
    return CX_RC_OK;
}

// A null buffer or unknown attribute returns CX_RC_OK without writing. Booleans are written as one
// byte and SSL_VERSION as an int32_t's bytes; size is consulted only for the CA bundle, and an
// unset bundle leaves the buffer untouched.
CX_STATUS caldrix_global_attribute_get(int attribute, void* buffer, size_t size)
{
    if (!buffer) {
        return CX_RC_OK;
    }
    auto* byte = static_cast<unsigned char*>(buffer);
    switch (attribute) {
    case CX_GLOBAL_DISABLE_VERIFY_PEER:
        *byte = g_state.disableVerifyPeer;
        break;
    case CX_GLOBAL_CA_BUNDLE_FILE:
        // cx_strncpy leaves an empty string rather than a truncated path when the bundle does not
        // fit size.
        if (g_state.caBundle) {
            cx_strncpy(static_cast<char*>(buffer), size, g_state.caBundle, std::strlen(g_state.caBundle));
        }
        break;
    case CX_GLOBAL_SSL_VERSION:
        std::memcpy(buffer, &g_state.sslVersion, sizeof g_state.sslVersion);
        break;
    case CX_GLOBAL_DEBUG:
        *byte = g_state.debug;
        break;
    case CX_GLOBAL_SPARE_FLAG:
        *byte = g_state.spareFlag;
        break;
    default:
        break;
    }
    return CX_RC_OK;
}
}
