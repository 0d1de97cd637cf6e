// The identity-token cache as files: keys, modes, atomic replacement, and the folders and files it
// refuses to trust.
#include "Platform/session/SecureStorage.h"
#include "tests/support/TempDir.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Permission bits of the path itself: lstat does not follow a link, and the mask drops the
// file-type bits.
mode_t ModeOf(const std::string& path)
{
    struct stat status{};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 0777;
}

// Entry names other than . and .., in readdir order; a folder that cannot be opened gives an empty
// list.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

TEST(SecureStorage, TargetNamesUpperCaseHostAndUser)
{
    // Host and user are upper-cased and joined with ':' ahead of a fixed suffix; in the second
    // case digits and '-' stay as they are.
    EXPECT_EQ(cx::SecureStorage::buildTargetName("acme.Caldrix.cloud", "Sara"), "ACME.CALDRIX.CLOUD:SARA:CALDRIX_ODBC_DRIVER");
    // Only ASCII letters change.
    EXPECT_EQ(cx::SecureStorage::buildTargetName("h\xc3\xa9", "u-1"), "H\xc3\xa9:U-1:CALDRIX_ODBC_DRIVER");
}

TEST(SecureStorage, StoresInAPrivateFolderAndReadsBackByteForByte)
{
    cxtest::TempDir dir;
    // Two parent folders that do not exist yet, so storing has to create the whole path.
    const std::string folder = dir.file("a/b/cache");
    const cx::SecureStorage store(folder);
    // The 14-byte prefix holds the embedded zero and also the literal's own terminating zero, so
    // the token is 5014 bytes and reading must not stop at a zero byte.
    const std::string token = std::string("IT-\0with zero", 14) + std::string(5000, 'x');   // no length limit of 1023
    ASSERT_TRUE(store.storeToken("Host.Example", "Sara", token));
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(store.entryPath("host.example", "SARA")), 0600u);
    std::string read;
    ASSERT_TRUE(store.retrieveToken("HOST.EXAMPLE", "sara", read));   // another case, the same entry
    EXPECT_EQ(read, token);
    // Replaced whole; no temporary or lock file stays behind.
    ASSERT_TRUE(store.storeToken("host.example", "sara", "IT-2"));
    ASSERT_TRUE(store.retrieveToken("host.example", "sara", read));
    EXPECT_EQ(read, "IT-2");
    // Cutting the folder and its '/' from the entry path leaves the bare file name, which has to
    // be the folder's only file.
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{store.entryPath("host.example", "sara").substr(folder.size() + 1)});
    // Other users are other entries.
    EXPECT_FALSE(store.retrieveToken("host.example", "bob", read));
    store.removeToken("host.example", "SARA");
    EXPECT_FALSE(store.retrieveToken("host.example", "sara", read));
}

TEST(SecureStorage, RefusesWhatOthersMayReadOrWrite)
{
    cxtest::TempDir dir;
    const std::string folder = dir.file("cache");
    const cx::SecureStorage store(folder);
    ASSERT_TRUE(store.storeToken("h", "u", "IT-1"));
    const std::string entry = store.entryPath("h", "u");
    std::string read;

    // Group read, others read and group write are each refused on their own; std::oct prints a
    // failing mode in octal.
    for (const mode_t mode : {0640, 0604, 0620}) {
        ::chmod(entry.c_str(), mode);
        EXPECT_FALSE(store.retrieveToken("h", "u", read)) << std::oct << mode;
    }
    ::chmod(entry.c_str(), 0600);
    // At 0600 the same entry reads again, so the refusals came from the mode alone.
    ASSERT_TRUE(store.retrieveToken("h", "u", read));

    // A folder open to others is used neither to read nor to write.
    ::chmod(folder.c_str(), 0755);
    EXPECT_FALSE(store.retrieveToken("h", "u", read));
    EXPECT_FALSE(store.storeToken("h", "u", "IT-2"));
    ::chmod(folder.c_str(), 0700);

    // An entry that is a link is not followed; an empty entry is no token.
    ::unlink(entry.c_str());
    // The link target is private and holds a token, so the refusal can only come from the entry
    // being a link.
    dir.write("elsewhere", "IT-linked");
    ::chmod(dir.file("elsewhere").c_str(), 0600);
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), entry.c_str()), 0);
    EXPECT_FALSE(store.retrieveToken("h", "u", read));
    ::unlink(entry.c_str());
    // An empty file with a private mode, so zero length is the only thing wrong with it.
    std::ofstream(entry).close();
    ::chmod(entry.c_str(), 0600);
    EXPECT_FALSE(store.retrieveToken("h", "u", read));

    // A folder that is a link to a private folder is not trusted either.
    const std::string linked = dir.file("linked");
    ASSERT_EQ(::symlink(folder.c_str(), linked.c_str()), 0);
    // The link points at the same folder that stored without trouble above.
    EXPECT_FALSE(cx::SecureStorage(linked).storeToken("h", "u", "IT-3"));
}

TEST(SecureStorage, ConcurrentStoresLeaveOneWholeToken)
{
    cxtest::TempDir dir;
    const cx::SecureStorage store(dir.file("cache"));
    std::vector<std::thread> writers;
    for (int i = 0; i < 8; ++i)
        writers.emplace_back([&store, i] {
            // Eight writers race on one entry, each with its own letter and length: writer i
            // writes 'IT-' and then 1000+i copies of 'a'+i.
            for (int round = 0; round < 20; ++round)
                store.storeToken("h", "u", "IT-" + std::string(1000 + i, static_cast<char>('a' + i)));
        });
    for (auto& writer : writers)
        writer.join();
    std::string read;
    ASSERT_TRUE(store.retrieveToken("h", "u", read));
    ASSERT_GE(read.size(), 1003u);
    // The fourth byte names the winner, e.g. 'c' is writer 2, so every byte after the prefix must
    // be 'c' and the length 1005; a mixed or torn write fails one of the checks.
    const char filler = read[3];
    EXPECT_EQ(read, "IT-" + std::string(read.size() - 3, filler));
    EXPECT_EQ(read.size(), 1003u + static_cast<size_t>(filler - 'a'));
}

TEST(SecureStorage, DefaultFolderFollowsTheEnvironment)
{
    const struct {
        const char* configured;
        const char* xdg;
        const char* home;
        std::string folder;
    } cases[] = {
        {"/c/d", "/x", "/home/u", "/c/d"},
        {nullptr, "/x", "/home/u", "/x/caldrix"},
        {nullptr, nullptr, "/home/u", "/home/u/.cache/caldrix"},
        {nullptr, nullptr, nullptr, ""},
    };
    // The three variables are set or cleared in each case; the configured folder is used as is,
    // then XDG_CACHE_HOME plus /caldrix, then HOME plus /.cache/caldrix, and with none set the
    // result is empty.
    for (const auto& c : cases) {
        const auto set = [](const char* name, const char* value) {
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        };
        set("CX_TEMPORARY_CREDENTIAL_CACHE_DIR", c.configured);
        set("XDG_CACHE_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(cx::SecureStorage::defaultFolder(), c.folder);
    }
}

} // namespace
