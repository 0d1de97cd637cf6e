#pragma once
// The browser login: the user proves who they are to their identity provider in their own
// browser, which is then redirected to a local server with a one-time token; the login request
// carries that token and the proof key the service handed out for this flow.
#include "Platform/session/AuthWebServer.h"
#include "Platform/session/Authenticator.h"

#include <map>
#include <memory>
#include <string>

namespace cx {

class Connection;

class AuthenticatorExternalBrowser : public IAuthenticator {
public:
    /// Without a web server of the caller's it makes an AuthWebServer.
    explicit AuthenticatorExternalBrowser(Connection& session, std::unique_ptr<IAuthWebServer> webServer = nullptr);

    /// The whole flow, bounded by the session's login time-out; "CXAuthWebBrowserFailed" when
    /// the browser cannot be opened or brings no token in time.
    void authenticate() override;
    /// "PROOF_KEY", "TOKEN" and "AUTHENTICATOR" = "externalbrowser".
    void addLoginFields(picojson::object& data) const override;

    /// Checks the address and opens it in the user's browser ("xdg-open", never through a
    /// shell).
    virtual void startWebBrowser(const std::string& ssoUrl);
    /// Asks the service for the sign-on address of this redirect port: fills "SSO_URL" and
    /// "PROOF_KEY".
    virtual void getSSOUrl(std::map<std::string, std::string>& out, int port);

    /// Whether an address is one the browser may be sent to: http(s), a host of letters,
    /// digits, "-._@:" and a path of the usual URL characters.
    static bool isValidSsoUrl(const std::string& url);
    /// "scheme://host[:port]" of an address ("" when it has no scheme).
    static std::string originOf(const std::string& url);

private:
    Connection& m_session;
    std::unique_ptr<IAuthWebServer> m_webServer;
    std::string m_proofKey;
    std::string m_token;
};

} // namespace cx
