"""Self-tests of the service emulator: transport, recording, fault scripts, control API."""

import gzip
import http.client
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tests", "e2e"))

from emulator_fixture import Emulator, EmulatorCase  # noqa: E402


def call(conn, method, path, body=None, headers=None):
    conn.request(method, path, body=body, headers=headers or {})
    reply = conn.getresponse()
    return reply.status, reply.getheaders(), reply.read()


def read_text(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


class Transport(EmulatorCase):
    def test_certificate_verifies_for_ip_and_localhost(self):
        self.assertTrue(self.emu.base_url.startswith("https://127.0.0.1:"))
        for name in ("127.0.0.1", "localhost"):
            conn = http.client.HTTPSConnection(name, self.emu.port, timeout=10,
                                               context=self.emu.ssl_context())
            status, _, _ = call(conn, "GET", "/echo")
            conn.close()
            self.assertEqual(status, 200, name)

    def test_untrusted_client_is_refused(self):
        conn = http.client.HTTPSConnection("127.0.0.1", self.emu.port, timeout=10,
                                           context=ssl.create_default_context())
        with self.assertRaises(ssl.SSLCertVerificationError):
            call(conn, "GET", "/echo")
        conn.close()

    def test_keep_alive_reuses_one_connection_and_one_handshake(self):
        for _ in range(50):
            status, _, _ = call(self.conn, "POST", "/echo", b"{}")
            self.assertEqual(status, 200)
        counters = self.emu.counters()
        self.assertEqual(counters["connections"], 1)
        self.assertEqual(counters["handshakes"], 1)
        self.assertEqual(counters["requests"], 50)
        self.assertEqual(len({r["connection"] for r in self.emu.requests()}), 1)

    def test_each_new_connection_is_counted(self):
        for _ in range(3):
            conn = self.emu.connection()
            call(conn, "GET", "/echo")
            conn.close()
        self.assertEqual(self.emu.counters()["connections"], 3)
        self.assertEqual(self.emu.counters()["handshakes"], 3)

    def test_handshake_that_fails_counts_a_connection_but_no_handshake(self):
        with socket.create_connection(("127.0.0.1", self.emu.port), timeout=10) as sock:
            sock.sendall(b"GET / HTTP/1.1\r\n\r\n")       # plain text to a TLS port
            try:
                sock.recv(100)
            except ConnectionResetError:
                pass
        counters = self.emu.counters()
        self.assertEqual((counters["connections"], counters["handshakes"]), (1, 0))


class Recording(EmulatorCase):
    def test_headers_in_wire_order_and_query(self):
        call(self.conn, "POST", "/echo/x?requestId=r1&request_guid=g1&empty=", b'{"a":1}',
             {"Content-Type": "application/json", "Zeta": "1", "Alpha": "2",
              "Authorization": 'Caldrix Token="t"'})
        (record,) = self.emu.requests()
        names = [name for name, _ in record["headers"]]
        self.assertLess(names.index("Zeta"), names.index("Alpha"))
        self.assertLess(names.index("Alpha"), names.index("Authorization"))
        self.assertEqual(record["path"], "/echo/x")
        self.assertEqual(record["params"], [["requestId", "r1"], ["request_guid", "g1"],
                                            ["empty", ""]])
        self.assertEqual(record["body"], '{"a":1}')

    def test_gzip_body_is_inflated(self):
        text = json.dumps({"sqlText": "select 1", "n": list(range(500))})
        call(self.conn, "POST", "/echo", gzip.compress(text.encode()),
             {"content-encoding": "gzip", "Content-Type": "application/json"})
        (record,) = self.emu.requests()
        self.assertEqual(record["body"], text)
        self.assertEqual(record["content_encoding"], "gzip")
        self.assertLess(record["wire_size"], record["body_size"])

    def test_broken_gzip_body_is_recorded_raw_with_the_error(self):
        call(self.conn, "POST", "/echo", b"not gzip", {"content-encoding": "gzip"})
        (record,) = self.emu.requests()
        self.assertEqual(record["body"], "not gzip")
        self.assertIn("inflate_error", record)

    def test_chunked_body_is_read(self):
        self.conn.request("POST", "/echo", body=iter([b'{"a":', b'2}']),
                          encode_chunked=True, headers={"Transfer-Encoding": "chunked"})
        self.conn.getresponse().read()
        self.assertEqual(self.emu.requests()[0]["body"], '{"a":2}')

    def test_echo_answers_in_the_envelope(self):
        status, _, body = call(self.conn, "POST", "/echo?q=1", b'{"x":[1]}')
        reply = json.loads(body)
        self.assertEqual(status, 200)
        self.assertEqual(list(reply), ["code", "message", "success", "data"])
        self.assertTrue(reply["success"])
        self.assertEqual(reply["data"]["json"], {"x": [1]})
        self.assertEqual(reply["data"]["query"], "q=1")

    def test_incidents_and_telemetry_are_recorded(self):
        incident = {"Created_On": "x", "Name": "n"}
        status, _, body = call(self.conn, "POST", "/incidents/v2/create-incident?requestId=1",
                               json.dumps(incident).encode())
        self.assertEqual((status, json.loads(body)["success"]), (200, True))
        call(self.conn, "POST", "/enqueue", b'[{"Type":"Log"}]', {"x-api-key": "k" * 40})
        self.assertEqual(json.loads(self.emu.requests("/incidents/v2/create-incident")[0]["body"]),
                         incident)
        (event,) = self.emu.requests("/enqueue")
        self.assertIn(["x-api-key", "k" * 40], event["headers"])

    def test_unknown_path_is_404_in_the_envelope(self):
        status, _, body = call(self.conn, "GET", "/nowhere")
        self.assertEqual(status, 404)
        self.assertFalse(json.loads(body)["success"])

    def test_reset_forgets_requests_counters_and_faults(self):
        self.emu.faults("/echo", [{"status": 500, "times": -1}])
        call(self.conn, "GET", "/echo")
        self.emu.reset()
        self.assertEqual(self.emu.requests(), [])
        self.assertEqual(self.emu.counters()["connections"], 0)
        self.assertEqual(call(self.conn, "GET", "/echo")[0], 200)


class Faults(EmulatorCase):
    def test_status_sequence_then_normal_reply(self):
        self.emu.faults("/echo", [{"status": 503, "times": 2}, {"status": 403}])
        statuses = [call(self.conn, "POST", "/echo", b"{}")[0] for _ in range(5)]
        self.assertEqual(statuses, [503, 503, 403, 200, 200])
        self.assertEqual([r.get("fault", {}).get("status") for r in self.emu.requests()],
                         [503, 503, 403, None, None])

    def test_persistent_status_stays_until_reset(self):
        self.emu.faults("/echo", [{"status": 503, "times": -1}])
        self.assertEqual({call(self.conn, "GET", "/echo")[0] for _ in range(5)}, {503})

    def test_scripts_are_bound_to_their_path(self):
        self.emu.faults("/echo/a", [{"status": 500}])
        self.assertEqual(call(self.conn, "GET", "/echo/b")[0], 200)
        self.assertEqual(call(self.conn, "GET", "/echo/a")[0], 500)

    def test_scripted_json_and_body(self):
        self.emu.faults("/anything", [{"json": {"success": False, "code": "390100"}},
                                      {"status": 201, "body": "raw"}])
        self.assertEqual(json.loads(call(self.conn, "GET", "/anything")[2]),
                         {"success": False, "code": "390100"})
        status, _, body = call(self.conn, "GET", "/anything")
        self.assertEqual((status, body), (201, b"raw"))

    def test_not_json_body(self):
        self.emu.faults("/echo", [{"not_json": True}])
        status, _, body = call(self.conn, "GET", "/echo")
        self.assertEqual(status, 200)
        with self.assertRaises(ValueError):
            json.loads(body)

    def test_gzip_encoded_reply(self):
        self.emu.faults("/echo", [{"gzip": True}])
        status, headers, body = call(self.conn, "GET", "/echo")
        self.assertIn(("Content-Encoding", "gzip"), headers)
        self.assertTrue(json.loads(gzip.decompress(body))["success"])

    def test_delay_then_normal_reply(self):
        self.emu.faults("/echo", [{"delay": 0.2}])
        self.assertEqual(call(self.conn, "GET", "/echo")[0], 200)

    def test_stall_ends_by_client_time_out_and_blocks_nobody(self):
        self.emu.faults("/echo", [{"stall": True}])
        stalled = self.emu.connection(timeout=0.5)
        with self.assertRaises(socket.timeout):
            call(stalled, "GET", "/echo")
        self.assertEqual(call(self.conn, "GET", "/echo")[0], 200)
        stalled.close()
        self.assertEqual(len(self.emu.requests("/echo")), 2)

    def test_trickled_reply_arrives_whole(self):
        self.emu.faults("/echo", [{"trickle": 0.01, "headers": {"X-Slow": "1"}}])
        status, headers, body = call(self.conn, "GET", "/echo")
        self.assertEqual((status, dict(headers)["X-Slow"]), (200, "1"))
        self.assertTrue(json.loads(body)["success"])
        self.assertEqual(call(self.conn, "GET", "/echo")[0], 200)   # the connection lives on

    def test_reset_mid_reply(self):
        self.emu.faults("/echo", [{"reset": True}])
        with self.assertRaises((ConnectionResetError, http.client.IncompleteRead,
                                http.client.RemoteDisconnected, ssl.SSLError)):
            call(self.conn, "GET", "/echo")
        fresh = self.emu.connection()
        self.assertEqual(call(fresh, "GET", "/echo")[0], 200)
        fresh.close()

    def test_bad_control_requests_are_refused(self):
        for method, name, body in (("POST", "faults", b"{"), ("POST", "faults", b'{"steps":[]}'),
                                   ("POST", "faults", b'{"path":"/x","steps":[1]}'),
                                   ("GET", "no-such-control", None)):
            status, _, _ = call(self.conn, method, "/__emulator/" + name, body)
            self.assertIn(status, (400, 404), name)


class PlainHttp(EmulatorCase):
    options = {"http": True}

    def test_plain_http_mode(self):
        self.assertTrue(self.emu.base_url.startswith("http://127.0.0.1:"))
        self.assertIsNone(self.emu.ca_file)
        self.assertEqual(call(self.conn, "GET", "/echo")[0], 200)
        self.assertEqual(self.emu.counters()["handshakes"], 0)


class Lifetime(unittest.TestCase):
    def test_sigterm_with_a_stalled_request_stops_cleanly(self):
        emu = Emulator().start()
        emu.faults("/echo", [{"stall": True}])
        stalled = emu.connection(timeout=30)
        stalled.request("GET", "/echo")
        emu.requests("/echo")          # the stalled request has arrived
        self.assertEqual(emu.stop(), 0)
        with self.assertRaises((http.client.RemoteDisconnected, ConnectionError, ssl.SSLError)):
            stalled.getresponse()
        stalled.close()

    def test_given_pki_folder_is_kept_and_reused(self):
        with tempfile.TemporaryDirectory() as folder:
            with Emulator(pki_dir=folder) as emu:
                self.assertEqual(emu.ca_file, os.path.join(folder, "ca.pem"))
                first = read_text(emu.ca_file)
            with Emulator(pki_dir=folder) as emu:
                self.assertEqual(read_text(emu.ca_file), first)
            self.assertEqual(os.stat(os.path.join(folder, "server.key")).st_mode & 0o777, 0o600)

    def test_only_the_latest_records_are_kept_but_all_are_counted(self):
        with Emulator(http=True, extra_args=["--max-records", "3"]) as emu:
            conn = emu.connection()
            for _ in range(5):
                call(conn, "GET", "/echo")
            conn.close()
            self.assertEqual([r["seq"] for r in emu.requests()], [2, 3, 4])
            self.assertEqual(emu.counters()["requests"], 5)

    def test_config_that_is_not_an_object_fails_before_ready(self):
        with tempfile.NamedTemporaryFile("w", suffix=".json") as config:
            config.write("[1]")
            config.flush()
            result = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "emulator.py"),
                                     "--http", "--config", config.name],
                                    capture_output=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertNotIn(b"EMULATOR READY", result.stdout)


if __name__ == "__main__":
    unittest.main()
