"""An OCSP responder and response-cache server for the test PKI, served on 127.0.0.1.

It answers for the certificates of the PKI folder (tools/make-test-pki.sh): the intermediate's
status signed by the root, a leaf's status signed by the delegated OCSP signer. By default the
answer follows the PKI: server.pem good, revoked.pem revoked, unknown.pem unknown. A mode makes
every answer something else; a script of modes is used up first, one per request.

Requests it takes (RFC 6960 and the cache server's own):
  GET  /<any path>/<url-encoded Base64 DER request>
  POST /<any path> with the DER request (application/ocsp-request)
  GET  /retry/<responder host>/<url-encoded Base64 request>
  POST /retry with {"cert_id", "ocsp_request", "ocsp_responder_url", "hostname"}
  GET  /ocsp_response_cache.json: {"<Base64 DER CertID>": [query time, "<Base64 DER response>"]}
"""

import base64
import datetime
import hashlib
import json
import os
import threading
import urllib.parse

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509 import ocsp

from server import Reply

CACHE_DOCUMENT = "/ocsp_response_cache.json"
DER_TYPE = "application/ocsp-response"

# Modes: what every answer is while no script step is left.
FOLLOW_PKI = "pki"
STATUS_MODES = {"good": ocsp.OCSPCertStatus.GOOD, "revoked": ocsp.OCSPCertStatus.REVOKED,
                "unknown": ocsp.OCSPCertStatus.UNKNOWN}
UNSUCCESSFUL_MODES = {"tryLater": ocsp.OCSPResponseStatus.TRY_LATER,
                      "internalError": ocsp.OCSPResponseStatus.INTERNAL_ERROR,
                      "unauthorized": ocsp.OCSPResponseStatus.UNAUTHORIZED}
OTHER_MODES = {FOLLOW_PKI, "garbage", "status500", "stall", "badSignature", "wrongResponder",
               "expired", "revokedExpired", "otherCertId"}
# Modes whose answers the cache document carries too (the others follow the PKI there).
SIGNED_MODES = set(STATUS_MODES) | {"badSignature", "wrongResponder", "expired", "revokedExpired"}
CACHE_MODES = {"responses", "empty", "garbage", "status500"}
DEFAULT_STALL_SECONDS = 30


def _load_cert(folder, name):
    with open(os.path.join(folder, name), "rb") as handle:
        return x509.load_pem_x509_certificate(handle.read())


def _load_key(folder, name):
    with open(os.path.join(folder, name), "rb") as handle:
        return serialization.load_pem_private_key(handle.read(), password=None)


def _der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def _der(tag, body):
    return bytes([tag]) + _der_length(len(body)) + body


def _der_integer(value):
    body = value.to_bytes(value.bit_length() // 8 + 1, "big", signed=True)
    return _der(0x02, body)


SHA1_WITH_NULL = _der(0x30, _der(0x06, bytes([0x2B, 0x0E, 0x03, 0x02, 0x1A])) + b"\x05\x00")


def cert_id_der(cert, issuer):
    """The DER CertID (SHA-1) of a certificate and its issuer, as OpenSSL makes it."""
    name_hash = hashlib.sha1(issuer.subject.public_bytes()).digest()
    key_bits = issuer.public_key().public_bytes(serialization.Encoding.X962,
                                                serialization.PublicFormat.UncompressedPoint)
    key_hash = hashlib.sha1(key_bits).digest()
    return _der(0x30, SHA1_WITH_NULL + _der(0x04, name_hash) + _der(0x04, key_hash)
                + _der_integer(cert.serial_number))


class OcspResponder:
    """Builds answers for the PKI in `folder`; `stopping` (an Event) ends stalls early."""

    def __init__(self, folder, stopping):
        self._stopping = stopping
        self._lock = threading.Lock()
        root = _load_cert(folder, "ca.pem")
        intermediate = _load_cert(folder, "intermediate.pem")
        self._signer = _load_cert(folder, "ocsp-signer.pem")
        self._signer_key = _load_key(folder, "ocsp-signer.key")
        self._root, self._root_key = root, _load_key(folder, "root.key")
        self._server, self._server_key = _load_cert(folder, "server.pem"), _load_key(folder, "server.key")
        # serial -> (certificate, issuer, status the PKI gives it)
        self._known = {}
        for cert, issuer, status in (
                (intermediate, root, ocsp.OCSPCertStatus.GOOD),
                (self._server, intermediate, ocsp.OCSPCertStatus.GOOD),
                (_load_cert(folder, "revoked.pem"), intermediate, ocsp.OCSPCertStatus.REVOKED),
                (_load_cert(folder, "unknown.pem"), intermediate, ocsp.OCSPCertStatus.UNKNOWN),
                (self._signer, intermediate, ocsp.OCSPCertStatus.GOOD)):
            self._known[cert.serial_number] = (cert, issuer, status)
        self._intermediate = intermediate
        self.reset()

    # --- control -------------------------------------------------------------------------

    def reset(self):
        with self._lock:
            self._mode = FOLLOW_PKI
            self._script = []
            self._cache_mode = "responses"
            self._cache_age = 0
            self._cache_extra = 0
            self._stall_seconds = DEFAULT_STALL_SECONDS
            self._requests = []

    def configure(self, body):
        """{"mode"?, "script"?: [mode, ...], "cache"?, "cache_age"?: seconds, "cache_extra"?: n,
        "stall_seconds"?}."""
        with self._lock:
            if "mode" in body:
                self._mode = self._checked_mode(body["mode"])
            if "script" in body:
                self._script = [self._checked_mode(mode) for mode in body["script"]]
            if "cache" in body:
                if body["cache"] not in CACHE_MODES:
                    raise ValueError("unknown cache mode %r" % body["cache"])
                self._cache_mode = body["cache"]
            if "cache_age" in body:
                self._cache_age = int(body["cache_age"])
            if "cache_extra" in body:
                self._cache_extra = int(body["cache_extra"])
            if "stall_seconds" in body:
                self._stall_seconds = float(body["stall_seconds"])

    def describe(self):
        with self._lock:
            return {"mode": self._mode, "script": list(self._script), "cache": self._cache_mode,
                    "requests": list(self._requests)}

    @staticmethod
    def _checked_mode(mode):
        if mode in STATUS_MODES or mode in UNSUCCESSFUL_MODES or mode in OTHER_MODES:
            return mode
        raise ValueError("unknown OCSP mode %r" % mode)

    def _next_mode(self):
        with self._lock:
            return self._script.pop(0) if self._script else self._mode

    def _record(self, kind, request, serial=None, mode=None):
        with self._lock:
            self._requests.append({"kind": kind, "method": request["method"], "path": request["path"],
                                   "serial": None if serial is None else "%x" % serial, "mode": mode})

    # --- requests ------------------------------------------------------------------------

    def route(self, request):
        method, path = request["method"], request["path"]
        if path == CACHE_DOCUMENT and method == "GET":
            self._record("cache", request)
            return self._cache_document()
        try:
            if method == "POST" and path == "/retry":
                kind = "ssd"
                der = base64.b64decode(json.loads(request["raw_body"])["ocsp_request"])
            elif method == "POST":
                kind, der = "responder", request["raw_body"]
            else:
                kind = "retry" if path.startswith("/retry/") else "responder"
                der = base64.b64decode(urllib.parse.unquote(path.rsplit("/", 1)[-1]), validate=True)
            parsed = ocsp.load_der_ocsp_request(der)
        except (ValueError, KeyError, TypeError):
            self._record("malformed", request)
            return self._unsuccessful(ocsp.OCSPResponseStatus.MALFORMED_REQUEST)
        mode = self._next_mode()
        self._record(kind, request, parsed.serial_number, mode)
        return self._answer(parsed, mode)

    def _answer(self, parsed, mode):
        if mode == "status500":
            return Reply(500, b"responder failure", content_type="text/plain")
        if mode == "stall":
            self._stopping.wait(self._stall_seconds)
            return Reply(500, b"stalled", content_type="text/plain")
        if mode == "garbage":
            return Reply(200, b"this is no OCSP response", content_type=DER_TYPE)
        if mode in UNSUCCESSFUL_MODES:
            return self._unsuccessful(UNSUCCESSFUL_MODES[mode])
        known = self._known.get(parsed.serial_number)
        if known is None:
            return self._unsuccessful(ocsp.OCSPResponseStatus.UNAUTHORIZED)
        cert, issuer, status = known
        if mode == "otherCertId":
            other = self._signer if cert is not self._signer else self._server
            cert, issuer = other, self._intermediate
        return Reply(200, self.response_der(cert, issuer, status, mode), content_type=DER_TYPE)

    def response_der(self, cert, issuer, pki_status, mode):
        now = datetime.datetime.utcnow().replace(microsecond=0)
        this_update, next_update = now - datetime.timedelta(minutes=1), now + datetime.timedelta(days=7)
        status = STATUS_MODES.get(mode, pki_status)
        if mode in ("expired", "revokedExpired"):
            this_update, next_update = now - datetime.timedelta(days=10), now - datetime.timedelta(days=2)
            status = ocsp.OCSPCertStatus.REVOKED if mode == "revokedExpired" else ocsp.OCSPCertStatus.GOOD
        revoked = status == ocsp.OCSPCertStatus.REVOKED
        builder = ocsp.OCSPResponseBuilder().add_response(
            cert=cert, issuer=issuer, algorithm=hashes.SHA1(), cert_status=status,
            this_update=this_update, next_update=next_update,
            revocation_time=now - datetime.timedelta(days=1) if revoked else None,
            revocation_reason=x509.ReasonFlags.key_compromise if revoked else None)
        if issuer is self._root:
            responder, key, included = self._root, self._root_key, []
        else:
            responder, key, included = self._signer, self._signer_key, [self._signer]
        if mode == "wrongResponder":
            responder, key, included = self._server, self._server_key, [self._server]   # no OCSP signing right
        builder = builder.responder_id(ocsp.OCSPResponderEncoding.HASH, responder)
        if included:
            builder = builder.certificates(included)
        der = builder.sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)
        if mode == "badSignature":
            der = self._broken_signature(der)
        return der

    @staticmethod
    def _broken_signature(der):
        """The response with one bit of its signature value flipped."""
        signature = ocsp.load_der_ocsp_response(der).signature
        middle = der.rindex(signature) + len(signature) // 2
        return der[:middle] + bytes([der[middle] ^ 0x01]) + der[middle + 1:]

    @staticmethod
    def _unsuccessful(status):
        body = ocsp.OCSPResponseBuilder.build_unsuccessful(status).public_bytes(serialization.Encoding.DER)
        return Reply(200, body, content_type=DER_TYPE)

    def _cache_document(self):
        with self._lock:
            cache_mode, age, mode, extra = self._cache_mode, self._cache_age, self._mode, self._cache_extra
        if cache_mode == "status500":
            return Reply(500, b"cache server failure", content_type="text/plain")
        if cache_mode == "garbage":
            return Reply(200, b"{not json", content_type="application/json")
        document = {}
        if cache_mode == "responses":
            query_time = int(datetime.datetime.now(datetime.timezone.utc).timestamp()) - age
            for cert, issuer, status in self._known.values():
                der = self.response_der(cert, issuer, status, mode if mode in SIGNED_MODES else FOLLOW_PKI)
                document[base64.b64encode(cert_id_der(cert, issuer)).decode()] = [
                    query_time, base64.b64encode(der).decode()]
            # Members for certificates nobody presents: a cache as full as a real server's.
            for n in range(extra):
                document[base64.b64encode(cert_id_der(_Serial(0x7E570000 + n), self._intermediate)).decode()] = [
                    query_time, base64.b64encode(der).decode()]
        return Reply.json(document)


class _Serial:
    """Stands in for a certificate where only the serial number matters."""

    def __init__(self, serial_number):
        self.serial_number = serial_number


def pki_ocsp_url(folder):
    """The OCSP pointer of the PKI's server certificate, or None when it has none."""
    try:
        cert = _load_cert(folder, "server.pem")
        access = cert.extensions.get_extension_for_class(x509.AuthorityInformationAccess).value
    except (OSError, x509.ExtensionNotFound):
        return None
    for description in access:
        if description.access_method == x509.oid.AuthorityInformationAccessOID.OCSP:
            return description.access_location.value
    return None


class OcspServer:
    """The responder on a plain-HTTP loopback port of its own. The port is known before the PKI
    is made (its certificates point at it); the responder loads the PKI afterwards. Tests drive it
    through the main server's control API: POST/GET `ocsp`."""

    def __init__(self, make_server, verbose=False):
        self._responder = None
        self.server = make_server(0, None, self._route, self._control, verbose)
        self._thread = None

    @property
    def url(self):
        return self.server.base_url + "/"

    def load(self, pki_dir):
        expected = self.url
        actual = pki_ocsp_url(pki_dir)
        if actual != expected:
            raise RuntimeError("the PKI in %s points OCSP at %s, not at %s: give --ocsp a PKI folder "
                               "of its own" % (pki_dir, actual, expected))
        self._responder = OcspResponder(pki_dir, self.server.stopping)

    def register(self, service):
        service.control_op("POST", "ocsp", lambda query, body: self._responder.configure(body))
        service.control_op("GET", "ocsp", lambda query, body: self._responder.describe())
        service.on_reset(self._responder.reset)

    def start(self):
        self._thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1},
                                        daemon=True)
        self._thread.start()

    def stop(self):
        self.server.stop()
        if self._thread:
            self._thread.join(timeout=5)

    def _route(self, request):
        if self._responder is None:
            return Reply(503, b"not ready", content_type="text/plain")
        return self._responder.route(request)

    @staticmethod
    def _control(method, path, query, raw):
        return Reply.json({"error": "control the OCSP responder through the main server"}, 404)
