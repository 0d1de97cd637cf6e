"""The object-store emulators of tools/storage-emulators (s3rver over http, azurite over https
with the test PKI) started on free loopback ports for one test, and the stage descriptions the
service emulator hands out for them."""
import base64
import datetime
import hashlib
import hmac
import os
import socket
import ssl
import subprocess
import time
import urllib.parse
import urllib.request

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODULES = os.path.join(SOURCE_DIR, "tools", "storage-emulators", "node_modules")
FAULT_PROXY = os.path.join(SOURCE_DIR, "tools", "storage-emulators", "fault_proxy.py")
AZURE_ACCOUNT = "devstoreaccount1"
AZURE_KEY = "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw=="
START_SECONDS = 60


def store_environment():
    """The environment of the stores and their helpers: no part of what is tested, so not under
    the sanitizer runtime the tests preload for the driver."""
    return {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Process:
    """A child listening on a loopback port; stopped by stop()."""

    def __init__(self, argv, port):
        self.port = port
        self._process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         env=store_environment())
        deadline = time.monotonic() + START_SECONDS
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                return
            except OSError:
                if self._process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("%s did not start" % argv[1])
                time.sleep(0.05)

    def stop(self):
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()
                self._process.wait()


class S3Stage:
    """s3rver with one bucket; its stage under the prefix "stage/"."""

    bucket = "xfer-bucket"

    def __init__(self, folder):
        port = free_port()
        self.process = Process(["node", os.path.join(MODULES, "s3rver", "bin", "s3rver.js"), "-d", folder, "-a",
                                "127.0.0.1", "-p", str(port), "-s", "--allow-mismatched-signatures",
                                "--configure-bucket", self.bucket], port)
        self.endpoint = "http://127.0.0.1:%d" % port

    def stage_info(self, endpoint=None):
        return {"locationType": "S3", "location": self.bucket + "/stage/", "path": "stage/", "region": "us-west-2",
                "endPoint": endpoint or self.endpoint,
                "creds": {"AWS_KEY_ID": "S3RVER", "AWS_SECRET_KEY": "minted-secret", "AWS_TOKEN": "minted-token"}}

    def stored(self, name):
        """The raw bytes stored for a stage file."""
        with urllib.request.urlopen("%s/%s/stage/%s" % (self.endpoint, self.bucket, name), timeout=30) as reply:
            return reply.read()

    def stop(self):
        self.process.stop()


def account_sas(expiry="2099-01-01T00:00:00Z"):
    version, permissions = "2019-12-12", "rwdlac"
    to_sign = "%s\n%s\nb\nsco\n\n%s\n\nhttps,http\n%s\n" % (AZURE_ACCOUNT, permissions, expiry, version)
    signature = base64.b64encode(hmac.new(base64.b64decode(AZURE_KEY), to_sign.encode(), hashlib.sha256).digest())
    return urllib.parse.urlencode({"sv": version, "ss": "b", "srt": "sco", "sp": permissions, "se": expiry,
                                   "spr": "https,http", "sig": signature.decode()})


class AzureStage:
    """azurite's blob service over https with one container; ca_file is what clients trust."""

    container = "xfer-container"

    def __init__(self, folder):
        pki = os.path.join(folder, "pki")
        subprocess.run(["bash", os.path.join(SOURCE_DIR, "tools", "make-test-pki.sh"), pki], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=store_environment())
        self.ca_file = os.path.join(pki, "ca.pem")
        port = free_port()
        self.process = Process(["node", os.path.join(MODULES, "azurite", "dist", "src", "blob", "main.js"),
                                "--blobHost", "127.0.0.1", "--blobPort", str(port), "--location",
                                os.path.join(folder, "data"), "--cert", os.path.join(pki, "chain.pem"), "--key",
                                os.path.join(pki, "server.key"), "--disableTelemetry", "--silent",
                                "--skipApiVersionCheck", "--disableProductStyleUrl"], port)
        self.endpoint = "https://127.0.0.1:%d" % port
        self._request("PUT", "?restype=container&")

    def _request(self, method, path_and_query):
        context = ssl.create_default_context(cafile=self.ca_file)
        request = urllib.request.Request("%s/%s/%s%s%s" % (self.endpoint, AZURE_ACCOUNT, self.container,
                                                          path_and_query, account_sas()), method=method,
                                         headers={"x-ms-version": "2021-08-06"})
        with urllib.request.urlopen(request, context=context, timeout=30) as reply:
            return reply.read()

    def stage_info(self):
        return {"locationType": "AZURE", "location": self.container + "/stage/", "path": "stage/",
                "region": "westeurope", "storageAccount": AZURE_ACCOUNT, "endPoint": self.endpoint,
                "creds": {"AZURE_SAS_TOKEN": "?" + account_sas()}}

    def stored(self, name):
        return self._request("GET", "/stage/%s?" % name)

    def stop(self):
        self.process.stop()


class FaultProxy:
    """fault_proxy.py in front of an http store with the given rules."""

    def __init__(self, upstream_port, rules):
        port = free_port()
        self.process = Process(["/usr/bin/python3", FAULT_PROXY, str(port), str(upstream_port), rules], port)
        self.endpoint = "http://127.0.0.1:%d" % port

    def stop(self):
        self.process.stop()
