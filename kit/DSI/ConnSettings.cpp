/*
 * Looks up a key in the connection request. When the key is absent or its value is null, falls
 * back to the driver-wide setting read by name.
 */
#include "DSI/ConnSettings.h"

#include "Support/SettingReader.h"

namespace Simba {
namespace DSI {

std::string ResolveSetting(const DSIConnSettingsMap& settings, const simba_wstring& key,
                           const std::string& driverWideName)
{
    const auto it = settings.find(key);
    if (it != settings.end() && !it->second.IsNull())
        return it->second.ToUTF8();
    return Support::SimbaSettingReader::ReadSetting(driverWideName);
}

} // namespace DSI
} // namespace Simba
