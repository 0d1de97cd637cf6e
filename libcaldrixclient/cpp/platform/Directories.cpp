#include "caldrix/client/platform/Platform.h"

#include "caldrix/client/ClientLog.h"
#include "caldrix/client/platform/Uuid4.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Caldrix {
namespace Client {

namespace {

// nftw's callback has no context argument: the walk's failures are counted per thread.
thread_local int t_removalFailures = 0;

int removeEntry(const char* path, const struct stat*, int kind, struct FTW*)
{
    // FTW_DP: a directory whose contents are gone. FTW_SL / FTW_SLN: a symbolic link, removed
    // as a link. FTW_DNR: a directory that could not be read; its rmdir fails and is counted.
    const int result = (kind == FTW_DP || kind == FTW_DNR) ? rmdir(path) : unlink(path);
    if (result != 0) {
        ++t_removalFailures;
        CXC_LOG(CLIENT_WARN, "Failed to remove %s: %s", path, std::strerror(errno));
    }
    return 0;   // go on: a failure is reported, the rest is still removed
}

bool isDirectory(const char* path)
{
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

int cx_create_directory(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return 0;
    struct stat info {};
    if (errno == EEXIST && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return 0;
    return 1;
}

int cx_create_upload_temp_dir(std::string& path)
{
    path.clear();
    char uuid[37];
    if (cx_uuid4_generate(uuid) != 0)
        return 1;
    // mkdtemp makes the folder exclusively, mode 0700: nobody else can have made or linked it.
    std::string pattern = cx_get_temp_path() + "/caldrixTmp-" + uuid + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        CXC_LOG(CLIENT_ERROR, "Failed to create the upload folder %s: %s", pattern.c_str(), std::strerror(errno));
        return 1;
    }
    path.assign(buffer.data());
    path += '/';
    return 0;
}

int cx_remove_directory_tree(const std::string& directory)
{
    t_removalFailures = 0;
    // FTW_PHYS: links are reported, never followed; FTW_DEPTH: contents before their directory;
    // FTW_MOUNT: the walk stays on the tree's file system.
    if (nftw(directory.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) != 0)
        return 1;
    return t_removalFailures == 0 ? 0 : 1;
}

int cx_remove_parent_directory_tree(const std::string& filePath)
{
    const size_t slash = filePath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return 1;   // no directory named, or the root: nothing is removed
    return cx_remove_directory_tree(filePath.substr(0, slash));
}

std::string cx_get_temp_path()
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = tmpdir && *tmpdir && isDirectory(tmpdir) ? tmpdir : "/tmp";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace Client
} // namespace Caldrix
