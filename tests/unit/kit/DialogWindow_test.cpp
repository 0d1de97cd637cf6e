// The headless dialog layer: without a host nothing is shown and the caller learns it cannot
// prompt; with one, the user's actions reach the procedure as a window system would send them.
#include "Dialog/DialogWindow.h"
#include "Support/ErrorException.h"
#include "support/ScriptedDialogHost.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using namespace Simba::DSI;

const DialogTemplate kDialog{7, simba_wstring(u"Test"),
                             {{DIALOG_OK, ControlKind::Button, simba_wstring(u"OK")},
                              {DIALOG_CANCEL, ControlKind::Button, simba_wstring(u"Cancel")},
                              {10, ControlKind::Edit, simba_wstring(u"Name:")},
                              {11, ControlKind::Edit, simba_wstring(u"Fixed:"), false, true}}};

/// Records the commands; OK ends the dialog with 1, a change to box 10 disables OK when empty.
class RecordingProcedure : public IDialogProcedure {
public:
    void OnInit(DialogWindow& window) override { window.SetItemText(11, simba_wstring(u"fixed")); }
    void OnCommand(DialogWindow& window, int32_t id, int32_t notification) override
    {
        commands.emplace_back(id, notification);
        if (id == DIALOG_OK)
            window.EndDialog(DIALOG_OK);
        if (id == 10 && notification == NOTIFY_CHANGE)
            window.EnableItem(DIALOG_OK, !window.GetItemText(10).IsEmpty());
    }
    std::vector<std::pair<int32_t, int32_t>> commands;
};

using ScriptedHost = cxtest::ScriptedDialogHost;

TEST(DialogWindow, WithoutAHostNothingIsShown)
{
    RecordingProcedure procedure;
    try {
        RunModalDialog(kDialog, procedure);
        FAIL() << "a dialog ran without a host";
    } catch (const Simba::Support::ErrorException& error) {
        EXPECT_EQ(error.GetSqlState(), "IM008");
    }
    EXPECT_TRUE(procedure.commands.empty());
}

TEST(DialogWindow, UserActionsReachTheProcedure)
{
    RecordingProcedure procedure;
    bool typedIntoReadOnly = true, clickedDisabled = true;
    ScriptedHost host([&](DialogWindow& window) {
        EXPECT_EQ(window.GetItemText(11), simba_wstring(u"fixed"));
        typedIntoReadOnly = window.Type(11, simba_wstring(u"x"));
        EXPECT_TRUE(window.Type(10, simba_wstring(u"")));
        clickedDisabled = window.Click(DIALOG_OK);
        EXPECT_TRUE(window.Type(10, simba_wstring(u"n")));
        EXPECT_TRUE(window.Click(DIALOG_OK));
        EXPECT_FALSE(window.Click(DIALOG_OK));   // ended: nothing more reaches the procedure
    });
    EXPECT_EQ(RunModalDialog(kDialog, procedure), DIALOG_OK);
    EXPECT_FALSE(typedIntoReadOnly);
    EXPECT_FALSE(clickedDisabled);
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {10, NOTIFY_CHANGE}, {10, NOTIFY_KILL_FOCUS}, {10, NOTIFY_CHANGE}, {10, NOTIFY_KILL_FOCUS},
        {DIALOG_OK, NOTIFY_CLICKED}};
    EXPECT_EQ(procedure.commands, expected);
}

TEST(DialogWindow, AHostThatWalksAwayCancels)
{
    RecordingProcedure procedure;
    ScriptedHost host([](DialogWindow&) {});
    EXPECT_EQ(RunModalDialog(kDialog, procedure), 0);
}

} // namespace
