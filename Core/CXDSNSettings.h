#pragma once
// The settings of one data source while ConfigDSN adds or configures it: read from the
// installer's attributes, the driver's odbcinst.ini section or the DSN's odbc.ini section, and
// saved back to odbc.ini through the ODBC installer library, the password never among them.
#include "Support/ErrorException.h"
#include "Support/simba_wstring.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Simba {
namespace Caldrix {

/// The ODBC installer functions the DSN set-up uses (unixODBC's libodbcinst), behind an
/// interface so that its failures can be played in tests. Texts are UTF-8.
class IDsnInstaller {
public:
    virtual ~IDsnInstaller() = default;
    virtual bool ValidDSN(const std::string& dsn) = 0;
    virtual bool WriteDSNToIni(const std::string& dsn, const std::string& driver) = 0;
    virtual bool WritePrivateProfileString(const std::string& section, const std::string& key,
                                           const std::string& value, const std::string& file) = 0;
    /// Like SQLGetPrivateProfileString: with an empty `key` the NUL-separated key list; the
    /// count of bytes written (at most capacity - 1).
    virtual int GetPrivateProfileString(const std::string& section, const std::string* key, char* buffer,
                                        int capacity, const std::string& file) = 0;
    virtual bool RemoveDSNFromIni(const std::string& dsn) = 0;
    /// Hands an error to the application's SQLInstallerError.
    virtual void PostInstallerError(uint32_t code, const std::string& message) = 0;
};

/// The installer library itself.
IDsnInstaller& OdbcInstaller();

/// A configuration error: a key of "ConfigErrorMessages" with its parameters.
class ConfigDialogException : public Support::ErrorException {
public:
    explicit ConfigDialogException(const simba_wstring& key, std::vector<simba_wstring> parameters = {});
    ConfigDialogException(const simba_wstring& key, Support::DiagState state, std::vector<simba_wstring> parameters = {});
};

/// Ordered by character code, as the installer's attribute text is.
using DSNAttributes = std::map<simba_wstring, simba_wstring>;

/// The installer's attribute text: KEY=VALUE pairs, each ended by a NUL, the list by an empty
/// one; within a pair a backslash also separates pairs. A pair without "=", or with an empty
/// key or value, is ignored; the first value of a key stays. Null text gives no pairs.
DSNAttributes ParseDSNAttributes(const char* attributes);

/// Text that can stand in an ini file: no line breaks or other control characters (a value
/// holding "\n[x]" would add a section), and for a section or key name none of "[]=".
bool IsIniSafeValue(const simba_wstring& value);
bool IsIniSafeName(const simba_wstring& name);

class CXDSNSettings {
public:
    explicit CXDSNSettings(IDsnInstaller& installer) : m_installer(installer) {}

    void SetFromAttributes(const DSNAttributes& attributes);
    /// The driver's odbcinst.ini section, except its libraries and the installer's count of
    /// installations, fills in what the attributes left out: the application's values win.
    void LoadDriverDefaults();
    /// The DSN's odbc.ini section, except DSN and Setup, fills in what the attributes left out,
    /// so that the attributes are the changes a configuration makes.
    void LoadFromDSN();
    /// Checks the name (the installer's rule and ini safety: "DSNError") and makes it the DSN.
    void SetDSN(const simba_wstring& name);
    /// Registers the DSN and writes every entry but DSN and PWD ("WriteError" names the key that
    /// failed, "ValueError" one whose text cannot stand in the file, before anything is
    /// written); then removes the DSN of the first name when it was renamed.
    void Save();

    /// A key's value; an absent key is added with an empty value.
    simba_wstring& operator[](const simba_wstring& key) { return m_entries[key]; }
    const std::map<simba_wstring, simba_wstring>& Entries() const { return m_entries; }
    const simba_wstring& GetDSN() const { return m_dsn; }
    const simba_wstring& GetDriver() const { return m_driver; }

    /// The keys and values of an ini section ("odbc.ini" or "odbcinst.ini").
    std::map<simba_wstring, simba_wstring> ReadIniSection(const simba_wstring& section, const std::string& file);

private:
    /// Adds every entry of the section the entries lack, except the keys named (compared
    /// without case).
    void LoadSection(const simba_wstring& section, const std::string& file, std::vector<simba_wstring> except);

    IDsnInstaller& m_installer;
    std::map<simba_wstring, simba_wstring> m_entries;
    simba_wstring m_driver{u""};
    simba_wstring m_dsn{u""};
    simba_wstring m_firstDsn{u""};
};

} // namespace Caldrix
} // namespace Simba
