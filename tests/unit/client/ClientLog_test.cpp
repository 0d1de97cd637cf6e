/*
 * Tests the client logging layer: the default writer to standard error, quiet mode with and
 * without a log file, the level threshold, the lock callback, parsing of level names, and how an
 * injected external logger takes over every line. RecordingLogger acts as the external logger and
 * keeps each formatted line. CapturedStderr points descriptor 2 at a temporary file so a test can
 * read what the default writer printed. The logging settings are process-wide, so the ClientLog
 * fixture resets all of them before and after each test to keep one test from leaking into the
 * next.
 */
#include "caldrix/client/ClientLog.h"
#include "caldrix/client/IFileTransferAgent.h"
#include "caldrix/client/platform/Log.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Caldrix::Client;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

/// Records every line it is handed.
class RecordingLogger : public IExternalLogger {
public:
    struct Line {
        int level;
        std::string tag, file, text;
    };
    // Formats with the caller's va_list into a fixed 512-byte buffer, so vsnprintf cuts longer
    // messages; the tag and file pointers are copied into strings at once.
    void logLine(int level, const char* tag, const char* fileName, const char* fmt, va_list args) override
    {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, args);
        lines.push_back({level, tag, fileName, text});
    }
    std::vector<Line> lines;
};

/// Sends standard error to a file while it lives.
class CapturedStderr {
public:
    // m_path can be built from m_dir because m_dir is declared first. Buffered stderr is flushed
    // before the switch so earlier text stays out of the file. dup keeps the real descriptor for
    // restore, and dup2 points descriptor 2 at the truncated file before the extra descriptor is
    // closed.
    CapturedStderr() : m_path(m_dir.file("stderr"))
    {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedStderr() { restore(); }
    // Restores stderr before reading, so everything flushed so far is in the file; any later
    // writes go to the real stderr again.
    std::string text()
    {
        restore();
        return cxtest::readFile(m_path);
    }

private:
    // Setting m_saved to -1 makes a second call a no-op, so calling text() and then the destructor
    // restores only once.
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    cxtest::TempDir m_dir;
    std::string m_path;
    int m_saved = -1;
};

/// Every test starts from the settings the library loads with.
class ClientLog : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Clears the external logger, sets threshold 0 (trace, the lowest level in the name table
    // below), turns quiet off, and removes the file, the lock callback and the lock context.
    static void reset()
    {
        setExternalLogger(nullptr);
        cx_log_set_level(0);
        cx_log_set_quiet(false);
        cx_log_set_file(nullptr);
        cx_log_set_lock_callback(nullptr);
        cx_log_set_lock_context(nullptr);
    }
};

TEST_F(ClientLog, WithoutAnInjectedLoggerEveryLevelReachesStandardErrorInColour)
{
    CapturedStderr captured;
    CXC_LOG(CLIENT_TRACE, "trace line %d", 1);
    CXC_LOG(CLIENT_ERROR, "error line %s", "two");
    const std::vector<std::string> lines = cxtest::lines(captured.text());
    ASSERT_EQ(lines.size(), 2u);
    // The pattern expects a date, a time with milliseconds, a coloured level, a grey tag with file
    // and line, then the message; each '.' stands for the escape byte.
    EXPECT_THAT(lines[0], MatchesRegex(R"(^[0-9-]{10} [0-9:]{8}\.[0-9]{3} .\[94mTRACE.\[0m .\[90mcxcl  ClientLog_test.cpp +[0-9]+:.\[0m trace line 1$)"));
    EXPECT_THAT(lines[1], HasSubstr("\33[31mERROR\33[0m"));
    EXPECT_THAT(lines[1], HasSubstr("error line two"));
}

TEST_F(ClientLog, QuietWithoutAFileWritesNothingAndAFileGetsPlainLines)
{
    cxtest::TempDir dir;
    {
        CapturedStderr captured;
        cx_log_set_quiet(true);
        // Even a fatal line vanishes when quiet is on and no file is set.
        CXC_LOG(CLIENT_FATAL, "silent %d", 1);
        EXPECT_EQ(captured.text(), "");
    }
    FILE* file = std::fopen(dir.file("client.log").c_str(), "w");
    ASSERT_NE(file, nullptr);
    cx_log_set_file(file);
    // Calls the writer directly with a full path. The file output keeps only the base name, pads
    // the columns and carries no colour codes.
    cx_log_write(CLIENT_WARN, "/src/lib/Agent.cpp", 42, "tag", "value %d", 7);
    cx_log_set_file(nullptr);
    std::fclose(file);
    EXPECT_THAT(cxtest::lines(cxtest::readFile(dir.file("client.log"))),
                ElementsAre(MatchesRegex(R"(^[0-9-]{10} [0-9:.]{12} WARN  tag   Agent.cpp          42: value 7$)")));
}

TEST_F(ClientLog, ThresholdDropsLowerLevels)
{
    CapturedStderr captured;
    cx_log_set_level(CLIENT_WARN);
    EXPECT_EQ(cx_log_get_level(), CLIENT_WARN);
    CXC_LOG(CLIENT_INFO, "dropped");
    CXC_LOG(CLIENT_WARN, "kept");
    const std::string text = captured.text();
    EXPECT_THAT(text, Not(HasSubstr("dropped")));
    EXPECT_THAT(text, HasSubstr("kept"));
}

TEST_F(ClientLog, TheLockCallbackBracketsEveryLine)
{
    static std::vector<std::pair<void*, int>> calls;
    calls.clear();
    int context = 0;
    // The lambda captures nothing so it can convert to a plain function pointer, which is why
    // calls is static rather than local.
    cx_log_set_lock_callback([](void* ctx, int lock) { calls.emplace_back(ctx, lock); });
    cx_log_set_lock_context(&context);
    cx_log_set_quiet(true);
    CXC_LOG(CLIENT_INFO, "one");
    CXC_LOG(CLIENT_INFO, "two");
    // Each line brings a lock (1) and then an unlock (0), both with the registered context, even
    // though quiet drops the output.
    EXPECT_THAT(calls, ElementsAre(std::make_pair(static_cast<void*>(&context), 1),
                                   std::make_pair(static_cast<void*>(&context), 0),
                                   std::make_pair(static_cast<void*>(&context), 1),
                                   std::make_pair(static_cast<void*>(&context), 0)));
}

TEST_F(ClientLog, LevelNamesArePrefixesWithoutCase)
{
    const struct {
        const char* name;
        int level;
    } cases[] = {{"trace", 0}, {"DEBUG", 1}, {"Info", 2}, {"warning", 3}, {"WARN", 3}, {"error", 4},
                 {"fatal", 5}, {"", 5},      {"verbose", 5}, {"war", 5},  {nullptr, 5}};
    // A name matches a level when it begins with that level's name, ignoring case, so "warning"
    // gives 3 but "war" does not. Unknown, empty and null names all give 5.
    for (const auto& c : cases)
        EXPECT_EQ(cx_log_level_from_name(c.name), c.level) << (c.name ? c.name : "(null)");
    EXPECT_STREQ(cx_log_level_name(3), "WARN");
}

TEST_F(ClientLog, AnInjectedLoggerGetsTheAnnouncementAndEveryLaterLine)
{
    RecordingLogger logger;
    CapturedStderr captured;
    // Injection first announces itself at info level through the new logger. Together with the two
    // calls that follow, that makes three recorded lines.
    IFileTransferAgent::injectExternalLogger(&logger);
    EXPECT_EQ(getExternalLogger(), &logger);
    CXC_LOG(CLIENT_DEBUG, "after %s", "injection");
    externalLog(&logger, CLIENT_ERROR, "plain-name.cpp", "direct %d", 3);
    ASSERT_EQ(logger.lines.size(), 3u);
    EXPECT_EQ(logger.lines[0].level, CLIENT_INFO);
    EXPECT_EQ(logger.lines[0].text, "External logger injected. libcaldrixclient version: 0.4.5");
    EXPECT_EQ(logger.lines[0].tag, "Caldrix::Client");
    EXPECT_EQ(logger.lines[0].file, "ClientLog.cpp");
    EXPECT_EQ(logger.lines[1].level, CLIENT_DEBUG);
    EXPECT_EQ(logger.lines[1].file, "ClientLog_test.cpp");
    EXPECT_EQ(logger.lines[1].text, "after injection");
    EXPECT_EQ(logger.lines[2].file, "plain-name.cpp") << "a name without a folder is used whole";
    // While a logger is injected, the default writer prints nothing.
    EXPECT_EQ(captured.text(), "") << "nothing reaches the own logger";

    // After clearing, lines reach stderr again and the recorder stays at three.
    setExternalLogger(nullptr);
    CapturedStderr after;
    CXC_LOG(CLIENT_INFO, "own again");
    EXPECT_THAT(after.text(), HasSubstr("own again"));
    EXPECT_EQ(logger.lines.size(), 3u);
}

TEST_F(ClientLog, InjectingNoLoggerAnnouncesThroughTheOwnLogger)
{
    CapturedStderr captured;
    // With null there is no external logger, so the announcement goes out through the default
    // stderr writer.
    IFileTransferAgent::injectExternalLogger(nullptr);
    EXPECT_THAT(captured.text(), HasSubstr("External logger injected. libcaldrixclient version: 0.4.5"));
}

} // namespace
