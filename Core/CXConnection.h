#pragma once
// The driver's connection: negotiates the connection settings, resolves them into CXSettings
// and opens the session (cx::Connection) with them; Disconnect logs the session out.
#include "Core/CXSettings.h"
#include "DSI/DSIConnection.h"
#include "Platform/Connection.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace cx {
/// The connection keys the driver accepts (plus the session-parameter names), filled once
/// while the library loads.
extern std::set<simba_wstring> KnownConnectionKeys;
} // namespace cx

namespace Simba {
namespace Caldrix {

/// Custom connection attributes and the type of their values.
enum CustomConnAttr : int32_t {
    PRIV_KEY = 16468,      // pointer to an OpenSSL EVP_PKEY the application keeps
    APPLICATION = 16469,   // wide text
};

extern const std::unordered_map<int32_t, Support::AttributeType> CustomConnAttrTypes;

struct CXConnAttrHandle {
    /// The value type of a custom attribute; raises "CXCustomConnAttrError" for another id.
    static Support::AttributeType GET_TYPE(int32_t attribute);
};

class CXConnection : public DSI::DSIConnection {
public:
    explicit CXConnection(DSI::DSIEnvironment* environment);

    void UpdateConnectionSettings(const DSI::ConnectionSettingsRequest& request,
                                  DSI::DSIConnSettingResponseMap& response) override;
    void Connect(const DSI::DSIConnSettingsMap& settings) override;
    void Disconnect() override;

    bool IsCustomProperty(int32_t attribute) override;
    Support::AttributeType GetCustomPropertyType(int32_t attribute) override;
    const Support::AttributeData* GetCustomProperty(int32_t attribute) override;
    void SetCustomProperty(int32_t attribute, std::unique_ptr<Support::AttributeData> value) override;

    const CXSettings& Settings() const { return m_settings; }
    /// The logged-in session; null before Connect and after Disconnect.
    cx::Connection* Session() const { return m_session.get(); }

    /// What the session is given of the resolved settings.
    static cx::SessionSettings SessionSettingsOf(const CXSettings& settings);

    static bool InitKnownConnectionKeys();

private:
    CXSettings m_settings;
    std::unique_ptr<cx::Connection> m_session;
    std::map<int32_t, std::unique_ptr<Support::AttributeData>> m_customValues;
};

} // namespace Caldrix
} // namespace Simba
