"""Self-tests of the emulator's session endpoints."""

import base64
import hashlib
import json
import os
import sys
import time
import unittest

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))

from emulator_fixture import EmulatorCase, EmulatorError  # noqa: E402

CONFIG = {
    "accounts": {
        "TestAcct": {"users": {
            "alice": {"password": "pw-alice", "database": "DB1", "schema": "PUBLIC",
                      "warehouse": "WH", "role": "SYSADMIN"},
            "bob": {"password": "pw-bob", "passcode": "123456"},
            "carol": {"password": "pw-carol", "passcode": "111111", "push": "deny"},
            "olivia": {"oauth_token": "oauth-olivia"},
            "sara": {"sso": True},
            "ida": {"idp": True, "password": "pw-ida"},
        }},
    },
    "session": {"masterValidityInSeconds": 7200, "serverVersion": "9.1.0 b1",
                "parameters": [{"name": "CLIENT_SESSION_KEEP_ALIVE", "value": True}]},
}


def login_body(user, account="testacct", **members):
    data = {"ACCOUNT_NAME": account, "CLIENT_APP_ID": "ODBC", "CLIENT_APP_VERSION": "2.21.0",
            "CLIENT_ENVIRONMENT": {"APPLICATION": "", "OCSP_MODE": "FAIL_OPEN", "OS": "Linux",
                                   "OS_VERSION": "6.1"},
            "EXT_AUTHN_DUO_METHOD": "push", "LOGIN_NAME": user}
    data.update(members)
    return {"data": data}


class Session(EmulatorCase):
    options = {"config": CONFIG}

    def post(self, path, body, token=None):
        headers = {"Content-Type": "application/json", "Accept": "application/json"}
        if token is not None:
            headers["Authorization"] = 'Caldrix Token="%s"' % token
        self.conn.request("POST", path, body=json.dumps(body), headers=headers)
        reply = self.conn.getresponse()
        self.assertEqual(reply.status, 200)
        return json.loads(reply.read())

    def login(self, user, path="/session/v1/login-request?requestId=r&request_guid=g", **members):
        return self.post(path, login_body(user, **members))

    def test_password_login_returns_what_the_session_reads(self):
        reply = self.login("ALICE", PASSWORD="pw-alice")
        self.assertTrue(reply["success"], reply)
        data = reply["data"]
        self.assertTrue(data["token"] and data["masterToken"])
        self.assertIsNone(data["idToken"])
        self.assertEqual(data["masterValidityInSeconds"], 7200)
        self.assertEqual(data["serverVersion"], "9.1.0 b1")
        self.assertEqual(data["sessionInfo"], {"databaseName": "DB1", "schemaName": "PUBLIC",
                                               "warehouseName": "WH", "roleName": "SYSADMIN"})
        self.assertEqual(data["parameters"], [{"name": "CLIENT_SESSION_KEEP_ALIVE",
                                               "value": True}])
        (record,) = self.emu.requests("/session/v1/login-request")
        self.assertEqual(json.loads(record["body"])["data"]["PASSWORD"], "pw-alice")

    def test_current_objects_of_the_query_win_over_the_user_defaults(self):
        reply = self.login("alice", "/session/v1/login-request?requestId=r&request_guid=g"
                                    "&databaseName=OTHER&roleName=R2", PASSWORD="pw-alice")
        info = reply["data"]["sessionInfo"]
        self.assertEqual((info["databaseName"], info["roleName"], info["schemaName"]),
                         ("OTHER", "R2", "PUBLIC"))

    def test_refusals_carry_the_service_codes(self):
        cases = [
            ("alice", {"PASSWORD": "wrong"}, "390100"),
            ("nobody", {"PASSWORD": "pw-alice"}, "390100"),
            ("olivia", {"PASSWORD": "x"}, "390100"),
            ("bob", {"PASSWORD": "pw-bob", "EXT_AUTHN_DUO_METHOD": "passcode",
                     "PASSCODE": "000000"}, "394633"),
            ("bob", {"PASSWORD": "pw-bob000000", "EXT_AUTHN_DUO_METHOD": "passcode"}, "390100"),
            ("carol", {"PASSWORD": "pw-carol"}, "394508"),
            ("olivia", {"AUTHENTICATOR": "oauth", "TOKEN": "stolen"}, "390303"),
            ("alice", {"AUTHENTICATOR": "caldrix_jwt", "TOKEN": "x"}, "390144"),
            ("alice", {"AUTHENTICATOR": "externalbrowser", "TOKEN": "x", "PROOF_KEY": "PK-x"}, "390195"),
            ("alice", {"AUTHENTICATOR": "https://idp.example", "PASSWORD": "pw-alice"}, "390190"),
        ]
        for user, members, code in cases:
            reply = self.login(user, **members)
            self.assertFalse(reply["success"], (user, members))
            self.assertEqual(reply["code"], code, (user, members))
            self.assertTrue(reply["message"])
            self.assertEqual(reply["data"]["sqlState"], "08004")

    def test_browser_sign_on_hands_out_a_token_good_for_one_login(self):
        asked = self.post("/session/authenticator-request", {"data": {
            "ACCOUNT_NAME": "testacct", "LOGIN_NAME": "Sara", "AUTHENTICATOR": "externalbrowser",
            "BROWSER_MODE_REDIRECT_PORT": 4711}})
        self.assertTrue(asked["success"], asked)
        sso_url, proof_key = asked["data"]["ssoUrl"], asked["data"]["proofKey"]
        self.conn.request("GET", sso_url[sso_url.index("/sso/"):])
        page = json.loads(self.conn.getresponse().read())
        self.assertEqual(page["redirect"], "http://127.0.0.1:4711/")
        members = {"AUTHENTICATOR": "EXTERNALBROWSER", "TOKEN": page["token"], "PROOF_KEY": proof_key}
        self.assertFalse(self.login("sara", **dict(members, PROOF_KEY="PK-other"))["success"])
        self.assertTrue(self.login("sara", **members)["success"])
        self.assertFalse(self.login("sara", **members)["success"])   # used up

        refused = [
            {"LOGIN_NAME": "alice", "BROWSER_MODE_REDIRECT_PORT": 4711},   # no browser sign-on
            {"LOGIN_NAME": "sara", "BROWSER_MODE_REDIRECT_PORT": "4711"},
            {"LOGIN_NAME": "sara", "BROWSER_MODE_REDIRECT_PORT": 4711, "AUTHENTICATOR": "oauth"},
        ]
        for fields in refused:
            body = {"data": dict({"ACCOUNT_NAME": "testacct", "AUTHENTICATOR": "externalbrowser"}, **fields)}
            self.assertFalse(self.post("/session/authenticator-request", body)["success"], fields)

    def test_identity_provider_login_from_token_to_saml_page(self):
        import http.client
        import ssl
        import urllib.parse
        idp = self.emu.idp_url
        asked = self.post("/session/authenticator-request", {"data": {
            "ACCOUNT_NAME": "testacct", "LOGIN_NAME": "ida", "AUTHENTICATOR": idp}})
        self.assertEqual(asked["data"], {"tokenUrl": idp + "/api/v1/authn", "ssoUrl": idp + "/app/caldrix/sso/saml"})
        parts = urllib.parse.urlsplit(idp)
        provider = http.client.HTTPSConnection(parts.hostname, parts.port, timeout=10,
                                               context=ssl.create_default_context(cafile=self.emu.ca_file))
        provider.request("POST", "/api/v1/authn", body=json.dumps({"username": "ida", "password": "bad"}))
        refused = provider.getresponse()
        self.assertEqual((refused.status, json.loads(refused.read())["errorCode"]), (401, "E0000004"))
        provider.request("POST", "/api/v1/authn", body=json.dumps({"username": "ida", "password": "pw-ida"}))
        cookie = json.loads(provider.getresponse().read())["cookieToken"]
        provider.request("GET", "/app/caldrix/sso/saml?onetimetoken=" + urllib.parse.quote(cookie, safe=""))
        page = provider.getresponse().read().decode()
        self.assertIn('action="%s/fed/login"' % self.emu.base_url, page)
        self.assertFalse(self.login("ida", RAW_SAML_RESPONSE="<form></form>")["success"])
        self.assertTrue(self.login("ida", RAW_SAML_RESPONSE=page)["success"])
        self.assertFalse(self.login("ida", RAW_SAML_RESPONSE=page)["success"])   # used up
        recorded = self.emu.control("GET", "idp-requests")["requests"]
        self.assertEqual([r["path"] for r in recorded], ["/api/v1/authn"] * 2 + ["/app/caldrix/sso/saml"])
        provider.close()

    def test_accepted_multi_factor_and_oauth_logins(self):
        cases = [
            ("bob", {"PASSWORD": "pw-bob", "EXT_AUTHN_DUO_METHOD": "passcode",
                     "PASSCODE": "123456"}),
            ("bob", {"PASSWORD": "pw-bob123456", "EXT_AUTHN_DUO_METHOD": "passcode"}),
            ("bob", {"PASSWORD": "pw-bob"}),                      # push, approved
            ("olivia", {"AUTHENTICATOR": "oauth", "TOKEN": "oauth-olivia"}),
        ]
        for user, members in cases:
            self.assertTrue(self.login(user, **members)["success"], (user, members))

    def test_malformed_login_is_refused(self):
        for body in ({}, {"data": []}, {"data": {"ACCOUNT_NAME": "testacct"}}):
            reply = self.post("/session/v1/login-request", body)
            self.assertFalse(reply["success"])

    def test_id_token_only_when_asked_for(self):
        reply = self.login("alice", PASSWORD="pw-alice",
                           SESSION_PARAMETERS={"CLIENT_STORE_TEMPORARY_CREDENTIAL": True})
        self.assertTrue(reply["data"]["idToken"])

    def test_users_set_by_the_control_api(self):
        self.emu.control("POST", "users", {"account": "second", "user": "dan", "password": "d"})
        self.assertTrue(self.login("dan", account="SECOND", PASSWORD="d")["success"])
        self.emu.reset()
        self.assertFalse(self.login("dan", account="second", PASSWORD="d")["success"])

    def test_heartbeat_expiry_renewal_and_logout(self):
        data = self.login("alice", PASSWORD="pw-alice")["data"]
        token, master = data["token"], data["masterToken"]
        self.assertTrue(self.post("/session/heartbeatSync", {}, token)["success"])

        self.assertEqual(self.emu.control("POST", "expire-session", {})["expired"], 1)
        expired = self.post("/session/heartbeatSync", {}, token)
        self.assertEqual((expired["success"], expired["code"]), (False, "390112"))

        renewed = self.post("/session/token-request",
                            {"data": {"oldSessionToken": token, "requestType": 0}}, master)
        self.assertTrue(renewed["success"], renewed)
        new_token = renewed["data"]["sessionToken"]
        self.assertNotEqual(new_token, token)
        # The replaced token answers as expired; the session lives on under the new one.
        self.assertEqual(self.post("/session/heartbeatSync", {}, token)["code"], "390112")
        self.assertTrue(self.post("/session/heartbeatSync", {}, new_token)["success"])

        self.assertTrue(self.post("/session?delete=true&requestId=r&request_guid=g", {},
                                  new_token)["success"])
        self.assertEqual(self.post("/session?delete=true", {}, new_token)["code"], "390111")

    def test_renewal_refused_once_the_master_token_expires(self):
        data = self.login("alice", PASSWORD="pw-alice")["data"]
        self.emu.control("POST", "expire-session", {"token": data["token"], "master": True})
        reply = self.post("/session/token-request",
                          {"data": {"oldSessionToken": data["token"], "requestType": 0}},
                          data["masterToken"])
        self.assertEqual((reply["success"], reply["code"]), (False, "390114"))

    def test_renewals_refused_with_each_relogin_code(self):
        for code in ("390110", "390111", "390113", "390114", "390115"):
            data = self.login("alice", PASSWORD="pw-alice",
                              SESSION_PARAMETERS={"CLIENT_STORE_TEMPORARY_CREDENTIAL": True})["data"]
            self.emu.control("POST", "refuse-renewal", {"code": int(code), "times": 2})
            renew = {"data": {"oldSessionToken": data["token"], "requestType": 0}}
            issue = {"data": {"idToken": data["idToken"], "requestType": 2}}
            for body, caller in ((renew, data["masterToken"]), (issue, data["idToken"])):
                reply = self.post("/session/token-request", body, caller)
                self.assertEqual((reply["success"], reply["code"], reply["data"]["sqlState"]),
                                 (False, code, "08001"), code)
                self.assertTrue(reply["message"], code)
            # A refused renewal changes nothing: the token still works and renews afterwards.
            self.assertTrue(self.post("/session/heartbeatSync", {}, data["token"])["success"])
            self.assertTrue(self.post("/session/token-request", renew,
                                      data["masterToken"])["success"], code)

    def test_session_expires_when_a_request_reaches_a_path(self):
        data = self.login("alice", PASSWORD="pw-alice")["data"]
        self.emu.control("POST", "expire-on", {"path": "/session/heartbeatSync", "skip": 1})
        self.assertTrue(self.post("/session/heartbeatSync", {}, data["token"])["success"])
        self.assertEqual(self.post("/session/heartbeatSync", {}, data["token"])["code"], "390112")
        # It stays expired until renewed, like a token that ran out.
        self.assertEqual(self.post("/session/heartbeatSync", {}, data["token"])["code"], "390112")
        renewed = self.post("/session/token-request",
                            {"data": {"oldSessionToken": data["token"], "requestType": 0}},
                            data["masterToken"])
        self.assertTrue(self.post("/session/heartbeatSync", {},
                                  renewed["data"]["sessionToken"])["success"])
        self.assertEqual(self.emu.control("GET", "session-faults"),
                         {"expiries": [], "refusals": []})

    def test_bad_session_fault_controls_are_refused(self):
        for name, body in (("expire-on", {"path": "/x", "times": 0}), ("expire-on", {}),
                           ("refuse-renewal", {"code": "x"}),
                           ("refuse-renewal", {"code": 390114, "times": 0})):
            with self.assertRaises(EmulatorError, msg=(name, body)):
                self.emu.control("POST", name, body)

    def test_session_from_an_id_token(self):
        data = self.login("alice", PASSWORD="pw-alice",
                          SESSION_PARAMETERS={"CLIENT_STORE_TEMPORARY_CREDENTIAL": True})["data"]
        reply = self.post("/session/token-request",
                          {"data": {"idToken": data["idToken"], "requestType": 2}},
                          data["idToken"])
        self.assertTrue(reply["success"], reply)
        self.assertTrue(self.post("/session/heartbeatSync", {},
                                  reply["data"]["sessionToken"])["success"])

    def test_login_failure_scripted_with_a_fault(self):
        self.emu.faults("/session/v1/login-request",
                        [{"json": {"code": "390144", "message": "locked", "success": False,
                                   "data": None}}])
        self.assertEqual(self.login("alice", PASSWORD="pw-alice")["code"], "390144")
        self.assertTrue(self.login("alice", PASSWORD="pw-alice")["success"])


KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
OTHER_KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)


def public_pem(key):
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo).decode()


def fingerprint(key):
    der = key.public_key().public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo)
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def key_pair_token(key=KEY, alg="RS256", sub="TESTACCT.KATE", iss=None, lifetime=60, iat=None,
                   signer=None):
    iat = int(time.time()) if iat is None else iat
    claims = {"sub": sub, "iss": iss or sub + ".SHA256:" + fingerprint(key), "iat": iat,
              "exp": iat + lifetime}
    text = b64url(json.dumps({"typ": "JWT", "alg": alg}).encode()) + "." + b64url(json.dumps(claims).encode())
    digest = {"RS256": hashes.SHA256(), "RS384": hashes.SHA384(), "RS512": hashes.SHA512()}.get(alg, hashes.SHA256())
    return text + "." + b64url((signer or key).sign(text.encode(), padding.PKCS1v15(), digest))


class KeyPairLogin(EmulatorCase):
    options = {"config": {"accounts": {"testacct": {"users": {
        "kate": {"public_key": public_pem(KEY)},
        "alice": {"password": "pw-alice"},
    }}}}}

    def login(self, user, token):
        self.conn.request("POST", "/session/v1/login-request",
                          body=json.dumps(login_body(user, AUTHENTICATOR="caldrix_jwt", TOKEN=token)),
                          headers={"Content-Type": "application/json"})
        return json.loads(self.conn.getresponse().read())

    def test_tokens_signed_with_the_users_key_log_in(self):
        for alg in ("RS256", "RS384", "RS512"):
            reply = self.login("Kate", key_pair_token(alg=alg))
            self.assertTrue(reply["success"], (alg, reply))

    def test_tokens_the_key_does_not_vouch_for_are_refused(self):
        now = int(time.time())
        cases = [
            ("signed by another key", key_pair_token(signer=OTHER_KEY), "signature"),
            ("another key's fingerprint", key_pair_token(iss="TESTACCT.KATE.SHA256:" + fingerprint(OTHER_KEY)),
             "issuer"),
            ("another subject", key_pair_token(sub="TESTACCT.ALICE"), "subject"),
            ("expired", key_pair_token(iat=now - 120, lifetime=60), "expired"),
            ("no lifetime", key_pair_token(lifetime=0), "expired"),
            ("too long", key_pair_token(lifetime=7200), "lifetime"),
            ("issued in the future", key_pair_token(iat=now + 600), "lifetime"),
            ("HMAC header", key_pair_token(alg="HS256"), "header"),
            ("not a token", "a.b", "compact"),
            ("garbage parts", "!!.??.~~", "Base64url"),
        ]
        for name, token, reason in cases:
            reply = self.login("kate", token)
            self.assertFalse(reply["success"], name)
            self.assertEqual(reply["code"], "390144", name)
            self.assertIn(reason, reply["message"], name)
        reply = self.login("alice", key_pair_token(sub="TESTACCT.ALICE"))
        self.assertIn("no public key", reply["message"])


class IdleSessions(EmulatorCase):
    options = {"config": dict(CONFIG, session=dict(CONFIG["session"], idleExpirySeconds=1))}
    post = Session.post
    login = Session.login

    def test_idle_sessions_expire_and_refused_heartbeats_keep_nothing_alive(self):
        token = self.login("alice", PASSWORD="pw-alice")["data"]["token"]
        for _ in range(3):
            time.sleep(0.6)
            self.assertTrue(self.post("/session/heartbeatSync", {}, token)["success"])
        self.emu.control("POST", "fail-heartbeat", {"user": "alice"})
        self.assertEqual(self.post("/session/heartbeatSync", {}, token)["code"], "390199")
        time.sleep(1.2)
        self.emu.control("POST", "fail-heartbeat", {"user": "alice", "fail": False})
        self.assertEqual(self.post("/session/heartbeatSync", {}, token)["code"], "390112")


if __name__ == "__main__":
    unittest.main()

