#include "Platform/session/AuthenticatorExternalBrowser.h"

#include "Platform/session/Connection.h"
#include "Platform/support/CXIncident.h"
#include "Platform/support/Logger.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace cx {

namespace {

const char* const NS = "cx";
const char* const CLS = "AuthenticatorExternalBrowser";
const char* const kBrowserFailed = "CXAuthWebBrowserFailed";
// A login time-out of 0 sets no limit for the service's requests; a person at a browser gets
// this long.
constexpr uint32_t kDefaultBrowserWaitSeconds = 120;

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHostChar(char c)
{
    return isAsciiAlnum(c) || std::strchr("-._@:", c) != nullptr;
}

bool isPathChar(char c)
{
    return isAsciiAlnum(c) || std::strchr("-.?,'&()/\\+%$#_=@", c) != nullptr;
}

/// Waits for the opener in the background: it may outlive the flow, and must not stay a zombie.
void reapInBackground(pid_t child)
{
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

AuthenticatorExternalBrowser::AuthenticatorExternalBrowser(Connection& session,
                                                           std::unique_ptr<IAuthWebServer> webServer)
    : m_session(session), m_webServer(webServer ? std::move(webServer) : std::make_unique<AuthWebServer>())
{
}

bool AuthenticatorExternalBrowser::isValidSsoUrl(const std::string& url)
{
    // The accepted set: "http(s)://", a letter or digit, host characters up to the last ":"
    // (ports and user parts), then path characters. Checked in one pass, with no backtracking
    // over an address the service chose.
    size_t rest;
    if (url.compare(0, 7, "http://") == 0)
        rest = 7;
    else if (url.compare(0, 8, "https://") == 0)
        rest = 8;
    else
        return false;
    if (rest >= url.size() || !isAsciiAlnum(url[rest]))
        return false;
    const size_t lastColon = url.rfind(':');
    const size_t hostEnd = lastColon == std::string::npos || lastColon < rest ? rest + 1 : lastColon + 1;
    for (size_t i = rest + 1; i < hostEnd; ++i)
        if (!isHostChar(url[i]))
            return false;
    for (size_t i = hostEnd; i < url.size(); ++i)
        if (!isPathChar(url[i]))
            return false;
    return true;
}

std::string AuthenticatorExternalBrowser::originOf(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const size_t end = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, end);
}

void AuthenticatorExternalBrowser::getSSOUrl(std::map<std::string, std::string>& out, int port)
{
    picojson::object fields;
    fields["BROWSER_MODE_REDIRECT_PORT"] = picojson::value(static_cast<int64_t>(port));
    const picojson::value data = m_session.getIdpInfo(fields);
    out["SSO_URL"] = json::getd<std::string>(json::get(data, "ssoUrl"), "");
    out["PROOF_KEY"] = json::getd<std::string>(json::get(data, "proofKey"), "");
    // The address holds no secret of the user's: the proof key travels beside it.
    CX_LOG_DEBUG(NS, CLS, "getSSOUrl", "SSO URL: %s", out["SSO_URL"].c_str());
}

void AuthenticatorExternalBrowser::startWebBrowser(const std::string& ssoUrl)
{
    if (!isValidSsoUrl(ssoUrl)) {
        CX_LOG_ERROR(NS, CLS, "startWebBrowser", "Failed to start web browser. %s", "Invalid SSO URL.");
        CX_THROW_INCIDENT(kBrowserFailed, "Invalid SSO URL");
    }
    // Standard error, not standard output: the application's output stays its own.
    std::fputs("Initiating login request with your identity provider. A browser window should have opened for you "
               "to complete the login. If you can't see it, check existing browser windows, or your OS settings. "
               "Press CTRL+C to abort and try again...\n",
               stderr);
    // An argument vector, never a shell: the address is the service's text.
    std::string program = "xdg-open";
    std::string address = ssoUrl;
    char* argv[] = {&program[0], &address[0], nullptr};
    pid_t child = 0;
    const int result = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
    if (result != 0) {
        CX_LOG_ERROR(NS, CLS, "startWebBrowser", "Failed to start web browser. err: %d", result);
        CX_THROW_INCIDENT(kBrowserFailed, std::string(std::strerror(result)));
    }
    reapInBackground(child);
}

void AuthenticatorExternalBrowser::authenticate()
{
    const uint32_t limit = m_session.loginTimeout() > 0 ? static_cast<uint32_t>(m_session.loginTimeout())
                                                        : kDefaultBrowserWaitSeconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit);
    // Whatever way the flow ends, the server's sockets are closed.
    struct StopGuard {
        IAuthWebServer& server;
        ~StopGuard() { server.stop(); }
    } guard{*m_webServer};

    m_webServer->start(deadline);
    std::map<std::string, std::string> sso;
    getSSOUrl(sso, m_webServer->getPort());
    m_webServer->setExpectedOrigin(originOf(sso["SSO_URL"]));
    startWebBrowser(sso["SSO_URL"]);
    m_proofKey = sso["PROOF_KEY"];
    m_webServer->startAccept();
    while (m_webServer->receive()) {
    }
    m_webServer->stop();
    m_token = m_webServer->getToken();
    if (m_token.empty()) {
        CX_LOG_ERROR(NS, CLS, "authenticate", "Failed to receive SAML token. %s", "The redirect carried no token.");
        CX_THROW_INCIDENT(kBrowserFailed, "the browser brought no token");
    }
}

void AuthenticatorExternalBrowser::addLoginFields(picojson::object& data) const
{
    data["PROOF_KEY"] = picojson::value(m_proofKey);
    data["TOKEN"] = picojson::value(m_token);
    data["AUTHENTICATOR"] = picojson::value(std::string(AuthenticatorNames::EXTERNAL_BROWSER));
}

} // namespace cx
