/*
 * Runs modal dialogs against a process-wide host. RunModalDialog builds a DialogWindow from a copy
 * of the template and calls the procedure's OnInit. The host then drives Type and Click, which
 * forward notifications to the procedure until it calls EndDialog.
 */
#include "Dialog/DialogWindow.h"

#include "Support/ErrorException.h"
#include "Support/Exceptions.h"

#include <atomic>
#include <string>

namespace Simba {
namespace DSI {

namespace {

// Swapped with exchange, so SetDialogHost hands back exactly the host it replaced.
std::atomic<IDialogHost*> g_host{nullptr};

} // namespace

DialogWindow::DialogWindow(const DialogTemplate& dialog, IDialogProcedure& procedure, IDialogHost* host)
    : m_resourceId(dialog.resourceId), m_caption(dialog.caption), m_controls(dialog.controls),
      m_procedure(procedure), m_host(host)
{
}

const DialogControl& DialogWindow::GetControl(int32_t id) const
{
    for (const DialogControl& control : m_controls)
        if (control.id == id)
            return control;
    throw Support::InvalidArgumentException({simba_wstring("dialog control " + std::to_string(id))});
}

DialogControl& DialogWindow::Control(int32_t id)
{
    return const_cast<DialogControl&>(static_cast<const DialogWindow&>(*this).GetControl(id));
}

void DialogWindow::SetFocus(int32_t id)
{
    // Called only so that an unknown id throws before the focus moves.
    GetControl(id);
    m_focus = id;
}

void DialogWindow::EndDialog(int32_t result)
{
    m_ended = true;
    m_result = result;
}

void DialogWindow::ShowMessage(const simba_wstring& caption, const simba_wstring& text)
{
    if (m_host)
        m_host->ShowMessage(caption, text);
}

bool DialogWindow::Type(int32_t id, const simba_wstring& text)
{
    // An unknown id throws instead of returning false.
    DialogControl& control = Control(id);
    if (m_ended || control.kind != ControlKind::Edit || !control.enabled || control.readOnly)
        return false;
    control.text = text;
    m_focus = id;
    m_procedure.OnCommand(*this, id, NOTIFY_CHANGE);
    // A change handler that ended the dialog gets no kill-focus notification.
    if (!m_ended)
        m_procedure.OnCommand(*this, id, NOTIFY_KILL_FOCUS);
    return true;
}

bool DialogWindow::Click(int32_t id)
{
    const DialogControl& control = GetControl(id);
    if (m_ended || control.kind != ControlKind::Button || !control.enabled)
        return false;
    m_procedure.OnCommand(*this, id, NOTIFY_CLICKED);
    return true;
}

IDialogHost* SetDialogHost(IDialogHost* host)
{
    return g_host.exchange(host);
}

int32_t RunModalDialog(const DialogTemplate& dialog, IDialogProcedure& procedure)
{
    IDialogHost* host = g_host.load();
    if (!host)
        throw Support::ErrorException(Support::DIAG_DIALOG_FAILED, Support::KIT_COMPONENT_ID,
                                      simba_wstring(u"DialogCannotPrompt"));
    DialogWindow window(dialog, procedure, host);
    procedure.OnInit(window);
    host->Interact(window);
    // A host that returns before EndDialog was called yields 0.
    return window.IsEnded() ? window.GetResult() : 0;
}

} // namespace DSI
} // namespace Simba
