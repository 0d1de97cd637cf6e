/*
 * Checks the user agent pieces: osName and osVersion against uname on the running machine,
 * formatOsVersion reducing a release string to major.minor plus machine name, and
 * formatUserAgent's layout and its 255-character cap.
 */
#include "Platform/values/UserAgent.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

TEST(UserAgent, NamesThisMachinesRealOperatingSystem)
{
    utsname info{};
    ASSERT_EQ(uname(&info), 0);
    EXPECT_EQ(cx::osName(), info.sysname);
    const std::string version = cx::osVersion();
    // The version ends with a dash followed by the machine name.
    EXPECT_EQ(version.substr(version.find('-') + 1), info.machine);
    EXPECT_EQ(cx::userAgent(),
              std::string("ODBC/2.21.0 (") + info.sysname + " " + version + ") CPP/CPP14");
}

TEST(UserAgent, VersionFromTheRelease)
{
    struct Case { cx::OsRelease release; const char* version; };
    // Only the first two numeric parts are kept with leading zeros dropped, so 05.03.1 gives 5.3.
    // A missing minor becomes 0, and non-numeric text gives 0.0.
    const Case cases[] = {
        {{true, "Linux", "6.1.0-18-amd64", "x86_64"}, "6.1-x86_64"},
        {{true, "Linux", "10.0", "aarch64"}, "10.0-aarch64"},
        {{true, "Linux", "5", "x86_64"}, "5.0-x86_64"},
        {{true, "Linux", "05.03.1", "x86_64"}, "5.3-x86_64"},
        {{true, "Linux", "weird", "x86_64"}, "0.0-x86_64"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cx::formatOsVersion(c.release), c.version) << c.release.release;
    // An empty release still yields a 0.0- prefix.
    EXPECT_EQ(cx::formatOsVersion(cx::OsRelease{}).substr(0, 4), "0.0-");
}

TEST(UserAgent, FormatAndItsLimit)
{
    EXPECT_EQ(cx::formatUserAgent("Linux", "6.2-x86_64"), "ODBC/2.21.0 (Linux 6.2-x86_64) CPP/CPP14");
    // A 400-character system name is cut so the whole string is exactly 255 characters.
    EXPECT_EQ(cx::formatUserAgent(std::string(400, 'L'), "1.0-x").size(), 255u);
}

} // namespace
