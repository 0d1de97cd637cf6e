#pragma once
// The login dialog (resource 105) on the headless dialog layer: twelve boxes filled from the
// connection settings gathered so far; on OK the eleven editable ones go back into them.
#include "DSI/ConnSettings.h"
#include "Dialog/DialogWindow.h"

#include <cstdint>
#include <vector>

namespace Simba {
namespace Caldrix {

/// The edit boxes of the login and DSN dialogs.
enum DialogBox : int32_t {
    IDC_DSN = 1001,
    IDC_UID = 1002,
    IDC_PWD = 1003,
    IDC_SERVER = 1004,
    IDC_DATABASE = 1007,
    IDC_SCHEMA = 1008,
    IDC_WAREHOUSE = 1009,
    IDC_ROLE = 1014,
    IDC_TRACING = 1015,
    IDC_AUTHENTICATOR = 1016,
    IDC_PROXY = 1017,
    IDC_NO_PROXY = 1018,
};

/// One box: its control, its label and the connection key it edits.
struct DialogField {
    int32_t id;
    const char16_t* label;
    const simba_wstring* key;
};

/// The boxes in the template's order, the Data Source box first.
const std::vector<DialogField>& DialogFields();

/// The dialog templates: 105 adds (and logs in), 205 configures an existing DSN (its Data
/// Source box read-only).
const DSI::DialogTemplate& LoginDialogTemplate();
const DSI::DialogTemplate& ConfigureDialogTemplate();

/// A box hands back at most this many characters (its buffer holds 255 with the terminator);
/// a character outside the basic plane is never cut in half.
simba_wstring BoxText(const DSI::DialogWindow& window, int32_t id);

/// The login dialog's logic over a copy of the request's settings.
class LoginDialogProc : public DSI::IDialogProcedure {
public:
    /// `missing`: the required keys the negotiation still lacks. With `requiredOnly` (the
    /// SQL_DRIVER_COMPLETE_REQUIRED prompt) the boxes of keys that are not needed to connect
    /// are disabled.
    LoginDialogProc(DSI::DSIConnSettingsMap& settings, std::vector<simba_wstring> missing, bool requiredOnly);

    void OnInit(DSI::DialogWindow& window) override;
    void OnCommand(DSI::DialogWindow& window, int32_t id, int32_t notification) override;

private:
    DSI::DSIConnSettingsMap& m_settings;
    std::vector<simba_wstring> m_missing;
    bool m_requiredOnly;
};

/// Fills the boxes; the ones a connect needs that are empty are marked as needing input.
void InitLoginDialog(DSI::DialogWindow& window, const DSI::DSIConnSettingsMap& settings,
                     const std::vector<simba_wstring>& missing, bool requiredOnly);
/// OK reads the boxes back (not Data Source), Cancel ends with 0, a change or the loss of the
/// focus in a box re-evaluates OK: enabled when User, Password and Server are filled.
void OnLoginDialogCommand(DSI::DialogWindow& window, int32_t id, int32_t notification,
                          DSI::DSIConnSettingsMap& settings);

/// Runs the login dialog over `settings`; true when the user confirmed.
bool ShowLoginDialog(DSI::DSIConnSettingsMap& settings, const std::vector<simba_wstring>& missing,
                     bool requiredOnly);

} // namespace Caldrix
} // namespace Simba
