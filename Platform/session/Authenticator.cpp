#include "Platform/session/Authenticator.h"

#include "KitCodes.h"
#include "Platform/session/AuthenticatorExternalBrowser.h"
#include "Platform/session/AuthenticatorJWT.h"
#include "Platform/session/Connection.h"
#include "Support/ErrorException.h"

#include <strings.h>

#include <utility>

namespace cx {

namespace {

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

/// Identity-provider logins: not part of this driver yet, refused before any request is sent.
class AuthenticatorNotSupported : public IAuthenticator {
public:
    explicit AuthenticatorNotSupported(std::string setting) : m_setting(std::move(setting)) {}
    void authenticate() override
    {
        throw Simba::Support::ErrorException(Simba::Support::DIAG_UNABLE_TO_CONNECT,
                                             Simba::Support::DRIVER_COMPONENT_ID, u"CXAuthenticatorNotSupported",
                                             {simba_wstring(m_setting)});
    }
    void addLoginFields(picojson::object&) const override {}

private:
    std::string m_setting;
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
    case AUTH_OKTA: break;
    }
    return std::make_unique<AuthenticatorNotSupported>(settings.authenticator);
}

} // namespace cx
