#pragma once
// The identity-provider login: the "AUTHENTICATOR" setting is the provider's address. The
// service names the provider's token and sign-on addresses, which must lie at that address's
// origin; the user's name and password buy a one-time token there, which buys the provider's
// SAML page; that page must post back to the service this session talks to, and goes whole into
// the login request.
#include "Platform/session/Authenticator.h"

#include <string>

namespace cx {

class Connection;

class AuthenticatorOKTA : public IAuthenticator {
public:
    /// Reads the user, password and provider address of settings while the session lives.
    AuthenticatorOKTA(const SessionSettings& settings, Connection& session);

    /// The whole flow; "CXAuthenticatorVerificationFailed" for addresses of another origin (or
    /// a token address that is not https), "OktaConnectionFailed" when the provider refuses,
    /// "CXSamlResponseVerificationFailed" for a page that posts elsewhere or not at all.
    void authenticate() override;
    /// "RAW_SAML_RESPONSE" = the provider's page.
    void addLoginFields(picojson::object& data) const override;

    /// The decoded "action" of the page's first form; "" when the page has none.
    static std::string extractPostBackUrlFromSamlResponse(const std::string& page);

private:
    const SessionSettings& m_settings;
    Connection& m_session;
    std::string m_samlResponse;
};

} // namespace cx
