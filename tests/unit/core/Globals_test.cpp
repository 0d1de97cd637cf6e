/*
 * Tests the global setup and teardown: where the log file goes and at what level, taken from the
 * environment or from the init arguments. It also covers the bounded string copy, global
 * attributes before init, after init and across term, caller allocators, and that term frees every
 * tracked block. The CoreGlobals fixture gives each test a temporary directory. Its TearDown terms
 * the library and clears the two log variables, so each test starts from an uninitialised library.
 */
#include "caldrix/core/Globals.h"

#include "caldrix/client/platform/Log.h"

#include "caldrix/core/Memory.h"
#include "caldrix/core/caldrix_core.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDirectory(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test runs in a process of its own (ctest), so the environment set here stays local.
class CoreGlobals : public ::testing::Test {
protected:
    // Some tests already term the library themselves, so this second term must be harmless.
    void TearDown() override
    {
        caldrix_global_term();
        ::unsetenv("CALDRIX_LOG_PATH");
        ::unsetenv("CALDRIX_LOG_LEVEL");
    }
    cxtest::TempDir m_dir;
};

TEST(CoreStrncpy, CopiesOnlyWhatFits)
{
    struct Case {
        size_t size;
        const char* source;
        size_t maxCount;
        const char* expected;   // null: refused, destination empty
    };
    // Each case needs room for the terminator: "abc" fits size 4 but is refused at size 3. A
    // maxCount of 2 copies only "ab", and an empty source fits size 1.
    const Case cases[] = {
        {8, "abc", 10, "abc"},  {4, "abc", 10, "abc"},  {3, "abc", 10, nullptr},
        {8, "abcdef", 2, "ab"}, {1, "", 0, ""},         {1, "x", 5, nullptr},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The '#' fill shows that a terminator is really written, including on refusal.
        std::memset(buffer, '#', sizeof buffer);
        char* result = cx_strncpy(buffer, c.size, c.source, c.maxCount);
        if (c.expected) {
            EXPECT_EQ(result, buffer) << c.source << " " << c.size;
            EXPECT_STREQ(buffer, c.expected);
        } else {
            EXPECT_EQ(result, nullptr) << c.source << " " << c.size;
            EXPECT_EQ(buffer[0], '\0');
        }
    }
}

TEST_F(CoreGlobals, LogPlacementAndLevelFromTheEnvironment)
{
    const std::string nested = m_dir.path() + "/outer/inner";
    ::setenv("CALDRIX_LOG_PATH", nested.c_str(), 1);
    ::setenv("CALDRIX_LOG_LEVEL", "debug", 1);
    // The environment wins over both arguments, so this path and level 5 are not used.
    ASSERT_EQ(caldrix_global_init("/nonexistent-ignored", 5, nullptr), CX_RC_OK);
    // The parent directory of the nested path is created too.
    EXPECT_TRUE(isDirectory(m_dir.path() + "/outer"));
    const std::string path = cx_client_log_path();
    EXPECT_EQ(path.rfind(nested + "/caldrix_", 0), 0u) << path;
    // The file name is "caldrix_" followed by 14 characters and a 4-character ending.
    EXPECT_EQ(path.size(), nested.size() + std::strlen("/caldrix_") + 14 + 4);
    // "debug" gives level 1, so the level-1 write below is kept and the level-0 write is dropped.
    EXPECT_EQ(Caldrix::Client::cx_log_get_level(), 1);
    Caldrix::Client::cx_log_write(1, __FILE__, __LINE__, "C", "a debug line");
    Caldrix::Client::cx_log_write(0, __FILE__, __LINE__, "C", "a trace line");
    // Flushes every C stream, so the file holds the written line before it is read.
    std::fflush(nullptr);
    const std::string text = readFile(path);
    EXPECT_NE(text.find("a debug line"), std::string::npos);
    EXPECT_EQ(text.find("a trace line"), std::string::npos);
}

TEST_F(CoreGlobals, ArgumentsServeWhenTheEnvironmentIsSilent)
{
    ::setenv("CALDRIX_LOG_LEVEL", "nonsense", 1);
    ASSERT_EQ(caldrix_global_init(m_dir.path().c_str(), 0, nullptr), CX_RC_OK);
    EXPECT_EQ(std::string(cx_client_log_path()).rfind(m_dir.path() + "/caldrix_", 0), 0u);
    // With the level variable "nonsense" and argument 0, the level comes out as 5.
    EXPECT_EQ(Caldrix::Client::cx_log_get_level(), 5);
    caldrix_global_term();

    ::unsetenv("CALDRIX_LOG_LEVEL");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // A null path puts logs in "logs" under the working directory. The test moves into the
    // temporary directory first, so the directory is made there, and moves back afterwards.
    ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
    EXPECT_EQ(caldrix_global_init(nullptr, 2, nullptr), CX_RC_OK);
    EXPECT_TRUE(isDirectory(m_dir.path() + "/logs"));
    EXPECT_EQ(std::string(cx_client_log_path()).rfind("logs/caldrix_", 0), 0u);
    EXPECT_EQ(Caldrix::Client::cx_log_get_level(), 2);
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(CoreGlobals, UnwritableLogDirectoryFailsInit)
{
    const std::string file = m_dir.file("plain");
    std::ofstream(file) << "x";
    // A directory cannot be made under a regular file, so init must fail.
    EXPECT_EQ(caldrix_global_init((file + "/sub").c_str(), 2, nullptr), CX_RC_ERROR);
}

TEST_F(CoreGlobals, AttributesBeforeInitAfterInitAndSet)
{
    int32_t version = -1;
    caldrix_global_attribute_get(CX_GLOBAL_SSL_VERSION, &version, sizeof version);
    EXPECT_EQ(version, 0);
    char ca[260];
    std::memset(ca, '#', sizeof ca);
    EXPECT_EQ(caldrix_global_attribute_get(CX_GLOBAL_CA_BUNDLE_FILE, ca, sizeof ca), CX_RC_OK);
    // Without a CA bundle the get reports OK and writes nothing.
    EXPECT_EQ(ca[0], '#');   // no CA bundle: the buffer is untouched

    ASSERT_EQ(caldrix_global_init(m_dir.path().c_str(), 3, nullptr), CX_RC_OK);
    caldrix_global_attribute_get(CX_GLOBAL_SSL_VERSION, &version, sizeof version);
    // Before init the SSL version reads 0; after init it reads 6.
    EXPECT_EQ(version, 6);
    unsigned char flag = 9;
    caldrix_global_attribute_get(CX_GLOBAL_SPARE_FLAG, &flag, 1);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(std::string(cx_global_user_agent()).rfind("User-Agent: C API/0.4.5 (", 0), 0u);
    EXPECT_NE(std::string(cx_global_user_agent()).find(") STDC/0"), std::string::npos);

    struct FlagCase {
        int attribute;
        bool (*read)();
    };
    for (FlagCase c : {FlagCase{CX_GLOBAL_DISABLE_VERIFY_PEER, cx_global_verify_peer_disabled},
                       FlagCase{CX_GLOBAL_DEBUG, cx_global_debug}}) {
        // Each flag is set on and then off, and both the internal reader and the attribute get
        // must follow it.
        for (unsigned char value : {1, 0}) {
            caldrix_global_attribute_set(c.attribute, &value);
            EXPECT_EQ(c.read(), value != 0) << c.attribute;
            unsigned char got = 9;
            caldrix_global_attribute_get(c.attribute, &got, 1);
            EXPECT_EQ(got, value);
        }
    }

    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, "/etc/ssl/ca.pem");
    EXPECT_EQ(caldrix_global_attribute_get(CX_GLOBAL_CA_BUNDLE_FILE, ca, sizeof ca), CX_RC_OK);
    EXPECT_STREQ(ca, "/etc/ssl/ca.pem");

    // A text longer than the storage clients' buffers is never copied past them.
    const std::string longPath(300, 'p');
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, longPath.c_str());
    char guarded[270];
    std::memset(guarded, '#', sizeof guarded);
    // The 300-character path exceeds the 260-byte limit. The get leaves an empty string and never
    // reaches guard byte 260.
    caldrix_global_attribute_get(CX_GLOBAL_CA_BUNDLE_FILE, guarded, 260);
    EXPECT_EQ(guarded[0], '\0');
    EXPECT_EQ(guarded[260], '#');
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, nullptr);
    EXPECT_EQ(cx_global_ca_bundle(), nullptr);

    int32_t untouched = 77;
    // An unknown attribute is accepted with OK on both set and get and leaves the value untouched.
    EXPECT_EQ(caldrix_global_attribute_set(99, &untouched), CX_RC_OK);
    EXPECT_EQ(caldrix_global_attribute_get(99, &untouched, sizeof untouched), CX_RC_OK);
    EXPECT_EQ(untouched, 77);
}

// Term must return every attribute to its pre-init state, and the next init must restore its own
// default version, 6, not the 7 set before.
TEST_F(CoreGlobals, TermLeavesNothingOfOneInitsAttributesToTheNext)
{
    ASSERT_EQ(caldrix_global_init(m_dir.path().c_str(), 3, nullptr), CX_RC_OK);
    const unsigned char on = 1;
    const int32_t tls13 = 7;
    caldrix_global_attribute_set(CX_GLOBAL_DISABLE_VERIFY_PEER, &on);
    caldrix_global_attribute_set(CX_GLOBAL_DEBUG, &on);
    caldrix_global_attribute_set(CX_GLOBAL_SSL_VERSION, &tls13);
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, "/etc/ssl/ca.pem");
    caldrix_global_term();

    // As before any init.
    int32_t version = -1;
    caldrix_global_attribute_get(CX_GLOBAL_SSL_VERSION, &version, sizeof version);
    EXPECT_EQ(version, 0);
    unsigned char spare = 9;
    caldrix_global_attribute_get(CX_GLOBAL_SPARE_FLAG, &spare, 1);
    EXPECT_EQ(spare, 0);
    EXPECT_FALSE(cx_global_verify_peer_disabled());
    EXPECT_FALSE(cx_global_debug());
    EXPECT_EQ(cx_global_ca_bundle(), nullptr);
    EXPECT_EQ(cx_global_user_agent(), nullptr);

    // The next init starts from its own defaults.
    ASSERT_EQ(caldrix_global_init(m_dir.path().c_str(), 3, nullptr), CX_RC_OK);
    caldrix_global_attribute_get(CX_GLOBAL_SSL_VERSION, &version, sizeof version);
    EXPECT_EQ(version, 6);
    EXPECT_FALSE(cx_global_verify_peer_disabled());
    EXPECT_EQ(cx_global_ca_bundle(), nullptr);
}

TEST_F(CoreGlobals, CallerAllocatorsReplaceOnlyTheMembersGiven)
{
    // Static, so the captureless lambda can still count calls and convert to the plain function
    // pointer the struct holds.
    static int calls = 0;
    CX_USER_ALLOCATORS allocators{};
    allocators.alloc_fn = [](size_t size) { ++calls; return std::malloc(size); };
    ASSERT_EQ(caldrix_global_init(m_dir.path().c_str(), 3, &allocators), CX_RC_OK);
    void* block = cx_user_malloc(8);
    EXPECT_EQ(calls, 1);
    block = cx_user_realloc(block, 16);
    cx_user_free(block);
    cx_user_free(cx_user_calloc(2, 2));
    // Only alloc_fn was given, so realloc, free and calloc must go to the defaults and leave the
    // count at 1.
    EXPECT_EQ(calls, 1);
}

TEST_F(CoreGlobals, TermLeavesNoTrackedBlocks)
{
    ASSERT_EQ(caldrix_global_init(m_dir.path().c_str(), 3, nullptr), CX_RC_OK);
    // A CA bundle is set so that term has a stored string to free before the count is checked.
    caldrix_global_attribute_set(CX_GLOBAL_CA_BUNDLE_FILE, "/ca.pem");
    caldrix_global_term();
    EXPECT_EQ(cx_mem_report(false), 0u);
}

} // namespace
