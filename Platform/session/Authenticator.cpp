/*
 * Turns the "AUTHENTICATOR" setting into a login kind and builds the matching authenticator for a
 * session. The password and OAuth kinds live here. Their credential is already in the settings, so
 * authenticate() does nothing and addLoginFields() only copies it into the login data. Each
 * authenticator keeps references to the settings, and the browser and provider kinds also keep a
 * reference to the session, so both must outlive the object that createAuthenticator returns.
 */
#include "Platform/session/Authenticator.h"

#include "Platform/session/AuthenticatorExternalBrowser.h"
#include "Platform/session/AuthenticatorJWT.h"
#include "Platform/session/AuthenticatorOKTA.h"
#include "Platform/session/Connection.h"

#include <strings.h>


namespace cx {

namespace {

// Compares the whole text without regard to ASCII case: "OAuth" equals "oauth", but "oauth2" does
// not.
bool equalsNoCase(const std::string& text, const char* name)
{
    return strcasecmp(text.c_str(), name) == 0;
}

/// User and password.
class AuthenticatorPassword : public IAuthenticator {
public:
    explicit AuthenticatorPassword(const SessionSettings& settings) : m_settings(settings) {}
    void authenticate() override {}
    void addLoginFields(picojson::object& data) const override
    {
        data["PASSWORD"] = picojson::value(m_settings.password);
    }

private:
    // A reference, not a copy: a password changed in the settings after construction is the one
    // the next login sends.
    const SessionSettings& m_settings;
};

/// An OAuth access token the application obtained itself.
class AuthenticatorOAuth : public IAuthenticator {
public:
    explicit AuthenticatorOAuth(const SessionSettings& settings) : m_settings(settings) {}
    void authenticate() override {}
    void addLoginFields(picojson::object& data) const override
    {
        data["TOKEN"] = picojson::value(m_settings.token);
        data["AUTHENTICATOR"] = picojson::value(std::string(AuthenticatorNames::OAUTH));
    }

private:
    const SessionSettings& m_settings;
};

} // namespace

AuthenticatorType authenticatorTypeOf(const std::string& setting)
{
    if (equalsNoCase(setting, AuthenticatorNames::JWT))
        return AUTH_JWT;
    if (setting.empty() || equalsNoCase(setting, AuthenticatorNames::PASSWORD))
        return AUTH_PASSWORD;
    if (equalsNoCase(setting, AuthenticatorNames::EXTERNAL_BROWSER))
        return AUTH_BROWSER;
    if (equalsNoCase(setting, AuthenticatorNames::OAUTH))
        return AUTH_OAUTH;
    return AUTH_OKTA;
}

std::unique_ptr<IAuthenticator> createAuthenticator(const SessionSettings& settings, Connection& session)
{
    switch (authenticatorTypeOf(settings.authenticator)) {
    case AUTH_PASSWORD: return std::make_unique<AuthenticatorPassword>(settings);
    case AUTH_OAUTH: return std::make_unique<AuthenticatorOAuth>(settings);
    case AUTH_JWT: return std::make_unique<AuthenticatorJWT>(settings);
    case AUTH_BROWSER: return std::make_unique<AuthenticatorExternalBrowser>(session);
    // AUTH_OKTA breaks out of the switch so that the final return covers it, and the function
    // returns an object even for a value outside the enumeration.
    case AUTH_OKTA: break;
    }
    return std::make_unique<AuthenticatorOKTA>(settings, session);
}

} // namespace cx
