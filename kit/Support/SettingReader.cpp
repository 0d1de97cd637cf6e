/*
 * Reads driver-wide settings through one process-wide source that is created lazily. CurrentSource
 * builds an ini source from the environment variable, or else from the module folder and the
 * branding word, and every ReadSetting goes through it. The ini source keeps the parsed section
 * and parses again only when the file's modification time or size changes. A parse failure is
 * stored and rethrown by each Get until the file changes. SetBranding and SetSource replace or
 * drop the shared source under g_readerLock, and callers that still hold the old pointer keep
 * using it.
 */
#include "Support/SettingReader.h"

#include "Support/ModuleInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace Simba {
namespace Support {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string TrimText(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return "";
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

ErrorException SettingsFileError(const std::string& path, const std::string& reason)
{
    return ErrorException(DIAG_GENERAL_ERROR, KIT_COMPONENT_ID, simba_wstring(u"DriverSettingsFileError"),
                          {simba_wstring(path), simba_wstring(reason)});
}

// g_readerLock guards g_branding and g_source; each source guards its own values with its own
// lock.
std::mutex g_readerLock;
std::string g_branding = "Caldrix";
std::shared_ptr<ISettingSource> g_source;

} // namespace

std::optional<std::string> MemorySettingSource::Get(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void MemorySettingSource::Set(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_values[name] = value;
}

IniSettingSource::IniSettingSource(std::string path, std::string section)
    : m_path(std::move(path)), m_section(Lower(std::move(section)))
{
}

std::optional<std::string> IniSettingSource::Get(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Reload runs under m_lock, so two threads never parse the file at once and no caller sees a
    // half-filled map.
    Reload();
    if (m_parseError)
        throw *m_parseError;
    const auto it = m_values.find(Lower(name));
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

void IniSettingSource::Reload()
{
    struct stat info {};
    if (stat(m_path.c_str(), &info) != 0) {
        // No file is no settings, not an error: every setting has its default.
        m_values.clear();
        m_parseError.reset();
        m_loaded = false;
        return;
    }
    // A change is detected only through the modification time and the size, so an edit that leaves
    // both unchanged is not seen.
    if (m_loaded && info.st_mtim.tv_sec == m_mtime.tv_sec && info.st_mtim.tv_nsec == m_mtime.tv_nsec
        && info.st_size == m_size)
        return;

    m_loaded = true;
    m_mtime = info.st_mtim;
    m_size = info.st_size;
    // Old values and any old error are dropped before parsing, so a failed parse leaves no stale
    // settings behind.
    m_values.clear();
    m_parseError.reset();

    std::ifstream in(m_path);
    if (!in) {
        m_parseError = SettingsFileError(m_path, "the file cannot be read");
        return;
    }
    std::string line;
    std::string section;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = TrimText(line);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        if (text[0] == '[') {
            // A section header must end with ']'; its name is trimmed and lowered, e.g. "[ Driver
            // ]" becomes "driver" and matches m_section.
            if (text.back() != ']') {
                m_parseError = SettingsFileError(m_path, "line " + std::to_string(number) + ": unterminated section name");
                m_values.clear();
                return;
            }
            section = Lower(TrimText(text.substr(1, text.size() - 2)));
            continue;
        }
        const size_t eq = text.find('=');
        // A line with no '=' or starting with '=' fails the whole file and clears the values
        // already read, so the settings come all or none.
        if (eq == std::string::npos || eq == 0) {
            m_parseError = SettingsFileError(m_path, "line " + std::to_string(number) + ": expected name = value");
            m_values.clear();
            return;
        }
        // Lines of other sections are checked for syntax but not kept; a name that appears twice
        // keeps its last value.
        if (section == m_section)
            m_values[Lower(TrimText(text.substr(0, eq)))] = TrimText(text.substr(eq + 1));
    }
}

void SimbaSettingReader::SetBranding(const std::string& product)
{
    std::lock_guard<std::mutex> guard(g_readerLock);
    if (product != g_branding) {
        g_branding = product;
        g_source.reset();
    }
}

std::shared_ptr<ISettingSource> SimbaSettingReader::CurrentSource()
{
    std::lock_guard<std::mutex> guard(g_readerLock);
    if (!g_source) {
        // An empty environment variable counts as unset.
        const char* configured = std::getenv("CX_DRIVER_CONFIG");
        const std::string path = (configured && *configured)
            ? std::string(configured)
            : ModuleDirectory() + "/" + Lower(g_branding) + ".ini";
        g_source = std::make_shared<IniSettingSource>(path, "Driver");
    }
    return g_source;
}

std::string SimbaSettingReader::ReadSetting(const std::string& name)
{
    // An absent setting reads as empty, so a caller cannot tell it apart from one set to an empty
    // value; a malformed file throws from here.
    return CurrentSource()->Get(name).value_or("");
}

void SimbaSettingReader::SetSource(std::shared_ptr<ISettingSource> source)
{
    std::lock_guard<std::mutex> guard(g_readerLock);
    g_source = std::move(source);
}

} // namespace Support
} // namespace Simba
