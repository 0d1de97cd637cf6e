#pragma once

namespace cx {

/// The driver's version, as the user agent, SQLGetInfo and the incident reports give it.
constexpr const char* DriverVersion = "2.21.0";

} // namespace cx
