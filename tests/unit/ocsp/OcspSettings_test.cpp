/*
 * Tests the OCSP settings that come from the environment, along with the helpers built on them:
 * the cache server's retry endpoint, the cache folder, the tolerated clock skew, how fetch URLs
 * and SSD request bodies are formed, and strict Base64. `Env` turns a map into the lookup function
 * the parsers take, so each row is a fresh, isolated environment.
 */
#include "ocsp/Codecs.h"
#include "ocsp/OcspSettings.h"
#include "ocsp/ResponseCheck.h"
#include "ocsp/ResponseSource.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using cx::ocsp::OcspSettings;

cx::ocsp::Environment Env(std::map<std::string, std::string> values)
{
    // A name that is missing from the map yields `nullopt`, which is not the same as an empty
    // value. Later tests depend on that difference.
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

// Only "true" or "false", in any letter case and with nothing around them, sets the override. A
// trailing space, "0" or an empty value leaves no override, exactly as when the variable is
// absent.
TEST(OcspSettings, FailOpenVariableIsTrueOrFalseInAnyCaseAndNothingElse)
{
    const struct {
        const char* value;
        std::optional<bool> override;
    } rows[] = {{"true", true}, {"TRUE", true}, {"False", false}, {"false", false},
                {"false ", std::nullopt}, {"falsey", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt}};
    for (const auto& row : rows)
        EXPECT_EQ(cx::ocsp::settingsFromEnvironment(Env({{"CX_OCSP_FAIL_OPEN", row.value}})).failOpenOverride,
                  row.override)
            << '"' << row.value << '"';
    EXPECT_EQ(cx::ocsp::settingsFromEnvironment(Env({})).failOpenOverride, std::nullopt);
}

TEST(OcspSettings, SsdAndCacheServerSwitches)
{
    // SSD turns on only for a case-insensitive "true". A trailing space leaves it off.
    EXPECT_TRUE(cx::ocsp::settingsFromEnvironment(Env({{"CX_OCSP_ACTIVATE_SSD", "TRUE"}})).ssd);
    EXPECT_FALSE(cx::ocsp::settingsFromEnvironment(Env({{"CX_OCSP_ACTIVATE_SSD", "true "}})).ssd);
    // The cache server is switched off only by the lowercase value "false". "FALSE" leaves it
    // enabled.
    EXPECT_TRUE(
        cx::ocsp::settingsFromEnvironment(Env({{"CX_OCSP_RESPONSE_CACHE_SERVER_ENABLED", "FALSE"}})).cacheServerEnabled);
    EXPECT_FALSE(
        cx::ocsp::settingsFromEnvironment(Env({{"CX_OCSP_RESPONSE_CACHE_SERVER_ENABLED", "false"}})).cacheServerEnabled);

    // No built-in cache server: without a URL none is used.
    const OcspSettings none = cx::ocsp::settingsFromEnvironment(Env({}));
    EXPECT_FALSE(none.usesCacheServer());
    EXPECT_EQ(none.retryEndpoint, "");

    // A URL that is present but disabled still means no cache server is used.
    const OcspSettings off = cx::ocsp::settingsFromEnvironment(
        Env({{"CX_OCSP_RESPONSE_CACHE_SERVER_URL", "http://127.0.0.1:9/ocsp_response_cache.json"},
             {"CX_OCSP_RESPONSE_CACHE_SERVER_ENABLED", "false"}}));
    EXPECT_FALSE(off.usesCacheServer());
}

// The retry endpoint keeps the scheme and host, fills in the port (443 for https, 80 for http),
// and replaces the whole path with /retry. IPv6 brackets are kept, and a URL with no scheme gives
// an empty endpoint.
TEST(OcspSettings, RetryEndpointKeepsSchemeHostAndPortOfTheCacheServer)
{
    const struct {
        const char* url;
        const char* retry;
    } rows[] = {
        {"http://cache.test:8080/ocsp_response_cache.json", "http://cache.test:8080/retry"},
        {"https://cache.test/x/ocsp_response_cache.json", "https://cache.test:443/retry"},
        {"http://127.0.0.1/ocsp_response_cache.json", "http://127.0.0.1:80/retry"},
        {"http://[::1]:81/c.json", "http://[::1]:81/retry"},
        {"cache.test without a scheme", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(cx::ocsp::retryEndpointOf(row.url), row.retry) << row.url;
}

TEST(OcspSettings, TestSwitchesActOnlyInTestMode)
{
    // None of these switches has any effect until `CX_OCSP_TEST_MODE` is present.
    const std::map<std::string, std::string> switches = {
        {"CX_TEST_OCSP_URL", "http://127.0.0.1:9/"},
        {"CX_TEST_CA_OCSP_RESPONDER_CONNECTION_TIMEOUT", "3x"},
        {"CX_TEST_OCSP_CACHE_SERVER_CONNECTION_TIMEOUT", "abc"},
        {"CX_TEST_OCSP_CERT_STATUS_REVOKED", ""}};
    const OcspSettings plain = cx::ocsp::settingsFromEnvironment(Env(switches));
    EXPECT_FALSE(plain.testMode);
    EXPECT_EQ(plain.testResponderUrl, "");
    EXPECT_EQ(plain.responderTimeoutSeconds, 10);
    EXPECT_FALSE(plain.forceRevoked);

    auto withMode = switches;
    // Test mode is on whenever the variable exists, even with an empty value.
    withMode["CX_OCSP_TEST_MODE"] = "";
    const OcspSettings test = cx::ocsp::settingsFromEnvironment(Env(withMode));
    EXPECT_TRUE(test.testMode);
    EXPECT_EQ(test.testResponderUrl, "http://127.0.0.1:9/");
    // A timeout takes its leading digits, so "3x" gives 3. With no digits, as in "abc", the
    // default stays: 10 seconds for the responder and 5 for the cache server.
    EXPECT_EQ(test.responderTimeoutSeconds, 3);       // a leading number
    EXPECT_EQ(test.cacheServerTimeoutSeconds, 5);     // no digits: the default
    EXPECT_TRUE(test.forceRevoked);
}

TEST(OcspSettings, CacheDirectoryFollowsTheUsersCacheFolders)
{
    // The folder name under the temporary directory includes the user's uid, so users sharing a
    // temporary directory get separate folders.
    const std::string user = "caldrix-" + std::to_string(getuid());
    const struct {
        std::map<std::string, std::string> env;
        std::string directory;
    } rows[] = {
        {{{"XDG_CACHE_HOME", "/x"}, {"HOME", "/h"}}, "/x/caldrix"},
        {{{"XDG_CACHE_HOME", "relative"}, {"HOME", "/h"}}, "/h/.cache/caldrix"},
        {{{"TMPDIR", "/t"}}, "/t/" + user},
        {{{"HOME", ""}, {"TMPDIR", "t"}}, "/tmp/" + user},
    };
    for (const auto& row : rows)
        EXPECT_EQ(cx::ocsp::cacheDirectoryOf(Env(row.env)), row.directory);
}

// The first argument counts days and the second seconds, and the skew is one percent of their
// total, but never below 900. For example, 7 days is 604800 s, giving 6048, and 1 day plus 43200 s
// is 129600 s, giving 1296. One bare day gives 864, which is raised to 900.
TEST(OcspSettings, SkewIsOnePercentOfTheIntervalAndAtLeastFifteenMinutes)
{
    EXPECT_EQ(cx::ocsp::toleratedSkew(0, 0), 900);
    EXPECT_EQ(cx::ocsp::toleratedSkew(1, 0), 900);
    EXPECT_EQ(cx::ocsp::toleratedSkew(7, 0), 6048);
    EXPECT_EQ(cx::ocsp::toleratedSkew(1, 43200), 1296);
}

TEST(OcspFetchUrl, KeepsTheResponderUrlAndEncodesTheRequest)
{
    // Without a cache server, the Base64 request is percent-encoded and appended to the responder
    // URL. A slash is added only if the URL lacks one, so "…:9/" does not get a second slash.
    OcspSettings direct;
    EXPECT_EQ(cx::ocsp::ResponseSource::fetchUrl(direct, "https://ocsp.test:8080/path", "ocsp.test", "ab+/c=="),
              "https://ocsp.test:8080/path/ab%2B%2Fc%3D%3D");
    EXPECT_EQ(cx::ocsp::ResponseSource::fetchUrl(direct, "http://127.0.0.1:9/", "127.0.0.1", "a+"),
              "http://127.0.0.1:9/a%2B");

    OcspSettings viaCacheServer;
    // With a cache server, the request goes to its retry endpoint, followed by the responder's
    // host name and the encoded request.
    cx::ocsp::useCacheServer(viaCacheServer, "http://cache.test:81/ocsp_response_cache.json");
    EXPECT_EQ(cx::ocsp::ResponseSource::fetchUrl(viaCacheServer, "http://ocsp.test/", "ocsp.test", "a/b="),
              "http://cache.test:81/retry/ocsp.test/a%2Fb%3D");
}

TEST(OcspFetchUrl, SsdBodyNamesItsMembersInOrder)
{
    // The JSON members must appear in this exact order: cert_id, ocsp_request, ocsp_responder_url,
    // hostname.
    EXPECT_EQ(cx::ocsp::ResponseSource::ssdRequestJson("ID", "REQ", "http://ocsp.test/", "acct.caldrix.cloud"),
              R"({"cert_id":"ID","ocsp_request":"REQ","ocsp_responder_url":"http://ocsp.test/",)"
              R"("hostname":"acct.caldrix.cloud"})");
}

// Decoding accepts only text whose length is a multiple of four, with at most two '=' and only at
// the end, and no whitespace. Empty text is also rejected.
TEST(OcspCodecs, Base64DecodesOnlyWellFormedText)
{
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } rows[] = {{"QUJD", std::string("ABC")}, {"QUI=", std::string("AB")}, {"QQ==", std::string("A")},
                {"QUJ", std::nullopt},        {"Q=UI", std::nullopt},     {"QQ=A", std::nullopt},
                {"Q===", std::nullopt},       {"QU\nI", std::nullopt},    {"", std::nullopt}};
    for (const auto& row : rows)
        EXPECT_EQ(cx::ocsp::base64Decode(row.text), row.bytes) << row.text;
    // Encoding uses the standard alphabet with '+' and '/' and adds padding.
    EXPECT_EQ(cx::ocsp::base64Encode(std::string("\xfb\xff", 2)), "+/8=");
}

} // namespace
