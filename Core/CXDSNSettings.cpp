/*
 * Holds and stores one data source's entries for ConfigDSN. The attribute text is parsed into a
 * map and SetFromAttributes copies it in. LoadDriverDefaults or LoadFromDSN then fills the gaps
 * from ini sections read through ReadGrowing, and SetDSN and Save check and write the result. All
 * installer access goes through IDsnInstaller, which LibraryInstaller forwards to the ODBC
 * installer library. m_firstDsn remembers the name the settings arrived under, so that Save can
 * remove it after a rename.
 */
#include "Core/CXDSNSettings.h"

#include "KitCodes.h"
#include "Platform/support/Logger.h"

#include <odbcinst.h>

#include <algorithm>
#include <cstring>

namespace Simba {
namespace Caldrix {

namespace {

const char* const NS = "Simba::Caldrix";
const char* const CLS = "CXDSNSettings";

// The buffer sizes are tried in turn: 4096, 8192, then 16384.
constexpr int kFirstBufferSize = 4096;
constexpr int kLastBufferSize = 16384;

class LibraryInstaller : public IDsnInstaller {
public:
    bool ValidDSN(const std::string& dsn) override { return SQLValidDSN(dsn.c_str()); }
    bool WriteDSNToIni(const std::string& dsn, const std::string& driver) override
    {
        return SQLWriteDSNToIni(dsn.c_str(), driver.c_str());
    }
    bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                                   const std::string& file) override
    {
        return SQLWritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), file.c_str());
    }
    int GetPrivateProfileString(const std::string& section, const std::string* key, char* buffer, int capacity,
                                const std::string& file) override
    {
        // A null key passes nullptr, which asks for the section's NUL-separated key list. The
        // default text is empty.
        return SQLGetPrivateProfileString(section.c_str(), key ? key->c_str() : nullptr, "", buffer, capacity,
                                          file.c_str());
    }
    bool RemoveDSNFromIni(const std::string& dsn) override { return SQLRemoveDSNFromIni(dsn.c_str()); }
    void PostInstallerError(uint32_t code, const std::string& message) override
    {
        SQLPostInstallerError(code, message.c_str());
    }
};

bool IsOneOf(const simba_wstring& key, const std::vector<simba_wstring>& keys)
{
    // Matches without case, so "pwd" is left out just as "PWD" is.
    return std::any_of(keys.begin(), keys.end(), [&](const simba_wstring& k) { return k.IsEqual(key, false); });
}

/// Reads into a buffer that doubles from 4096 bytes up to 16384 while the text fills it; the
/// text, and whether it fitted.
std::string ReadGrowing(IDsnInstaller& installer, const std::string& section, const std::string* key,
                        const std::string& file, bool* fitted)
{
    std::vector<char> buffer;
    int count = 0;
    for (int size = kFirstBufferSize; size <= kLastBufferSize; size *= 2) {
        buffer.assign(static_cast<size_t>(size), '\0');
        // A negative return counts as 0. A result of size - 1 means the text may have been cut, so
        // the next size is tried. Example: a 5000-byte value returns 4095 in 4096 bytes, then 5000
        // in 8192, which fits. A text that still fills 16384 bytes comes back cut to 16383 bytes,
        // with fitted false.
        count = std::clamp(installer.GetPrivateProfileString(section, key, buffer.data(), size, file), 0, size - 1);
        *fitted = count < size - 1;
        if (*fitted)
            break;
    }
    return std::string(buffer.data(), static_cast<size_t>(count));
}

} // namespace

IDsnInstaller& OdbcInstaller()
{
    // One instance for the whole process, built on the first call.
    static LibraryInstaller installer;
    return installer;
}

ConfigDialogException::ConfigDialogException(const simba_wstring& key, std::vector<simba_wstring> parameters)
    : ConfigDialogException(key, Support::DIAG_GENERAL_ERROR, std::move(parameters))
{
}

ConfigDialogException::ConfigDialogException(const simba_wstring& key, Support::DiagState state,
                                             std::vector<simba_wstring> parameters)
    : ErrorException(state, Support::DRIVER_COMPONENT_ID, key, std::move(parameters))
{
}

DSNAttributes ParseDSNAttributes(const char* attributes)
{
    DSNAttributes pairs;
    if (!attributes)
        return pairs;
    // Each pair ends at its NUL. An empty string, that is two NULs in a row, ends the list.
    for (const char* pair = attributes; *pair; pair += std::strlen(pair) + 1) {
        const std::string text(pair);
        size_t begin = 0;
        while (begin <= text.size()) {
            // Without a further backslash, end is the text's length and begin then passes the
            // size, which ends the loop. Example: DSN=a\Server=b gives DSN=a and Server=b.
            const size_t end = std::min(text.find('\\', begin), text.size());
            const std::string segment = text.substr(begin, end - begin);
            const size_t equals = segment.find('=');
            // Only the first '=' splits, so "K=a=b" gives key K and value "a=b". emplace keeps the
            // first value seen for a key.
            if (equals != std::string::npos && equals > 0 && equals + 1 < segment.size())
                pairs.emplace(simba_wstring(segment.substr(0, equals)), simba_wstring(segment.substr(equals + 1)));
            begin = end + 1;
        }
    }
    return pairs;
}

bool IsIniSafeValue(const simba_wstring& value)
{
    // Refuses anything below 0x20, which includes tab, CR and LF, and also DEL.
    return std::none_of(value.Str().begin(), value.Str().end(), [](char16_t c) { return c < 0x20 || c == 0x7f; });
}

bool IsIniSafeName(const simba_wstring& name)
{
    // A leading '#' or ';' would be read back as an ini comment line.
    if (name.IsEmpty() || !IsIniSafeValue(name) || name.Str()[0] == u'#' || name.Str()[0] == u';')
        return false;
    return name.Str().find_first_of(u"[]=") == std::u16string::npos;
}

void CXDSNSettings::SetFromAttributes(const DSNAttributes& attributes)
{
    for (const auto& [key, value] : attributes) {
        if (key.IsEqual(simba_wstring(u"DSN"), false)) {
            // m_firstDsn records the name the settings came in with, so Save can tell when a
            // rename happened.
            m_dsn = value;
            m_firstDsn = value;
        } else if (key.IsEqual(simba_wstring(u"Driver"), false)) {
            m_driver = value;
        } else if (key.IsEqual(simba_wstring(u"Setup"), false)) {
            // Only Setup is dropped. DSN and Driver fall through and are kept as entries as well.
            continue;
        }
        m_entries[key] = value;
    }
}

std::map<simba_wstring, simba_wstring> CXDSNSettings::ReadIniSection(const simba_wstring& section,
                                                                    const std::string& file)
{
    std::map<simba_wstring, simba_wstring> values;
    const std::string name = section.GetAsUTF8();
    bool fitted = false;
    const std::string keys = ReadGrowing(m_installer, name, nullptr, file, &fitted);
    // A key list that did not fit may end in a cut-off key, so nothing is returned rather than a
    // wrong set of keys.
    if (!fitted || keys.empty())
        return values;
    for (size_t pos = 0; pos < keys.size();) {
        // Keys are NUL-separated: the string stops at the next NUL, and pos then moves past it.
        const std::string key(keys.c_str() + pos);
        pos += key.size() + 1;
        if (!key.empty())
            values[simba_wstring(key)] = simba_wstring(ReadGrowing(m_installer, name, &key, file, &fitted));
    }
    return values;
}

void CXDSNSettings::LoadSection(const simba_wstring& section, const std::string& file,
                                std::vector<simba_wstring> except)
{
    for (const auto& [key, value] : ReadIniSection(section, file))
        if (!IsOneOf(key, except))
            m_entries.emplace(key, value);
}

void CXDSNSettings::LoadDriverDefaults()
{
    // Without a driver name there is no section to read.
    if (m_driver.IsEmpty())
        return;
    // The library paths and the installer's count of installations describe the driver, not a
    // data source: a DSN names its driver by the driver's name.
    LoadSection(m_driver, "odbcinst.ini",
                {simba_wstring(u"Setup"), simba_wstring(u"Driver"), simba_wstring(u"UsageCount")});
}

void CXDSNSettings::LoadFromDSN()
{
    if (!m_dsn.IsEmpty())
        LoadSection(m_dsn, "odbc.ini", {simba_wstring(u"DSN"), simba_wstring(u"Setup")});
}

void CXDSNSettings::SetDSN(const simba_wstring& name)
{
    // The ini check runs first, so an empty or unsafe name never reaches ValidDSN.
    if (!IsIniSafeName(name) || !m_installer.ValidDSN(name.GetAsUTF8()))
        throw ConfigDialogException(simba_wstring(u"DSNError"));
    // m_firstDsn is not changed, so a new name set here counts as a rename in Save.
    m_entries[simba_wstring(u"DSN")] = name;
    m_dsn = name;
}

void CXDSNSettings::Save()
{
    // The DSN is registered through WriteDSNToIni rather than written as a key, and the password
    // is never stored. Both keys are matched without case.
    const std::vector<simba_wstring> unsaved = {simba_wstring(u"DSN"), simba_wstring(u"PWD")};
    // Everything is checked before the first write, so a refused text leaves the store as it was.
    if (!IsIniSafeName(m_dsn))
        throw ConfigDialogException(simba_wstring(u"DSNError"));
    // The driver is checked as a name as well. m_dsn, checked just before it, may come straight
    // from the attributes rather than through SetDSN.
    if (!IsIniSafeName(m_driver))
        throw ConfigDialogException(simba_wstring(u"ValueError"), {simba_wstring(u"Driver")});
    for (const auto& [key, value] : m_entries)
        if (!IsOneOf(key, unsaved) && (!IsIniSafeName(key) || !IsIniSafeValue(value)))
            throw ConfigDialogException(simba_wstring(u"ValueError"), {key});
    const std::string dsn = m_dsn.GetAsUTF8();
    // Registering the DSN is the first write. Its failure reports Driver as the key.
    if (!m_installer.WriteDSNToIni(dsn, m_driver.GetAsUTF8()))
        throw ConfigDialogException(simba_wstring(u"WriteError"), {simba_wstring(u"Driver")});
    for (const auto& [key, value] : m_entries) {
        if (IsOneOf(key, unsaved))
            continue;
        if (!m_installer.WritePrivateProfileString(dsn, key.GetAsUTF8(), value.GetAsUTF8(), "ODBC.INI")) {
            CX_LOG_ERROR(NS, CLS, "Save", "failed to write %s of %s", key.GetAsUTF8().c_str(), dsn.c_str());
            throw ConfigDialogException(simba_wstring(u"WriteError"), {key});
        }
    }
    // The old DSN is removed only after every write has succeeded. If the removal succeeds,
    // m_firstDsn takes the new name, so a second Save removes nothing. A failed removal raises no
    // error and keeps the old name for a later Save.
    if (!m_firstDsn.IsEmpty() && m_firstDsn != m_dsn && m_installer.RemoveDSNFromIni(m_firstDsn.GetAsUTF8()))
        m_firstDsn = m_dsn;
}

} // namespace Caldrix
} // namespace Simba
