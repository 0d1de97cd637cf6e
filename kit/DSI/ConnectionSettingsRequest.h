#pragma once
// The connect protocol's two maps: the request (every key the application and the DSN gave)
// and the response (the settings the driver still wants, as SQLBrowseConnect reports them).
#include "DSI/ConnSettings.h"
#include "Support/Variant.h"
#include "Support/simba_wstring.h"

#include <string>
#include <vector>

namespace Simba {
namespace DSI {

class ConnectionSettingsRequest {
public:
    const DSIConnSettingsMap& GetSettings() const { return m_settings; }
    /// Sets a key; a later value replaces an earlier one.
    void SetSetting(const simba_wstring& key, const Support::Variant& value) { m_settings[key] = value; }
    /// Sets a key only when it is not there yet (an earlier source wins).
    void AddIfAbsent(const simba_wstring& key, const Support::Variant& value) { m_settings.emplace(key, value); }
    void Clear() { m_settings.clear(); }

private:
    DSIConnSettingsMap m_settings;
};

/// One setting the driver still needs.
struct DSIConnSetting {
    simba_wstring key;
    simba_wstring label;
    std::vector<simba_wstring> values;   // {"?"} when any value will do
    bool required = false;
    bool emptyValueCountsAsSupplied = true;
};

class DSIConnSettingResponseMap {
public:
    void Insert(DSIConnSetting setting) { m_entries.push_back(std::move(setting)); }
    const std::vector<DSIConnSetting>& Entries() const { return m_entries; }
    bool IsEmpty() const { return m_entries.empty(); }
    bool HasRequiredSettings() const;
    /// The first required key, for the error that names it.
    simba_wstring FirstRequiredKey() const;
    void Clear() { m_entries.clear(); }
    /// The SQLBrowseConnect out text: "KEY:Label=?;" for required settings, "*KEY:Label=?;"
    /// for optional ones, choices as "{a,b}".
    simba_wstring ToBrowseString() const;

private:
    std::vector<DSIConnSetting> m_entries;
};

/// Adds a response entry for `key` when the request lacks it. With
/// `emptyValueCountsAsSupplied` false, a key present with an empty value counts as missing.
void VerifyRequiredSetting(const simba_wstring& key, const DSIConnSettingsMap& request,
                           DSIConnSettingResponseMap& response, bool emptyValueCountsAsSupplied);
void VerifyOptionalSetting(const simba_wstring& key, const DSIConnSettingsMap& request,
                           DSIConnSettingResponseMap& response, bool emptyValueCountsAsSupplied);

} // namespace DSI
} // namespace Simba
