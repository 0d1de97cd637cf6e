#pragma once
// Reports of incidents to the service ("/incidents/v2/create-incident"), at most once per raising
// site per hour and not while the service has switched reports off. A report is a side path: it
// is bounded in time and never replaces the error the application sees.

#include "Platform/http/ProxySettings.h"
#include "Platform/support/CXIncident.h"
#include "Platform/values/CXURL.h"
#include "Platform/values/Json.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cx {

/// Where a report goes: the session's server URL, token, CA bundle and proxy.
struct IncidentDestination {
    CXURL serverUrl;
    std::string sessionToken;
    std::string caBundlePath;
    uint32_t ocspFlags = 0;
    ProxySettings proxy;
};

/// The incident body: "Created_On", "Name", "Tags", "UUID", "Value".
picojson::value incidentToJson(const CXIncident& incident);
picojson::value nameValue(const std::string& name, const std::string& value);

class IncidentRequest {
public:
    virtual ~IncidentRequest() = default;
    virtual void send() = 0;
    virtual const std::string& key() const = 0;
};

class CreateIncidentRequest : public IncidentRequest {
public:
    static constexpr int64_t kTimeoutSeconds = 10;
    static constexpr int64_t kRetryTimeoutSeconds = 30;

    CreateIncidentRequest(std::string key, picojson::value body, const IncidentDestination& destination,
                          const std::string& path);
    /// Posts the body once, within finite time-outs, without raising on failure.
    void send() override;
    const std::string& key() const override { return m_key; }
    const CXURL& url() const { return m_url; }

private:
    std::string m_key;
    picojson::value m_body;
    const IncidentDestination& m_destination;
    CXURL m_url;
};

class IncidentThrottle {
public:
    using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

    static IncidentThrottle& getInstance();
    explicit IncidentThrottle(SteadyNow now = &std::chrono::steady_clock::now) : m_now(std::move(now)) {}

    /// True when the signature was let through less than an hour ago; otherwise records now.
    bool isThrottled(const std::string& key);
    void sendIfAllowed(IncidentRequest& request);
    void setDisabled(bool disabled) { m_disabled.exchange(disabled); }
    bool isDisabled() const { return m_disabled.load(); }

private:
    std::atomic<bool> m_disabled{false};
    std::mutex m_mutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_lastSent;
    SteadyNow m_now;
};

/// Reports the incident through a throttle (the process-wide one by default). Never raises: a
/// failing report is logged, and the caller throws its incident on.
void reportIncident(const CXIncident& incident, const IncidentDestination& destination,
                    IncidentThrottle& throttle = IncidentThrottle::getInstance());

} // namespace cx
