#pragma once
// The client library's platform layer: directories, temporary upload folders, tree removal and
// small text helpers. Threads, locks and condition variables are the standard library's.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Caldrix {
namespace Client {

/// Creates one directory level, mode 0700; 0 when created or already a directory, 1 otherwise.
int cx_create_directory(const std::string& path);

/// Creates a new private folder (mode 0700, owned by this user) for one upload under the
/// system temporary directory and sets `path` to it, ending in "/". 0 on success, else 1 with
/// `path` empty: an upload never falls back to a shared folder.
int cx_create_upload_temp_dir(std::string& path);

/// Removes the directory that holds `filePath` (the path up to its last "/"), with everything
/// in it. A path without "/" names no directory: nothing is removed. 0 when all went, else 1.
int cx_remove_parent_directory_tree(const std::string& filePath);

/// Removes the directory with everything in it, depth first. Symbolic links are removed as
/// links: nothing outside the tree is followed or touched. 0 when all went, else 1.
int cx_remove_directory_tree(const std::string& directory);

/// The system temporary directory: $TMPDIR when it names a directory, else "/tmp"; no "/" at
/// the end.
std::string cx_get_temp_path();

/// Fills `length` bytes from the system's random source (getrandom); false when it fails.
bool cx_system_random(uint8_t* buffer, size_t length);

/// The text after the last "/", or the whole path.
const char* cx_file_basename(const char* path);

/// The current UTC time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string cx_log_timestamp();

/// Compares at most n characters without regard to ASCII letter case, stopping after a NUL in
/// either; the difference of the first differing lower-cased characters, 0 when equal.
int cx_strncasecmp(const char* a, const char* b, size_t n);

} // namespace Client
} // namespace Caldrix
