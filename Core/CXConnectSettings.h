#pragma once
// The first half of connecting: the merged connection settings and the driver-wide settings
// turned into the connection's CXSettings, in a fixed order.
#include "Core/CXSettings.h"
#include "DSI/ConnSettings.h"

namespace Simba {
namespace Caldrix {

/// Fills `settings`. Raises the driver's errors for missing or malformed settings; a count
/// that is not a number raises the standard conversion exception.
void ResolveConnectSettings(const DSI::DSIConnSettingsMap& map, CXSettings& settings);

/// The generic log's level for a "TRACING" text (or the driver-wide "LogLevel"), capped at 6.
uint32_t ResolveTracingLevel(const DSI::DSIConnSettingsMap& map);

} // namespace Caldrix
} // namespace Simba
