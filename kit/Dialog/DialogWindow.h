#pragma once
// The headless dialog layer: a modal dialog as a model of its controls, a procedure that holds
// the dialog's logic, and a host that shows the dialog to someone and works it. No host is
// installed in the driver, so there a dialog cannot be shown and RunModalDialog says so (IM008);
// tests install a host that plays the user.
#include "Support/simba_wstring.h"

#include <cstdint>
#include <vector>

namespace Simba {
namespace DSI {

/// Command ids and notifications, as the dialogs use them.
enum DialogCode : int32_t {
    DIALOG_OK = 1,
    DIALOG_CANCEL = 2,
    NOTIFY_CLICKED = 0,
    NOTIFY_KILL_FOCUS = 0x200,
    NOTIFY_CHANGE = 0x300,
};

enum class ControlKind { Button, Edit };

struct DialogControl {
    int32_t id;
    ControlKind kind;
    simba_wstring label;     // the static text beside an edit box; a button's caption
    bool password = false;   // characters shown masked
    bool readOnly = false;
    bool enabled = true;
    simba_wstring text = simba_wstring(u"");
    bool needsInput = false; // marked by the procedure: a value the dialog is there to ask for
};

/// A dialog resource: its number, caption and controls in tab order.
struct DialogTemplate {
    int32_t resourceId;
    simba_wstring caption;
    std::vector<DialogControl> controls;
};

class DialogWindow;
class IDialogHost;

/// The logic of one dialog, called as the dialog opens and for every command.
class IDialogProcedure {
public:
    virtual ~IDialogProcedure() = default;
    virtual void OnInit(DialogWindow& window) = 0;
    virtual void OnCommand(DialogWindow& window, int32_t controlId, int32_t notification) = 0;
};

/// An open dialog: what its procedure sets and reads, and what the user does to it.
class DialogWindow {
public:
    /// `host` receives the dialog's messages; it may be null.
    DialogWindow(const DialogTemplate& dialog, IDialogProcedure& procedure, IDialogHost* host);

    int32_t GetResourceId() const { return m_resourceId; }
    const simba_wstring& GetCaption() const { return m_caption; }
    const std::vector<DialogControl>& GetControls() const { return m_controls; }
    /// The control with this id; InvalidArgumentException for an id the dialog lacks.
    const DialogControl& GetControl(int32_t id) const;

    // ---- What the procedure does ----
    void SetCaption(const simba_wstring& caption) { m_caption = caption; }
    void SetItemText(int32_t id, const simba_wstring& text) { Control(id).text = text; }
    const simba_wstring& GetItemText(int32_t id) const { return GetControl(id).text; }
    void EnableItem(int32_t id, bool enabled) { Control(id).enabled = enabled; }
    bool IsItemEnabled(int32_t id) const { return GetControl(id).enabled; }
    void MarkNeedsInput(int32_t id, bool needed) { Control(id).needsInput = needed; }
    void SetFocus(int32_t id);
    int32_t GetFocus() const { return m_focus; }
    /// Closes the dialog with `result` (DIALOG_OK, 0 for cancel).
    void EndDialog(int32_t result);
    /// Shows a message over the dialog (the message box of a failed check).
    void ShowMessage(const simba_wstring& caption, const simba_wstring& text);

    bool IsEnded() const { return m_ended; }
    int32_t GetResult() const { return m_result; }

    // ---- What the user does; each returns false when the control does not take it ----
    /// Replaces an enabled, writable edit box's text, then notifies a change and the loss of
    /// the focus, as a person moving on from the box would.
    bool Type(int32_t id, const simba_wstring& text);
    /// Presses an enabled button.
    bool Click(int32_t id);

private:
    DialogControl& Control(int32_t id);

    int32_t m_resourceId;
    simba_wstring m_caption;
    std::vector<DialogControl> m_controls;
    IDialogProcedure& m_procedure;
    IDialogHost* m_host;
    int32_t m_focus = 0;
    bool m_ended = false;
    int32_t m_result = 0;
};

/// Who shows dialogs to a person: works an open dialog until it ends, and shows messages.
class IDialogHost {
public:
    virtual ~IDialogHost() = default;
    virtual void Interact(DialogWindow& window) = 0;
    virtual void ShowMessage(const simba_wstring& caption, const simba_wstring& text) = 0;
};

/// Installs the process's dialog host (null: none); returns the one it replaces.
IDialogHost* SetDialogHost(IDialogHost* host);

/// Runs a modal dialog on the calling thread and returns the result it ended with. A host
/// that returns without ending it has cancelled (0). Without a host it throws the kit's
/// "DialogCannotPrompt" (IM008): nothing is shown and nothing waits.
int32_t RunModalDialog(const DialogTemplate& dialog, IDialogProcedure& procedure);

} // namespace DSI
} // namespace Simba
