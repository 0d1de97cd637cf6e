#include "Platform/support/Logger.h"

#include "caldrix/client/ClientLog.h"
#include "support/FreshProcess.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using Simba::Caldrix::CXFileLogger;
using testing::HasSubstr;
using testing::Not;

const std::string kLogName = "caldrix_odbc_generic0.log";

int64_t UnitsAt(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return (static_cast<int64_t>(timegm(&t)) * 1000 + millisecond) * 10000 + 1234;
}

TEST(GenericLogLine, PrefixLayout)
{
    std::string line;
    CXFileLogger::formatPrefix(UnitsAt(2021, 3, 4, 5, 6, 7, 7), 4, 1, "cx", "RestRequest", "httpPerform", line);
    EXPECT_EQ(line, "2021-03-04T05:06:07.007 INFO  8204 cx::RestRequest::httpPerform: ");

    const std::pair<int, const char*> labels[] = {{0, "OFF  "}, {1, "FATAL"}, {2, "ERROR"}, {3, "WARN "},
                                                  {4, "INFO "}, {5, "DEBUG"}, {6, "TRACE"}, {7, "UNKWN"}};
    for (const auto& [level, label] : labels) {
        std::string text;
        CXFileLogger::formatPrefix(UnitsAt(2000, 1, 1, 0, 0, 0, 999), level, 0, "n", "c", "f", text);
        EXPECT_EQ(text, std::string("2000-01-01T00:00:00.999 ") + label + " 8805 n::c::f: ");
    }
}

TEST(GenericLogLine, ThreadTagIsTheAbsoluteSignedRemainder)
{
    EXPECT_EQ(CXFileLogger::threadTag(1), 8204);
    EXPECT_EQ(CXFileLogger::threadTag(0), 8805);
    EXPECT_EQ(CXFileLogger::threadTag(1234), 5765);
    for (uint32_t id : {2u, 77u, 65536u, 4294967295u}) {
        EXPECT_GE(CXFileLogger::threadTag(id), 0);
        EXPECT_LT(CXFileLogger::threadTag(id), 10000);
    }
}

class GenericLogFile : public testing::Test {
protected:
    std::string logText() const { return cxtest::readFile(dir.file(kLogName)); }

    cxtest::TempDir dir;
    cxtest::ScopedSettings settings{{{"LogPath", dir.path()}, {"LogLevel", "4"}}};
};

int Counted(std::atomic<int>& evaluations)
{
    return ++evaluations;
}

TEST_F(GenericLogFile, SitesAboveTheLevelWriteNothingAndEvaluateNothing)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    std::atomic<int> evaluations{0};
    CX_LOG_ERROR("cx", "T", "f", "error %d", Counted(evaluations));
    CX_LOG_WARN("cx", "T", "f", "warning %d", Counted(evaluations));
    CX_LOG_INFO("cx", "T", "f", "info %d", Counted(evaluations));
    CX_LOG_DEBUG("cx", "T", "f", "debug %d", Counted(evaluations));
    CX_LOG_TRACE("cx", "T", "f", "trace %d", Counted(evaluations));

    EXPECT_EQ(evaluations.load(), 3);
    const std::string text = logText();
    EXPECT_THAT(text, HasSubstr("ERROR"));
    EXPECT_THAT(text, HasSubstr("cx::T::f: warning 2"));
    EXPECT_THAT(text, HasSubstr("cx::T::f: info 3"));
    EXPECT_THAT(text, Not(HasSubstr("debug")));
    EXPECT_THAT(text, Not(HasSubstr("trace")));
}

TEST_F(GenericLogFile, LineLayoutOnDisk)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    CX_LOG_WARN("cx", "RestRequest", "httpPerform", "status=%d", 503);
    const auto lines = cxtest::lines(logText());
    ASSERT_FALSE(lines.empty());
    const std::string tag = std::to_string(CXFileLogger::threadTag(static_cast<uint32_t>(gettid())));
    const std::regex layout(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} WARN  )" + tag
                            + R"( cx::RestRequest::httpPerform: status=503)");
    EXPECT_TRUE(std::regex_match(lines.back(), layout)) << lines.back();
}

TEST_F(GenericLogFile, PercentInNamesIsPrintedAsText)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    CX_LOG_INFO("c%sx", "Cl%dass", "fn%n", "value %d", 5);
    EXPECT_THAT(logText(), HasSubstr(" c%sx::Cl%dass::fn%n: value 5\n"));
}

TEST_F(GenericLogFile, ClientLibraryLinesUseTheReversedScaleAndAnEmptyFunction)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    // The client library writes to the generic log once the log exists.
    ASSERT_NE(cx::Logger::getInstance(), nullptr);
    CXC_LOG(Caldrix::Client::CLIENT_INFO, "uploaded %d files", 3);
    CXC_LOG(Caldrix::Client::CLIENT_TRACE, "hidden %d", 1);
    std::string text = logText();
    EXPECT_THAT(text, HasSubstr("INFO "));
    EXPECT_THAT(text, HasSubstr(" Caldrix::Client::Logger_test.cpp::: uploaded 3 files\n"));
    EXPECT_THAT(text, HasSubstr("External logger injected. libcaldrixclient version: 0.4.5"));
    EXPECT_THAT(text, Not(HasSubstr("hidden")));

    cx::Logger::getInstance()->fileLogger()->SetLogLevel(6);
    CXC_LOG(Caldrix::Client::CLIENT_TRACE, "shown %d", 2);
    EXPECT_THAT(logText(), HasSubstr("TRACE"));
    EXPECT_THAT(logText(), HasSubstr("shown 2"));
}

TEST_F(GenericLogFile, LevelZeroBuildsTheLoggerButWritesNoFile)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    settings.set("LogLevel", "0");
    CX_LOG_ERROR("cx", "T", "f", "never");
    EXPECT_NE(cx::Logger::getInstance(), nullptr);
    EXPECT_NE(cx::Logger::getInstance()->fileLogger(), nullptr);
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(GenericLogFile, TwoThreadsLoggingFirstBuildOneLoggerAndOneFile)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    std::atomic<bool> go{false};
    cx::Logger* seen[2] = {nullptr, nullptr};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            while (!go.load()) {
            }
            CX_LOG_INFO("cx", "T", "f", "thread %d", i);
            seen[i] = cx::Logger::getInstance();
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(dir.names(), std::vector<std::string>{kLogName});
    EXPECT_THAT(logText(), HasSubstr("thread 0"));
    EXPECT_THAT(logText(), HasSubstr("thread 1"));
}

// Runs after the logger's destructor at exit: exit handlers run in reverse order of registration.
void CheckAfterDestruction()
{
    const bool gone = cx::Logger::getInstance() == nullptr && !cx::Logger::useLogger();
    CX_LOG_ERROR("cx", "T", "f", "after exit");
    _exit(gone ? 0 : 3);
}

TEST_F(GenericLogFile, AfterDestructionNothingIsWrittenOrRebuilt)
{
    // The process's log takes its folder and level from the settings when it is first used.
    CX_TEST_IN_A_FRESH_PROCESS();
    EXPECT_EXIT(
        {
            std::atexit(CheckAfterDestruction);
            CX_LOG_ERROR("cx", "T", "f", "before exit");
            std::exit(1);
        },
        testing::ExitedWithCode(0), "");
    const std::string text = logText();
    EXPECT_THAT(text, HasSubstr("before exit"));
    EXPECT_THAT(text, Not(HasSubstr("after exit")));
}

} // namespace
