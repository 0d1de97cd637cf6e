/*
 * Builds the login and configure dialog templates from one field table, fills the login dialog
 * from connection settings, and writes the boxes back when the user confirms.
 * CXConnection::PromptDialog copies the request's settings, collects the keys the response marks
 * as required, and runs ShowLoginDialog modally. LoginDialogProc holds the settings by reference
 * and forwards OnInit and OnCommand to InitLoginDialog and OnLoginDialogCommand. OK is enabled
 * only while User, Password and Server hold text. Settings reach the request only when the dialog
 * ends with OK.
 */
#include "Core/CXLoginDialog.h"

#include "Core/CXConnection.h"
#include "Platform/support/Logger.h"
#include "constants/CXConstants.h"

#include <algorithm>

namespace Simba {
namespace Caldrix {

namespace Keys = cx::ConnectionKeys;
using DSI::ControlKind;
using DSI::DialogControl;
using DSI::DialogTemplate;
using DSI::DialogWindow;

namespace {

// Longer box text is cut to this many UTF-16 code units by BoxText.
constexpr size_t kMaxBoxCharacters = 254;

DialogTemplate MakeTemplate(int32_t resourceId, bool dataSourceReadOnly)
{
    // The template holds OK and Cancel first, followed by one edit box per entry of DialogFields,
    // in that order.
    DialogTemplate dialog{resourceId, simba_wstring(u"Caldrix Login"), {}};
    dialog.controls.push_back({DSI::DIALOG_OK, ControlKind::Button, simba_wstring(u"OK")});
    dialog.controls.push_back({DSI::DIALOG_CANCEL, ControlKind::Button, simba_wstring(u"Cancel")});
    for (const DialogField& field : DialogFields()) {
        DialogControl box{field.id, ControlKind::Edit, simba_wstring(field.label)};
        box.password = field.id == IDC_PWD;
        // Only the configure template sets dataSourceReadOnly, so its Data Source box is both
        // read-only and disabled.
        if (field.id == IDC_DSN && dataSourceReadOnly) {
            box.readOnly = true;
            box.enabled = false;
        }
        dialog.controls.push_back(box);
    }
    return dialog;
}

bool HasKey(const std::vector<simba_wstring>& keys, const simba_wstring& key)
{
    return std::any_of(keys.begin(), keys.end(), [&](const simba_wstring& k) { return k.IsEqual(key, false); });
}

/// The keys without which the dialog cannot be confirmed (the OK rule's boxes).
bool IsNeededToConnect(const simba_wstring& key)
{
    // These three keys are required even when the response does not list them, matching the three
    // boxes that UpdateLoginOK checks.
    return key == Keys::UID || key == Keys::PWD || key == Keys::SERVER;
}

void UpdateLoginOK(DialogWindow& window)
{
    // For example, User and Server filled but Password empty leaves OK disabled.
    const bool filled = !window.GetItemText(IDC_UID).IsEmpty() && !window.GetItemText(IDC_PWD).IsEmpty() &&
                        !window.GetItemText(IDC_SERVER).IsEmpty();
    window.EnableItem(DSI::DIALOG_OK, filled);
}

} // namespace

const std::vector<DialogField>& DialogFields()
{
    // There are twelve entries with Data Source first; the keys point at the connection-key
    // constants, and the table is built once on the first call.
    static const std::vector<DialogField> fields = {
        {IDC_DSN, u"Data Source:", &Keys::DSN},         {IDC_UID, u"User:", &Keys::UID},
        {IDC_PWD, u"Password:", &Keys::PWD},            {IDC_SERVER, u"Server:", &Keys::SERVER},
        {IDC_DATABASE, u"Database:", &Keys::DATABASE},  {IDC_SCHEMA, u"Schema:", &Keys::SCHEMA},
        {IDC_WAREHOUSE, u"Warehouse:", &Keys::WAREHOUSE}, {IDC_ROLE, u"Role:", &Keys::ROLE},
        {IDC_TRACING, u"Tracing(0-6):", &Keys::TRACING}, {IDC_AUTHENTICATOR, u"Authenticator:", &Keys::AUTHENTICATOR},
        {IDC_PROXY, u"Proxy:", &Keys::PROXY},           {IDC_NO_PROXY, u"NoProxy:", &Keys::NO_PROXY},
    };
    return fields;
}

const DialogTemplate& LoginDialogTemplate()
{
    // The template is built once on the first call; resource 105 keeps the Data Source box
    // editable.
    static const DialogTemplate dialog = MakeTemplate(105, false);
    return dialog;
}

const DialogTemplate& ConfigureDialogTemplate()
{
    static const DialogTemplate dialog = MakeTemplate(205, true);
    return dialog;
}

simba_wstring BoxText(const DialogWindow& window, int32_t id)
{
    // Counts UTF-16 code units, not characters.
    std::u16string text = window.GetItemText(id).Str();
    if (text.size() > kMaxBoxCharacters) {
        size_t keep = kMaxBoxCharacters;
        // For example, with 300 code units and a surrogate pair at indices 253 and 254, index 253
        // is a high surrogate, so 253 units are kept and the pair is dropped whole.
        if (text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF)
            --keep;   // the pair's second half would be cut off
        text.resize(keep);
    }
    return simba_wstring(std::move(text));
}

// The settings map is held by reference and must outlive the procedure; the missing list is
// copied.
LoginDialogProc::LoginDialogProc(DSI::DSIConnSettingsMap& settings, std::vector<simba_wstring> missing,
                                 bool requiredOnly)
    : m_settings(settings), m_missing(std::move(missing)), m_requiredOnly(requiredOnly)
{
}

void LoginDialogProc::OnInit(DialogWindow& window)
{
    InitLoginDialog(window, m_settings, m_missing, m_requiredOnly);
}

void LoginDialogProc::OnCommand(DialogWindow& window, int32_t id, int32_t notification)
{
    OnLoginDialogCommand(window, id, notification, m_settings);
}

void InitLoginDialog(DialogWindow& window, const DSI::DSIConnSettingsMap& settings,
                     const std::vector<simba_wstring>& missing, bool requiredOnly)
{
    window.SetCaption(simba_wstring(u"Caldrix Connection Dialog"));
    for (const DialogField& field : DialogFields()) {
        const auto found = settings.find(*field.key);
        if (found != settings.end())
            window.SetItemText(field.id, found->second.GetWString());
        const bool required = IsNeededToConnect(*field.key) || HasKey(missing, *field.key);
        // A required box is marked only if it is still empty after the settings were filled in.
        window.MarkNeedsInput(field.id, required && window.GetItemText(field.id).IsEmpty());
        // The Data Source box stays enabled, since OK never reads it back.
        if (requiredOnly && !required && field.id != IDC_DSN)
            window.EnableItem(field.id, false);
    }
    window.SetFocus(IDC_DSN);
}

void OnLoginDialogCommand(DialogWindow& window, int32_t id, int32_t notification, DSI::DSIConnSettingsMap& settings)
{
    // OK writes every box except Data Source, empty ones included, so an existing value can become
    // an empty string; each value is truncated by BoxText.
    if (id == DSI::DIALOG_OK) {
        for (const DialogField& field : DialogFields())
            if (field.id != IDC_DSN)
                settings[*field.key] = Support::Variant(BoxText(window, field.id));
        window.EndDialog(DSI::DIALOG_OK);
        return;
    }
    if (id == DSI::DIALOG_CANCEL) {
        // An end code of 0 makes ShowLoginDialog return false.
        window.EndDialog(0);
        return;
    }
    // Only changes in the listed boxes other than Data Source re-evaluate OK; all other ids are
    // ignored.
    const bool editableBox = id != IDC_DSN && std::any_of(DialogFields().begin(), DialogFields().end(),
                                                          [&](const DialogField& field) { return field.id == id; });
    if (editableBox && (notification == DSI::NOTIFY_CHANGE || notification == DSI::NOTIFY_KILL_FOCUS))
        UpdateLoginOK(window);
}

bool ShowLoginDialog(DSI::DSIConnSettingsMap& settings, const std::vector<simba_wstring>& missing, bool requiredOnly)
{
    LoginDialogProc procedure(settings, missing, requiredOnly);
    // Only an OK ends the dialog with a nonzero code.
    return DSI::RunModalDialog(LoginDialogTemplate(), procedure) != 0;
}

bool CXConnection::PromptDialog(DSI::DSIConnSettingResponseMap& response, DSI::ConnectionSettingsRequest& request,
                                void*, DSI::PromptType promptType)
{
    CX_LOG_INFO("Simba::Caldrix", "CXConnection", "PromptDialog", "Entering function");
    GetLog()->LogFunctionEntrance("Simba::Caldrix", "CXConnection", "PromptDialog");
    // The dialog works on a copy, so the request stays unchanged when the user cancels.
    DSI::DSIConnSettingsMap settings = request.GetSettings();
    std::vector<simba_wstring> missing;
    for (const DSI::DSIConnSetting& setting : response.Entries())
        if (setting.required)
            missing.push_back(setting.key);
    if (!ShowLoginDialog(settings, missing, promptType == DSI::PROMPT_REQUIRED_ONLY))
        return false;
    // Copies every setting back, including the ones the user did not change.
    for (const auto& [key, value] : settings)
        request.SetSetting(key, value);
    return true;
}

} // namespace Caldrix
} // namespace Simba
