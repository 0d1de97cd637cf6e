// The connection-key table: the key constants, the session-parameter types derived from it, and
// the README's table of keys, which must say what the table says.
#include "constants/CXConstants.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace Keys = cx::ConnectionKeys;

// The key constants are compared with strings built from UTF-16 literals, so a constant must hold
// exactly those characters whatever text it was built from. IsNull being false shows PRIV_KEY_FILE
// holds a value rather than a null string.
TEST(ConnectionKeys, NarrowBuiltKeysEqualWideBuiltOnes)
{
    EXPECT_EQ(cx::ConnectionKeys::PRIV_KEY_FILE, simba_wstring(u"PRIV_KEY_FILE"));
    EXPECT_EQ(cx::ConnectionKeys::PRIV_KEY_FILE_PWD, simba_wstring(u"PRIV_KEY_FILE_PWD"));
    EXPECT_FALSE(cx::ConnectionKeys::PRIV_KEY_FILE.IsNull());
}

TEST(SessionParameterTypes, NamesAreExactAndCaseSensitive)
{
    // The lookup is exact: the lowercase form of a real name, a changed case and a trailing space
    // all count 0.
    for (const char16_t* miss : {u"client_session_keep_alive", u"AUTOCOMMIT", u"autocommit", u"TIMEZONE "})
        EXPECT_EQ(cx::SessionParameterTypes.count(simba_wstring(miss)), 0u);
    // The session parameter and the connection key of the same name are separate constants.
    EXPECT_EQ(cx::SessionParameterTypes.count(cx::ConnectionKeys::CLIENT_STORE_TEMPORARY_CREDENTIAL), 1u);
}

// --- the README's table of keys ------------------------------------------------------------

std::string ValueText(Keys::KeyType type)
{
    // Each KeyType maps to the text of the README's "value" column; for example, OnSwitch prints
    // "`on` or off".
    switch (type) {
    case Keys::KeyType::Text: return "text";
    case Keys::KeyType::Number: return "number";
    case Keys::KeyType::OnSwitch: return "`on` or off";
    case Keys::KeyType::OffSwitch: return "`off`/`false` or on";
    case Keys::KeyType::TrueSwitch: return "`true` or false";
    case Keys::KeyType::FailOpen: return "`false...` or true";
    case Keys::KeyType::Boolean: return "boolean";
    }
    // Reached only for a value that matches no case, which shows as "?" in the generated table.
    return "?";
}

std::string NeededByText(const Keys::KeyInfo& key)
{
    // A REQUIRED key shows "every login" and skips the per-authenticator list.
    if (key.roles & Keys::REQUIRED)
        return "every login";
    // The order of this array sets the order of the names in the "needed by" cell.
    const std::pair<cx::AuthenticatorType, const char*> logins[] = {
        {cx::AUTH_PASSWORD, "`caldrix`"},      {cx::AUTH_OKTA, "identity provider"},
        {cx::AUTH_BROWSER, "`externalbrowser`"}, {cx::AUTH_JWT, "`caldrix_jwt`"},
        {cx::AUTH_OAUTH, "`oauth`"},
    };
    std::string text;
    // Names are joined with ", ". A key needed by AUTH_PASSWORD and AUTH_JWT gives "`caldrix`,
    // `caldrix_jwt`", and a key needed by none gives an empty cell.
    for (const auto& [type, name] : logins)
        if (key.neededBy & Keys::Login(type))
            text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

std::string MeaningText(const Keys::KeyInfo& key)
{
    // Clauses are appended in a fixed order. A key whose roles hold only SECRET gets "; never
    // logged; its presence gives the warning 01S00; named in the list of a 01S00 warning", because
    // it lacks NEGOTIATED, SESSION_PARAMETER and KNOWN.
    std::string text = key.meaning;
    if (key.roles & Keys::SECRET)
        text += "; never logged";
    if (key.roles & Keys::MASKED)
        text += "; credentials in it are masked in logs";
    if (key.roles & Keys::SESSION_PARAMETER)
        text += "; sent with the login as a session parameter";
    if (!(key.roles & (Keys::NEGOTIATED | Keys::SESSION_PARAMETER)))
        text += "; its presence gives the warning 01S00";
    if (!(key.roles & (Keys::KNOWN | Keys::SESSION_PARAMETER)))
        text += "; named in the list of a 01S00 warning";
    return text;
}

std::string ReadmeSection()
{
    std::ostringstream out;
    // This header must match the README byte for byte, because the test compares the whole section
    // as one string.
    out << "## Connection keys\n\n"
        << "Keys of the connection string and of the DSN's odbc.ini entry (names compare without regard to\n"
        << "case; a connection-string key wins over the DSN's). An unknown key gives SQL_SUCCESS_WITH_INFO\n"
        << "with 01S00. \"needed by\" names the `AUTHENTICATOR` values whose login fails (28000) without\n"
        << "the key. This table is written from the driver's key table; the unit test\n"
        << "`ConnectionKeysReadme.MatchesTheKeyTable` prints it when the two differ.\n\n"
        << "| key | value | default | needed by | meaning |\n"
        << "|---|---|---|---|---|\n";
    for (const Keys::KeyInfo& key : Keys::Table) {
        // An empty default leaves the cell blank; any other default is wrapped in backticks. This
        // reads the first character, so defaultValue must not be null.
        const std::string defaultValue = *key.defaultValue ? "`" + std::string(key.defaultValue) + "`" : "";
        out << "| `" << simba_wstring(key.name).GetAsUTF8() << "` | " << ValueText(key.type) << " | " << defaultValue
            << " | " << NeededByText(key) << " | " << MeaningText(key) << " |\n";
    }
    // The final blank line stands for the empty line between this table and the next heading,
    // which the README section also contains.
    out << "\n";
    return out.str();
}

TEST(ConnectionKeysReadme, MatchesTheKeyTable)
{
    std::ifstream file(std::string(CX_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(file) << "README.md not found";
    std::string section;
    bool inSection = false;
    for (std::string line; std::getline(file, line);) {
        // rfind with position 0 is a starts-with test. Every "## " heading switches the flag, so
        // the section runs from "## Connection keys" up to, but not including, the next
        // second-level heading. A "### " line does not start with "## ", so it stays inside the
        // section.
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Connection keys";
        if (inSection)
            section += line + "\n";
    }
    const std::string expected = ReadmeSection();
    // On a mismatch, the whole expected section is printed so it can be pasted into the README.
    EXPECT_EQ(section, expected) << "Replace the README's section \"Connection keys\" with:\n\n" << expected;
}

} // namespace
