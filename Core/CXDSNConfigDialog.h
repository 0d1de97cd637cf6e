#pragma once
// The DSN set-up: the dialog that adds (resource 105) or configures (205) a data source on the
// headless dialog layer, the same confirmation without a dialog, and ConfigDSN's requests.
#include "Core/CXDSNSettings.h"
#include "DSI/DSIMessageSource.h"
#include "Dialog/DialogWindow.h"

#include <cstdint>
#include <functional>

namespace Simba {
namespace Caldrix {

/// The texts of the set-up's errors ("ConfigErrorMessages.xml" beside the driver, en-US) and of
/// the kit's; each file is read once and kept.
class CXConfigMessageSource {
public:
    CXConfigMessageSource();
    simba_wstring GetMessage(const Support::ErrorException& error) const;

private:
    DSI::DSIMessageSource m_source;
};

/// A box's text without leading and trailing blanks and tabs.
simba_wstring GetTrimmedDlgItemText(const DSI::DialogWindow& window, int32_t id);

/// What OK does with the boxes' values (`box` reads one): the Data Source becomes the DSN, the
/// others their keys, an empty Tracing box "4"; then the settings are saved.
void StoreDialogValues(CXDSNSettings& settings, const std::function<simba_wstring(int32_t)>& box);

class DSNConfigDialogProc : public DSI::IDialogProcedure {
public:
    explicit DSNConfigDialogProc(CXDSNSettings& settings) : m_settings(settings) {}
    void OnInit(DSI::DialogWindow& window) override;
    void OnCommand(DSI::DialogWindow& window, int32_t id, int32_t notification) override;

private:
    CXDSNSettings& m_settings;
};

void InitDSNConfigDialog(DSI::DialogWindow& window, CXDSNSettings& settings);
/// OK is enabled exactly when the Server box holds more than blanks.
void UpdateDSNConfigOK(DSI::DialogWindow& window);
/// Stores and saves; a configuration error is shown and the dialog stays open.
void OnDSNConfigOK(DSI::DialogWindow& window, CXDSNSettings& settings);

/// True when the dialog ended with OK.
bool ShowDSNConfigDialog(CXDSNSettings& settings, bool configure);

/// ConfigDSN: add (1, 4), configure (2, 5) or remove (3, 6) a data source. With a parent window
/// the dialog is shown; without one the settings are confirmed as the dialog would show them.
/// A failure is handed to SQLInstallerError and gives false.
bool ConfigureDataSource(IDsnInstaller& installer, void* parent, uint16_t request, const char* driver,
                         const char* attributes);

} // namespace Caldrix
} // namespace Simba
