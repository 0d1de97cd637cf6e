/*
 * Checks DSIFileLogger against its settings: LogPath, LogLevel, LogNamespace, LogFileSize and
 * LogFileCount, set per test through ScopedSettings or a settings source. A logger writes
 * "ns::class::function: message" lines after printf-style formatting, filtered by level and
 * namespace. Files rotate by size. The logger falls back to standard error when the folder is
 * unusable or the name is taken by something other than a regular file. Numbered loggers share an
 * atomic counter and pick their file name only at the first write.
 */
#include "DSI/DSIFileLogger.h"

#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

using Simba::DSI::DSIFileLogger;
using testing::HasSubstr;

TEST(DSIFileLogger, ReadsItsSettingsAndWritesOwnerOnlyFiles)
{
    cxtest::TempDir dir;
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "3"}}};
    DSIFileLogger logger(simba_wstring(u"driver.log"));
    EXPECT_EQ(logger.GetLogLevel(), 3);
    EXPECT_EQ(logger.GetFilePath(), dir.path() + "/driver.log");
    // At level 3 the warning is written and the info line is not, so warnings rank at or below 3
    // and info above it.
    logger.LogWarning("Simba::Caldrix", "CXDriver", "Connect", "%s=%d", "attempt", 1);
    logger.LogInfo("Simba::Caldrix", "CXDriver", "Connect", "not at level 3");
    const std::string text = cxtest::readFile(logger.GetFilePath());
    // The level tag is padded with a space, and the three name parts are joined with "::".
    EXPECT_THAT(text, HasSubstr("WARN  Simba::Caldrix::CXDriver::Connect: attempt=1\n"));
    EXPECT_THAT(text, testing::Not(HasSubstr("not at level 3")));

    struct stat info {};
    ASSERT_EQ(stat(logger.GetFilePath().c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits: the file is readable and writable by its
    // owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DSIFileLogger, NamespaceFilterMatchesPrefixes)
{
    cxtest::TempDir dir;
    // Only namespaces starting with "cx" pass the filter.
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "6"}, {"LogNamespace", "cx"}}};
    DSIFileLogger logger(simba_wstring(u"f.log"));
    logger.LogInfo("cx", "A", "f", "kept");
    logger.LogInfo("Simba::Caldrix", "B", "g", "dropped");
    // An empty namespace turns the filter off, so the line after it is written.
    logger.SetLogNamespace("");
    logger.LogInfo("Simba::Caldrix", "B", "g", "kept too");
    const std::string text = cxtest::readFile(logger.GetFilePath());
    EXPECT_THAT(text, HasSubstr("kept"));
    EXPECT_THAT(text, HasSubstr("kept too"));
    EXPECT_THAT(text, testing::Not(HasSubstr("dropped")));
}

TEST(DSIFileLogger, RotatesBySizeAndKeepsTheConfiguredCount)
{
    cxtest::TempDir dir;
    cxtest::ScopedSettings settings{
        {{"LogPath", dir.path()}, {"LogLevel", "4"}, {"LogFileSize", "200"}, {"LogFileCount", "3"}}};
    DSIFileLogger logger(simba_wstring(u"r.log"));
    // Each formatted line is over 40 characters, so 40 lines exceed the 200-byte limit many times
    // over.
    for (int i = 0; i < 40; ++i)
        logger.LogInfo("cx", "R", "f", "line %02d padded to be long enough", i);
    auto names = dir.names();
    std::sort(names.begin(), names.end());
    // A count of 3 includes the live file: the file being written plus .1 and .2, with older ones
    // gone.
    EXPECT_EQ(names, (std::vector<std::string>{"r.log", "r.log.1", "r.log.2"}));
    for (const auto& name : names)
        EXPECT_LE(cxtest::readFile(dir.file(name)).size(), 200u);
    // The newest line is always in the unsuffixed file.
    EXPECT_THAT(cxtest::readFile(dir.file("r.log")), HasSubstr("line 39"));
}

TEST(DSIFileLogger, UnwritableFolderFallsBackToStandardError)
{
    // Level 2 still lets errors through, and the line reaches standard error with the same prefix.
    cxtest::ScopedSettings settings{{{"LogPath", "/nonexistent/folder"}, {"LogLevel", "2"}}};
    DSIFileLogger logger(simba_wstring(u"x.log"));
    testing::internal::CaptureStderr();
    logger.LogError("cx", "X", "f", "to stderr %d", 9);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("cx::X::f: to stderr 9\n"));
}

TEST(DSIFileLogger, BrokenSettingsFileLeavesTheDefaults)
{
    cxtest::TempDir dir;
    // The section header is never closed, so the file cannot be read as settings.
    dir.write("bad.ini", "[Driver\n");
    auto source = std::make_shared<Simba::Support::IniSettingSource>(dir.file("bad.ini"), "Driver");
    Simba::Support::SimbaSettingReader::SetSource(source);
    DSIFileLogger logger(simba_wstring(u"d.log"));
    // Level 0 and "./d.log" are the defaults when no setting can be read.
    EXPECT_EQ(logger.GetLogLevel(), 0);
    EXPECT_EQ(logger.GetFilePath(), "./d.log");
    // Resetting the source keeps this broken file from reaching later tests; EXPECT failures do
    // not stop the test before this line.
    Simba::Support::SimbaSettingReader::SetSource(nullptr);
}

// The log folder is often shared: whatever stands at the log's name and is not a regular file
// of this user is never written to, and a file of this user becomes private.
TEST(DSIFileLogger, NeverWritesThroughALinkOrAFifoAndMakesLooseFilesPrivate)
{
    cxtest::TempDir dir;
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "4"}}};
    dir.write("victim.txt", "untouched\n");
    ASSERT_EQ(symlink(dir.file("victim.txt").c_str(), dir.file("link.log").c_str()), 0);
    // The fifo has no reader, so an open that waits for one would hang.
    ASSERT_EQ(mkfifo(dir.file("fifo.log").c_str(), 0600), 0);   // no reader: an open that waits would hang
    dir.write("loose.log", "earlier\n");
    ASSERT_EQ(chmod(dir.file("loose.log").c_str(), 0666), 0);

    for (const char* planted : {"link.log", "fifo.log"}) {
        DSIFileLogger logger{simba_wstring(planted)};
        testing::internal::CaptureStderr();
        logger.LogInfo("cx", "L", "f", "line for %s", planted);
        // Both planted names make the logger write to standard error.
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("line for")) << planted;
    }
    // The link's target is left unchanged.
    EXPECT_EQ(cxtest::readFile(dir.file("victim.txt")), "untouched\n");

    DSIFileLogger loose(simba_wstring(u"loose.log"));
    loose.LogInfo("cx", "L", "f", "appended");
    struct stat info {};
    ASSERT_EQ(stat(dir.file("loose.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = cxtest::readFile(dir.file("loose.log"));
    // rfind with position 0 matches only at the start, so the earlier text is still first and the
    // new line was appended, not written over.
    EXPECT_EQ(text.rfind("earlier\n", 0), 0u);
    EXPECT_THAT(text, HasSubstr("appended"));
}

// Numbered logs (one per connection) take the first number whose name is free, so that two
// processes sharing a folder, each counting from 0, never write into one file.
TEST(DSIFileLogger, ANumberedLogTakesTheFirstFreeName)
{
    cxtest::TempDir dir;
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "4"}}};
    dir.write("c_0.log", "another process's\n");
    // A dangling symlink also makes a name taken, just like the regular file c_0.log.
    ASSERT_EQ(symlink("/nonexistent", dir.file("c_1.log").c_str()), 0);
    std::atomic<uint32_t> counter{0};
    DSIFileLogger first(simba_wstring(u"c_"), simba_wstring(u".log"), counter);
    DSIFileLogger second(simba_wstring(u"c_"), simba_wstring(u".log"), counter);
    // No number is chosen at construction.
    EXPECT_EQ(first.GetFilePath(), "") << "chosen when first written";
    second.LogInfo("cx", "N", "f", "second");
    first.LogInfo("cx", "N", "f", "first");
    EXPECT_EQ(second.GetFilePath(), dir.file("c_2.log"));
    // Numbers go in order of first write, not of construction: second wrote first and got 2, after
    // 0 and 1 were found taken.
    EXPECT_EQ(first.GetFilePath(), dir.file("c_3.log"));
    EXPECT_EQ(cxtest::readFile(dir.file("c_0.log")), "another process's\n");
    EXPECT_THAT(cxtest::readFile(dir.file("c_3.log")), HasSubstr("first"));
}

} // namespace
