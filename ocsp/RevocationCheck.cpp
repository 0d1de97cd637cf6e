/*
 * Runs the OCSP revocation check of a peer chain for the C entry points. checkChain reads settings
 * and the cache file once per chain, then checks each certificate against the next as its issuer
 * through OneCertificateCheck. That check obtains the response, verifies it, updates the shared
 * cache, and raises an event on failure. All process-wide state (cache, environment settings,
 * private-link server) lives in one CheckerState behind a recursive mutex, recursive because
 * currentSettings calls initialise while holding it. The cache file is written and released only
 * after every pair of the chain is accepted.
 */
#include "ocsp/RevocationCheck.h"

#include "Platform/support/Logger.h"
#include "Support/SettingReader.h"
#include "ocsp/CacheFile.h"
#include "ocsp/OcspSettings.h"
#include "ocsp/ResponseCache.h"
#include "ocsp/ResponseCheck.h"
#include "ocsp/ResponseSource.h"
#include "ocsp/Telemetry.h"

#include <cjson/cJSON.h>
#include <openssl/err.h>

#include <ctime>
#include <memory>
#include <mutex>

namespace cx {
namespace ocsp {

namespace {

/// The process-wide state of the check. Never destroyed: handshakes on other threads may still
/// check while the process ends.
struct CheckerState {
    // Also lent to each ResponseSource as its cache mutex.
    std::recursive_mutex mutex;   // guards everything below
    ResponseCache cache;
    OcspSettings environment;
    // False until initialise runs; currentSettings runs it lazily when initCertOCSP was never
    // called.
    bool initialised = false;
    // Set by setPrivateLinkCacheServer; empty means none.
    std::string privateLinkCacheServer;
};

CheckerState& state()
{
    // A function-local static is initialised exactly once even with concurrent first callers.
    static CheckerState* instance = new CheckerState;
    return *instance;
}

std::string driverSetting(const char* name)
{
    // Callers treat the empty string returned on any exception as an unset setting.
    try {
        return Simba::Support::SimbaSettingReader::ReadSetting(name);
    } catch (...) {
        return {};   // an unreadable settings file names no server
    }
}

/// The settings of one check, taken under the mutex.
OcspSettings currentSettings()
{
    CheckerState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    if (!s.initialised)
        initialise();
    // A copy, so one check keeps consistent settings even if another thread reinitialises
    // meanwhile.
    OcspSettings settings = s.environment;
    // Cache server precedence: environment first, then the private-link server, then the driver
    // setting; an empty result leaves no server configured.
    if (settings.cacheServerUrl.empty()) {
        const std::string url =
            !s.privateLinkCacheServer.empty() ? s.privateLinkCacheServer : driverSetting(kCacheServerSetting);
        if (!url.empty())
            useCacheServer(settings, url);
    }
    return settings;
}

/// The telemetry endpoint's host: connections to it are never checked (exact match).
bool isTelemetryHost(const char* host)
{
    // The setting is read on every call; a null host or an unset or unparseable endpoint means no
    // match.
    const std::string endpoint = driverSetting(telemetry::kEndpointSetting);
    if (endpoint.empty() || !host)
        return false;
    const std::optional<UrlParts> parts = splitUrl(endpoint);
    return parts && parts->host == host;
}

std::string subjectOf(X509* certificate)
{
    // X509_NAME_oneline truncates to the buffer, so subjects longer than 99 characters are cut.
    char text[100] = {};
    X509_NAME_oneline(X509_get_subject_name(certificate), text, sizeof text);
    return text;
}

// Checks one certificate/issuer pair; it holds references to the caller's settings, host, proxy
// and lines, so it must not outlive checkChain's locals.
class OneCertificateCheck {
public:
    OneCertificateCheck(const OcspSettings& settings, const std::string& host, const FetchProxy& proxy,
                        TransferLines& lines, std::time_t now)
        : m_settings(settings), m_host(host), m_proxy(proxy), m_lines(lines), m_now(now)
    {
    }

    int run(X509* certificate, X509* issuer, STACK_OF(X509) * chain, X509_STORE* store, bool failOpen);

private:
    CertStatus outcomeOf(X509* certificate, const OCSP_CERTID* id, STACK_OF(X509) * chain, X509_STORE* store,
                         bool failOpen, cx_ocsp_event& record);
    void raiseEvent(cx_ocsp_event& record, bool failOpen);

    const OcspSettings& m_settings;
    const std::string& m_host;
    const FetchProxy& m_proxy;
    TransferLines& m_lines;
    std::time_t m_now;
};

CertStatus OneCertificateCheck::outcomeOf(X509* certificate, const OCSP_CERTID* id, STACK_OF(X509) * chain,
                                          X509_STORE* store, bool failOpen, cx_ocsp_event& record)
{
    CheckerState& s = state();
    // A fresh source per certificate, sharing the process cache and mutex.
    ResponseSource source(m_settings, s.cache, s.mutex, m_host, m_lines, m_proxy);
    const ResponsePtr response = source.obtain(certificate, id, failOpen, m_now, record);
    m_lines.tracef("Starting checking cert for %s...\n", subjectOf(certificate).c_str());
    if (!response) {
        m_lines.failure("Unable to get OCSP response\n");
        return CertStatus::invalid;
    }
    // A response whose status is not SUCCESSFUL yields unavailable rather than invalid, which
    // changes the event type set in run.
    const int status = OCSP_response_status(response.get());
    if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL) {
        m_lines.failuref("Invalid OCSP response status: %s (%d)\n", OCSP_response_status_str(status), status);
        return CertStatus::unavailable;
    }
    const CertStatus outcome = checkResponse(response.get(), id, chain, store, m_settings, m_now, m_lines);
    // Only a verified good answer is kept; one from the cache keeps its first query time.
    if (outcome == CertStatus::good && record.cacheHit == 0) {
        // Locked separately; the mutex was not held during obtain or checkResponse.
        std::lock_guard<std::recursive_mutex> guard(s.mutex);
        s.cache.insert(id, response.get(), m_now, m_lines);
    }
    return outcome;
}

void OneCertificateCheck::raiseEvent(cx_ocsp_event& record, bool acceptedFailOpen)
{
    // These fill this thread's pending event, which cx_oob_build_event consumes and clears.
    cx_oob_set_event_field(CX_OOB_EVENT_NAME, "OCSPException", 0);
    cx_oob_set_event_field(CX_OOB_URGENT, nullptr, 1);
    char* text = cx_oob_build_event(&record);
    const std::string details = text ? text : "";
    // Fail-open traces and logs the warning before sending; fail-closed sends first and then
    // traces the details. Nothing is sent when building the event failed.
    if (acceptedFailOpen) {
        const std::string warning =
            "WARNING!!! Using fail-open to connect. Driver is connecting to an HTTPS endpoint without OCSP based "
            "Certificate Revocation checking as it could not obtain a valid OCSP Response to use from the CA OCSP "
            "responder. Details:\n" +
            details;
        m_lines.trace(warning);
        CX_LOG_WARN("cx", "OCSP", "checkCertOCSP",
                    "WARNING!!! Using fail-open to connect to %s: the revocation status of its certificate could not "
                    "be verified (%s)",
                    m_host.c_str(), m_lines.errorText().c_str());
        if (text)
            cx_oob_send_event(text);
    } else {
        if (text)
            cx_oob_send_event(text);
        m_lines.trace(details);
    }
    // The text came from cJSON_Print, so it is released with cJSON_free.
    cJSON_free(text);
}

int OneCertificateCheck::run(X509* certificate, X509* issuer, STACK_OF(X509) * chain, X509_STORE* store,
                             bool failOpen)
{
    // Value-initialised so every field not set below stays zero.
    auto record = std::make_unique<cx_ocsp_event>();   // zeroed
    // SHA-1 id of the pair; failure to build it counts as invalid.
    const CertIdPtr id(OCSP_cert_to_id(EVP_sha1(), certificate, issuer));
    CertStatus outcome = CertStatus::invalid;
    if (id) {
        outcome = outcomeOf(certificate, id.get(), chain, store, failOpen, *record);
    } else {
        ERR_clear_error();
        m_lines.failure("Unable to get OCSP response\n");
    }
    if (outcome == CertStatus::good)
        return kAccepted;

    // This also drops an entry that came from the cache during this very check.
    if (id) {
        CheckerState& s = state();
        std::lock_guard<std::recursive_mutex> guard(s.mutex);
        s.cache.remove(id.get(), m_lines);   // a failed answer never stays cached
    }
    // A revoked outcome gets no message or type here; only unavailable and invalid are labelled.
    if (outcome == CertStatus::unavailable) {
        copyField(record->errorMessage, "OCSP Response Unavailable");
        copyField(record->type, "OCSPResponseUnavailable");
    } else if (outcome == CertStatus::invalid) {
        copyField(record->errorMessage, "OCSP Response is Invalid");
        copyField(record->type, "OCSPResponseInvalid");
    }
    // Fail-open accepts every outcome but revoked, overwriting the labels above with a generic
    // validation error.
    if (failOpen && outcome != CertStatus::revoked) {
        record->failopenMode = 1;
        copyField(record->errorMessage, "Certificate Status Unknown");
        copyField(record->type, "OCSPValidationError");
        raiseEvent(*record, true);
        return kAccepted;
    }
    record->failopenMode = 0;
    const std::string subject = subjectOf(certificate);
    // The second argument is true only for a revoked certificate.
    m_lines.setRejection(outcome == CertStatus::revoked
                             ? "The certificate " + subject + " is revoked"
                             : "The revocation status of the certificate " + subject + " could not be verified",
                         outcome == CertStatus::revoked);
    raiseEvent(*record, false);
    return kRejected;
}

void readCacheFile(const OcspSettings& settings, TransferLines& lines)
{
    CheckerState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    // Once loaded, the cache stays in memory until writeCacheFile releases it, so a chain rejected
    // midway reuses it next time without rereading the file.
    if (s.cache.present()) {
        lines.trace("OCSP cache was already read onto memory\n");
        return;
    }
    // A missing file leaves nothing to load; a parse failure is only traced.
    if (const std::optional<std::string> text = CacheFile(settings.cacheDirectory).read(lines)) {
        if (s.cache.load(*text))
            lines.trace("OCSP cache file was successfully loaded\n");
        else
            lines.trace("Failed to parse cache file content in json format\n");
    }
    // Called in every case, including after a failed parse.
    s.cache.ensure();
}

/// Writes the cache when it changed, and releases it, so the next check reads what other
/// processes wrote meanwhile.
void writeCacheFile(const OcspSettings& settings, std::time_t now, TransferLines& lines)
{
    CheckerState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    if (!s.cache.present()) {
        lines.trace("Skipping writing OCSP cache file as no OCSP cache root exists.\n");
    } else if (s.cache.modified()) {
        CacheFile(settings.cacheDirectory).write(s.cache.print(), now, lines);
    }
    s.cache.release();
}

} // namespace

int initialise()
{
    CheckerState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    // Each call rereads the environment, replacing the previous settings.
    s.environment = settingsFromEnvironment(processEnvironment());
    s.initialised = true;
    return 0;
}

void setPrivateLinkCacheServer(const std::string& url)
{
    CheckerState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    // Each call overwrites it; the next currentSettings uses it unless the environment names a
    // server.
    s.privateLinkCacheServer = url;
}

int checkChain(const cx_ocsp_connection* connection, STACK_OF(X509) * chain, X509_STORE* store, bool failOpen)
{
    // Fallback sink for diagnostics when the connection gives no lines.
    TransferLines quiet;
    TransferLines& lines = connection && connection->lines ? *connection->lines : quiet;
    const std::string host = connection && connection->hostName ? connection->hostName : "";
    FetchProxy proxy;
    if (connection && connection->proxy)
        proxy.proxy = connection->proxy;
    if (connection && connection->noProxy)
        proxy.noProxy = connection->noProxy;
    // Starts as the caller's value so an exception before settings are read still uses it;
    // afterwards an override from the settings replaces it.
    bool effectiveFailOpen = failOpen;
    try {
        // Such connections are accepted without reading settings or the cache.
        if (isTelemetryHost(host.c_str()))
            return kAccepted;
        const OcspSettings settings = currentSettings();
        effectiveFailOpen = settings.failOpenOverride.value_or(failOpen);
        const std::time_t now = std::time(nullptr);
        lines.tracef("Cert Data Store: %p, Certifcate Chain: %p\n", static_cast<void*>(store),
                     static_cast<void*>(chain));
        lines.trace("Start CX OCSP Validation...\n");
        readCacheFile(settings, lines);
        const int n = chain ? sk_X509_num(chain) : 0;
        lines.tracef("Number of certificates in the chain: %d\n", n);
        OneCertificateCheck check(settings, host, proxy, lines, now);
        // Pairs each certificate with the next as its issuer, so n certificates give n − 1 checks
        // and the last is never checked itself; e.g. 3 certificates check (0,1) and (1,2). A chain
        // of 0 or 1 certificate checks nothing and is accepted.
        for (int i = 0; i + 1 < n; ++i) {
            const int result = check.run(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), chain, store,
                                         effectiveFailOpen);
            if (result != kAccepted) {
                // The cache stays in memory; the next accepted chain writes it.
                lines.tracef("End CX OCSP Validation... Result: %d\n", result);
                return result;
            }
        }
        // Reached only when every pair was accepted.
        writeCacheFile(settings, now, lines);
        lines.tracef("End CX OCSP Validation... Result: %d\n", kAccepted);
        return kAccepted;
    } catch (const std::exception& error) {
        lines.failuref("OCSP check failed: %s\n", error.what());
    } catch (...) {
        lines.failure("OCSP check failed\n");
    }
    // Only exceptions reach here; fail-open accepts, fail-closed rejects with a generic reason.
    ERR_clear_error();
    if (effectiveFailOpen)
        return kAccepted;
    lines.setRejection("The revocation status of the server certificate could not be verified", false);
    return kRejected;
}

} // namespace ocsp
} // namespace cx

extern "C" {

int initCertOCSP(void)
{
    return cx::ocsp::initialise();
}

int checkCertOCSP(const cx_ocsp_connection* connection, STACK_OF(X509) * chain, X509_STORE* store,
                  unsigned char failOpen)
{
    // Any nonzero byte means fail-open.
    return cx::ocsp::checkChain(connection, chain, store, failOpen != 0);
}

} // extern "C"
