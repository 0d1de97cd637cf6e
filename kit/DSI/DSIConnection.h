#pragma once
// One connection handle's driver object: its property map (the answers to the connection-level
// SQLGetInfo types and attributes), the settings it was connected with, and the connect
// protocol's operations the driver overrides.
#include "Conversion/BulkConverterBuilder.h"
#include "DSI/ConnSettings.h"
#include "DSI/ConnectionSettingsRequest.h"
#include "DSI/DSIFileLogger.h"
#include "KitCodes.h"
#include "Support/AttributeData.h"
#include "Support/ErrorException.h"

#include <map>
#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

class DSIEnvironment;
class DSIStatement;

/// Receives warnings a connection raises while a call goes on; the call then returns
/// SQL_SUCCESS_WITH_INFO with them.
class IWarningListener {
public:
    virtual ~IWarningListener() = default;
    virtual void PostWarning(const Support::ErrorException& warning) = 0;
};

class DSIConnection {
public:
    explicit DSIConnection(DSIEnvironment* environment);
    virtual ~DSIConnection() = default;
    DSIConnection(const DSIConnection&) = delete;
    DSIConnection& operator=(const DSIConnection&) = delete;

    /// Tells which settings of the request are still missing (entries of the response).
    virtual void UpdateConnectionSettings(const ConnectionSettingsRequest& request,
                                          DSIConnSettingResponseMap& response) = 0;
    /// Asks the user for settings; true when the user confirmed. The default cannot prompt.
    virtual bool PromptDialog(DSIConnSettingResponseMap& response, ConnectionSettingsRequest& request,
                              void* parentWindow, PromptType promptType);
    virtual void Connect(const DSIConnSettingsMap& settings) = 0;
    virtual void Disconnect() = 0;
    /// The driver object of a new statement handle. The default offers none.
    virtual std::unique_ptr<DSIStatement> CreateStatement();

    virtual DSIFileLogger* GetLog();

    /// A copy of a property, null when it is not set.
    virtual std::unique_ptr<Support::AttributeData> GetProperty(int32_t key);
    virtual void SetProperty(int32_t key, std::unique_ptr<Support::AttributeData> value);

    /// Attributes the ODBC layer does not know are asked of the driver.
    virtual bool IsCustomProperty(int32_t attribute);
    virtual Support::AttributeType GetCustomPropertyType(int32_t attribute);
    /// The value stays owned by the connection; null when it was never set.
    virtual const Support::AttributeData* GetCustomProperty(int32_t attribute);
    /// Takes ownership of the value when it succeeds.
    virtual void SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value);

    virtual void BeginTransaction();
    virtual void Commit();
    virtual void Rollback();
    /// True while a manual-commit transaction has work that is neither committed nor rolled
    /// back: SQLDisconnect then refuses with 25000 and the connection stays as it is.
    virtual bool HasOpenTransaction() const { return false; }
    virtual void ToNativeSQL(const simba_wstring& in, simba_wstring& out);
    /// Called after the properties were set back to their defaults.
    virtual void Reset() {}

    // ---- Result cursor: bulk fetch ----
    /// The builder of bulk converters for columns fetched in row arrays; null (the default):
    /// every value is converted on its own. The connection keeps ownership.
    virtual Support::IBulkConverterBuilder* GetBulkConverterBuilder() { return nullptr; }

    /// Sets the properties back to their defaults, then calls Reset.
    void ResetProperties();

    /// Raises a warning to the listener (the current call returns SQL_SUCCESS_WITH_INFO).
    void PostWarning(Support::DiagState state, int32_t componentId, const simba_wstring& key,
                     std::vector<simba_wstring> parameters, int32_t nativeError = -1,
                     int32_t columnNumber = -1);
    void SetWarningListener(IWarningListener* listener) { m_warningListener = listener; }

    DSIEnvironment* GetEnvironment() const { return m_environment; }
    /// The settings of the last connect, as the ODBC layer handed them over.
    DSIConnSettingsMap& GetConnectionSettings() { return m_settings; }

private:
    void SetDefaultProperties();

    DSIEnvironment* m_environment;
    IWarningListener* m_warningListener = nullptr;
    std::map<int32_t, std::unique_ptr<Support::AttributeData>> m_properties;
    DSIConnSettingsMap m_settings;
};

/// The error of a connection operation the driver does not offer.
Support::ErrorException FunctionNotSupported(const char* function);

} // namespace DSI
} // namespace Simba
