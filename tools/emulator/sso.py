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

    def __init__(self, service, accounts, base_url):
        self._lock = threading.Lock()
        self._accounts = accounts
        self._base_url = base_url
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
            return refusal(390190, "Authenticator %s is not supported here." % data.get("AUTHENTICATOR"))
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
