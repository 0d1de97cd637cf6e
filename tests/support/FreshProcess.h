#pragma once
// Runs one test in a process of its own, also when the whole test program runs in one process:
// for tests of state that a process builds once (the generic log, the revocation check's cache
// in memory). The test program is started again, filtered to the current test; the outer run
// passes when that run passes.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace cxtest {

constexpr const char* kFreshProcessVariable = "CX_TEST_FRESH_PROCESS";

inline std::string CurrentTestName()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

/// True inside the fresh process started for the current test, or when the current test is
/// the only one this process runs (as under ctest).
inline bool InFreshProcessOfThisTest()
{
    const char* marked = std::getenv(kFreshProcessVariable);
    return (marked && CurrentTestName() == marked) || testing::UnitTest::GetInstance()->test_to_run_count() == 1;
}

/// Starts this test program for the current test alone, marked as its fresh process, waits for
/// it and expects it to pass.
inline void ExpectPassesInAFreshProcess()
{
    const std::string name = CurrentTestName();
    const std::string filter = "--gtest_filter=" + name;
    std::vector<std::string> environment = {std::string(kFreshProcessVariable) + "=" + name};
    for (char** entry = environ; *entry; ++entry) {
        if (std::string(*entry).rfind(std::string(kFreshProcessVariable) + "=", 0) != 0)
            environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    std::string filterArgument = filter;
    char* argv[] = {self, filterArgument.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()), 0) << name;
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    ASSERT_EQ(waited, child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << " failed in its own process";
}

} // namespace cxtest

/// The first statement of a test whose body must run in a process of its own.
#define CX_TEST_IN_A_FRESH_PROCESS()                     \
    do {                                                 \
        if (!::cxtest::InFreshProcessOfThisTest()) {     \
            ::cxtest::ExpectPassesInAFreshProcess();     \
            return;                                      \
        }                                                \
    } while (0)
