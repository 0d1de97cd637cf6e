#pragma once
// The settings of the revocation check. The environment variables are read once, when the HTTP
// layer initialises (initCertOCSP), never while other threads may change the environment; the
// response-cache server can also come from the driver-wide setting "OCSPResponseCacheServerURL"
// or from a private-link connect. The driver knows no cache server of its own: without one of
// these, none is used.

#include <functional>
#include <optional>
#include <string>

namespace cx {
namespace ocsp {

struct OcspSettings {
    /// CX_OCSP_FAIL_OPEN: true or false in any letter case overrides the connection's choice.
    std::optional<bool> failOpenOverride;
    /// CX_OCSP_ACTIVATE_SSD: responder requests go to the cache server's retry endpoint as a POST.
    bool ssd = false;
    /// CX_OCSP_RESPONSE_CACHE_SERVER_ENABLED: exactly "false" turns the cache server off.
    bool cacheServerEnabled = true;
    /// The cache document's URL; empty when no cache server is configured.
    std::string cacheServerUrl;
    /// "<scheme>://<host>:<port>/retry" of the cache server; empty without one.
    std::string retryEndpoint;

    /// CX_OCSP_TEST_MODE and the switches that act only under it.
    bool testMode = false;
    std::string testResponderUrl;   ///< CX_TEST_OCSP_URL: the responder of every fetch
    bool forceBadValidity = false;
    bool forceRevoked = false;
    bool forceUnknown = false;
    long cacheServerTimeoutSeconds = 5;
    long responderTimeoutSeconds = 10;

    /// Where "ocsp_response_cache.json" lives.
    std::string cacheDirectory;

    bool usesCacheServer() const { return cacheServerEnabled && !cacheServerUrl.empty(); }
};

/// An environment variable's value, or nothing when it is not set.
using Environment = std::function<std::optional<std::string>(const char* name)>;

/// The process environment (to be called only where no other thread changes it).
Environment processEnvironment();

/// The settings an environment gives (the cache server as the environment names it).
OcspSettings settingsFromEnvironment(const Environment& environment);

/// Replaces the cache server (and its retry endpoint) with `url`.
void useCacheServer(OcspSettings& settings, const std::string& url);

/// The scheme, host (IPv6 without brackets) and port of an http or https URL.
struct UrlParts {
    bool tls = false;
    std::string host;
    std::string port;
};
std::optional<UrlParts> splitUrl(const std::string& url);

/// "true" or "false" in any letter case; anything else is nothing.
std::optional<bool> parseSwitch(const std::string& text);

/// The retry endpoint of a cache-server URL, or "" when the URL does not split.
std::string retryEndpointOf(const std::string& cacheServerUrl);

/// $XDG_CACHE_HOME/caldrix, else $HOME/.cache/caldrix, else $TMPDIR/caldrix-<uid>, else
/// /tmp/caldrix-<uid> (only absolute paths count).
std::string cacheDirectoryOf(const Environment& environment);

} // namespace ocsp
} // namespace cx
