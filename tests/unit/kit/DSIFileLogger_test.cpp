#include "DSI/DSIFileLogger.h"

#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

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
    logger.LogWarning("Simba::Caldrix", "CXDriver", "Connect", "%s=%d", "attempt", 1);
    logger.LogInfo("Simba::Caldrix", "CXDriver", "Connect", "not at level 3");
    const std::string text = cxtest::readFile(logger.GetFilePath());
    EXPECT_THAT(text, HasSubstr("WARN  Simba::Caldrix::CXDriver::Connect: attempt=1\n"));
    EXPECT_THAT(text, testing::Not(HasSubstr("not at level 3")));

    struct stat info {};
    ASSERT_EQ(stat(logger.GetFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DSIFileLogger, NamespaceFilterMatchesPrefixes)
{
    cxtest::TempDir dir;
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "6"}, {"LogNamespace", "cx"}}};
    DSIFileLogger logger(simba_wstring(u"f.log"));
    logger.LogInfo("cx", "A", "f", "kept");
    logger.LogInfo("Simba::Caldrix", "B", "g", "dropped");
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
    for (int i = 0; i < 40; ++i)
        logger.LogInfo("cx", "R", "f", "line %02d padded to be long enough", i);
    auto names = dir.names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"r.log", "r.log.1", "r.log.2"}));
    for (const auto& name : names)
        EXPECT_LE(cxtest::readFile(dir.file(name)).size(), 200u);
    EXPECT_THAT(cxtest::readFile(dir.file("r.log")), HasSubstr("line 39"));
}

TEST(DSIFileLogger, UnwritableFolderFallsBackToStandardError)
{
    cxtest::ScopedSettings settings{{{"LogPath", "/nonexistent/folder"}, {"LogLevel", "2"}}};
    DSIFileLogger logger(simba_wstring(u"x.log"));
    testing::internal::CaptureStderr();
    logger.LogError("cx", "X", "f", "to stderr %d", 9);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("cx::X::f: to stderr 9\n"));
}

TEST(DSIFileLogger, BrokenSettingsFileLeavesTheDefaults)
{
    cxtest::TempDir dir;
    dir.write("bad.ini", "[Driver\n");
    auto source = std::make_shared<Simba::Support::IniSettingSource>(dir.file("bad.ini"), "Driver");
    Simba::Support::SimbaSettingReader::SetSource(source);
    DSIFileLogger logger(simba_wstring(u"d.log"));
    EXPECT_EQ(logger.GetLogLevel(), 0);
    EXPECT_EQ(logger.GetFilePath(), "./d.log");
    Simba::Support::SimbaSettingReader::SetSource(nullptr);
}

} // namespace
