"""Browser logins through the driver manager: the ways a browser hands the token back, the
sign-on addresses the driver refuses to open, and a browser that never answers."""
import json
import os
import stat
import time

from test_login import LoginCase

SARA = ";UID=sara;AUTHENTICATOR=externalbrowser"


class BrowserLogin(LoginCase):
    def test_every_way_of_delivering_the_token_logs_in(self):
        for mode in ("get", "form", "cors"):
            with self.subTest(mode=mode):
                self.emulator.reset()
                self.use_browser(mode)
                self.connect(self.base + SARA)
                self.assertEqual(len(self.logins()), 1)
                self.assertEqual(len(self.logouts()), 1)

    def test_a_closed_browser_fails_within_the_login_time_out(self):
        opened = self.use_browser("closed")
        began = time.monotonic()
        error = self.connect_error(self.base + SARA + ";LOGIN_TIMEOUT=2")
        # Bounded, not timed: the wait must end, well before the test's own limits.
        self.assertLess(time.monotonic() - began, 30)
        self.assertIn("browser", error.message)
        # pyodbc may try a failed connect a second time: each attempt opened the browser once.
        attempts = self.emulator.requests("/session/authenticator-request")
        self.assertGreaterEqual(len(attempts), 1)
        self.assertEqual(len(self.opened_addresses(opened)), len(attempts))
        self.assertEqual(self.logins(), [])

    def test_sign_on_addresses_that_are_not_opened(self):
        for address in ("ftp://127.0.0.1/sso", " https://127.0.0.1/sso", "", "https://127.0.0.1/a b",
                        "https://127.0.0.1/$(touch x)`y`"):
            with self.subTest(address=address):
                self.emulator.reset()
                self.emulator.control("POST", "sso", {"sso_url": address})
                opened = self.use_browser("get")
                error = self.connect_error(self.base + SARA)
                self.assertIn("Invalid SSO URL", error.message)
                self.assertEqual(self.opened_addresses(opened), [])
                self.assertEqual(self.logins(), [])

    def test_a_user_the_service_refuses_gets_28000_before_any_browser(self):
        opened = self.use_browser("get")
        error = self.connect_error(self.base + ";UID=alice;AUTHENTICATOR=externalbrowser")
        self.assertEqual(error.state, "28000")
        self.assertEqual(self.opened_addresses(opened), [])


class IdentityTokenCache(LoginCase):
    def token_requests(self):
        return [json.loads(r["body"])["data"] for r in self.emulator.requests("/session/token-request")]

    def cached_files(self):
        return sorted(os.listdir(self.token_cache)) if os.path.isdir(self.token_cache) else []

    def test_a_second_connection_reuses_the_cached_token_without_the_browser(self):
        opened = self.use_browser("get")
        self.connect(self.base + SARA)
        self.assertEqual(len(self.opened_addresses(opened)), 1)
        self.assertEqual(stat.S_IMODE(os.stat(self.token_cache).st_mode), 0o700)
        (entry,) = self.cached_files()
        path = os.path.join(self.token_cache, entry)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path) as f:
            cached = f.read()
        self.assertTrue(cached.startswith("IT-"), cached)

        # The user's name in another case finds the same entry.
        self.connect(self.base + ";UID=SARA;AUTHENTICATOR=externalbrowser")
        self.assertEqual(len(self.opened_addresses(opened)), 1)
        self.assertEqual(len(self.logins()), 1)
        issued = [r for r in self.token_requests() if r["requestType"] == 2]
        self.assertEqual(issued, [{"idToken": cached, "requestType": 2}])
        self.assertEqual(len(self.logouts()), 2)

    def test_a_refused_cached_token_is_removed_and_the_browser_asked_again(self):
        opened = self.use_browser("get")
        self.connect(self.base + SARA)
        (entry,) = self.cached_files()
        with open(os.path.join(self.token_cache, entry)) as f:
            first = f.read()
        self.emulator.reset()   # the service forgets every identity token

        # The browser is closed this time: the refused entry is gone and nothing replaced it.
        self.use_browser("closed")
        self.connect_error(self.base + SARA + ";LOGIN_TIMEOUT=2")
        self.assertEqual(self.cached_files(), [])

        self.use_browser("get")
        before = len(self.opened_addresses(opened))
        self.connect(self.base + SARA)
        self.assertEqual(len(self.opened_addresses(opened)), before + 1)
        (entry,) = self.cached_files()
        with open(os.path.join(self.token_cache, entry)) as f:
            self.assertNotEqual(f.read(), first)

    def test_a_cache_folder_open_to_others_is_not_used(self):
        os.mkdir(self.token_cache, 0o755)
        os.chmod(self.token_cache, 0o755)
        opened = self.use_browser("get")
        self.connect(self.base + SARA)
        self.connect(self.base + SARA)
        self.assertEqual(self.cached_files(), [])
        self.assertEqual(len(self.opened_addresses(opened)), 2)
        self.assertEqual(len(self.logins()), 2)
