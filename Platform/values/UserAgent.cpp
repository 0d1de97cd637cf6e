/*
 * Builds the user agent text and the operating-system name and version from uname, with fixed
 * fallbacks when uname fails. userAgent joins osName and osVersion through formatUserAgent.
 * formatOsVersion reduces the kernel release to its first two numbers.
 */
#include "Platform/values/UserAgent.h"

#include "constants/Version.h"

#include <cctype>
#include <cstdio>
#include <sys/utsname.h>

namespace cx {

namespace {

// What this build runs on when the system cannot be asked.
#if defined(__x86_64__)
constexpr const char* kBuildMachine = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kBuildMachine = "aarch64";
#else
constexpr const char* kBuildMachine = "unknown";
#endif

// The leading "<digits>" of text at pos, advancing pos; "0" when there are none.
std::string Digits(const std::string& text, size_t& pos)
{
    const size_t start = pos;
    // The unsigned char cast keeps isdigit defined for bytes above 127; "007" comes back as "7".
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
        ++pos;
    std::string digits = text.substr(start, pos - start);
    // Without leading zeros, as a number reads.
    while (digits.size() > 1 && digits[0] == '0')
        digits.erase(0, 1);
    return digits.empty() ? "0" : digits;
}

} // namespace

OsRelease currentOsRelease()
{
    OsRelease release;
    utsname info{};
    if (uname(&info) != 0)
        return release;
    release.known = true;
    release.name = info.sysname;
    release.release = info.release;
    release.machine = info.machine;
    return release;
}

std::string cppVersion() { return "CPP14"; }

std::string osName()
{
    const OsRelease release = currentOsRelease();
    return release.known ? release.name : "Linux";
}

std::string osVersion() { return formatOsVersion(currentOsRelease()); }

std::string formatOsVersion(const OsRelease& release)
{
    // kBuildMachine is used when uname fails or reports an empty machine.
    const std::string machine = release.known && !release.machine.empty() ? release.machine : kBuildMachine;
    if (!release.known)
        return "0.0-" + machine;
    size_t pos = 0;
    const std::string major = Digits(release.release, pos);
    std::string minor = "0";
    // "6.1.0-18-amd64" gives major "6" and, after the '.', minor "1", for "6.1-x86_64" on that
    // machine. A release with no '.' after its first digits keeps minor "0".
    if (pos < release.release.size() && release.release[pos] == '.') {
        ++pos;
        minor = Digits(release.release, pos);
    }
    return major + "." + minor + "-" + machine;
}

std::string formatUserAgent(const std::string& name, const std::string& version)
{
    char buffer[256] = {};
    // snprintf cuts anything past 255 bytes and always terminates, producing text such as
    // "ODBC/<DriverVersion> (Linux 6.1-x86_64) CPP/CPP14".
    std::snprintf(buffer, sizeof(buffer), "ODBC/%s (%s %s) CPP/%s", DriverVersion, name.c_str(), version.c_str(),
                  cppVersion().c_str());
    return buffer;
}

std::string userAgent() { return formatUserAgent(osName(), osVersion()); }

} // namespace cx
