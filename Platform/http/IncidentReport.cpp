/*
 * Builds an incident's JSON body, posts it once to the service and limits how often each signature
 * is sent. reportIncident makes a CreateIncidentRequest keyed by the signature and hands it to an
 * IncidentThrottle. The throttle keeps one steady-clock time per key under a mutex, and sends only
 * when the key was last let through at least an hour ago and reports are not switched off. Any
 * exception from building or sending the report is caught and logged, never passed to the caller.
 */
#include "Platform/http/IncidentReport.h"

#include "Platform/support/Logger.h"
#include "Platform/http/RestRequest.h"
#include "Platform/http/RestResponse.h"
#include "Platform/support/UUID.h"
#include "Platform/values/UserAgent.h"
#include "constants/Version.h"

namespace cx {

picojson::value nameValue(const std::string& name, const std::string& value)
{
    picojson::object object;
    object["Name"] = picojson::value(name);
    object["Value"] = picojson::value(value);
    return picojson::value(object);
}

picojson::value incidentToJson(const CXIncident& incident)
{
    const std::string os = osName();
    // Tags are fixed per process: driver kind, driver version, operating system name and version.
    picojson::array tags{nameValue("driver", "ODBC"), nameValue("version", DriverVersion), nameValue("os", os),
                         nameValue("osVersion", osVersion())};
    picojson::object value;
    // The request id is left out when empty rather than sent as "".
    if (!incident.requestId().empty())
        value["requestId"] = picojson::value(incident.requestId());
    value["exceptionMessage"] = picojson::value(incident.messageKey());
    // The stack trace field is always sent, and always empty.
    value["exceptionStackTrace"] = picojson::value(std::string());
    picojson::object body;
    body["Tags"] = picojson::value(tags);
    body["Name"] = picojson::value(incident.signature());
    body["UUID"] = picojson::value(incident.uuid());
    body["Created_On"] = picojson::value(incident.createdOn());
    body["Value"] = picojson::value(value);
    return picojson::value(body);
}

CreateIncidentRequest::CreateIncidentRequest(std::string key, picojson::value body,
                                             const IncidentDestination& destination, const std::string& path)
    : m_key(std::move(key)), m_body(std::move(body)), m_destination(destination), m_url(destination.serverUrl)
{
    m_url.setPath(path);
}

void CreateIncidentRequest::send()
{
    const HeaderLines lines{"Accept: application/json",
                            "Authorization: Caldrix Token=\"" + m_destination.sessionToken + "\""};
    // Both ids are generated afresh on every send, so each post carries new ones.
    m_url.queryParams().set("requestId", UUID::generateString());
    m_url.queryParams().set("request_guid", UUID::generateString());
    RestResponse response;
    // A side path: bounded, tried once, and its failure is no error of the caller's.
    RestRequest::postJson(m_url, m_body.get<picojson::object>(), response, m_destination.caBundlePath, &lines,
                          kTimeoutSeconds, kRetryTimeoutSeconds,
                          m_destination.ocspFlags | RequestFlags::not_retry_on_failure |
                              RequestFlags::no_throw_on_failure,
                          &m_destination.proxy);
}

IncidentThrottle& IncidentThrottle::getInstance()
{
    static IncidentThrottle throttle;
    return throttle;
}

bool IncidentThrottle::isThrottled(const std::string& key)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto now = m_now();
    const auto found = m_lastSent.find(key);
    // duration_cast to hours truncates, so count() < 1 means under 60 full minutes: a key last
    // sent 59 minutes 59 seconds ago is still throttled.
    if (found != m_lastSent.end() &&
        std::chrono::duration_cast<std::chrono::hours>(now - found->second).count() < 1)
        return true;
    // Time is recorded only when a key is let through, so throttled calls do not push the hour
    // further out.
    m_lastSent[key] = now;
    return false;
}

void IncidentThrottle::sendIfAllowed(IncidentRequest& request)
{
    if (isThrottled(request.key()))
        return;
    // isThrottled has already recorded the key, so a report dropped here still counts toward its
    // hour.
    if (m_disabled.load())
        return;
    request.send();
}

void reportIncident(const CXIncident& incident, const IncidentDestination& destination, IncidentThrottle& throttle)
{
    try {
        CreateIncidentRequest request(incident.signature(), incidentToJson(incident), destination,
                                      "/incidents/v2/create-incident");
        throttle.sendIfAllowed(request);
    } catch (const std::exception& error) {
        CX_LOG_WARN("cx", "CXIncident", "report", "Failed to report incident %s: %s", incident.signature().c_str(),
                    error.what());
    } catch (...) {
        CX_LOG_WARN("cx", "CXIncident", "report", "Failed to report incident %s", incident.signature().c_str());
    }
}

} // namespace cx
