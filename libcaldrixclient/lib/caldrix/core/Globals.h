#pragma once
// The core's process-wide state: the global attributes read by every HTTP exchange, the
// user-agent line, the log file and the caller's allocators. Changed only by init, term and
// the attribute setter, which must not run while other threads use the core.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

extern "C" {

/// Copies at most `maxCount` characters of `source` and a NUL; when that does not fit
/// `destinationSize`, the destination is left empty and null is returned.
char* cx_strncpy(char* destination, size_t destinationSize, const char* source, size_t maxCount);

bool cx_global_verify_peer_disabled(void);
/// The CA bundle file, or null.
const char* cx_global_ca_bundle(void);
int32_t cx_global_ssl_version(void);
bool cx_global_debug(void);
/// "User-Agent: ..." once init has built it, else null.
const char* cx_global_user_agent(void);

/// The caller's allocators, for buffers that cross the interface.
void* cx_user_malloc(size_t size);
void cx_user_free(void* block);
void* cx_user_realloc(void* block, size_t size);
void* cx_user_calloc(size_t count, size_t size);

/// Opens the log file under `directory` ($CALDRIX_LOG_PATH first; "logs" when neither is set)
/// at `level` ($CALDRIX_LOG_LEVEL first); true when it is open.
bool cx_client_log_init(const char* directory, int level);
/// Creates every directory on the path up to its last "/"; 0, or -1 with errno set.
int cx_make_parent_dirs(const char* path);
/// The path of the open log file; empty when none.
const char* cx_client_log_path(void);

const char* cx_getenv(const char* name);
struct tm* cx_gmtime(int64_t seconds, struct tm* out);
struct tm* cx_localtime(int64_t seconds, struct tm* out);
int cx_mkdir(const char* path);
/// The kernel's name ("Linux").
const char* cx_os_name(void);
/// "<major>.<minor>-<machine>" from the kernel release; 0.0 when the query fails.
void cx_os_version(char* buffer, size_t size);
}
