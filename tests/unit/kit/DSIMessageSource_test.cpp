/*
 * Checks DSIMessageSource. SubstituteParameters fills %N markers with 1-based parameters.
 * Registered components read their messages from an XML file in the message directory. A missing
 * key or component falls back to plain text. FormatDiagnostic puts "[Caldrix][component name]"
 * before an exception's message. Kit messages work without registration, and literal-text
 * exceptions skip the lookup.
 */
#include "DSI/DSIMessageSource.h"

#include "Support/Exceptions.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using Simba::DSI::DSIMessageSource;

TEST(DSIMessageSource, ParametersAreSubstitutedInPlace)
{
    const std::vector<simba_wstring> params = {simba_wstring(u"a"), simba_wstring(u"b")};
    // %2 and %1 pick parameters by position, %% gives one percent sign, and %3, past the two
    // parameters, becomes empty.
    EXPECT_EQ(Simba::DSI::SubstituteParameters("%2 then %1, 100%% %3", params), "b then a, 100% ");
    // A lone % at the end stays as written.
    EXPECT_EQ(Simba::DSI::SubstituteParameters("trailing %", params), "trailing %");
}

TEST(DSIMessageSource, ReadsItsFileAndFallsBackToKeyAndParameters)
{
    cxtest::TempDir dir;
    // The Component attribute must match the number given to RegisterMessages. The Name attribute,
    // with its entities decoded, becomes the diagnostic prefix, and entities in the message text
    // are decoded too.
    dir.write("Mine.xml", "<?xml version=\"1.0\"?>\n<Messages Component=\"7\" Name=\"Mine &amp; Co\">\n"
                          "  <Message Key=\"Hello\">Hello, %1 &lt;%2&gt;</Message>\n</Messages>\n");
    DSIMessageSource messages;
    messages.SetMessageDirectory(dir.path());
    messages.RegisterMessages("Mine", 7);
    const std::vector<simba_wstring> params = {simba_wstring(u"w\u00f6rld"), simba_wstring(u"x")};
    EXPECT_EQ(messages.LoadMessage(7, simba_wstring(u"Hello"), params).GetAsUTF8(), "Hello, w\xC3\xB6rld <x>");
    // An unknown key in a registered component gives the key, a colon, and the parameters joined
    // by ", ".
    EXPECT_EQ(messages.LoadMessage(7, simba_wstring(u"Missing"), params).GetAsUTF8(), "Missing: w\xC3\xB6rld, x");
    // An unregistered component with no parameters gives the key alone.
    EXPECT_EQ(messages.LoadMessage(99, simba_wstring(u"NoComponent"), {}).GetAsUTF8(), "NoComponent");

    const Simba::Support::ErrorException error(Simba::Support::DIAG_GENERAL_ERROR, 7, simba_wstring(u"Hello"), params);
    // The exception's component 7 and key pick the message, and its parameters fill it in.
    EXPECT_EQ(messages.FormatDiagnostic(error).GetAsUTF8(), "[Caldrix][Mine & Co] Hello, w\xC3\xB6rld <x>");
}

TEST(DSIMessageSource, KitMessagesAndLiteralTexts)
{
    DSIMessageSource messages;
    // Kit messages need no RegisterMessages call, and their prefix names ODBC.
    EXPECT_EQ(messages.FormatDiagnostic(Simba::Support::InvalidArgumentException({simba_wstring(u"x")})).GetAsUTF8(),
              "[Caldrix][ODBC] Invalid argument: x");
    messages.RegisterMessages("CXMessages", 102);
    // WithText carries the text, SQL state and native code directly, with no key to look up.
    const auto literal = Simba::Support::ErrorException::WithText("28000", 390100, simba_wstring(u"Incorrect username or password was specified."));
    EXPECT_EQ(literal.GetSqlState(), "28000");
    EXPECT_EQ(literal.GetNativeErrorCode(), 390100);
    // After CXMessages is registered as component 102, the literal text gets the prefix shown.
    EXPECT_EQ(messages.FormatDiagnostic(literal).GetAsUTF8(),
              "[Caldrix][Caldrix ODBC Driver] Incorrect username or password was specified.");
}

} // namespace
