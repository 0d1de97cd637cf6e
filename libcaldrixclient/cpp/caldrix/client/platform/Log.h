#pragma once
// The client library's own logger: coloured lines on standard error and, when a file is set,
// plain lines in that file. It serves while the host has injected no logger.

#include <cstdarg>
#include <cstdio>

namespace Caldrix {
namespace Client {

/// Called with the lock context and 1 before a line is written, and with 0 after it.
using cx_log_lock_fn = void (*)(void* context, int lock);

/// Writes one line when `level` is at or above the threshold.
void cx_log_write(int level, const char* sourcePath, int line, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
void cx_log_vwrite(int level, const char* sourcePath, int line, const char* tag, const char* fmt, va_list args);

/// The first level whose name ("TRACE" ... "FATAL") begins `name`, letter case ignored;
/// FATAL (5) for a null name or one that matches none.
int cx_log_level_from_name(const char* name);
/// The level's name, "FATAL" for a level outside 0-5.
const char* cx_log_level_name(int level);

int cx_log_get_level();
void cx_log_set_level(int level);
void cx_log_set_quiet(bool quiet);
/// The file that also receives every line; null for none. The caller keeps it open.
void cx_log_set_file(FILE* file);
void cx_log_set_lock_callback(cx_log_lock_fn callback);
void cx_log_set_lock_context(void* context);

} // namespace Client
} // namespace Caldrix
