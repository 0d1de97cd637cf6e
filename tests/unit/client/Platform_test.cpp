#include "caldrix/client/platform/Platform.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

namespace {

using namespace Caldrix::Client;

bool exists(const std::string& path)
{
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

/// Sets an environment variable for one test and restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old, m_had = true;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

TEST(PlatformLayer, UploadFoldersArePrivateNewAndUnderTheTemporaryDirectory)
{
    cxtest::TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path() + "/");
    EXPECT_EQ(cx_get_temp_path(), dir.path());
    std::string first, second;
    ASSERT_EQ(cx_create_upload_temp_dir(first), 0);
    ASSERT_EQ(cx_create_upload_temp_dir(second), 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(dir.path() + "/caldrixTmp-", 0), 0u) << first;
    EXPECT_EQ(first.back(), '/');
    struct stat info {};
    ASSERT_EQ(lstat(first.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    // A file of the upload, then its folder removed through the file's path.
    const std::string file = first + "data.csv.gz";
    std::ofstream(file) << "x";
    EXPECT_EQ(cx_remove_parent_directory_tree(file), 0);
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(exists(second));
}

TEST(PlatformLayer, TemporaryPathFallsBackWhenTmpdirIsNoDirectory)
{
    cxtest::TempDir dir;
    dir.write("plain-file", "");
    {
        ScopedEnv tmp("TMPDIR", dir.file("plain-file"));
        EXPECT_EQ(cx_get_temp_path(), "/tmp");
    }
    {
        ScopedEnv tmp("TMPDIR", "");
        EXPECT_EQ(cx_get_temp_path(), "/tmp");
    }
}

TEST(PlatformLayer, TreeRemovalNeverFollowsALinkOutOfTheTree)
{
    cxtest::TempDir outside;
    outside.write("keep.txt", "outside content");
    ASSERT_EQ(mkdir(outside.file("sub").c_str(), 0700), 0);
    outside.write("sub/also-keep.txt", "more");

    cxtest::TempDir area;
    const std::string tree = area.file("tree");
    ASSERT_EQ(cx_create_directory(tree), 0);
    ASSERT_EQ(cx_create_directory(tree + "/a"), 0);
    ASSERT_EQ(cx_create_directory(tree + "/a/b"), 0);
    area.write("tree/top.txt", "1");
    area.write("tree/a/b/deep.txt", "2");
    ASSERT_EQ(symlink(outside.path().c_str(), (tree + "/a/link-to-dir").c_str()), 0);
    ASSERT_EQ(symlink(outside.file("keep.txt").c_str(), (tree + "/a/b/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (tree + "/dangling").c_str()), 0);

    EXPECT_EQ(cx_remove_directory_tree(tree), 0);
    EXPECT_FALSE(exists(tree));
    EXPECT_EQ(cxtest::readFile(outside.file("keep.txt")), "outside content");
    EXPECT_EQ(cxtest::readFile(outside.file("sub/also-keep.txt")), "more");
}

TEST(PlatformLayer, ALinkGivenAsTheTreeIsRemovedAsALink)
{
    cxtest::TempDir outside;
    outside.write("keep.txt", "outside content");
    cxtest::TempDir area;
    const std::string link = area.file("link");
    ASSERT_EQ(symlink(outside.path().c_str(), link.c_str()), 0);
    EXPECT_EQ(cx_remove_directory_tree(link), 0);
    EXPECT_FALSE(exists(link));
    EXPECT_EQ(cxtest::readFile(outside.file("keep.txt")), "outside content");
}

TEST(PlatformLayer, RemovalOfWhatIsNotThere)
{
    cxtest::TempDir area;
    EXPECT_EQ(cx_remove_directory_tree(area.file("missing")), 1);
    EXPECT_EQ(cx_remove_parent_directory_tree("relative-file-without-folder"), 1);
    EXPECT_EQ(cx_remove_parent_directory_tree("/file-in-the-root"), 1) << "the root is never removed";
    EXPECT_TRUE(exists(area.path()));
}

TEST(PlatformLayer, CreateDirectory)
{
    cxtest::TempDir area;
    EXPECT_EQ(cx_create_directory(area.file("new")), 0);
    struct stat info {};
    ASSERT_EQ(stat(area.file("new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(cx_create_directory(area.file("new")), 0) << "already there";
    EXPECT_EQ(cx_create_directory(area.file("missing/child")), 1);
    area.write("file", "");
    EXPECT_EQ(cx_create_directory(area.file("file")), 1) << "a file is no directory";
    ASSERT_EQ(symlink(area.file("new").c_str(), area.file("link").c_str()), 0);
    EXPECT_EQ(cx_create_directory(area.file("link")), 1) << "a link to a directory is not one";
}

TEST(PlatformLayer, TextHelpers)
{
    const struct {
        const char* a;
        const char* b;
        size_t n;
        bool equal;
    } comparisons[] = {
        {"AUTO", "auto", 5, true},      {"AUTO", "auto_detect", 5, false}, {"AUTO", "auto_detect", 4, true},
        {"abc", "abd", 0, true},        {"GZip", "gzIP", 4, true},         {"a", "b", 1, false},
        {"\xc4", "\xe4", 1, false},
    };
    for (const auto& c : comparisons)
        EXPECT_EQ(cx_strncasecmp(c.a, c.b, c.n) == 0, c.equal) << c.a << " / " << c.b << " / " << c.n;
    EXPECT_LT(cx_strncasecmp("Apple", "banana", 5), 0);
    EXPECT_GT(cx_strncasecmp("b", "A", 1), 0);

    EXPECT_STREQ(cx_file_basename("/tmp/caldrixTmp-x/data.csv"), "data.csv");
    EXPECT_STREQ(cx_file_basename("data.csv"), "data.csv");
    EXPECT_STREQ(cx_file_basename("folder/"), "");
    EXPECT_STREQ(cx_file_basename("dir\\name.txt"), "dir\\name.txt") << "a backslash is part of a name here";

    EXPECT_TRUE(std::regex_match(cx_log_timestamp(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3})")))
        << cx_log_timestamp();
}

} // namespace
