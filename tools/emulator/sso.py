"""Browser single sign-on: the authenticator request that hands out a sign-on address and a
proof key, the identity provider's sign-on page a browser fetches for its one-time token, and the
check of that token and proof key in a browser login."""

import secrets
import threading
import urllib.parse

from server import Reply, envelope

WRONG_SSO_TOKEN = 390195
UNKNOWN_USER = 390100


class BrowserLogins:
    """Pending browser logins by proof key. A user signs on in the browser when their config has
    `"sso": true`; `sso_url` in the control API replaces the address handed out (tests of an
    address the driver must refuse)."""

    def __init__(self, service, accounts, base_url, identity_provider=None):
        self._lock = threading.Lock()
        self._accounts = accounts
        self._base_url = base_url
        self._identity_provider = identity_provider
        self.reset()
        service.endpoint("POST", "/session/authenticator-request", self._authenticator_request)
        service.endpoint("GET", "/sso/browser", self._sign_on_page)
        service.control_op("POST", "sso", self._control)
        service.on_reset(self.reset)

    def reset(self):
        with self._lock:
            self._pending = {}      # proof key -> {"account", "user", "port", "token", "ticket"}
            self._sso_url = None

    def _control(self, query, body):
        """{"sso_url"?: text}: the address the next authenticator requests hand out."""
        with self._lock:
            self._sso_url = body.get("sso_url")

    def _authenticator_request(self, request):
        from session import refusal, request_data
        data = request_data(request) or {}
        if str(data.get("AUTHENTICATOR", "")).lower() != "externalbrowser":
            urls = self._identity_provider.urls_for(
                str(data.get("ACCOUNT_NAME", "")), str(data.get("LOGIN_NAME", "")),
                str(data.get("AUTHENTICATOR", ""))) if self._identity_provider else None
            if urls is None:
                return refusal(390190, "Authenticator %s is not supported here." % data.get("AUTHENTICATOR"))
            return Reply.json(envelope(urls))
        port = data.get("BROWSER_MODE_REDIRECT_PORT")
        if not isinstance(port, int) or isinstance(port, bool) or not 0 < port < 65536:
            return refusal(390400, "BROWSER_MODE_REDIRECT_PORT must be a port number.")
        user = self._accounts.find(data.get("ACCOUNT_NAME", ""), data.get("LOGIN_NAME", ""))
        if user is None or not user.get("sso"):
            return refusal(UNKNOWN_USER, "The user does not sign on through a browser.")
        proof_key = "PK-" + secrets.token_hex(16)
        ticket = secrets.token_hex(8)
        with self._lock:
            self._pending[proof_key] = {"account": data["ACCOUNT_NAME"].lower(),
                                        "user": data["LOGIN_NAME"].lower(), "port": port,
                                        "token": "SSO-" + secrets.token_hex(16) + "+/=",
                                        "ticket": ticket}
            sso_url = self._sso_url
        if sso_url is None:
            sso_url = "%s/sso/browser?%s" % (self._base_url(), urllib.parse.urlencode(
                {"port": port, "ticket": ticket}))
        return Reply.json(envelope({"ssoUrl": sso_url, "proofKey": proof_key}))

    def _sign_on_page(self, request):
        """What the identity provider shows the browser once the user has signed on: the local
        port to redirect to and the one-time token, as JSON (the scripted browser reads it)."""
        params = dict(request["params"])
        with self._lock:
            for login in self._pending.values():
                if login["ticket"] == params.get("ticket") and str(login["port"]) == params.get("port"):
                    return Reply.json({"redirect": "http://127.0.0.1:%d/" % login["port"],
                                       "token": login["token"]})
        return Reply.json({"error": "no such sign-on"}, 404)

    def check(self, data):
        """None when TOKEN and PROOF_KEY are those of a pending login of this user (which ends it),
        else (code, message)."""
        with self._lock:
            login = self._pending.get(data.get("PROOF_KEY"))
            if login is None or login["token"] != data.get("TOKEN") \
                    or (login["account"], login["user"]) != (str(data.get("ACCOUNT_NAME")).lower(),
                                                             str(data.get("LOGIN_NAME")).lower()):
                return WRONG_SSO_TOKEN, "The single sign-on token or proof key is not valid."
            del self._pending[data["PROOF_KEY"]]
        return None


class IdentityProvider:
    """An identity provider on an HTTPS origin of its own: primary authentication at
    /api/v1/authn ({"username", "password"} -> {"cookieToken"}) and the SAML page at
    /app/caldrix/sso/saml?onetimetoken=T, whose form posts back to the service. A user signs on
    here when their config has `"idp": true`; the `idp` control injects foreign addresses and
    page variants."""

    TOKEN_PATH = "/api/v1/authn"
    SSO_PATH = "/app/caldrix/sso/saml"

    def __init__(self, service, accounts, service_url, own_url):
        self._lock = threading.Lock()
        self._accounts = accounts
        self._service_url = service_url
        self._own_url = own_url
        self.server = None   # the EmulatorServer this provider answers on (set by the emulator)
        self.reset()
        service.control_op("POST", "idp", self._control)
        service.control_op("GET", "idp-requests", lambda query, body: {
            "requests": self.server.recorder.requests(query.get("path")) if self.server else []})
        service.on_reset(self.reset)

    def reset(self):
        with self._lock:
            self._cookies = {}     # one-time token -> (account, user)
            self._responses = {}   # SAML response text -> (account, user)
            self._overrides = {}
        if self.server:
            self.server.recorder.reset()

    def _control(self, query, body):
        """{"token_url"?, "sso_url"?: addresses the authenticator request hands out instead;
        "action"?: "encoded" (the post-back address with character references), "none" (a page
        without a form) or an address to post back to}."""
        with self._lock:
            self._overrides = dict(body)

    def urls_for(self, account, user, authenticator):
        """The authenticator request's data for a provider login, or None when this provider
        does not sign the user on at that address."""
        found = self._accounts.find(account, user)
        # The scheme is the driver's to check: an "http://" setting for this host and port is
        # answered too, so that the driver's refusal of it can be seen.
        if not found or not found.get("idp") or \
                authenticator.rstrip("/").split("://")[-1] != self._own_url().split("://")[-1]:
            return None
        with self._lock:
            overrides = dict(self._overrides)
        return {"tokenUrl": overrides.get("token_url", self._own_url() + self.TOKEN_PATH),
                "ssoUrl": overrides.get("sso_url", self._own_url() + self.SSO_PATH)}

    def route(self, request):
        if request["method"] == "POST" and request["path"] == self.TOKEN_PATH:
            return self._primary_authentication(request)
        if request["method"] == "GET" and request["path"] == self.SSO_PATH:
            return self._saml_page(request)
        return Reply.json({"errorCode": "E0000022", "errorSummary": "no such resource"}, 404)

    def _primary_authentication(self, request):
        import json
        try:
            body = json.loads(request["body"] or "null")
        except ValueError:
            body = None
        if not isinstance(body, dict):
            return Reply.json({"errorCode": "E0000003", "errorSummary": "The request body was not valid."}, 400)
        # The account is the service's business: the provider knows its users by name.
        for account in self._accounts.names():
            user = self._accounts.find(account, str(body.get("username")))
            if user and user.get("idp") and user.get("password") == body.get("password"):
                cookie = "CT-" + secrets.token_hex(12) + "&x=1"
                with self._lock:
                    self._cookies[cookie] = (account.lower(), str(body["username"]).lower())
                return Reply.json({"cookieToken": cookie, "status": "SUCCESS"})
        return Reply.json({"errorCode": "E0000004", "errorSummary": "Authentication failed"}, 401)

    def _saml_page(self, request):
        params = dict(request["params"])
        with self._lock:
            who = self._cookies.pop(params.get("onetimetoken"), None)
            action = self._overrides.get("action")
        if who is None:
            return Reply(403, "<html><body>Invalid one-time token</body></html>", content_type="text/html")
        response = "SR-" + secrets.token_hex(16)
        with self._lock:
            self._responses[response] = who
        post_back = self._service_url() + "/fed/login"
        if action == "encoded":
            post_back = "".join("&#x%x;" % ord(c) if c in ":/." else c for c in post_back)
        elif action and action != "none":
            post_back = action
        form = ('<form method="post" action="%s"><input type="hidden" name="SAMLResponse" value="%s"/>'
                '<input type="submit" value="Continue"/></form>' % (post_back, response))
        page = "<!DOCTYPE html><html><body>%s</body></html>" % ("" if action == "none" else form)
        return Reply(200, page, content_type="text/html")

    def check(self, data):
        """None when RAW_SAML_RESPONSE is a page this provider made for this user (used up),
        else (code, message)."""
        page = data.get("RAW_SAML_RESPONSE")
        if isinstance(page, str):
            with self._lock:
                for response, who in list(self._responses.items()):
                    if 'value="%s"' % response in page and who == (
                            str(data.get("ACCOUNT_NAME")).lower(), str(data.get("LOGIN_NAME")).lower()):
                        del self._responses[response]
                        return None
        return WRONG_SSO_TOKEN, "The SAML response is not valid."
