// The identity-provider login: the post-back address of a SAML page, and against the emulator's
// provider (an HTTPS origin of its own) the whole flow and every address it must refuse.
#include "Platform/session/AuthenticatorOKTA.h"
#include "Platform/session/Connection.h"
#include "Platform/support/CXIncident.h"
#include "Support/ErrorException.h"
#include "support/EmulatorRecords.h"
#include "support/SessionFixtures.h"
#include "tests/support/Emulator.h"

#include "support/EmulatorSuite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(AuthenticatorOKTA, PostBackAddressOfTheFirstForm)
{
    // A host of 600 letters makes the action value longer than 600 characters, so an extractor
    // that copied into a buffer of fixed size would cut it short and fail this case.
    const std::string longHost = "https://" + std::string(600, 'a') + ".test/x";
    // Each row pairs a page with the expected post-back address: hex and decimal character
    // references are decoded, an action attribute outside a form is skipped in favour of the
    // form's own, and "&amp;" becomes "&"; the last three rows (no form element, a form without
    // action, an unclosed quote) must all give an empty string.
    const std::pair<std::string, std::string> cases[] = {
        {R"(<html><form method="post" action="https://acct.caldrix.cloud/fed/login">)",
         "https://acct.caldrix.cloud/fed/login"},
        {R"(<form action="https&#x3a;&#x2f;&#x2f;h.test&#58;443&#x2f;fed">)", "https://h.test:443/fed"},
        {R"(<a action="https://first.test/"></a><form action="https://second.test/">)", "https://second.test/"},
        {R"(<form action="https://a.test/?x=1&amp;y=2">)", "https://a.test/?x=1&y=2"},
        {"<form action=\"" + longHost + "\">", longHost},   // longer than any fixed buffer
        {R"(<html><body>no form here action="https://x.test/"</body></html>)", ""},
        {R"(<form method="post">)", ""},
        {R"(<form action="https://unterminated)", ""},
    };
    // Only the first 80 characters of the page go into the failure message, so the 600-letter case
    // does not flood the output.
    for (const auto& [page, url] : cases)
        EXPECT_EQ(cx::AuthenticatorOKTA::extractPostBackUrlFromSamlResponse(page), url) << page.substr(0, 80);
}

class OktaOnEmulator : public cxtest::EmulatorSuite {
protected:
    void SetUp() override
    {
        // Clears the emulator's recorded requests and overrides, then registers the user this
        // suite logs in as, with the idp flag set.
        s_emulator->reset();
        s_emulator->control("POST", "users",
                            R"({"account": "testacct", "user": "ida", "password": "Ida-Secret-1", "idp": true})");
    }
    static cx::SessionSettings Settings()
    {
        // Starts from the shared password settings and points the authenticator at the emulator's
        // provider address; since that address matches none of the fixed authenticator names, it
        // selects the identity-provider login.
        cx::SessionSettings settings = cxtest::PasswordSettings();
        settings.port = std::to_string(s_emulator->port());
        settings.user = "ida";
        settings.password = "Ida-Secret-1";
        settings.authenticator = s_emulator->idpUrl();
        settings.caBundleFile = s_emulator->caFile();
        settings.ocspMode = cx::INSECURE;
        settings.loginTimeout = 10;
        return settings;
    }
    // Returns what the emulator's provider endpoint received, kept apart from the requests the
    // service itself recorded.
    static std::vector<cxtest::RecordedRequest> ProviderRequests()
    {
        return cxtest::recordsFrom(s_emulator->control("GET", "idp-requests"));
    }
    /// The key of the error a login raised ("" when it logged in).
    static std::string LoginFailure(cx::SessionSettings settings = Settings())
    {
        try {
            cx::Connection(settings).connect();
            return "";
        } catch (const Simba::Support::ErrorException& error) {
            // Joins the message key and each parameter with "|", so a single string comparison
            // checks the key and every parameter in order, for example the key followed by "|401".
            std::string failure = error.GetMessageKey().GetAsUTF8();
            for (const auto& parameter : error.GetParameters())
                failure += "|" + parameter.GetAsUTF8();
            return failure;
        }
    }
};

TEST_F(OktaOnEmulator, TheProvidersPageGoesIntoTheLogin)
{
    // An empty provider address would select the password login, and the test would then pass
    // without ever touching the provider.
    ASSERT_FALSE(s_emulator->idpUrl().empty());
    EXPECT_EQ(LoginFailure(), "");
    // The service must receive exactly one authenticator request, carrying the provider address
    // unchanged.
    const auto asked = cxtest::recordedRequests(*s_emulator, "/session/authenticator-request");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].json().get("data").get("AUTHENTICATOR").get<std::string>(), s_emulator->idpUrl());
    const auto logins = cxtest::recordedRequests(*s_emulator, "/session/v1/login-request");
    ASSERT_EQ(logins.size(), 1u);
    const picojson::value body = logins[0].json();
    const picojson::value& data = body.get("data");
    // The login sends the provider's page as RAW_SAML_RESPONSE, in place of both the password and
    // the authenticator members.
    EXPECT_NE(data.get("RAW_SAML_RESPONSE").get<std::string>().find("SAMLResponse"), std::string::npos);
    EXPECT_FALSE(data.contains("PASSWORD"));
    EXPECT_FALSE(data.contains("AUTHENTICATOR"));

    const auto provider = ProviderRequests();
    // The provider is asked twice: first with the credentials as JSON, then for the SAML page with
    // the one-time token in the query.
    ASSERT_EQ(provider.size(), 2u);
    EXPECT_EQ(provider[0].json().serialize(), R"({"password":"Ida-Secret-1","username":"ida"})");
    // The one-time token ("CT-...&x=1") arrives escaped: it neither ends nor extends the query.
    EXPECT_EQ(provider[1].params.size(), 1u);
    EXPECT_EQ(provider[1].param("onetimetoken").substr(0, 3), "CT-");
    EXPECT_NE(provider[1].query.find("%26x%3D1"), std::string::npos) << provider[1].query;
    EXPECT_EQ(provider[1].header("Accept"), "*/*");
}

TEST_F(OktaOnEmulator, AddressesThatAreRefused)
{
    const std::string idp = s_emulator->idpUrl();
    const std::string service = "https://127.0.0.1:" + std::to_string(s_emulator->port());
    const std::string plainIdp = "http://" + idp.substr(8);
    // Each case gives one provider override for the emulator, the authenticator setting to log in
    // with, and the full expected failure text; CXAuthenticatorVerificationFailed carries the
    // configured provider, the token URL and the SSO URL, while CXSamlResponseVerificationFailed
    // carries the service origin and the form's post-back address.
    const struct {
        const char* name;
        std::string control;
        std::string authenticator;
        std::string failure;   // the key the login fails with
    } cases[] = {
        {"token url at another origin", R"({"token_url": ")" + service + R"(/api/v1/authn"})", idp,
         "CXAuthenticatorVerificationFailed|" + idp + "|" + service + "/api/v1/authn|" + idp + "/app/caldrix/sso/saml"},
        {"sso url at another origin", R"({"sso_url": "https://localhost:1/app"})", idp,
         "CXAuthenticatorVerificationFailed|" + idp + "|" + idp + "/api/v1/authn|https://localhost:1/app"},
        {"no token url", R"({"token_url": ""})", idp,
         "CXAuthenticatorVerificationFailed|" + idp + "||" + idp + "/app/caldrix/sso/saml"},
        {"password over plain http",
         R"({"token_url": ")" + plainIdp + R"(/api/v1/authn", "sso_url": ")" + plainIdp + R"(/app"})", plainIdp,
         "CXAuthenticatorVerificationFailed|" + plainIdp + "|" + plainIdp + "/api/v1/authn|" + plainIdp + "/app"},
        {"a form posting elsewhere", R"({"action": "https://evil.test/fed/login"})", idp,
         "CXSamlResponseVerificationFailed|" + service + "|https://evil.test/fed/login"},
        {"a page without a form", R"({"action": "none"})", idp, "CXSamlResponseVerificationFailed|" + service + "|"},
    };
    for (const auto& c : cases) {
        // All cases run inside one test, so each one resets the emulator and reruns SetUp to keep
        // the previous case's override and records out of it.
        s_emulator->reset();
        SetUp();
        s_emulator->control("POST", "idp", c.control);
        cx::SessionSettings settings = Settings();
        settings.authenticator = c.authenticator;
        EXPECT_EQ(LoginFailure(settings), c.failure) << c.name;
        // No refused case may ever reach the service's login request.
        EXPECT_TRUE(cxtest::recordedRequests(*s_emulator, "/session/v1/login-request").empty()) << c.name;
        // Before the password was sent the provider heard nothing.
        if (c.failure.rfind("CXAuthenticatorVerificationFailed", 0) == 0) {
            EXPECT_TRUE(ProviderRequests().empty()) << c.name;
        }
    }
}

TEST_F(OktaOnEmulator, AnEncodedPostBackAddressIsDecodedAndAccepted)
{
    // The emulator serves the form's action in encoded form, and the login must decode it, find
    // that it matches the service, and succeed.
    s_emulator->control("POST", "idp", R"({"action": "encoded"})");
    EXPECT_EQ(LoginFailure(), "");
}

TEST_F(OktaOnEmulator, AWrongPasswordStopsAtTheProvider)
{
    cx::SessionSettings settings = Settings();
    settings.password = "wrong";
    // The provider's 401 ends the login, and only the credential request is recorded, so the
    // one-time token is never asked for.
    EXPECT_EQ(LoginFailure(settings), "OktaConnectionFailed|401");
    EXPECT_EQ(ProviderRequests().size(), 1u);
}

} // namespace
