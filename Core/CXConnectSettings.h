#pragma once
// The first half of connecting: the merged connection settings and the driver-wide settings
// turned into the connection's CXSettings, in a fixed order.
#include "Core/CXSettings.h"
#include "DSI/ConnSettings.h"

namespace Simba {
namespace Caldrix {

/// Fills `settings`, which holds what a new connection holds plus what the application set
/// through attributes: its `loginTimeout` is the login time-out attribute (0: none set), which
/// bounds the login when the "LOGIN_TIMEOUT" key is absent or empty. Raises the driver's
/// settings errors, naming the key, for missing or malformed settings.
void ResolveConnectSettings(const DSI::DSIConnSettingsMap& map, CXSettings& settings);

/// The log level for a "TRACING" text (or the driver-wide "LogLevel"), capped at 6.
uint32_t ResolveTracingLevel(const DSI::DSIConnSettingsMap& map);

} // namespace Caldrix
} // namespace Simba
