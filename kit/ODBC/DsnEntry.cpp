#include "ODBC/DsnEntry.h"

#include <odbcinst.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Simba {
namespace ODBC {

namespace {

const size_t kIniValueMax = 65536;

std::string Trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

/// The installer's user file: $ODBCINI, else .odbc.ini in the user's home folder.
std::string UserIniPath()
{
    const char* named = std::getenv("ODBCINI");
    if (named && *named)
        return named;
    const passwd* user = getpwuid(getuid());
    return std::string(user && user->pw_dir ? user->pw_dir : "/home") + "/.odbc.ini";
}

/// The installer's system file: odbc.ini in $ODBCSYSINI, else in /etc.
std::string SystemIniPath()
{
    const char* folder = std::getenv("ODBCSYSINI");
    return std::string(folder ? folder : "/etc") + "/odbc.ini";
}

/// The entry as this reader finds it in the files of the configuration mode.
IniEntries ParseDsnFiles(const std::string& dsn, bool& found)
{
    UWORD mode = ODBC_BOTH_DSN;
    SQLGetConfigMode(&mode);
    // Both: the user file is opened, the system file added to it.
    std::vector<std::pair<std::string, IniLines>> files;
    if (mode != ODBC_SYSTEM_DSN)
        files.emplace_back(UserIniPath(), IniLines::LeadingBlanksSkipped);
    if (mode != ODBC_USER_DSN)
        files.emplace_back(SystemIniPath(),
                           files.empty() ? IniLines::LeadingBlanksSkipped : IniLines::IndentedLinesSkipped);
    found = false;
    for (const auto& [file, lines] : files) {
        std::string text;
        if (!ReadFile(file, text))
            continue;
        IniEntries entries = ParseIniSection(text, dsn, lines, found);
        if (found)
            return entries;
    }
    return {};
}

/// The entry's key names as the installer lists them (each ended by a NUL).
std::vector<std::string> InstallerKeys(const std::string& dsn, size_t expectedBytes)
{
    std::vector<char> keys(std::max(kIniValueMax, expectedBytes + 2), '\0');
    const int length = SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys.data(),
                                                  static_cast<int>(keys.size() - 1), "odbc.ini");
    std::vector<std::string> names;
    if (length <= 0)
        return names;
    size_t pos = 0;
    const size_t end = std::min<size_t>(static_cast<size_t>(length), keys.size() - 1);
    while (pos < end && keys[pos]) {
        names.emplace_back(keys.data() + pos);
        pos += names.back().size() + 1;
    }
    return names;
}

std::string InstallerValue(const std::string& dsn, const std::string& key)
{
    std::vector<char> buffer(kIniValueMax, '\0');
    const int length = SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "", buffer.data(),
                                                  static_cast<int>(buffer.size()), "odbc.ini");
    return length > 0 ? std::string(buffer.data(), std::min<size_t>(length, buffer.size() - 1)) : std::string();
}

} // namespace

IniEntries ParseIniSection(const std::string& text, const std::string& name, IniLines lines, bool& found)
{
    found = false;
    IniEntries entries;
    std::istringstream input(text);
    std::string line;
    bool inside = false;
    while (std::getline(input, line)) {
        if (lines == IniLines::LeadingBlanksSkipped) {
            size_t start = 0;
            while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start])))
                ++start;
            line.erase(0, start);
        }
        if (line.empty())
            continue;
        if (line[0] == '[') {
            if (found && inside)
                break;   // the first section of that name is the one
            const size_t close = line.find(']');
            const std::string section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            inside = strcasecmp(section.c_str(), name.c_str()) == 0;
            found = found || inside;
            continue;
        }
        if (!inside || line[0] == '#' || line[0] == ';' || std::isspace(static_cast<unsigned char>(line[0])))
            continue;
        const size_t equals = line.find('=');
        std::string key = Trimmed(line.substr(0, equals));
        if (key.empty())
            continue;
        entries.emplace_back(std::move(key), equals == std::string::npos ? std::string() : Trimmed(line.substr(equals + 1)));
    }
    return entries;
}

IniEntries ReadDsnEntry(const std::string& dsn)
{
    bool found = false;
    IniEntries parsed = ParseDsnFiles(dsn, found);
    size_t bytes = 0;
    for (const auto& entry : parsed)
        bytes += entry.first.size() + 1;
    const std::vector<std::string> listed = InstallerKeys(dsn, bytes);
    bool same = listed.size() == parsed.size();
    for (size_t i = 0; same && i < listed.size(); ++i)
        same = listed[i] == parsed[i].first;
    if (same)
        return parsed;
    // The files read otherwise than the installer reads them (a line too long for it, a file it
    // could not open): its own answers, key by key.
    IniEntries entries;
    for (const std::string& key : listed)
        entries.emplace_back(key, InstallerValue(dsn, key));
    return entries;
}

} // namespace ODBC
} // namespace Simba
