#pragma once
// The kinds of login and the objects behind them. The "AUTHENTICATOR" setting is turned into a
// kind here and nowhere else; the session makes one authenticator for its kind, which writes
// that kind's members into every login request.
#include "Platform/values/Json.h"
#include "constants/CXConstants.h"

#include <memory>
#include <string>

namespace cx {

class Connection;
struct SessionSettings;

/// The authenticator names of the "AUTHENTICATOR" setting; the value an authenticator sends
/// in the login request is the constant, whatever letter case the user wrote.
namespace AuthenticatorNames {
constexpr const char* EXTERNAL_BROWSER = "externalbrowser";
constexpr const char* JWT = "caldrix_jwt";
constexpr const char* OAUTH = "oauth";
constexpr const char* PASSWORD = "caldrix";
} // namespace AuthenticatorNames

/// The kind an "AUTHENTICATOR" setting selects, comparing the whole text without regard to
/// ASCII case: "caldrix_jwt" key pair; empty or "caldrix" password; "externalbrowser" browser
/// single sign-on; "oauth" OAuth; any other text is an Okta identity provider's URL.
AuthenticatorType authenticatorTypeOf(const std::string& setting);

/// One kind of login, as the session's login request uses it.
class IAuthenticator {
public:
    virtual ~IAuthenticator() = default;
    /// Obtains or refreshes the credential; called before each login request is built.
    virtual void authenticate() = 0;
    /// Writes this login's members into the login request's "data" object.
    virtual void addLoginFields(picojson::object& data) const = 0;
};

/// The authenticator of the session whose settings these are; it reads them (and asks the
/// session, for the logins that need the service's help) while the session lives, so both must
/// outlive it.
std::unique_ptr<IAuthenticator> createAuthenticator(const SessionSettings& settings, Connection& session);

} // namespace cx
