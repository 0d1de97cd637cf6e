// The kind of login an "AUTHENTICATOR" setting selects.
#include "Platform/session/Authenticator.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(AuthenticatorType, TheWholeSettingIsComparedWithoutRegardToCase)
{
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
