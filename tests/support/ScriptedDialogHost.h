#pragma once
// Plays the user of the headless dialog layer for one test: installed while the object lives,
// it runs a script on every dialog shown and keeps the messages shown.

#include "Dialog/DialogWindow.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace cxtest {

class ScriptedDialogHost : public Simba::DSI::IDialogHost {
public:
    using Script = std::function<void(Simba::DSI::DialogWindow&)>;

    explicit ScriptedDialogHost(Script script) : m_script(std::move(script))
    {
        m_previous = Simba::DSI::SetDialogHost(this);
    }
    ~ScriptedDialogHost() override { Simba::DSI::SetDialogHost(m_previous); }
    ScriptedDialogHost(const ScriptedDialogHost&) = delete;
    ScriptedDialogHost& operator=(const ScriptedDialogHost&) = delete;

    void Interact(Simba::DSI::DialogWindow& window) override
    {
        ++shown;
        m_script(window);
    }
    void ShowMessage(const simba_wstring& caption, const simba_wstring& text) override
    {
        messages.emplace_back(caption.GetAsUTF8(), text.GetAsUTF8());
    }

    int shown = 0;
    std::vector<std::pair<std::string, std::string>> messages;   // caption, text

private:
    Script m_script;
    Simba::DSI::IDialogHost* m_previous;
};

} // namespace cxtest
