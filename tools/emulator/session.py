"""Session endpoints: login, token renewal, heartbeat, logout; and the accounts they check."""

import base64
import copy
import hashlib
import json
import re
import secrets
import threading
import time

from server import Reply, envelope

# Service codes this emulator answers with (README lists them).
WRONG_CREDENTIALS = 390100
WRONG_PASSCODE = 394633
PUSH_DENIED = 394508
BAD_OAUTH_TOKEN = 390303
BAD_JWT = 390144
UNSUPPORTED_AUTHENTICATOR = 390190
BAD_REQUEST = 390400
SESSION_GONE = 390111
SESSION_EXPIRED = 390112
MASTER_EXPIRED = 390114
HEARTBEAT_REFUSED = 390199

DEFAULT_PARAMETERS = [
    {"name": "AUTOCOMMIT", "value": True},
    {"name": "CLIENT_SESSION_KEEP_ALIVE", "value": False},
    {"name": "CLIENT_PREFETCH_THREADS", "value": 4},
    {"name": "CLIENT_MEMORY_LIMIT", "value": 1536},
    {"name": "TIMESTAMP_OUTPUT_FORMAT", "value": "YYYY-MM-DD HH24:MI:SS.FF3 TZHTZM"},
]

AUTHORIZATION = re.compile(r'^Caldrix Token="([^"]*)"$')

# Key-pair login tokens: the signature algorithms accepted, the longest lifetime (exp - iat) and
# how far iat may lie in the future.
JWT_HASHES = {"RS256": "SHA256", "RS384": "SHA384", "RS512": "SHA512"}
JWT_MAX_LIFETIME = 3600
JWT_CLOCK_SKEW = 60


def refusal(code, message, sql_state="08004"):
    return Reply.json(envelope({"sqlState": sql_state}, False, str(code), message))


def header(request, name):
    for key, value in request["headers"]:
        if key.lower() == name.lower():
            return value
    return None


def request_token(request):
    match = AUTHORIZATION.match(header(request, "Authorization") or "")
    return match.group(1) if match else None


def request_data(request):
    """The "data" object of a request body, or None when the body is no such envelope."""
    try:
        body = json.loads(request["body"]) if request["body"] else {}
    except ValueError:
        return None
    if not isinstance(body, dict):
        return None
    data = body.get("data", {})
    return data if isinstance(data, dict) else None


def _b64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def check_key_pair_token(data, user):
    """None when TOKEN is a key-pair token that the user's "public_key" (PEM) signed for this
    account and user, naming that key in "iss" and valid now; else (code, message)."""
    from cryptography.exceptions import InvalidSignature
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding

    def invalid(reason):
        return BAD_JWT, "JWT token is invalid: %s." % reason

    if "public_key" not in user:
        return invalid("no public key is registered for the user")
    token = data.get("TOKEN")
    parts = token.split(".") if isinstance(token, str) else []
    if len(parts) != 3:
        return invalid("not a compact token")
    try:
        header, claims = (json.loads(_b64url(part)) for part in parts[:2])
        signature = _b64url(parts[2])
    except ValueError:
        return invalid("a part is not Base64url JSON")
    if not isinstance(header, dict) or not isinstance(claims, dict) or header.get("alg") not in JWT_HASHES:
        return invalid("no RS256, RS384 or RS512 header")
    public_key = serialization.load_pem_public_key(user["public_key"].encode())
    digest = hashlib.sha256(public_key.public_bytes(serialization.Encoding.DER,
                                                    serialization.PublicFormat.SubjectPublicKeyInfo)).digest()
    subject = ("%s.%s" % (data["ACCOUNT_NAME"], data["LOGIN_NAME"])).upper()
    if claims.get("sub") != subject:
        return invalid("the subject is not %s" % subject)
    if claims.get("iss") != subject + ".SHA256:" + base64.b64encode(digest).decode():
        return invalid("the issuer names another public key than the user's")
    try:
        public_key.verify(signature, ("%s.%s" % (parts[0], parts[1])).encode(), padding.PKCS1v15(),
                          getattr(hashes, JWT_HASHES[header["alg"]])())
    except InvalidSignature:
        return invalid("the signature does not match the user's public key")
    iat, exp, now = claims.get("iat"), claims.get("exp"), time.time()
    if not isinstance(iat, int) or not isinstance(exp, int):
        return invalid("iat and exp must be whole numbers")
    if exp <= now:
        return BAD_JWT, "JWT token has expired."
    if iat > now + JWT_CLOCK_SKEW or not 0 < exp - iat <= JWT_MAX_LIFETIME:
        return invalid("its lifetime must lie within %d seconds from now" % JWT_MAX_LIFETIME)
    return None


class Accounts:
    """Accounts and users; names compare without regard to letter case, as the service does."""

    def __init__(self, config):
        self._lock = threading.Lock()
        self._initial = self._normalised(config.get("accounts", {}))
        self._users = copy.deepcopy(self._initial)

    @staticmethod
    def _normalised(accounts):
        if not isinstance(accounts, dict):
            raise ValueError('"accounts" must be an object')
        users = {}
        for account, entry in accounts.items():
            for user, settings in (entry.get("users") or {}).items():
                if not isinstance(settings, dict):
                    raise ValueError("user %s.%s must be an object" % (account, user))
                users[(account.lower(), user.lower())] = dict(settings)
        return users

    def reset(self):
        with self._lock:
            self._users = copy.deepcopy(self._initial)

    def set_user(self, account, user, settings):
        with self._lock:
            self._users[(account.lower(), user.lower())] = dict(settings)

    def names(self):
        """The account names (lower-cased)."""
        with self._lock:
            return sorted({account for account, _ in self._users})

    def find(self, account, user):
        with self._lock:
            found = self._users.get((str(account).lower(), str(user).lower()))
            return dict(found) if found is not None else None


class Sessions:
    """Issued tokens and their state; tests expire them through the control API."""

    def __init__(self):
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        with self._lock:
            self._by_token = {}
            # Tokens replaced by a renewal: they answer as expired, as any stale token does, so a
            # request that raced the renewal is renewed (a no-op) and sent again.
            self._renewed_away = set()
            self._by_master = {}
            self._by_id_token = {}

    def open(self, account, user, with_id_token, info=None):
        session = {"account": account, "user": user, "info": dict(info or {}), "token": "ST-" + secrets.token_hex(16),
                   "master": "MT-" + secrets.token_hex(16), "expired": False, "last_used": time.monotonic(),
                   "master_expired": False,
                   "id_token": "IT-" + secrets.token_hex(16) if with_id_token else None}
        with self._lock:
            self._by_token[session["token"]] = session
            self._by_master[session["master"]] = session
            if session["id_token"]:
                self._by_id_token[session["id_token"]] = session
        return dict(session)

    def by_token(self, token):
        with self._lock:
            return self._by_token.get(token)

    def renewed_away(self, token):
        with self._lock:
            return token in self._renewed_away

    def renew(self, master, old_token):
        """(session, None) on success, else (None, (code, message))."""
        with self._lock:
            session = self._by_master.get(master)
            if session is None or session["token"] != old_token:
                return None, (SESSION_GONE, "Session no longer exists.")
            if session["master_expired"]:
                return None, (MASTER_EXPIRED, "Master token has expired.")
            del self._by_token[session["token"]]
            self._renewed_away.add(session["token"])
            session["token"] = "ST-" + secrets.token_hex(16)
            session["expired"] = False
            session["last_used"] = time.monotonic()
            self._by_token[session["token"]] = session
            return dict(session), None

    def touch(self, token, idle_expiry):
        """Marks the session used now; with idle_expiry (seconds), a session idle for longer has
        expired first."""
        with self._lock:
            session = self._by_token.get(token)
            if session is None:
                return
            now = time.monotonic()
            if idle_expiry and now - session["last_used"] > idle_expiry:
                session["expired"] = True
            session["last_used"] = now

    def issue_from_id_token(self, id_token):
        """A new session for a user's identity token, which outlives the sessions it opens."""
        with self._lock:
            opened_by = self._by_id_token.get(id_token)
            if opened_by is None:
                return None, (SESSION_GONE, "Identity token is not valid.")
            session = dict(opened_by, token="ST-" + secrets.token_hex(16), master="MT-" + secrets.token_hex(16),
                           expired=False, master_expired=False, last_used=time.monotonic())
            self._by_token[session["token"]] = session
            self._by_master[session["master"]] = session
            return dict(session), None

    def close(self, token):
        with self._lock:
            session = self._by_token.pop(token, None)
            if session:
                self._by_master.pop(session["master"], None)

    def expire(self, token=None, master=False):
        """Expires one session (by token) or all; master=True also expires the master tokens."""
        with self._lock:
            chosen = [self._by_token[token]] if token in self._by_token else (
                [] if token else list(self._by_token.values()))
            for session in chosen:
                session["expired"] = True
                if master:
                    session["master_expired"] = True
            return len(chosen)

    def listing(self):
        with self._lock:
            return [dict(s) for s in self._by_token.values()]


RENEWAL_REFUSALS = {
    390110: "Authentication token is invalid.",
    390111: "Session no longer exists. New login required to access the service.",
    390112: "Session token has expired.",
    390113: "Session is no longer valid. New login required to access the service.",
    390114: "Authentication token has expired. The user must authenticate again.",
    390115: "Master token is invalid. The user must authenticate again.",
}


def path_pattern(path):
    """A path with "*" for any one segment, as a regex."""
    return re.compile("/".join("[^/]+" if part == "*" else re.escape(part)
                               for part in path.split("/")) + r"\Z")


class FaultQueues:
    """Session faults that tests queue: sessions that expire when a request reaches a path,
    and token requests refused with a code."""

    def __init__(self):
        self._lock = threading.Lock()
        self.reset()

    def reset(self):
        with self._lock:
            self._expiries = []
            self._refusals = []

    def add_expiry(self, path, skip, times, master):
        if skip < 0 or times == 0:
            raise ValueError("skip must be 0 or more and times not 0")
        with self._lock:
            self._expiries.append({"path": path, "pattern": path_pattern(path), "skip": skip,
                                   "times": times, "master": master})

    def expiry_for(self, path):
        """None, or whether the master token expires too, for a request to this path."""
        with self._lock:
            for trigger in self._expiries:
                if not trigger["pattern"].match(path):
                    continue
                if trigger["skip"] > 0:
                    trigger["skip"] -= 1
                    return None
                trigger["times"] -= 1
                if trigger["times"] == 0:
                    self._expiries.remove(trigger)
                return trigger["master"]
            return None

    def add_refusal(self, code, message, times):
        if times == 0:
            raise ValueError("times must not be 0")
        with self._lock:
            self._refusals.append({"code": code, "message": message, "times": times})

    def next_refusal(self):
        with self._lock:
            if not self._refusals:
                return None
            refusal_step = self._refusals[0]
            refusal_step["times"] -= 1
            if refusal_step["times"] == 0:
                self._refusals.pop(0)
            return refusal_step["code"], refusal_step["message"]

    def describe(self):
        with self._lock:
            return {"expiries": [{k: v for k, v in t.items() if k != "pattern"}
                                 for t in self._expiries],
                    "refusals": [dict(r) for r in self._refusals]}


class SessionEndpoints:
    def __init__(self, service, config):
        self._config = config.get("session", {})
        if not isinstance(self._config, dict):
            raise ValueError('"session" must be an object')
        self.accounts = Accounts(config)
        self.sessions = Sessions()
        self.faults = FaultQueues()
        self.browser_logins = None     # set by the emulator: checks "externalbrowser" logins
        self.identity_provider = None  # set by the emulator: checks RAW_SAML_RESPONSE logins
        self._failing_heartbeats = set()
        service.endpoint("POST", "/session/v1/login-request", self._login)
        service.endpoint("POST", "/session/token-request", self._token_request)
        service.endpoint("POST", "/session/heartbeatSync", self._heartbeat)
        service.endpoint("POST", "/session", self._logout)
        service.control_op("POST", "users", self._control_user)
        service.control_op("POST", "expire-session", self._control_expire)
        service.control_op("POST", "expire-on", self._control_expire_on)
        service.control_op("POST", "refuse-renewal", self._control_refuse_renewal)
        service.control_op("POST", "fail-heartbeat", self._control_fail_heartbeat)
        service.control_op("GET", "session-faults", lambda query, body: self.faults.describe())
        service.control_op("GET", "sessions", lambda query, body: {"sessions":
                                                                    self.sessions.listing()})
        service.on_reset(self.accounts.reset)
        service.on_reset(self.sessions.reset)
        service.on_reset(self.faults.reset)
        service.on_reset(self._failing_heartbeats.clear)

    # --- login -------------------------------------------------------------------------------

    def _login(self, request):
        data = request_data(request)
        if data is None or not isinstance(data.get("ACCOUNT_NAME"), str) \
                or not isinstance(data.get("LOGIN_NAME"), str):
            return refusal(BAD_REQUEST, "The login request is malformed.")
        user = self.accounts.find(data["ACCOUNT_NAME"], data["LOGIN_NAME"])
        if user is None:
            return refusal(WRONG_CREDENTIALS, "Incorrect username or password was specified.")
        failure = self._check_credentials(data, user)
        if failure:
            return refusal(*failure)
        session_parameters = data.get("SESSION_PARAMETERS") or {}
        wants_id_token = session_parameters.get("CLIENT_STORE_TEMPORARY_CREDENTIAL") is True
        info = self._session_info(request, user)
        session = self.sessions.open(data["ACCOUNT_NAME"], data["LOGIN_NAME"], wants_id_token,
                                     info)
        return Reply.json(envelope(self._login_data(user, session, session_parameters)))

    def _check_credentials(self, data, user):
        """None when the login may pass, else (code, message)."""
        authenticator = str(data.get("AUTHENTICATOR", "")).lower()
        if authenticator == "externalbrowser" and self.browser_logins:
            return self.browser_logins.check(data)
        if "RAW_SAML_RESPONSE" in data and not authenticator and self.identity_provider:
            return self.identity_provider.check(data)
        if authenticator == "caldrix_jwt":
            return check_key_pair_token(data, user)
        if authenticator == "oauth":
            if not user.get("oauth_token") or data.get("TOKEN") != user["oauth_token"]:
                return BAD_OAUTH_TOKEN, "Invalid OAuth access token."
            return None
        if authenticator:
            return UNSUPPORTED_AUTHENTICATOR, "Authenticator %s is not supported here." \
                % data.get("AUTHENTICATOR")
        password = data.get("PASSWORD")
        if not isinstance(password, str) or "password" not in user:
            return WRONG_CREDENTIALS, "Incorrect username or password was specified."
        passcode = user.get("passcode")
        method = data.get("EXT_AUTHN_DUO_METHOD")
        if passcode and method == "passcode" and "PASSCODE" not in data:
            # The passcode is the tail of the password.
            if password != user["password"] + passcode:
                return WRONG_CREDENTIALS, "Incorrect username or password was specified."
            return None
        if password != user["password"]:
            return WRONG_CREDENTIALS, "Incorrect username or password was specified."
        if not passcode:
            return None
        if method == "passcode":
            if data.get("PASSCODE") != passcode:
                return WRONG_PASSCODE, "Incorrect passcode was specified."
            return None
        if user.get("push") == "deny":
            return PUSH_DENIED, "Multi-factor push was denied."
        return None

    @staticmethod
    def _session_info(request, user):
        params = dict(request["params"])
        return {"databaseName": params.get("databaseName", user.get("database")),
                "schemaName": params.get("schemaName", user.get("schema")),
                "warehouseName": params.get("warehouse", user.get("warehouse")),
                "roleName": params.get("roleName", user.get("role"))}

    def _login_data(self, user, session, session_parameters):
        parameters = user.get("parameters", self._config.get("parameters", DEFAULT_PARAMETERS))
        # The session parameters of the login come back as the session's values.
        asked = session_parameters if isinstance(session_parameters, dict) else {}
        parameters = [p for p in parameters if p.get("name") not in asked] + [
            {"name": name, "value": value} for name, value in sorted(asked.items())]
        return {
            "token": session["token"],
            "masterToken": session["master"],
            "idToken": session["id_token"],
            "validityInSeconds": int(self._config.get("validityInSeconds", 3600)),
            "masterValidityInSeconds": int(self._config.get("masterValidityInSeconds", 14400)),
            "healthCheckInterval": int(self._config.get("healthCheckInterval", 45)),
            "newClientForUpgrade": None,
            "serverVersion": self._config.get("serverVersion", "8.42.0 emulator"),
            "sessionId": secrets.randbelow(10 ** 12),
            "sessionInfo": session["info"],
            "parameters": parameters,
        }

    # --- tokens, heartbeat, logout -----------------------------------------------------------

    def _token_request(self, request):
        data = request_data(request)
        caller = request_token(request)
        if data is None or caller is None:
            return refusal(BAD_REQUEST, "The token request is malformed.", "08001")
        kind = data.get("requestType")
        if kind not in (0, 2) or (kind == 2 and data.get("idToken") != caller):
            return refusal(BAD_REQUEST, "Unknown token request type.", "08001")
        refused = self.faults.next_refusal()
        if refused:
            return refusal(*refused, "08001")
        if kind == 0:
            session, failure = self.sessions.renew(caller, data.get("oldSessionToken"))
        else:
            session, failure = self.sessions.issue_from_id_token(caller)
        if failure:
            return refusal(*failure, "08001")
        return Reply.json(envelope({"sessionToken": session["token"],
                                    "masterToken": session["master"],
                                    "validityInSecondsST": 3600,
                                    "validityInSecondsMT": 14400}))

    def session_of(self, request):
        """(session, None) for a live session token, else (None, refusal reply)."""
        token = request_token(request)
        session = self.sessions.by_token(token)
        if session is None:
            if self.sessions.renewed_away(token):
                return None, refusal(SESSION_EXPIRED, "Session token has expired.", "08001")
            return None, refusal(SESSION_GONE, "Session no longer exists.", "08001")
        master = self.faults.expiry_for(request["path"])
        if master is not None:
            self.sessions.expire(token, master)
        self.sessions.touch(token, self._config.get("idleExpirySeconds"))
        if session["expired"]:
            return None, refusal(SESSION_EXPIRED, "Session token has expired.", "08001")
        return session, None

    def _heartbeat(self, request):
        # A refused heartbeat keeps nothing alive: it is answered before the session is touched.
        listed = self.sessions.by_token(request_token(request))
        if listed and listed["user"].lower() in self._failing_heartbeats:
            return refusal(HEARTBEAT_REFUSED, "Heartbeat refused for this user.", "08001")
        session, failure = self.session_of(request)
        return failure or Reply.json(envelope())

    def _control_fail_heartbeat(self, query, body):
        """{"user": U, "fail"?: bool}: heartbeats of U's sessions are refused (or no more)."""
        user = str(body["user"]).lower()
        if body.get("fail", True):
            self._failing_heartbeats.add(user)
        else:
            self._failing_heartbeats.discard(user)

    def _logout(self, request):
        if dict(request["params"]).get("delete") != "true":
            return refusal(BAD_REQUEST, "Only delete is supported on /session.", "08001")
        session, failure = self.session_of(request)
        if failure:
            return failure
        self.sessions.close(session["token"])
        return Reply.json(envelope())

    # --- control -----------------------------------------------------------------------------

    def _control_user(self, query, body):
        """{"account", "user", "password"?, "passcode"?, "oauth_token"?, ...}: adds or replaces."""
        settings = {k: v for k, v in body.items() if k not in ("account", "user")}
        self.accounts.set_user(body["account"], body["user"], settings)

    def _control_expire_on(self, query, body):
        """{"path": P, "skip"?: k, "times"?: n, "master"?: bool}: after k requests to P
        ("*" stands for one path segment) pass, the session of each of the next n (-1: every
        one) has expired when it arrives (and its master token too, with master)."""
        self.faults.add_expiry(str(body["path"]), int(body.get("skip", 0)),
                               int(body.get("times", 1)), bool(body.get("master", False)))

    def _control_refuse_renewal(self, query, body):
        """{"code": C, "message"?: text, "times"?: n}: the next n token requests (-1: every one)
        are refused with that service code."""
        code = int(body["code"])
        self.faults.add_refusal(code, str(body.get("message", RENEWAL_REFUSALS.get(
            code, "Token request refused."))), int(body.get("times", 1)))

    def _control_expire(self, query, body):
        """{"token"?: T, "master"?: bool}: expires one or every session."""
        return {"expired": self.sessions.expire(body.get("token"), bool(body.get("master")))}
