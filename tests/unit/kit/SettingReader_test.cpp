/*
 * Tests settings read from one section of an INI file, where names match in any case, values are
 * trimmed, an "Empty=" line gives a present empty value and a missing file gives no values. The
 * same IniSettingSource returns new values after the file is rewritten. A malformed file fails
 * only when Get is called, with an ErrorException that carries the path and a reason that names
 * the line. SimbaSettingReader falls back to the file named by CX_DRIVER_CONFIG once its source is
 * reset to nullptr. ResolveSetting prefers a connection key over the driver-wide setting of the
 * same meaning.
 */
#include "Support/SettingReader.h"

#include "DSI/ConnSettings.h"
#include "support/TempDir.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Simba::Support::ErrorException;
using Simba::Support::IniSettingSource;
using Simba::Support::SimbaSettingReader;

TEST(SettingReader, IniFileSectionAndCaseInsensitiveNames)
{
    cxtest::TempDir dir;
    // Only the [Driver] section counts, so the [ODBC] LogLevel of 1 is ignored, and the spaces
    // around "6" are dropped.
    dir.write("caldrix.ini", "; driver-wide settings\n[ODBC]\nLogLevel = 1\n\n[Driver]\n  LogLevel = 6 \nLogPath=/var/tmp\nEmpty=\n");
    IniSettingSource source(dir.file("caldrix.ini"), "Driver");
    EXPECT_EQ(source.Get("LogLevel").value_or("?"), "6");
    EXPECT_EQ(source.Get("logpath").value_or("?"), "/var/tmp");
    EXPECT_EQ(source.Get("Empty").value_or("?"), "");
    EXPECT_FALSE(source.Get("CURLTimeout").has_value());
}

TEST(SettingReader, NoFileMeansDefaultsAndAChangedFileIsReadAgain)
{
    cxtest::TempDir dir;
    IniSettingSource source(dir.file("caldrix.ini"), "Driver");
    // With no file, Get returns no value rather than throwing.
    EXPECT_FALSE(source.Get("LogLevel").has_value());
    dir.write("caldrix.ini", "[Driver]\nLogLevel=3\n");
    EXPECT_EQ(source.Get("LogLevel").value_or("?"), "3");
    // The trailing space is trimmed, so the answer is "4".
    dir.write("caldrix.ini", "[Driver]\nLogLevel=4 \n");
    EXPECT_EQ(source.Get("LogLevel").value_or("?"), "4");
}

TEST(SettingReader, MalformedFileIsAClearError)
{
    cxtest::TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"[Driver\nLogLevel=1\n", "line 1: unterminated section name"},
        {"[Driver]\nLogLevel 1\n", "line 2: expected name = value"},
        {"[Driver]\n=1\n", "line 2: expected name = value"},
        {std::string(1, '\0').append("\x01\x02").c_str(), "line 1: expected name = value"},
    };
    for (const auto& [content, reason] : cases) {
        // A content whose first byte is zero is empty as a C string, so the three bytes zero, 1
        // and 2 are written explicitly instead.
        dir.write("bad.ini", std::string(content) + (content[0] ? "" : std::string("\0\x01\x02", 3)));
        // The source is built outside the try, so building it must not throw; the file is parsed
        // on Get.
        IniSettingSource source(dir.file("bad.ini"), "Driver");
        try {
            source.Get("LogLevel");
            ADD_FAILURE() << "no error for: " << content;
        } catch (const ErrorException& error) {
            EXPECT_EQ(error.GetMessageKey(), simba_wstring(u"DriverSettingsFileError"));
            ASSERT_EQ(error.GetParameters().size(), 2u);
            EXPECT_EQ(error.GetParameters()[0].GetAsUTF8(), dir.file("bad.ini"));
            EXPECT_EQ(error.GetParameters()[1].GetAsUTF8(), reason);
        }
    }
}

TEST(SettingReader, ConfiguredFileIsTheDefaultSource)
{
    cxtest::TempDir dir;
    dir.write("mine.ini", "[Driver]\nCURLTimeout=120\n");
    // SetSource(nullptr) drops any source set earlier, so ReadSetting goes to the file named by
    // the variable, and an absent name reads as "".
    setenv("CX_DRIVER_CONFIG", dir.file("mine.ini").c_str(), 1);
    SimbaSettingReader::SetSource(nullptr);
    EXPECT_EQ(SimbaSettingReader::ReadSetting("CURLTimeout"), "120");
    EXPECT_EQ(SimbaSettingReader::ReadSetting("Absent"), "");
    // The variable is removed so that it does not change how later tests find their settings.
    unsetenv("CX_DRIVER_CONFIG");
}

TEST(SettingReader, ConnectionKeyWinsOverTheDriverWideSetting)
{
    cxtest::ScopedSettings settings{{{"LogLevel", "2"}, {"Proxy", "driver-proxy:8080"}}};
    Simba::DSI::DSIConnSettingsMap request;
    request[simba_wstring(u"tracing")] = Simba::Support::Variant(simba_wstring(u"6"));

    // The request key "tracing" matches "TRACING" regardless of case, and its value 6 beats the
    // driver-wide LogLevel of 2.
    EXPECT_EQ(Simba::DSI::ResolveSetting(request, simba_wstring(u"TRACING"), "LogLevel"), "6");
    // When the request has no such key, the driver-wide value is used.
    EXPECT_EQ(Simba::DSI::ResolveSetting(request, simba_wstring(u"PROXY"), "Proxy"), "driver-proxy:8080");
    // When neither the request nor the settings have the name, the result is an empty string.
    EXPECT_EQ(Simba::DSI::ResolveSetting(request, simba_wstring(u"NO_PROXY"), "NoProxy"), "");
}

} // namespace
