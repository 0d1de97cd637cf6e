#pragma once
// What a result set asks of the session its statement ran in. The session implements it; a
// result set made without a session (tests, the empty result) works with the defaults and
// hands nothing back.

#include "Platform/http/ProxySettings.h"
#include "Platform/support/CXIncident.h"
#include "Platform/session/SessionParameters.h"

#include <cstdint>
#include <string>
#include <thread>

namespace cx {

/// The session's transport settings that the chunk downloads use.
struct ResultSessionSettings {
    std::string caBundlePath;
    int32_t ocspMode = 0;       ///< 0 fail-open, 1 fail-closed, 2 insecure
    int64_t httpTimeout = 0;    ///< seconds, each chunk GET (the curl time-out plus the health check)
    int64_t networkTimeout = 0; ///< seconds, retries of each chunk GET
    ProxySettings proxy;        ///< the session's proxy
    unsigned hardwareThreads = std::thread::hardware_concurrency();
};

class IResultSetSession {
public:
    virtual ~IResultSetSession() = default;

    /// Read once, when the result set is made.
    virtual ResultSessionSettings getResultSessionSettings() = 0;
    /// The reply's final current objects, in the order database, schema, warehouse, role.
    virtual void updateCurrentObjects(const std::string& database, const std::string& schema,
                                      const std::string& warehouse, const std::string& role) = 0;
    /// The reply's session parameters, applied to the session before the result set takes its own.
    virtual void applySessionParameters(const CommonSessionParameters& parameters) = 0;
    /// Reports an incident to the service with the session's credentials; never raises (the
    /// result set throws the incident on itself).
    virtual void reportIncident(const CXIncident& incident) = 0;
};

} // namespace cx
