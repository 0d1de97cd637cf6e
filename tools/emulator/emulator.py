#!/usr/bin/python3
"""Local emulator of the Caldrix service for tests and the demo. See README.md beside it."""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from server import EmulatorServer, make_tls_context  # noqa: E402
from service import Service  # noqa: E402
from queries import QueryEndpoints  # noqa: E402
from results import DEFAULT_MAX_BYTES, Results  # noqa: E402
from session import SessionEndpoints  # noqa: E402
from sso import BrowserLogins, IdentityProvider  # noqa: E402
from ocsp_responder import OcspServer  # noqa: E402

PKI_SCRIPT = os.path.join(os.path.dirname(HERE), "make-test-pki.sh")
PKI_SECONDS = 60


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Local emulator of the Caldrix service.")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: a free one)")
    parser.add_argument("--http", action="store_true", help="plain HTTP instead of HTTPS")
    parser.add_argument("--pki-dir", help="folder of the test PKI (made when incomplete); "
                        "default: a temporary folder removed at exit")
    parser.add_argument("--ocsp-port", type=int, default=8999,
                        help="port written into the server certificate's OCSP pointer")
    parser.add_argument("--ocsp", action="store_true",
                        help="serve OCSP for the PKI on a free loopback port of its own (the PKI's "
                        "OCSP pointers name it; needs a PKI folder of its own)")
    parser.add_argument("--leaf", choices=("server", "revoked", "unknown"), default="server",
                        help="the certificate presented: good, revoked or unknown to the responder")
    parser.add_argument("--leaf-only", action="store_true",
                        help="present the leaf without its intermediate")
    parser.add_argument("--config", help="JSON file of accounts, users and data")
    parser.add_argument("--parent-pid", type=int,
                        help="stop when this process is gone (so a crashed test leaves no server)")
    parser.add_argument("--max-records", type=int, default=100000,
                        help="requests kept for the control API (the oldest are dropped)")
    parser.add_argument("--verbose", action="store_true", help="log requests to standard error")
    return parser.parse_args(argv)


def load_config(path):
    if not path:
        return {}
    with open(path, encoding="utf-8") as handle:
        config = json.load(handle)
    if not isinstance(config, dict):
        raise ValueError("the config file must hold a JSON object")
    return config


def make_pki(folder, ocsp_port):
    subprocess.run(["bash", PKI_SCRIPT, folder, str(ocsp_port)], check=True, timeout=PKI_SECONDS)


def parent_gone(pid):
    return pid is not None and os.getppid() != pid


def main(argv):
    args = parse_arguments(argv)
    config = load_config(args.config)

    temporary_pki = None
    tls_context, ca_file = None, None
    ocsp_server = OcspServer(EmulatorServer, args.verbose) if args.ocsp and not args.http else None
    if not args.http:
        pki_dir = args.pki_dir or tempfile.mkdtemp(prefix="cx-emulator-pki.")
        temporary_pki = None if args.pki_dir else pki_dir
        make_pki(pki_dir, ocsp_server.server.server_address[1] if ocsp_server else args.ocsp_port)
        if ocsp_server:
            ocsp_server.load(pki_dir)
        chain = args.leaf + (".pem" if args.leaf_only else "-chain.pem")
        chain = "chain.pem" if chain == "server-chain.pem" else chain
        key = "server.key" if args.leaf == "server" else args.leaf + ".key"
        tls_context = make_tls_context(os.path.join(pki_dir, chain), os.path.join(pki_dir, key))
        ca_file = os.path.join(pki_dir, "ca.pem")

    server = None
    service = Service(lambda: server, config)
    sessions = SessionEndpoints(service, config)
    identity_provider = IdentityProvider(service, sessions.accounts, lambda: server.base_url,
                                         lambda: identity_provider.server.base_url) if tls_context else None
    sessions.identity_provider = identity_provider
    sessions.browser_logins = BrowserLogins(service, sessions.accounts, lambda: server.base_url,
                                            identity_provider)
    query_settings = config.get("query", {})
    results = Results(lambda: server.base_url,
                      int(query_settings.get("max_result_bytes", DEFAULT_MAX_BYTES))
                      if isinstance(query_settings, dict) else DEFAULT_MAX_BYTES)
    service.endpoint_prefix("/chunks", results.serve_chunk)
    service.control_op("POST", "results", lambda query, body: dict(
        zip(("id", "data"), results.register(body))))
    service.control_op("GET", "chunk-deliveries",
                       lambda query, body: {"deliveries": results.deliveries()})
    service.on_reset(results.reset)
    QueryEndpoints(service, sessions, results, config)
    if ocsp_server:
        ocsp_server.register(service)
        ocsp_server.start()
    server = EmulatorServer(args.port, tls_context, service.route, service.control, args.verbose,
                            args.max_records)
    host, port = server.server_address[:2]
    base_url = server.base_url
    if identity_provider:
        # The identity provider is an origin of its own: another port, the same certificate.
        identity_provider.server = EmulatorServer(0, tls_context, identity_provider.route, service.control,
                                                  args.verbose, args.max_records)
        threading.Thread(target=identity_provider.server.serve_forever, kwargs={"poll_interval": 0.1},
                         daemon=True).start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    serving = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                               daemon=True)
    serving.start()
    ready = "EMULATOR READY base_url=%s host=%s port=%d" % (base_url, host, port)
    if ca_file:
        ready += " ca_file=%s" % ca_file
    if ocsp_server:
        ready += " ocsp_url=%s" % ocsp_server.url
    if identity_provider:
        ready += " idp_url=%s" % identity_provider.server.base_url
    print(ready, flush=True)

    try:
        while not stop.wait(0.25):
            if parent_gone(args.parent_pid):
                break
    finally:
        server.stop()
        serving.join(timeout=5)
        if identity_provider:
            identity_provider.server.stop()
        if ocsp_server:
            ocsp_server.stop()
        if temporary_pki:
            shutil.rmtree(temporary_pki, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
