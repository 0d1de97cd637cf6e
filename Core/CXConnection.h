#pragma once
// The driver's connection: negotiates the connection settings, resolves them into CXSettings
// and opens the session (cx::Connection) with them; Disconnect logs the session out.
#include "Core/CXSettings.h"
#include "DSI/DSIConnection.h"
#include "Platform/session/Connection.h"
#include "conversion/CXSqlToCBulkBuilder.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace cx {
/// The connection keys that are never reported as unexpected (the key table's known keys and
/// session parameters), filled once while the library loads.
extern std::set<simba_wstring> KnownConnectionKeys;
} // namespace cx

namespace Simba {
namespace Caldrix {

/// Custom connection attributes and the type of their values.
enum CustomConnAttr : int32_t {
    PRIV_KEY = 16468,      // pointer to an OpenSSL EVP_PKEY the application keeps
    APPLICATION = 16469,   // wide text
    TEST_INCIDENT = 16645, // not an attribute: asking for it may report a test incident
};

extern const std::unordered_map<int32_t, Support::AttributeType> CustomConnAttrTypes;

/// The custom attributes of one connection: the values last set, applied to its settings.
class CXConnAttrHandle {
public:
    explicit CXConnAttrHandle(CXSettings& settings) : m_settings(&settings) {}

    /// The value type of a custom attribute; raises "CXCustomConnAttrError" for another id.
    static Support::AttributeType GET_TYPE(int32_t attribute);
    /// Checks the value, applies it to the settings and keeps it; nothing changes on failure.
    void setAttribute(int32_t attribute, std::unique_ptr<Support::AttributeData> value);
    /// The value last set, still owned by the handle; raises when it was never set or when the
    /// settings no longer hold it.
    const Support::AttributeData* operator[](int32_t attribute) const;
    /// Applies every value set so far to the settings again (after a connect renewed them).
    void reapply();

private:
    void apply(int32_t attribute, const Support::AttributeData& value);

    CXSettings* m_settings;
    std::unordered_map<int32_t, std::unique_ptr<Support::AttributeData>> m_values;
};

class CXConnection : public DSI::DSIConnection {
public:
    explicit CXConnection(DSI::DSIEnvironment* environment);
    ~CXConnection() override;

    void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& request,
                                  DSI::DSIConnSettingResponseMap& response) override;
    void Connect(const DSI::DSIConnSettingsMap& settings) override;
    /// Ends the session; always succeeds here. A logout the service did not confirm is
    /// reported as the warning 01002.
    void Disconnect() override;
    /// The login dialog over the settings gathered so far; on OK its values join the request
    /// (defined with the dialog, CXLoginDialog.cpp).
    bool PromptDialog(DSI::DSIConnSettingResponseMap& response, DSI::ConnectionSettingsRequest& request,
                      void* parentWindow, DSI::PromptType promptType) override;
    /// A CXStatement with the connection's QUERY_TIMEOUT.
    std::unique_ptr<DSI::DSIStatement> CreateStatement() override;
    /// The service's SQL for an application's (TRANSLATE=on: SELECTs and INSERT ... SELECT
    /// regenerated with the escapes in the service's forms); never fails: a text it cannot
    /// translate comes back unchanged (defined in CXNativeSql.cpp).
    void ToNativeSQL(const simba_wstring& in, simba_wstring& out) override;

    /// The connection's own log file, "caldrix_odbc_connection_<n>.log", made on first use.
    DSI::DSIFileLogger* GetLog() override;
    /// The connection's bulk-converter builder; never null.
    Support::IBulkConverterBuilder* GetBulkConverterBuilder() override { return m_bulkBuilder.get(); }

    std::unique_ptr<Support::AttributeData> GetProperty(int32_t key) override;
    void SetProperty(int32_t key, std::unique_ptr<Support::AttributeData> value) override;

    bool IsCustomProperty(int32_t attribute) override;
    Support::AttributeType GetCustomPropertyType(int32_t attribute) override;
    const Support::AttributeData* GetCustomProperty(int32_t attribute) override;
    void SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value) override;

    void BeginTransaction() override {}
    void Commit() override;
    void Rollback() override;
    bool HasOpenTransaction() const override { return m_transactionOpen; }
    /// A statement ran on the session: in manual-commit mode a change of data opens a
    /// transaction; a COMMIT or ROLLBACK statement ends it.
    void NoteStatementRan(bool changedData, bool endsTransaction);

    const CXSettings& Settings() const { return m_settings; }
    /// The logged-in session; null before Connect and after Disconnect.
    cx::Connection* Session() const { return m_session.get(); }

    /// The command that makes `catalog` current: the connection's schema joins its own database.
    /// A name that is not a plain or quoted identifier is sent quoted, so it cannot add SQL.
    static std::string UseCommandFor(const std::string& catalog, const CXSettings& settings);
    /// The connect line of the log: no password, passcode or token, proxy credentials masked.
    static std::string ConnectLogLine(const CXSettings& settings);

    static bool InitKnownConnectionKeys();

private:
    void SetConnectionPropertyValues();
    void SetAutoCommit(uint32_t value);
    /// Commit or rollback: sent only while logged in.
    void EndTransaction(const char* function, const char* sql);
    /// Runs one of the driver's own statements on the session and drops its rows.
    void RunOnSession(const std::string& sql, bool isInternal);
    void ConnectSession(const DSI::DSIConnSettingsMap& settings);
    /// With token caching on, opens the session from the cached identity token and makes its
    /// current objects current again. A failed transfer ends the connect; any other refusal of
    /// the token leaves the session logged out for the normal login.
    void UseCachedToken(cx::Connection& session);
    /// True when the session is the test service the incident self-test is meant for.
    bool IsTestIncidentUrl() const;

    std::unique_ptr<DSI::DSIFileLogger> m_log;
    CXSettings m_settings;
    std::unique_ptr<cx::Connection> m_session;
    CXConnAttrHandle m_attributes;
    std::atomic<bool> m_transactionOpen{false};
    std::unique_ptr<CXSqlToCBulkBuilder> m_bulkBuilder;
};

} // namespace Caldrix
} // namespace Simba
