#pragma once
// The user agent of every request, "ODBC/<driver version> (<os name> <os version>) CPP/<runtime>",
// and the operating-system fields of the login request. The operating system is the real one,
// as uname reports it.

#include <string>

namespace cx {

/// What the operating system says of itself.
struct OsRelease {
    bool known = false;
    std::string name;      // "Linux"
    std::string release;   // "6.1.0-18-amd64"
    std::string machine;   // "x86_64"
};

OsRelease currentOsRelease();

std::string cppVersion();
std::string osName();
std::string osVersion();
std::string userAgent();

/// "<major>.<minor>-<machine>" of a release; "0.0-<machine>" when the release is unknown.
std::string formatOsVersion(const OsRelease& release);
std::string formatUserAgent(const std::string& osName, const std::string& osVersion);

} // namespace cx
