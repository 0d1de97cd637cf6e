// The login dialog: its model over the connection settings, and the prompt of SQLDriverConnect
// that shows it in each completion mode, played by a scripted user against the emulator.
#include "Core/CXLoginDialog.h"
#include "support/DiagState.h"
#include "support/Emulator.h"
#include "support/ScriptedDialogHost.h"
#include "support/TestSettings.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Simba;
using Caldrix::IDC_DATABASE;
using Caldrix::IDC_DSN;
using Caldrix::IDC_PWD;
using Caldrix::IDC_SERVER;
using Caldrix::IDC_UID;
using Caldrix::IDC_WAREHOUSE;
using DSI::DialogWindow;

namespace {

// Builds a settings map from narrow key/value pairs, widening each key to simba_wstring and
// wrapping each value in a Variant; keys keep the case they are given in, as with "uid" in the
// first test.
DSI::DSIConnSettingsMap Settings(std::map<std::string, std::string> values)
{
    DSI::DSIConnSettingsMap settings;
    for (const auto& [key, value] : values)
        settings[simba_wstring(key)] = Support::Variant(value);
    return settings;
}

// Looks the key up as given and returns the marker "<absent>" when it is missing, so an absent key
// and an empty value give different strings in expectations.
std::string Value(const DSI::DSIConnSettingsMap& settings, const char* key)
{
    const auto found = settings.find(simba_wstring(key));
    return found == settings.end() ? "<absent>" : found->second.ToUTF8();
}

TEST(LoginDialog, FillsTheBoxesAndReadsTheEditableOnesBack)
{
    auto settings = Settings({{"DSN", "mydsn"}, {"uid", "alice"}, {"PWD", "Secret-1"}, {"SERVER", "h"},
                              {"WAREHOUSE", "WH"}, {"PORT", "8080"}});
    // The host's callback plays the user once the dialog is up: it checks what the dialog filled
    // in, edits two boxes and clicks OK, which is what makes ShowLoginDialog return true.
    cxtest::ScriptedDialogHost host([](DialogWindow& window) {
        EXPECT_EQ(window.GetResourceId(), 105);
        EXPECT_EQ(window.GetCaption().GetAsUTF8(), "Caldrix Connection Dialog");
        // The dialog opens with focus on the Data Source box.
        EXPECT_EQ(window.GetFocus(), IDC_DSN);
        EXPECT_EQ(window.GetItemText(IDC_DSN).GetAsUTF8(), "mydsn");
        EXPECT_EQ(window.GetItemText(IDC_UID).GetAsUTF8(), "alice");   // keys match in any case
        // The password box is a password control, yet it is still filled with the stored password.
        EXPECT_TRUE(window.GetControl(IDC_PWD).password);
        EXPECT_EQ(window.GetItemText(IDC_PWD).GetAsUTF8(), "Secret-1");
        // A key the request lacks leaves its box empty.
        EXPECT_TRUE(window.GetItemText(IDC_DATABASE).IsEmpty());
        // Typing into the DSN box succeeds, but after OK the DSN setting still holds "mydsn".
        EXPECT_TRUE(window.Type(IDC_DSN, simba_wstring(u"other")));
        EXPECT_TRUE(window.Type(IDC_WAREHOUSE, simba_wstring(u"")));
        EXPECT_TRUE(window.Click(DSI::DIALOG_OK));
    });
    EXPECT_TRUE(Caldrix::ShowLoginDialog(settings, {}, false));
    EXPECT_EQ(Value(settings, "DSN"), "mydsn");         // the Data Source box is shown only
    EXPECT_EQ(Value(settings, "WAREHOUSE"), "");         // an emptied box is an empty value
    EXPECT_EQ(Value(settings, "ROLE"), "");              // boxes the request lacked are added
    EXPECT_EQ(Value(settings, "NO_PROXY"), "");
    EXPECT_EQ(Value(settings, "UID"), "alice");
    EXPECT_EQ(Value(settings, "PORT"), "8080");          // keys without a box stay
}

// OK is enabled only while UID, PWD and SERVER are all non-empty; the other boxes do not affect
// it.
TEST(LoginDialog, OkNeedsUserPasswordAndServer)
{
    auto settings = Settings({{"UID", "u"}, {"PWD", "p"}});
    cxtest::ScriptedDialogHost host([](DialogWindow& window) {
        EXPECT_TRUE(window.IsItemEnabled(DSI::DIALOG_OK));   // as the template has it, until a box changes
        // Each step types text into one box and states whether OK must be enabled afterwards.
        struct Step {
            int box;
            const char16_t* text;
            bool okEnabled;
        };
        // Trace: typing DATABASE disables OK because SERVER is still empty; SERVER "h" enables it,
        // since UID and PWD came from the settings; clearing UID, PWD or SERVER disables it again;
        // typing DSN while SERVER is empty leaves it disabled.
        const Step steps[] = {{IDC_DATABASE, u"db", false}, {IDC_SERVER, u"h", true},   {IDC_UID, u"", false},
                              {IDC_UID, u"u", true},        {IDC_PWD, u"", false},      {IDC_PWD, u"p", true},
                              {IDC_SERVER, u"", false},     {IDC_DSN, u"x", false}};
        for (const Step& step : steps) {
            window.Type(step.box, simba_wstring(step.text));
            // Streaming the box id names the step that failed.
            EXPECT_EQ(window.IsItemEnabled(DSI::DIALOG_OK), step.okEnabled) << step.box;
        }
        // SERVER is empty after the last step, so clicking the disabled OK fails and the dialog
        // stays open until Cancel.
        EXPECT_FALSE(window.Click(DSI::DIALOG_OK));
        EXPECT_TRUE(window.Click(DSI::DIALOG_CANCEL));
    });
    EXPECT_FALSE(Caldrix::ShowLoginDialog(settings, {}, false));
    EXPECT_EQ(Value(settings, "DATABASE"), "<absent>");   // cancel changes nothing
}

// Each box's text is read back cut to 254 UTF-16 units, and a surrogate pair that the cut would
// split is dropped whole.
TEST(LoginDialog, BoxesHandBackAtMost254Characters)
{
    const std::u16string long300(300, u'x');
    // U+1F600 is above U+FFFF and takes two UTF-16 units, here units 254 and 255. The cut at 254
    // falls between them, so the pair and everything after it are dropped, leaving 253 units.
    std::u16string pairAtTheCut(253, u'y');
    pairAtTheCut += u"\U0001F600tail";
    // The map starts empty, so every value read back comes from the typed boxes.
    auto settings = Settings({});
    cxtest::ScriptedDialogHost host([&](DialogWindow& window) {
        window.Type(IDC_UID, simba_wstring(long300));
        window.Type(IDC_SERVER, simba_wstring(pairAtTheCut));
        // A password is typed as well, so that UID, PWD and SERVER are all set and OK is enabled.
        window.Type(IDC_PWD, simba_wstring(u"p"));
        window.Click(DSI::DIALOG_OK);
    });
    ASSERT_TRUE(Caldrix::ShowLoginDialog(settings, {}, false));
    // The 300 typed units come back as 254.
    EXPECT_EQ(settings[simba_wstring(u"UID")].GetWString().Str(), std::u16string(254, u'x'));
    EXPECT_EQ(settings[simba_wstring(u"SERVER")].GetWString().Str(), std::u16string(253, u'y'));
}

// ---- The prompt of SQLDriverConnect ---------------------------------------------------------

struct PromptCase {
    const char* name;
    // One of the SQL_DRIVER_* completion modes passed to SQLDriverConnect.
    SQLUSMALLINT completion;
    const char* keys;              // the connection string besides DRIVER, PORT, ACCOUNT and SSL
    // Whether a non-null window handle is passed.
    bool withWindow;
    // Whether the dialog is expected to open, and then exactly once.
    bool shown;
    std::set<int> needsInput;      // the boxes marked as asked for
    bool othersDisabled;           // boxes that are not needed to connect are disabled
    // The return code SQLDriverConnect must give.
    SQLRETURN result;
    const char* state;             // of an error
};

// Each case gets its own emulator over plain HTTP with one registered user, plus fresh ODBC
// environment and connection handles.
class LoginPrompt : public ::testing::TestWithParam<PromptCase> {
protected:
    LoginPrompt() : emulator(PlainHttp())
    {
        // Registers the account, user and password that the scripted answers type in, so an
        // answered prompt can log in.
        emulator.control("POST", "users", R"({"account": "testacct", "user": "alice", "password": "Alice-Pw-1"})");
        // The ODBC version must be set on the environment before a connection handle can be
        // allocated on it.
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    }
    ~LoginPrompt() override
    {
        // Disconnect runs even when the connect failed; its return code is ignored.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    static cxtest::Emulator::Options PlainHttp()
    {
        cxtest::Emulator::Options options;
        options.plainHttp = true;
        return options;
    }

    // Declared before the emulator, so it is constructed first and destroyed last.
    cxtest::ScopedSettings settings;
    cxtest::Emulator emulator;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
};

TEST_P(LoginPrompt, AsksForExactlyTheMissingKeys)
{
    const PromptCase& c = GetParam();
    // The text typed into each box the dialog marks as needing input; at() throws for a box with
    // no answer, which fails the test.
    const std::map<int, std::u16string> answers = {
        {IDC_UID, u"alice"}, {IDC_PWD, u"Alice-Pw-1"}, {IDC_SERVER, u"127.0.0.1"}};
    std::set<int> asked, disabled;
    cxtest::ScriptedDialogHost host([&](DialogWindow& window) {
        // Only edit boxes are inspected, and before any typing, so needsInput and enabled show the
        // dialog as it opened.
        for (const auto& control : window.GetControls()) {
            if (control.kind != DSI::ControlKind::Edit)
                continue;
            if (control.needsInput)
                asked.insert(control.id);
            if (!control.enabled)
                disabled.insert(control.id);
        }
        for (int id : asked)
            window.Type(id, simba_wstring(answers.at(id)));
        window.Click(DSI::DIALOG_OK);
    });
    // DRIVER, PORT, ACCOUNT and SSL are always given; the case's keys add the rest.
    const std::string text = "DRIVER=Caldrix;PORT=" + std::to_string(emulator.port()) + ";ACCOUNT=testacct;SSL=off;" +
                             c.keys;
    // The window handle only has to be non-null, so it points at a local int.
    int window = 0;
    SQLCHAR out[1024] = {0};
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, c.withWindow ? reinterpret_cast<SQLHWND>(&window) : nullptr,
                                          (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof(out), &outLength, c.completion);
    EXPECT_EQ(rc, c.result) << cxtest::DiagState(SQL_HANDLE_DBC, dbc);
    // host.shown counts the dialogs opened during the call.
    EXPECT_EQ(host.shown, c.shown ? 1 : 0);
    EXPECT_EQ(asked, c.needsInput);
    if (c.shown && c.othersDisabled) {
        // In SQL_DRIVER_COMPLETE_REQUIRED the disabled set must match this list exactly; in every
        // other case nothing may be disabled.
        const std::set<int> notNeeded = {1007, 1008, 1009, 1014, 1015, 1016, 1017, 1018};
        EXPECT_EQ(disabled, notNeeded);
    } else {
        EXPECT_TRUE(disabled.empty());
    }
    if (c.state) {
        EXPECT_EQ(cxtest::DiagState(SQL_HANDLE_DBC, dbc), c.state);
    }
    // On success the output connection string must carry the server, whether it was given in the
    // input or typed into the dialog.
    if (rc == SQL_SUCCESS) {
        EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("SERVER=127.0.0.1"), std::string::npos) << out;
    }
}

// Traces: COMPLETE marks only the missing boxes; PROMPT opens the dialog even when nothing is
// missing, and then marks no box; NOPROMPT, or COMPLETE without a window, opens no dialog and
// fails with 28000 while SERVER is missing.
INSTANTIATE_TEST_SUITE_P(
    CompletionModes, LoginPrompt,
    ::testing::Values(
        PromptCase{"CompleteAsksForTheServer", SQL_DRIVER_COMPLETE, "UID=alice;PWD=Alice-Pw-1", true, true,
                   {IDC_SERVER}, false, SQL_SUCCESS, nullptr},
        PromptCase{"CompleteAsksForServerAndPassword", SQL_DRIVER_COMPLETE, "UID=alice", true, true,
                   {IDC_PWD, IDC_SERVER}, false, SQL_SUCCESS, nullptr},
        PromptCase{"CompleteWithNothingMissingShowsNothing", SQL_DRIVER_COMPLETE,
                   "SERVER=127.0.0.1;UID=alice;PWD=Alice-Pw-1", true, false, {}, false, SQL_SUCCESS, nullptr},
        PromptCase{"PromptShowsTheDialogAnyway", SQL_DRIVER_PROMPT, "SERVER=127.0.0.1;UID=alice;PWD=Alice-Pw-1",
                   true, true, {}, false, SQL_SUCCESS, nullptr},
        PromptCase{"CompleteRequiredDisablesTheRest", SQL_DRIVER_COMPLETE_REQUIRED, "UID=alice;PWD=Alice-Pw-1",
                   true, true, {IDC_SERVER}, true, SQL_SUCCESS, nullptr},
        PromptCase{"NoPromptReportsTheMissingKey", SQL_DRIVER_NOPROMPT, "UID=alice;PWD=Alice-Pw-1", true, false,
                   {}, false, SQL_ERROR, "28000"},
        PromptCase{"NoWindowNoPrompt", SQL_DRIVER_COMPLETE, "UID=alice;PWD=Alice-Pw-1", false, false, {}, false,
                   SQL_ERROR, "28000"}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// Cancelling the prompt makes SQLDriverConnect return SQL_NO_DATA and leaves the handle
// unconnected.
TEST_F(LoginPrompt, CancelIsNoDataAndLeavesTheConnectionClosed)
{
    cxtest::ScriptedDialogHost host([](DialogWindow& window) { window.Click(DSI::DIALOG_CANCEL); });
    int window = 0;
    // SERVER is missing, so COMPLETE has to show the dialog.
    const std::string text = "DRIVER=Caldrix;PORT=" + std::to_string(emulator.port()) + ";UID=alice;PWD=x";
    // Null output buffer and length are passed, since no output is read.
    EXPECT_EQ(SQLDriverConnect(dbc, reinterpret_cast<SQLHWND>(&window), (SQLCHAR*)text.c_str(), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_COMPLETE),
              SQL_NO_DATA);
    EXPECT_EQ(host.shown, 1);
    SQLCHAR name[64];
    // A connection-level info call on the unconnected handle fails with 08003.
    EXPECT_EQ(SQLGetInfo(dbc, SQL_DATABASE_NAME, name, sizeof(name), nullptr), SQL_ERROR);
    EXPECT_EQ(cxtest::DiagState(SQL_HANDLE_DBC, dbc), "08003");
    EXPECT_EQ(emulator.requests("/session/v1/login-request").find("seq"), std::string::npos);   // no login sent
}

} // namespace
