// The kind of login an "AUTHENTICATOR" setting selects.
#include "Platform/session/Authenticator.h"
#include "Platform/session/AuthenticatorExternalBrowser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(AuthenticatorType, TheWholeSettingIsComparedWithoutRegardToCase)
{
    // The whole setting is matched without regard to case: "" and any spelling of "caldrix" select
    // the password login, while a trailing blank, a trailing newline or one extra character
    // ("oauth2") sends the setting to AUTH_OKTA like any provider address.
    const std::pair<const char*, cx::AuthenticatorType> cases[] = {
        {"", cx::AUTH_PASSWORD},
        {"caldrix", cx::AUTH_PASSWORD},
        {"Caldrix", cx::AUTH_PASSWORD},
        {"oauth", cx::AUTH_OAUTH},
        {"OAuth", cx::AUTH_OAUTH},
        {"EXTERNALBROWSER", cx::AUTH_BROWSER},
        {"Caldrix_JWT", cx::AUTH_JWT},
        // Anything else is an identity provider's address.
        {"https://acme.okta.com", cx::AUTH_OKTA},
        {"externalbrowser ", cx::AUTH_OKTA},
        {"oauth2", cx::AUTH_OKTA},
        {"caldrix_jwt\n", cx::AUTH_OKTA},
    };
    for (const auto& [setting, type] : cases)
        EXPECT_EQ(cx::authenticatorTypeOf(setting), type) << "'" << setting << "'";
}

} // namespace

namespace {

TEST(AuthenticatorExternalBrowser, SignOnAddressesTheBrowserMayOpen)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://idp.test/sso?port=1234&ticket=ab%2F", true},
        {"http://127.0.0.1:8443/sso/browser?port=5&ticket=x", true},
        {"https://user@idp.test:443/a/b,c'(d)+$#e=f", true},
        {"https://a", true},
        {"https://a-b.c_d", true},
        {"https://idp.test/a\\b", true},
        {"", false},
        {"ftp://idp.test/sso", false},
        {" https://idp.test/sso", false},
        {"https://idp.test/sso ", false},
        {"https://-idp.test/", false},
        {"https://", false},
        {"HTTPS://idp.test/", false},
        {"https://idp.test/a b", false},
        {"https://idp.test/a`b`", false},
        {"https://idp.test/a;b", false},
        {"https://idp.test/a|b", false},
        {"https://idp.test/a\nb", false},
        {"https://idp.test/x?a=b:c", false},   // a ":" belongs to the host part
        {"https://idp.test/a\"b", false},
    };
    for (const auto& [url, valid] : cases)
        EXPECT_EQ(cx::AuthenticatorExternalBrowser::isValidSsoUrl(url), valid) << "'" << url << "'";
    // A long address is checked in one pass.
    EXPECT_TRUE(cx::AuthenticatorExternalBrowser::isValidSsoUrl("https://a" + std::string(100000, '-') + "/x"));
    // The same long host followed by a single '!' must be rejected, so the check has to read to
    // the very end of the text.
    EXPECT_FALSE(cx::AuthenticatorExternalBrowser::isValidSsoUrl("https://a" + std::string(100000, '-') + "!"));
}

TEST(AuthenticatorExternalBrowser, OriginOfAnAddress)
{
    // The origin is the scheme, host and port, cut off before the path or query; an address
    // without a scheme has no origin and gives "".
    const std::pair<const char*, const char*> cases[] = {
        {"https://idp.test:8443/sso?x=1", "https://idp.test:8443"},
        {"https://idp.test?x=1", "https://idp.test"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"idp.test/sso", ""},
    };
    for (const auto& [url, origin] : cases)
        EXPECT_EQ(cx::AuthenticatorExternalBrowser::originOf(url), origin) << url;
}

} // namespace
