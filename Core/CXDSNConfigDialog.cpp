/*
 * Runs ConfigDSN's add, configure and remove requests. The attribute text is parsed into
 * CXDSNSettings and completed from the driver's or the DSN's ini section. The result is then
 * confirmed either through the modal dialog or, without a parent window, by feeding the settings'
 * own trimmed values through the same StoreDialogValues path. Both paths end in SetDSN and Save,
 * so checking and writing are the same either way. Every failure comes up as an exception, which
 * ConfigureDataSource turns into a log line, an installer error code and a false result.
 */
#include "Core/CXDSNConfigDialog.h"

#include "Core/CXLoginDialog.h"
#include "KitCodes.h"
#include "Platform/support/Logger.h"
#include "constants/CXConstants.h"

#include <odbcinst.h>

#include <string>

namespace Simba {
namespace Caldrix {

namespace Keys = cx::ConnectionKeys;
using DSI::DialogWindow;

namespace {

const char* const NS = "Simba::Caldrix";

/// The installer's error code for a failure of the set-up.
uint32_t InstallerErrorCode(const Support::ErrorException& error)
{
    // The keys are compared exactly. Any key not listed here, including the kit's own, falls back
    // to ODBC_ERROR_REQUEST_FAILED.
    const simba_wstring& key = error.GetMessageKey();
    if (key == simba_wstring(u"DSNError"))
        return ODBC_ERROR_INVALID_DSN;
    if (key == simba_wstring(u"ValueError"))
        return ODBC_ERROR_INVALID_KEYWORD_VALUE;
    if (key == simba_wstring(u"WriteError"))
        return ODBC_ERROR_WRITING_SYSINFO_FAILED;
    if (key == simba_wstring(u"RemoveError"))
        return ODBC_ERROR_REMOVE_DSN_FAILED;
    if (key == simba_wstring(u"RequestError"))
        return ODBC_ERROR_INVALID_REQUEST_TYPE;
    if (key == simba_wstring(u"Cancelled"))
        return ODBC_ERROR_USER_CANCELED;
    return ODBC_ERROR_REQUEST_FAILED;
}

/// The dialog's confirmation, or without a window the same confirmation of what it would show.
bool Confirm(CXDSNSettings& settings, void* parent, bool configure)
{
    // A cancelled dialog is thrown rather than returned, so ConfigureDataSource reports it as
    // ODBC_ERROR_USER_CANCELED and returns false.
    if (parent) {
        if (!ShowDSNConfigDialog(settings, configure))
            throw ConfigDialogException(simba_wstring(u"Cancelled"));
        return true;
    }
    // Each box reads the setting behind its field, trimmed as a dialog box would be. Indexing the
    // settings adds an absent key with an empty value. An id with no field reads as empty, so a
    // missing DSN fails in SetDSN with DSNError.
    StoreDialogValues(settings, [&](int32_t id) {
        for (const DialogField& field : DialogFields())
            if (field.id == id)
                return settings[*field.key].Trim();
        return simba_wstring(u"");
    });
    return true;
}

} // namespace

CXConfigMessageSource::CXConfigMessageSource()
{
    m_source.RegisterMessages("ConfigErrorMessages", Support::DRIVER_COMPONENT_ID);
}

simba_wstring CXConfigMessageSource::GetMessage(const Support::ErrorException& error) const
{
    // Literal text wins over the message file, so an error built from free text needs no key in
    // ConfigErrorMessages.
    if (error.HasLiteralText())
        return error.GetLiteralText();
    return m_source.LoadMessage(error.GetComponentId(), error.GetMessageKey(), error.GetParameters());
}

simba_wstring GetTrimmedDlgItemText(const DialogWindow& window, int32_t id)
{
    return window.GetItemText(id).Trim();
}

void StoreDialogValues(CXDSNSettings& settings, const std::function<simba_wstring(int32_t)>& box)
{
    // The DSN goes first: SetDSN throws on a bad name before any other entry is touched.
    settings.SetDSN(box(IDC_DSN));
    for (const DialogField& field : DialogFields()) {
        if (field.id == IDC_DSN)
            continue;
        const simba_wstring value = box(field.id);
        // Example: a blank Tracing box is stored as "4"; any other blank box is stored empty.
        settings[*field.key] = field.id == IDC_TRACING && value.IsEmpty() ? simba_wstring(u"4") : value;
    }
    settings.Save();
}

void DSNConfigDialogProc::OnInit(DialogWindow& window)
{
    InitDSNConfigDialog(window, m_settings);
}

void DSNConfigDialogProc::OnCommand(DialogWindow& window, int32_t id, int32_t notification)
{
    // Cancel ends the dialog with 0 rather than DIALOG_OK, so ShowDSNConfigDialog returns false. A
    // text change in a box whose id lies from IDC_DSN to IDC_SERVER decides again whether OK is
    // enabled.
    if (id == DSI::DIALOG_OK)
        OnDSNConfigOK(window, m_settings);
    else if (id == DSI::DIALOG_CANCEL)
        window.EndDialog(0);
    else if (id >= IDC_DSN && id <= IDC_SERVER && notification == DSI::NOTIFY_CHANGE)
        UpdateDSNConfigOK(window);
}

void InitDSNConfigDialog(DialogWindow& window, CXDSNSettings& settings)
{
    window.SetCaption(simba_wstring(u"Caldrix Configuration Dialog"));
    for (const DialogField& field : DialogFields())
        window.SetItemText(field.id, settings[*field.key]);
    // The needs-input marks are set only here, from the first values, and not after later edits.
    window.MarkNeedsInput(IDC_DSN, GetTrimmedDlgItemText(window, IDC_DSN).IsEmpty());
    window.MarkNeedsInput(IDC_SERVER, GetTrimmedDlgItemText(window, IDC_SERVER).IsEmpty());
    UpdateDSNConfigOK(window);
}

void UpdateDSNConfigOK(DialogWindow& window)
{
    window.EnableItem(DSI::DIALOG_OK, !GetTrimmedDlgItemText(window, IDC_SERVER).IsEmpty());
}

void OnDSNConfigOK(DialogWindow& window, CXDSNSettings& settings)
{
    try {
        // Only ConfigDialogException is caught, and the window stays open showing its message.
        // Entries already stored in the settings keep their new values. Any other exception leaves
        // this function.
        StoreDialogValues(settings, [&](int32_t id) { return GetTrimmedDlgItemText(window, id); });
        window.EndDialog(DSI::DIALOG_OK);
    } catch (const ConfigDialogException& error) {
        const CXConfigMessageSource messages;
        window.ShowMessage(settings[Keys::DSN], messages.GetMessage(error));
    }
}

bool ShowDSNConfigDialog(CXDSNSettings& settings, bool configure)
{
    DSNConfigDialogProc procedure(settings);
    // Configure uses the configure template; an add uses the login template.
    const auto& dialog = configure ? ConfigureDialogTemplate() : LoginDialogTemplate();
    return DSI::RunModalDialog(dialog, procedure) == DSI::DIALOG_OK;
}

bool ConfigureDataSource(IDsnInstaller& installer, void* parent, uint16_t request, const char* driver,
                         const char* attributes)
{
    CX_LOG_INFO(NS, "", "ConfigDSN", "request %u", static_cast<unsigned>(request));
    try {
        DSNAttributes parsed = ParseDSNAttributes(attributes);
        // emplace does not overwrite, so a Driver given in the attribute text wins over the driver
        // argument.
        if (driver)
            parsed.emplace(simba_wstring(u"Driver"), simba_wstring(driver));
        CXDSNSettings settings(installer);
        switch (request) {
        case ODBC_ADD_DSN:
        case ODBC_ADD_SYS_DSN:
            settings.SetFromAttributes(parsed);
            // The driver's defaults fill only the keys the attributes did not set.
            settings.LoadDriverDefaults();
            return Confirm(settings, parent, false);
        case ODBC_CONFIG_DSN:
        case ODBC_CONFIG_SYS_DSN:
            settings.SetFromAttributes(parsed);
            settings.LoadFromDSN();
            return Confirm(settings, parent, true);
        case ODBC_REMOVE_DSN:
        case ODBC_REMOVE_SYS_DSN: {
            // Without a DSN attribute, the empty name is handed to the installer; its refusal
            // becomes RemoveError naming that name.
            const auto dsn = parsed.find(simba_wstring(u"DSN"));
            const simba_wstring name = dsn == parsed.end() ? simba_wstring(u"") : dsn->second;
            if (!installer.RemoveDSNFromIni(name.GetAsUTF8()))
                throw ConfigDialogException(simba_wstring(u"RemoveError"), {name});
            return true;
        }
        default:
            throw ConfigDialogException(simba_wstring(u"RequestError"), {simba_wstring(std::to_string(request))});
        }
    } catch (const Support::ErrorException& error) {
        // A ConfigDialogException is caught here too, so its key picks the installer code; for
        // example, "Cancelled" gives ODBC_ERROR_USER_CANCELED.
        const std::string message = CXConfigMessageSource().GetMessage(error).GetAsUTF8();
        CX_LOG_ERROR(NS, "", "ConfigDSN", "%s", message.c_str());
        installer.PostInstallerError(InstallerErrorCode(error), message);
    } catch (const std::exception& error) {
        CX_LOG_ERROR(NS, "", "ConfigDSN", "%s", error.what());
        installer.PostInstallerError(ODBC_ERROR_GENERAL_ERR, error.what());
    }
    // Reached only after a caught failure; each successful branch returns true.
    return false;
}

} // namespace Caldrix
} // namespace Simba
