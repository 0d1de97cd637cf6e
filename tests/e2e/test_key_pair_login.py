"""Key-pair logins through the driver manager against the emulator, which knows the user's
public key: key files with and without a pass phrase, the key as a connection attribute, and
the refusals."""
import base64
import hashlib
import json
import os

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

import pyodbc_keypair
from odbc_case import EMULATOR_ACCOUNTS
from test_login import LoginCase

PASS_PHRASE = "Kate-Phrase-4w"
KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
UNKNOWN_KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)


def _pem(key, pass_phrase=None, form=serialization.PrivateFormat.PKCS8):
    encryption = (serialization.BestAvailableEncryption(pass_phrase.encode()) if pass_phrase
                  else serialization.NoEncryption())
    return key.private_bytes(serialization.Encoding.PEM, form, encryption)


def _public(key):
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo).decode()


def _fingerprint(key):
    der = key.public_key().public_bytes(serialization.Encoding.DER,
                                        serialization.PublicFormat.SubjectPublicKeyInfo)
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def _b64url_json(part):
    return json.loads(base64.urlsafe_b64decode(part + "=" * (-len(part) % 4)))


def _with_kate(config):
    config = json.loads(json.dumps(config))
    config["accounts"]["testacct"]["users"]["kate"] = {"public_key": _public(KEY)}
    return config


class KeyPairLogin(LoginCase):
    emulator_config = _with_kate(EMULATOR_ACCOUNTS)

    def setUp(self):
        super().setUp()
        self.files = {}
        traditional = serialization.PrivateFormat.TraditionalOpenSSL
        for name, pem in (("plain", _pem(KEY, form=traditional)), ("encrypted", _pem(KEY, PASS_PHRASE)),
                          ("unknown", _pem(UNKNOWN_KEY))):
            path = os.path.join(self.dir, name + ".pem")
            with open(path, "wb") as f:
                f.write(pem)
            os.chmod(path, 0o600)
            self.files[name] = path
        self.kate = self.base + ";UID=kate;AUTHENTICATOR=CALDRIX_JWT"

    def sent_token(self, login):
        """Header and claims of the token a login request carried."""
        self.assertEqual(login["AUTHENTICATOR"], "caldrix_jwt")
        self.assertNotIn("PASSWORD", login)
        header, claims, signature = login["TOKEN"].split(".")
        self.assertTrue(signature)
        return _b64url_json(header), _b64url_json(claims)

    def test_plain_and_encrypted_key_files_log_in(self):
        self.connect(self.kate + ";PRIV_KEY_FILE=%s" % self.files["plain"])
        self.connect(self.kate + ";PRIV_KEY_FILE=%s;PRIV_KEY_FILE_PWD=%s;JWT_TIMEOUT=120"
                     % (self.files["encrypted"], PASS_PHRASE))
        first, second = self.logins()
        for login, lifetime in ((first, 60), (second, 120)):
            header, claims = self.sent_token(login)
            self.assertEqual(header, {"typ": "JWT", "alg": "RS256"})
            self.assertEqual(claims["sub"], "TESTACCT.KATE")
            self.assertEqual(claims["iss"], "TESTACCT.KATE.SHA256:" + _fingerprint(KEY))
            self.assertEqual(claims["exp"] - claims["iat"], lifetime)
        self.assertEqual(len(self.logouts()), 2)

    def test_the_key_as_a_connection_attribute_logs_in(self):
        self.pyodbc(pyodbc_keypair.connect_with_key_object, self.kate, _pem(KEY))
        (login,) = self.logins()
        self.assertEqual(self.sent_token(login)[1]["iss"], "TESTACCT.KATE.SHA256:" + _fingerprint(KEY))
        self.assertEqual(len(self.logouts()), 1)

    def test_a_wrong_or_missing_pass_phrase_fails_before_any_request(self):
        for keys in (";PRIV_KEY_FILE_PWD=Wrong-Phrase-0", ""):
            error = self.connect_error(self.kate + ";PRIV_KEY_FILE=%s%s" % (self.files["encrypted"], keys))
            self.assertEqual(error.state, "HY000", keys)
            self.assertIn("Marshaling private key failed", error.message)
        error = self.connect_error(self.kate + ";PRIV_KEY_FILE=%s" % os.path.join(self.dir, "missing.pem"))
        self.assertIn("No such file or directory", error.message)
        self.assertEqual(self.logins(), [])

    def test_a_key_the_service_does_not_know_is_28000_with_its_message(self):
        error = self.connect_error(self.kate + ";PRIV_KEY_FILE=%s" % self.files["unknown"])
        self.assertEqual(error.state, "28000")
        self.assertIn("(390144)", error.message)
        self.assertIn("JWT token is invalid: the issuer names another public key than the user's.", error.message)
        self.assertEqual(self.logouts(), [])

    def test_a_token_without_lifetime_is_refused_as_expired(self):
        error = self.connect_error(self.kate + ";PRIV_KEY_FILE=%s;JWT_TIMEOUT=0" % self.files["plain"])
        self.assertEqual(error.state, "28000")
        self.assertIn("JWT token has expired.", error.message)
        _, claims = self.sent_token(self.logins()[0])
        self.assertEqual(claims["exp"], claims["iat"])

    def test_no_key_pass_phrase_or_token_in_any_log(self):
        self.connect(self.kate + ";PRIV_KEY_FILE=%s;PRIV_KEY_FILE_PWD=%s;TRACING=6"
                     % (self.files["encrypted"], PASS_PHRASE))
        self.connect_error(self.kate + ";PRIV_KEY_FILE=%s;PRIV_KEY_FILE_PWD=Wrong-Phrase-0;TRACING=6"
                           % self.files["encrypted"])
        self.pyodbc(pyodbc_keypair.connect_with_key_object, self.kate + ";TRACING=6", _pem(KEY))
        tokens = [login["TOKEN"] for login in self.logins()]
        self.assertEqual(len(tokens), 2)
        # Any run of the key's PEM body, in either form, and each token and its signature.
        secrets = [PASS_PHRASE, "Wrong-Phrase-0"] + tokens + [t.rsplit(".", 1)[1] for t in tokens]
        for pem in (_pem(KEY), _pem(KEY, PASS_PHRASE), _pem(KEY, form=serialization.PrivateFormat.TraditionalOpenSSL)):
            secrets += [line.decode() for line in pem.splitlines()[1:-1]]
        texts = []
        for root, _, files in os.walk(self.logs):
            for name in files:
                with open(os.path.join(root, name), errors="replace") as f:
                    texts.append(f.read())
        self.assertTrue(any("caldrix_jwt" in text for text in texts), "the logins were not logged")
        for secret in secrets:
            self.assertFalse(any(secret in text for text in texts), secret)
