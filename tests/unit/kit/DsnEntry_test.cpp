// A DSN's odbc.ini entry read in one pass, and the installer library's own reading as its rule.
#include "ODBC/DsnEntry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <odbcinst.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Simba::ODBC::IniEntries;
using Simba::ODBC::ParseIniSection;
using Simba::ODBC::ReadDsnEntry;

// The name DSN finds the section written [dsn], and the later [DSN] section is never read.
// Surrounding blanks and the CR are dropped, so "Driver = x  \r" gives Driver and x. Lines opening
// with # or ; are skipped. A value is cut only at the first '=' and keeps any ';'. A line with no
// name is dropped, a bare name gets an empty value, and a repeated key appears twice in file
// order.
TEST(DsnEntry, ParsesTheSectionAsTheInstallerReadsIt)
{
    const std::string text = "[Other]\nA=0\n"
                             "[dsn]\r\n"
                             "Driver = x  \r\n"
                             "# comment = no\n"
                             "; comment\n"
                             "  Indented = skipped\n"
                             "key=va=lue ; not a comment\n"
                             "=no name\n"
                             "Empty=\n"
                             "bare\n"
                             "key=second\n"
                             "[DSN]\nLater=ignored\n";
    // found is an out parameter: the first call sets it and the Missing call resets it to false.
    bool found = false;
    EXPECT_EQ(ParseIniSection(text, "DSN", Simba::ODBC::IniLines::IndentedLinesSkipped, found),
              (IniEntries{{"Driver", "x"}, {"key", "va=lue ; not a comment"}, {"Empty", ""}, {"bare", ""},
                          {"key", "second"}}));
    EXPECT_TRUE(found);
    // The two IniLines modes differ only on the indented line: LeadingBlanksSkipped keeps it with
    // its blanks trimmed, IndentedLinesSkipped drops it.
    EXPECT_EQ(ParseIniSection(text, "DSN", Simba::ODBC::IniLines::LeadingBlanksSkipped, found),
              (IniEntries{{"Driver", "x"}, {"Indented", "skipped"}, {"key", "va=lue ; not a comment"}, {"Empty", ""},
                          {"bare", ""}, {"key", "second"}}));
    EXPECT_TRUE(ParseIniSection(text, "Missing", Simba::ODBC::IniLines::LeadingBlanksSkipped, found).empty());
    EXPECT_FALSE(found);
}

// Points the installer library at a private pair of files: ODBCINI names the user file and
// ODBCSYSINI the directory holding the system odbc.ini, overwriting any values already in the
// environment.
class InstallerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ODBCINI", m_dir.file("user.ini").c_str(), 1);
        setenv("ODBCSYSINI", m_dir.path().c_str(), 1);
        m_dir.write("odbc.ini", "[both]\nFrom=system\n[sysonly]\nFrom=system\n  Indented=1\n");
    }

    /// The entry as the installer reports it, key by key.
    static IniEntries InstallerEntry(const std::string& dsn)
    {
        // With a null key the call fills the buffer with the section's key names, each ended by a
        // NUL; 1 << 20 bytes leaves room for the 1001 names of the many section.
        std::vector<char> keys(1 << 20, '\0');
        const int length = SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys.data(),
                                                      static_cast<int>(keys.size()), "odbc.ini");
        IniEntries entries;
        // The walk stops at the reported length or at an empty name, which ends the list; a length
        // of zero, as for an absent DSN, yields no entries.
        for (size_t pos = 0; length > 0 && pos < static_cast<size_t>(length) && keys[pos];) {
            const std::string key(keys.data() + pos);
            pos += key.size() + 1;
            std::vector<char> value(65536, '\0');
            SQLGetPrivateProfileString(dsn.c_str(), key.c_str(), "", value.data(), static_cast<int>(value.size()),
                                       "odbc.ini");
            entries.emplace_back(key, value.data());
        }
        return entries;
    }

    cxtest::TempDir m_dir;
};

// The user file wins per DSN and is not merged: both takes only the user's keys. The expected
// lists also show an indented line kept from the user file but dropped from the system file.
TEST_F(InstallerFiles, TheEntryIsTheInstallersOneUserFileFirst)
{
    std::string many = "[many]\nDriver=x\n";
    for (int i = 0; i < 1000; ++i)
        many += "Key" + std::to_string(i) + " = value " + std::to_string(i) + "\n";
    m_dir.write("user.ini", "[both]\nFrom=user\n  Indented=2\n# c\n" + many +
                                "[long]\nShort=1\nLong=" + std::string(1500, 'L') + "\nAfter=2\n");
    for (const char* dsn : {"both", "sysonly", "many", "long", "absent"})
        EXPECT_EQ(ReadDsnEntry(dsn), InstallerEntry(dsn)) << dsn;
    EXPECT_EQ(ReadDsnEntry("both"), (IniEntries{{"From", "user"}, {"Indented", "2"}}));
    EXPECT_EQ(ReadDsnEntry("sysonly"), (IniEntries{{"From", "system"}}));
    // 1001 is the Driver key plus Key0 through Key999.
    EXPECT_EQ(ReadDsnEntry("many").size(), 1001u);
}

} // namespace
