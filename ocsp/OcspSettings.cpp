/*
 * Reads the revocation check's settings through an injectable environment lookup and derives the
 * values that depend on them. settingsFromEnvironment reads the production variables first, then
 * the test overrides (only when CX_OCSP_TEST_MODE is set), and computes the cache directory last.
 * useCacheServer keeps the cache-server URL and its retry endpoint in step, and splitUrl, which
 * parses with OpenSSL, feeds retryEndpointOf.
 */
#include "ocsp/OcspSettings.h"

#include <openssl/err.h>
#include <openssl/http.h>

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace cx {
namespace ocsp {

namespace {

// URLs taken from the environment are cut to this many characters.
constexpr size_t kMaxUrlLength = 4095;

long leadingSeconds(const std::optional<std::string>& text, long fallback)
{
    if (!text)
        return fallback;
    // strtol reads leading digits only: "30s" gives 30, while "0", "-5" or "abc" give the
    // fallback.
    const long value = std::strtol(text->c_str(), nullptr, 10);
    return value > 0 ? value : fallback;
}

bool isAbsolute(const std::optional<std::string>& path)
{
    return path && !path->empty() && (*path)[0] == '/';
}

} // namespace

Environment processEnvironment()
{
    // Each call reads getenv afresh and copies the value, so the result never points into
    // environment storage.
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
}

std::optional<bool> parseSwitch(const std::string& text)
{
    if (strcasecmp(text.c_str(), "true") == 0)
        return true;
    if (strcasecmp(text.c_str(), "false") == 0)
        return false;
    return std::nullopt;
}

std::optional<UrlParts> splitUrl(const std::string& url)
{
    // Only these two schemes, in lowercase, are accepted; embedded whitespace is refused before
    // OpenSSL sees the text.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return std::nullopt;
    if (url.find_first_of(" \t\r\n") != std::string::npos)
        return std::nullopt;
    int tls = 0;
    char* host = nullptr;
    char* port = nullptr;
    if (OSSL_HTTP_parse_url(url.c_str(), &tls, nullptr, &host, &port, nullptr, nullptr, nullptr, nullptr) != 1) {
        // The parse failure leaves entries on OpenSSL's error queue; they are cleared so later
        // error reports on this thread do not pick them up.
        ERR_clear_error();
        return std::nullopt;
    }
    UrlParts parts{tls != 0, host, port};
    OPENSSL_free(host);
    OPENSSL_free(port);
    // A host still in brackets, such as "[::1]", becomes "::1"; retryEndpointOf adds the brackets
    // back.
    if (parts.host.size() > 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    if (parts.host.empty())
        return std::nullopt;
    return parts;
}

std::string retryEndpointOf(const std::string& cacheServerUrl)
{
    const std::optional<UrlParts> parts = splitUrl(cacheServerUrl);
    if (!parts)
        return {};
    // Any colon in the host marks an IPv6 literal, which needs brackets inside a URL.
    const bool ipv6 = parts->host.find(':') != std::string::npos;
    return std::string(parts->tls ? "https" : "http") + "://" + (ipv6 ? "[" : "") + parts->host + (ipv6 ? "]" : "") +
           ":" + parts->port + "/retry";
}

void useCacheServer(OcspSettings& settings, const std::string& url)
{
    // The retry endpoint is derived from the truncated URL; an empty URL clears both fields.
    settings.cacheServerUrl = url.substr(0, kMaxUrlLength);
    settings.retryEndpoint = settings.cacheServerUrl.empty() ? std::string()
                                                             : retryEndpointOf(settings.cacheServerUrl);
}

std::string cacheDirectoryOf(const Environment& environment)
{
    const std::optional<std::string> xdg = environment("XDG_CACHE_HOME");
    // A relative or empty value is skipped and the next candidate is tried.
    if (isAbsolute(xdg))
        return *xdg + "/caldrix";
    const std::optional<std::string> home = environment("HOME");
    if (isAbsolute(home))
        return *home + "/.cache/caldrix";
    // In a shared temporary directory the numeric uid gives each user a separate cache location.
    const std::string user = "caldrix-" + std::to_string(static_cast<unsigned long>(getuid()));
    const std::optional<std::string> tmp = environment("TMPDIR");
    if (isAbsolute(tmp))
        return *tmp + "/" + user;
    return "/tmp/" + user;
}

OcspSettings settingsFromEnvironment(const Environment& environment)
{
    OcspSettings settings;
    // Only "true" or "false" in any case overrides; any other value leaves no override.
    if (const auto failOpen = environment("CX_OCSP_FAIL_OPEN"))
        settings.failOpenOverride = parseSwitch(*failOpen);
    if (const auto ssd = environment("CX_OCSP_ACTIVATE_SSD"))
        settings.ssd = strcasecmp(ssd->c_str(), "true") == 0;
    if (const auto enabled = environment("CX_OCSP_RESPONSE_CACHE_SERVER_ENABLED"))
        settings.cacheServerEnabled = *enabled != "false";
    if (const auto url = environment("CX_OCSP_RESPONSE_CACHE_SERVER_URL"))
        useCacheServer(settings, *url);

    // Test mode depends only on presence, so even an empty value turns it on.
    settings.testMode = environment("CX_OCSP_TEST_MODE").has_value();
    if (settings.testMode) {
        // The test variables are read after the production ones, so their values win.
        if (const auto url = environment("CX_TEST_OCSP_CACHE_SERVER_URL"))
            settings.cacheServerUrl = url->substr(0, kMaxUrlLength);
        if (const auto url = environment("CX_TEST_OCSP_URL"))
            settings.testResponderUrl = url->substr(0, kMaxUrlLength);
        settings.cacheServerTimeoutSeconds =
            leadingSeconds(environment("CX_TEST_OCSP_CACHE_SERVER_CONNECTION_TIMEOUT"), settings.cacheServerTimeoutSeconds);
        settings.responderTimeoutSeconds =
            leadingSeconds(environment("CX_TEST_CA_OCSP_RESPONDER_CONNECTION_TIMEOUT"), settings.responderTimeoutSeconds);
        settings.forceBadValidity = environment("CX_TEST_OCSP_FORCE_BAD_RESPONSE_VALIDITY").has_value();
        settings.forceRevoked = environment("CX_TEST_OCSP_CERT_STATUS_REVOKED").has_value();
        settings.forceUnknown = environment("CX_TEST_OCSP_CERT_STATUS_UNKNOWN").has_value();
    }
    settings.cacheDirectory = cacheDirectoryOf(environment);
    return settings;
}

} // namespace ocsp
} // namespace cx
