// ConfigDSN: the attribute text, the settings it saves (never the password), the checks that
// keep odbc.ini intact, the dialogs played by a scripted user, and the installer's errors.
#include "Core/CXDSNConfigDialog.h"
#include "Core/CXLoginDialog.h"
#include "support/ScriptedDialogHost.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <odbcinst.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Simba;
using Caldrix::ConfigureDataSource;
using Caldrix::IDC_DSN;
using Caldrix::IDC_SERVER;
using Caldrix::IDC_TRACING;
using Caldrix::IDC_UID;
using DSI::DialogWindow;

namespace {

using Section = std::map<std::string, std::string>;

/// The installer's attribute text: each pair ended by a NUL, the list by one more.
std::string Attributes(std::initializer_list<const char*> pairs)
{
    // Each pair gets its own NUL and the list one more. {"A=1", "B=2"} gives "A=1\0B=2\0\0", and
    // an empty list gives a single NUL; std::string keeps the embedded NULs.
    std::string text;
    for (const char* pair : pairs)
        text += std::string(pair) + '\0';
    return text + '\0';
}

/// The installer library played in memory: odbc.ini and odbcinst.ini as maps, every write in a
/// log, failures on request. Registering a DSN replaces its section, as unixODBC does.
class FakeInstaller : public Caldrix::IDsnInstaller {
public:
    // Name checking goes to the installer library's own SQLValidDSN, so the fake accepts and
    // refuses the same names it does.
    bool ValidDSN(const std::string& dsn) override { return SQLValidDSN(dsn.c_str()); }
    bool WriteDSNToIni(const std::string& dsn, const std::string& driver) override
    {
        // The attempt is logged before the failure check, so a failed registration still leaves
        // one log entry.
        log.push_back("register " + dsn + " " + driver);
        if (failRegister)
            return false;
        // The whole section is replaced by one holding only Driver, dropping every key it had
        // before.
        odbcIni[dsn] = {{"Driver", driver}};
        return true;
    }
    bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                                   const std::string& file) override
    {
        // Every settings write must target ODBC.INI.
        EXPECT_EQ(file, "ODBC.INI");
        log.push_back("write " + key);
        // Only the write of the key named in failKey fails, and its value is not stored.
        if (key == failKey)
            return false;
        odbcIni[section][key] = value;
        return true;
    }
    int GetPrivateProfileString(const std::string& section, const std::string* key, char* buffer, int capacity,
                                const std::string& file) override
    {
        // Reads come from odbcinst.ini only when that file is named; any other name reads
        // odbc.ini.
        auto& ini = file == "odbcinst.ini" ? odbcinstIni : odbcIni;
        const auto found = ini.find(section);
        std::string text;
        if (found != ini.end()) {
            // A null key lists the section's key names, each ended by a NUL. A missing section or
            // key leaves the text empty.
            if (!key) {
                for (const auto& entry : found->second)
                    text += entry.first + '\0';
            } else if (found->second.count(*key)) {
                text = found->second.at(*key);
            }
        }
        // At most capacity - 1 characters are copied and a NUL always follows; the count copied is
        // returned. "h1" into a capacity of 10 returns 2.
        const int count = std::min<int>(static_cast<int>(text.size()), capacity - 1);
        std::copy(text.begin(), text.begin() + count, buffer);
        buffer[count] = '\0';
        return count;
    }
    bool RemoveDSNFromIni(const std::string& dsn) override
    {
        log.push_back("remove " + dsn);
        // This succeeds only when the section existed.
        return odbcIni.erase(dsn) == 1;
    }
    void PostInstallerError(uint32_t code, const std::string& message) override
    {
        // Errors pile up in posting order; LastError reads the newest.
        errors.emplace_back(code, message);
    }

    // These are the section name mapped to its key and value pairs, one map for each file.
    std::map<std::string, Section> odbcIni, odbcinstIni;
    std::vector<std::string> log;
    std::vector<std::pair<uint32_t, std::string>> errors;
    bool failRegister = false;
    std::string failKey;
};

/// The dialog's keys as OK stores them when nothing else is given.
Section DialogDefaults()
{
    // When the dialog is given no tracing value it stores "4"; the other dialog keys are stored
    // empty.
    return {{"UID", ""},       {"SERVER", ""}, {"DATABASE", ""},      {"SCHEMA", ""}, {"WAREHOUSE", ""},
            {"ROLE", ""},      {"TRACING", "4"}, {"AUTHENTICATOR", ""}, {"PROXY", ""}, {"NO_PROXY", ""}};
}

// Values are laid over a copy of section, so later keys win over the defaults.
Section With(Section section, const Section& values)
{
    for (const auto& [key, value] : values)
        section[key] = value;
    return section;
}

class DSNConfig : public ::testing::Test {
protected:
    // The driver's odbcinst.ini section: its Description becomes a new DSN's description, while
    // Driver, Setup and UsageCount must not end up in the DSN.
    DSNConfig() { installer.odbcinstIni["Caldrix"] = {{"Driver", "/opt/lib.so"}, {"Setup", "/opt/lib.so"},
                                                      {"UsageCount", "1"}, {"Description", "The driver"}}; }

    // The driver name is always "Caldrix". A null window means no dialog is shown.
    bool Config(uint16_t request, const std::string& attributes, void* window = nullptr)
    {
        return ConfigureDataSource(installer, window, request, "Caldrix", attributes.c_str());
    }
    // Gives 0 while no error has been posted.
    uint32_t LastError() const { return installer.errors.empty() ? 0 : installer.errors.back().first; }

    FakeInstaller installer;
    // Only its address is passed, as the parent window of a dialog.
    int window = 0;
};

TEST(ParseDSNAttributes, PairsSeparatedByNulsAndBackslashes)
{
    struct Case {
        std::string text;
        std::map<std::string, std::string> pairs;
    };
    // A backslash separates pairs like a NUL does. In the third case "noequals" has no '=', "=v"
    // has no key and "k=" has no value, so all three are dropped, while "k2=v=2" keeps everything
    // after the first '='. The fourth case shows the first of a duplicate key wins and that keys
    // keep their case.
    const Case cases[] = {
        {Attributes({"DSN=a\\SERVER=b"}), {{"DSN", "a"}, {"SERVER", "b"}}},
        {Attributes({"DSN=a", "SERVER=b", "UID=c"}), {{"DSN", "a"}, {"SERVER", "b"}, {"UID", "c"}}},
        {Attributes({"noequals\\=v\\k=\\k2=v=2"}), {{"k2", "v=2"}}},
        {Attributes({"A=1", "A=2", "a=3"}), {{"A", "1"}, {"a", "3"}}},
        {Attributes({}), {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> parsed;
        for (const auto& [key, value] : Caldrix::ParseDSNAttributes(c.text.c_str()))
            parsed[key.GetAsUTF8()] = value.GetAsUTF8();
        EXPECT_EQ(parsed, c.pairs) << c.text;
    }
    // A null attribute pointer parses to no pairs.
    EXPECT_TRUE(Caldrix::ParseDSNAttributes(nullptr).empty());
}

TEST_F(DSNConfig, AddingWithoutAWindowSavesEverythingButThePassword)
{
    // " h " is stored trimmed as "h". PWD and Setup are given but must not be stored.
    ASSERT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=new", "SERVER= h ", "PWD=Secret-9", "Setup=/x.so",
                                                 "Description=Mine", "TRACING=6"})));
    EXPECT_EQ(installer.log.front(), "register new Caldrix");
    // The application's values win over the driver's defaults; the libraries and the
    // installer's usage count do not belong to a DSN.
    EXPECT_EQ(installer.odbcIni["new"],
              With(DialogDefaults(), {{"Driver", "Caldrix"}, {"SERVER", "h"}, {"Description", "Mine"}, {"TRACING", "6"}}));
    // The DSN is the section's name, never a key in it, and the password is never written.
    for (const std::string& entry : installer.log)
        EXPECT_TRUE(entry != "write PWD" && entry != "write DSN") << entry;
    EXPECT_TRUE(installer.errors.empty());
}

TEST_F(DSNConfig, ConfiguringAppliesTheAttributesToTheStoredSettings)
{
    // Stored keys other than PWD survive even though registration replaces the section, and the
    // stored TRACING of 2 wins over the dialog default of 4.
    installer.odbcIni["old"] = {{"Driver", "Caldrix"}, {"SERVER", "h1"}, {"UID", "u"}, {"TRACING", "2"},
                                {"PWD", "Secret-9"}, {"Extra", "keep"}};
    ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=old", "SERVER=h2"})));
    EXPECT_EQ(installer.odbcIni["old"], With(DialogDefaults(), {{"Driver", "Caldrix"}, {"SERVER", "h2"}, {"UID", "u"},
                                                               {"TRACING", "2"}, {"Extra", "keep"}}));
}

TEST_F(DSNConfig, RemovingPassesTheNamedDSN)
{
    installer.odbcIni["old"] = {{"Driver", "Caldrix"}};
    EXPECT_TRUE(Config(ODBC_REMOVE_DSN, Attributes({"DSN=old"})));
    EXPECT_EQ(installer.odbcIni.count("old"), 0u);
    // Without a DSN attribute the empty name reaches RemoveDSNFromIni, which finds no section, so
    // the removal fails.
    EXPECT_FALSE(Config(ODBC_REMOVE_SYS_DSN, Attributes({"SERVER=x"})));
    EXPECT_EQ(installer.log.back(), "remove ");   // no DSN attribute: an empty name
    EXPECT_EQ(LastError(), static_cast<uint32_t>(ODBC_ERROR_REMOVE_DSN_FAILED));
}

TEST_F(DSNConfig, UnknownRequestsDoNothing)
{
    // 0 and 7 are not request codes; they must be refused before anything is written.
    for (uint16_t request : {0, 7}) {
        EXPECT_FALSE(Config(request, Attributes({"DSN=x", "SERVER=h"})));
        EXPECT_EQ(LastError(), static_cast<uint32_t>(ODBC_ERROR_INVALID_REQUEST_TYPE));
    }
    EXPECT_TRUE(installer.log.empty());
}

TEST_F(DSNConfig, TextThatWouldBreakTheIniFileIsRefusedBeforeAnyWrite)
{
    struct Case {
        std::string attributes;
        uint32_t error;
    };
    // Names with '[' or a line break, or with no DSN at all, are bad names. A line break in a
    // value would start a new section with its own Driver, and ']' or a leading '#' in a key would
    // break the file, so these count as bad keyword values.
    const Case cases[] = {
        {Attributes({"DSN=bad[name", "SERVER=h"}), ODBC_ERROR_INVALID_DSN},
        {Attributes({"DSN=two\nlines", "SERVER=h"}), ODBC_ERROR_INVALID_DSN},
        {Attributes({"SERVER=h"}), ODBC_ERROR_INVALID_DSN},
        {Attributes({"DSN=ok", "SERVER=h\n[evil]\nDriver=/tmp/e.so"}), ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {Attributes({"DSN=ok", "SERVER=h", "k]ey=v"}), ODBC_ERROR_INVALID_KEYWORD_VALUE},
        {Attributes({"DSN=ok", "SERVER=h", "#k=v"}), ODBC_ERROR_INVALID_KEYWORD_VALUE},
    };
    for (const Case& c : cases) {
        // Cleared for each case so LastError belongs to that case; the log is never cleared, so an
        // empty log proves that no case wrote anything.
        installer.errors.clear();
        EXPECT_FALSE(Config(ODBC_ADD_DSN, c.attributes)) << c.attributes;
        EXPECT_EQ(LastError(), c.error) << c.attributes;
        EXPECT_TRUE(installer.log.empty()) << c.attributes;
    }
}

TEST_F(DSNConfig, AFailedWriteIsReportedWithTheKey)
{
    installer.failRegister = true;
    EXPECT_FALSE(Config(ODBC_ADD_DSN, Attributes({"DSN=new", "SERVER=h"})));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(ODBC_ERROR_WRITING_SYSINFO_FAILED));
    EXPECT_NE(installer.errors.back().second.find("Driver"), std::string::npos) << installer.errors.back().second;
    EXPECT_EQ(installer.log.size(), 1u);   // nothing written after the failed registration

    installer.failRegister = false;
    installer.failKey = "SERVER";
    EXPECT_FALSE(Config(ODBC_ADD_DSN, Attributes({"DSN=new", "SERVER=h"})));
    EXPECT_NE(installer.errors.back().second.find("SERVER"), std::string::npos) << installer.errors.back().second;
    // After SERVER fails, no later key is attempted.
    EXPECT_EQ(installer.log.back(), "write SERVER");   // the first failure ends the save
}

TEST_F(DSNConfig, AddDialogChecksTheNameAndRenames)
{
    // The add dialog has resource 105. OK stays disabled while the server field is empty or only
    // white space. Clearing TRACING makes the save store the default "4".
    cxtest::ScriptedDialogHost host([](DialogWindow& window) {
        EXPECT_EQ(window.GetResourceId(), 105);
        EXPECT_EQ(window.GetCaption().GetAsUTF8(), "Caldrix Configuration Dialog");
        EXPECT_EQ(window.GetItemText(IDC_DSN).GetAsUTF8(), "first");
        EXPECT_FALSE(window.IsItemEnabled(DSI::DIALOG_OK));   // no server yet
        EXPECT_TRUE(window.GetControl(IDC_SERVER).needsInput);
        window.Type(IDC_SERVER, simba_wstring(u"  h  "));
        EXPECT_TRUE(window.IsItemEnabled(DSI::DIALOG_OK));
        window.Type(IDC_SERVER, simba_wstring(u" \t"));
        EXPECT_FALSE(window.IsItemEnabled(DSI::DIALOG_OK));
        window.Type(IDC_SERVER, simba_wstring(u"h"));
        window.Type(IDC_TRACING, simba_wstring(u""));
        window.Type(IDC_DSN, simba_wstring(u"bad[name"));
        window.Click(DSI::DIALOG_OK);
        EXPECT_FALSE(window.IsEnded());   // the message is shown, the dialog stays for a correction
        window.Type(IDC_DSN, simba_wstring(u" second "));
        window.Click(DSI::DIALOG_OK);
    });
    // Only a name is given, with no server.
    ASSERT_TRUE(Config(ODBC_ADD_DSN, Attributes({"DSN=first"}), &window));
    // Exactly one message, from the refused "bad[name"; the second OK saves.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].first, "first");
    EXPECT_NE(host.messages[0].second.find("data source name is not valid"), std::string::npos);
    // The typed " second " is stored trimmed, and the description comes from the driver's
    // odbcinst.ini section.
    EXPECT_EQ(installer.odbcIni["second"], With(DialogDefaults(), {{"Driver", "Caldrix"}, {"SERVER", "h"},
                                                                  {"Description", "The driver"}}));
    // The old section is removed after the new one is saved.
    EXPECT_EQ(installer.log.back(), "remove first");
}

TEST_F(DSNConfig, ConfigureDialogShowsTheStoredValuesAndKeepsTheName)
{
    installer.odbcIni["old"] = {{"Driver", "Caldrix"}, {"SERVER", "h1"}, {"UID", "u"}, {"Extra", "keep"}};
    cxtest::ScriptedDialogHost host([](DialogWindow& window) {
        // The configure dialog has resource 205, and its DSN field refuses typing, so the name is
        // kept.
        EXPECT_EQ(window.GetResourceId(), 205);
        EXPECT_EQ(window.GetItemText(IDC_SERVER).GetAsUTF8(), "h1");
        EXPECT_TRUE(window.IsItemEnabled(DSI::DIALOG_OK));
        EXPECT_FALSE(window.Type(IDC_DSN, simba_wstring(u"renamed")));
        window.Type(IDC_UID, simba_wstring(u"v"));
        window.Click(DSI::DIALOG_OK);
    });
    ASSERT_TRUE(Config(ODBC_CONFIG_DSN, Attributes({"DSN=old"}), &window));
    EXPECT_EQ(installer.odbcIni["old"],
              With(DialogDefaults(), {{"Driver", "Caldrix"}, {"SERVER", "h1"}, {"UID", "v"}, {"Extra", "keep"}}));
    EXPECT_EQ(installer.odbcIni.size(), 1u);
}

TEST_F(DSNConfig, CancelOrNoWayToShowTheDialogWritesNothing)
{
    {
        // The host exists only inside this block, so the next call has no host and cannot prompt.
        cxtest::ScriptedDialogHost host([](DialogWindow& window) { window.Click(DSI::DIALOG_CANCEL); });
        EXPECT_FALSE(Config(ODBC_ADD_DSN, Attributes({"DSN=new", "SERVER=h"}), &window));
        EXPECT_EQ(LastError(), static_cast<uint32_t>(ODBC_ERROR_USER_CANCELED));
    }
    EXPECT_FALSE(Config(ODBC_ADD_DSN, Attributes({"DSN=new", "SERVER=h"}), &window));
    EXPECT_EQ(LastError(), static_cast<uint32_t>(ODBC_ERROR_REQUEST_FAILED));
    EXPECT_NE(installer.errors.back().second.find("cannot prompt"), std::string::npos) << installer.errors.back().second;
    EXPECT_TRUE(installer.log.empty());
}

TEST(DSNConfigInstaller, RenameThroughTheInstallerLibrary)
{
    // unixODBC's own library over a private configuration.
    cxtest::TempDir dir;
    dir.write("odbcinst.ini", "[Caldrix]\nDriver=/opt/lib.so\nSetup=/opt/lib.so\n");
    dir.write("odbc.ini", "[first]\nDriver=Caldrix\nSERVER=h\nPWD=Hand-Written-1\n");
    // ODBCSYSINI points the library at the temporary directory, and ODBCINI at the temporary
    // odbc.ini. HOME is set too, so user files are looked up there. The variables stay set for
    // later tests in the process.
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
    setenv("HOME", dir.path().c_str(), 1);
    int window = 0;
    cxtest::ScriptedDialogHost host([](DialogWindow& window) {
        window.Type(IDC_SERVER, simba_wstring(u"h"));
        window.Type(IDC_DSN, simba_wstring(u"second"));
        window.Type(IDC_UID, simba_wstring(u"alice"));
        window.Click(DSI::DIALOG_OK);
    });
    // The literal adds its own NUL after the one written, giving the list's double terminator.
    ASSERT_TRUE(ConfigureDataSource(Caldrix::OdbcInstaller(), &window, ODBC_ADD_DSN, "Caldrix", "DSN=first\0"));
    const std::string ini = cxtest::readFile(dir.file("odbc.ini"));
    EXPECT_EQ(ini.find("[first]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[second]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("UID"), std::string::npos) << ini;
    // The hand-written password disappears with the old section, and PWD is never written under
    // the new name.
    EXPECT_EQ(ini.find("Hand-Written-1"), std::string::npos) << ini;   // the old section went with its name
    EXPECT_EQ(ini.find("PWD"), std::string::npos) << ini;
}

} // namespace
