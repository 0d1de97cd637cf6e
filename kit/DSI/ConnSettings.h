#pragma once
// The settings of one connection request: connection-string and DSN keys with their values.

#include "Support/Variant.h"
#include "Support/simba_wstring.h"

#include <map>
#include <string>

namespace Simba {
namespace DSI {

/// Connection keys compare without regard to case, as ODBC keywords do.
using DSIConnSettingsMap = std::map<simba_wstring, Support::Variant, Support::CaseInsensitiveLess>;

/// A key of the connection request wins over the driver-wide setting of the same meaning;
/// empty when neither is set.
std::string ResolveSetting(const DSIConnSettingsMap& settings, const simba_wstring& key,
                           const std::string& driverWideName);

} // namespace DSI
} // namespace Simba
