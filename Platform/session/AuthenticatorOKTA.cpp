/*
 * Runs the identity-provider login inside authenticate(). It asks the session for the provider's
 * token and sign-on addresses and checks both against the provider address in the setting. It then
 * posts the user and password to the token address to get a one-time token, fetches the sign-on
 * address with that token, and keeps the returned page once its form is shown to post back to this
 * session's server. addLoginFields() only copies the stored page, so it carries something only
 * after authenticate() succeeds. Failed checks raise ErrorExceptions under verification keys; a
 * refusal by the provider raises an incident carrying the HTTP status.
 */
#include "Platform/session/AuthenticatorOKTA.h"

#include "KitCodes.h"
#include "Platform/http/RequestFlags.h"
#include "Platform/http/RestRequest.h"
#include "Platform/http/RestResponse.h"
#include "Platform/session/Connection.h"
#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"
#include "Platform/values/CXURL.h"
#include "Platform/values/StringUtils.h"
#include "Platform/values/ValueFunctions.h"
#include "Support/ErrorException.h"

#include <vector>

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "AuthenticatorOKTA";

// The parameters fill the message's placeholders in order, for example provider, token address and
// sign-on address for "CXAuthenticatorVerificationFailed".
[[noreturn]] void failVerification(const char* key, std::vector<simba_wstring> parameters)
{
    throw Simba::Support::ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::DRIVER_COMPONENT_ID,
                                         simba_wstring(key), std::move(parameters));
}

} // namespace

// Stores references only; the settings and the session must outlive this object.
AuthenticatorOKTA::AuthenticatorOKTA(const SessionSettings& settings, Connection& session)
    : m_settings(settings), m_session(session)
{
}

std::string AuthenticatorOKTA::extractPostBackUrlFromSamlResponse(const std::string& page)
{
    const size_t form = page.find("<form");
    if (form == std::string::npos)
        return {};
    const size_t action = page.find("action=\"", form);
    if (action == std::string::npos)
        return {};
    const size_t start = action + 8;
    const size_t end = page.find('"', start);
    if (end == std::string::npos)
        return {};
    std::string url = page.substr(start, end - start);
    CX_LOG_TRACE(NS, CLS, "extractPostBackUrlFromSamlResponse", "Post back url before unescape: %s", url.c_str());
    // Decoding never lengthens the text: it is decoded in place, in a buffer of its own size.
    url.resize(cx_decode_html_entities(&url[0], nullptr));
    CX_LOG_TRACE(NS, CLS, "extractPostBackUrlFromSamlResponse", "Post back url after unescape: %s", url.c_str());
    return url;
}

void AuthenticatorOKTA::authenticate()
{
    // An empty object: getIdpInfo adds the account, user, application and authenticator members
    // itself.
    const picojson::value data = m_session.getIdpInfo(picojson::object());
    const std::string tokenUrl = json::getd<std::string>(json::get(data, "tokenUrl"), "");
    const std::string ssoUrl = json::getd<std::string>(json::get(data, "ssoUrl"), "");
    const std::string& provider = m_settings.authenticator;
    // Both addresses must share the origin of the provider address the user configured. This way
    // the service cannot send the user's password to a host of its choosing.
    if (!StringUtils::isSameOrigin(tokenUrl, provider) || !StringUtils::isSameOrigin(ssoUrl, provider)) {
        CX_LOG_ERROR(NS, CLS, "getSamlResponseUsingOkta",
                     "The specified authenticator is not supported, authenticator=%s, token url=%s, sso url=%s",
                     provider.c_str(), tokenUrl.c_str(), ssoUrl.c_str());
        failVerification("CXAuthenticatorVerificationFailed",
                         {simba_wstring(provider), simba_wstring(tokenUrl), simba_wstring(ssoUrl)});
    }
    // The password goes to the token address: never in clear.
    if (StringUtils::parseURL(tokenUrl).scheme != "https") {
        CX_LOG_ERROR(NS, CLS, "getSamlResponseUsingOkta", "The token url %s is not https", tokenUrl.c_str());
        failVerification("CXAuthenticatorVerificationFailed",
                         {simba_wstring(provider), simba_wstring(tokenUrl), simba_wstring(ssoUrl)});
    }
    // failVerification never returns, so past the catch both token and sso always hold parsed
    // addresses.
    CXURL token, sso;
    try {
        token = CXURL::parse(tokenUrl);
        sso = CXURL::parse(ssoUrl);
    } catch (const CXURLParseError& error) {
        CX_LOG_ERROR(NS, CLS, "getSamlResponseUsingOkta", "Parsing failedfailure message: %s", error.what());
        failVerification("CXAuthenticatorVerificationFailed", {simba_wstring(error.what())});
    }

    // The per-request limit includes the health-check interval (see getCurlTimeout); the login
    // time-out bounds all retries together.
    const int64_t timeout = m_session.getCurlTimeout();
    const int64_t retryTimeout = m_session.loginTimeout();
    // With no_throw_on_failure, a failed post comes back as a status that the code below checks.
    // The session's OCSP flags are added so certificate checking follows the session's mode.
    const uint32_t flags = m_session.addOcspRequestFlags(RequestFlags::no_throw_on_failure);
    picojson::object credentials;
    credentials["username"] = picojson::value(m_settings.user);
    credentials["password"] = picojson::value(m_settings.password);
    RestResponse response;
    RestRequest::postJson(token, credentials, response, m_session.caBundleFile(), nullptr, timeout, retryTimeout,
                          flags, &m_session.proxy());
    if (response.httpCode() != 200) {
        // Nothing of the provider's reply is logged: it may echo what it was sent.
        CX_LOG_WARN(NS, CLS, "getSamlResponseUsingOkta", "Fail to get one time token, status=%d",
                    response.httpCode());
        CX_THROW_INCIDENT("OktaConnectionFailed", response.httpCode());
    }
    // A reply without "cookieToken" gives "", and the sign-on request is then sent with an empty
    // token.
    const std::string oneTimeToken = json::getd<std::string>(json::get(*response.json(), "cookieToken"), "");
    // The query's values are escaped as they are set: the token can neither end nor extend it.
    sso.queryParams().set("onetimetoken", oneTimeToken);

    RestResponse page;
    // Accepts any type, because the sign-on address answers with an HTML page rather than JSON.
    const HeaderLines accept = {"Accept: */*"};
    RestRequest::get(sso, &accept, page, false, m_session.caBundleFile(), timeout, retryTimeout, nullptr, false, flags,
                     &m_session.proxy());
    if (page.httpCode() != 200) {
        CX_LOG_WARN(NS, CLS, "getSamlResponseUsingOkta", "Fail to get SAML response, status=%d", page.httpCode());
        CX_THROW_INCIDENT("OktaConnectionFailed", page.httpCode());
    }
    // Kept whole: addLoginFields sends exactly this page as "RAW_SAML_RESPONSE".
    m_samlResponse = page.body();
    const std::string postBack = extractPostBackUrlFromSamlResponse(m_samlResponse);
    const std::string expected = m_session.getServerURL().toString();
    // A page without a form posts nowhere: it is no answer for this service.
    if (postBack.empty() || !StringUtils::isSameOrigin(postBack, expected)) {
        CX_LOG_ERROR(NS, CLS, "getSamlResponseUsingOkta",
                     "The specified authenticator and destination URL in Saml Assertion did not match, expected=%s, "
                     "post back=%s",
                     expected.c_str(), postBack.c_str());
        failVerification("CXSamlResponseVerificationFailed", {simba_wstring(expected), simba_wstring(postBack)});
    }
}

void AuthenticatorOKTA::addLoginFields(picojson::object& data) const
{
    // Before a successful authenticate() this sends an empty string.
    data["RAW_SAML_RESPONSE"] = picojson::value(m_samlResponse);
}

} // namespace cx
