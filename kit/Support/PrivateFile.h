#pragma once
// Log and dump files are often written into shared folders (the default is the current one):
// they are opened so that nobody else can redirect or read them.
#include <string>

namespace Simba {
namespace Support {

/// Opens `path` for appending as a file private to this user: never through a symbolic link,
/// only a regular file of this user with no other name, its mode set to 0600 when it was
/// looser. `exclusive` creates the file and fails (EEXIST) when the name is taken. Returns
/// the descriptor (close-on-exec), or -1 with errno set (EPERM for a file that is not a
/// regular file of this user).
int OpenPrivateAppendFile(const std::string& path, bool exclusive);

/// Writes all of `text` to `fd`, through interrupted and partial writes; false on a failure.
bool WriteAll(int fd, const std::string& text);

} // namespace Support
} // namespace Simba
