"""Downloads through a real proxy (tinyproxy on 127.0.0.1): both transfers, https through
CONNECT, the system's proxy variables with their no_proxy exceptions, proxies that refuse, and
a proxy's credentials from the user's own store (never from the product's setting).

Pre-signed URLs take the direct transfer, every other URL the background transfer job."""

import json
import unittest

from proxy_server import TinyProxy, UserCredentialStore
from stdio_host import FAST_RETRIES, WINDOWS_HOST, StdioHost, local_path, needs_test_hooks, windows_lacks
from test_server import TestServer, pattern_bytes, sha256_hex
from test_download import route_path, signed_url, tls_url

PROXY_AUTH_MESSAGE = "The proxy server refused the request: it asks for a user name and password (HTTP status 407)"
# The proxy variables of the machine running the tests stay out of the host's environment.
NO_SYSTEM_PROXY = {name: "" for name in ("http_proxy", "https_proxy", "no_proxy", "all_proxy",
                                         "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY")}


USER_AND_PASSWORD = ("buyer", "s3cret-word")


def assert_no_credentials(test, text):
    for secret in USER_AND_PASSWORD:
        test.assertNotIn(secret, text)


def job_url(server, name):
    return server.url(route_path(name))


def came_through_proxy(request):
    return "tinyproxy" in request["headers"].get("Via", "")


class ProxyDownloadTest(unittest.TestCase):
    def setUp(self):
        self.data = pattern_bytes(300000, seed=11)
        self.server = TestServer().__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.server.route(route_path("p.zip"), body=self.data)

    def download(self, url, proxy, env=None, cbid="d1", expect=0):
        with StdioHost(env={**NO_SYSTEM_PROXY, **FAST_RETRIES, **(env or {})}) as host:
            complete, progress = host.download(url, sha256=sha256_hex(self.data) if expect == 0 else None, cbid=cbid,
                                               proxy=proxy)
            # What the page was told, for the cases that look for credentials in it.
            self.replies = json.dumps([reply.record for reply in progress + [complete]])
            self.assertEqual(complete["result"], expect, complete.record)
            if expect == 0:
                with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                    self.assertEqual(f.read(), self.data)
            self.assertEqual(host.close_input(), 0)
            return complete, host.log_text()

    def test_both_transfers_go_through_an_explicit_proxy(self):
        with TinyProxy() as proxy:
            direct = signed_url(self.server, "p.zip")
            if WINDOWS_HOST:
                # Wine's WinHTTP writes the request line for the server itself (no absolute URL)
                # when the proxy's host name is the server's.
                direct = direct.replace("http://127.0.0.1:", "http://localhost:")
            for transfer, url in (("direct", direct), ("job", job_url(self.server, "p.zip"))):
                with self.subTest(transfer=transfer):
                    if WINDOWS_HOST and transfer == "job":
                        self.skipTest("Wine's BITS has no proxy settings (SetProxySettings answers E_NOTIMPL)")
                    _, log = self.download(url, proxy.url)
                    self.assertTrue(came_through_proxy(self.server.requests(route_path("p.zip"))[-1]))
                    self.assertIn("Download through proxy " + proxy.url, log)

    @windows_lacks("proxy tests under Wine beyond the direct transfer through a named proxy")
    def test_none_and_an_absent_setting_ignore_the_proxy_variables(self):
        with TinyProxy() as proxy:
            variables = {"http_proxy": proxy.url, "HTTP_PROXY": proxy.url, "https_proxy": proxy.url}
            for setting in (None, "none"):
                for url in (signed_url(self.server, "p.zip"), job_url(self.server, "p.zip")):
                    with self.subTest(setting=setting, url=url):
                        self.download(url, setting, env=variables)
                        self.assertFalse(came_through_proxy(self.server.requests(route_path("p.zip"))[-1]))
            self.assertNotIn("p.zip", proxy.log_text())

    @windows_lacks("proxy tests under Wine beyond the direct transfer through a named proxy")
    def test_system_takes_the_proxy_variables_and_their_exceptions(self):
        with TinyProxy() as proxy:
            variables = {"http_proxy": proxy.url, "https_proxy": proxy.url}
            for url in (signed_url(self.server, "p.zip"), job_url(self.server, "p.zip")):
                with self.subTest(url=url, bypass=False):
                    self.download(url, "system", env=variables)
                    self.assertTrue(came_through_proxy(self.server.requests(route_path("p.zip"))[-1]))
                with self.subTest(url=url, bypass=True):
                    self.download(url, "system", env={**variables, "no_proxy": "127.0.0.1"})
                    self.assertFalse(came_through_proxy(self.server.requests(route_path("p.zip"))[-1]))

    @windows_lacks("proxy tests under Wine beyond the direct transfer through a named proxy")
    def test_https_goes_through_connect(self):
        with TestServer(tls=True) as secure, TinyProxy() as proxy:
            secure.route(route_path("p.zip"), body=self.data)
            trusted = {"VRH_CA_BUNDLE": secure.ca_file}
            tunnels = lambda: proxy.log_text().count(f"CONNECT 127.0.0.1:{secure.port}")
            for transfer, url in (("direct", tls_url(secure, "p.zip")), ("job", secure.url(route_path("p.zip")))):
                with self.subTest(transfer=transfer):
                    before = tunnels()
                    self.download(url, proxy.url, env=trusted)
                    request = secure.requests(route_path("p.zip"))[-1]
                    # The tunnel carries the request untouched: no proxy header reaches the server.
                    self.assertFalse(came_through_proxy(request))
                    # At least one tunnel: the direct transfer may open more for parts of the file.
                    self.assertGreater(tunnels(), before, proxy.log_text())

    @needs_test_hooks
    def test_a_proxy_asking_for_credentials_gets_its_own_message_and_them_from_the_users_own_store(self):
        with TestServer(tls=True) as secure, TinyProxy(basic_auth=USER_AND_PASSWORD) as proxy, \
                UserCredentialStore(proxy) as store:
            secure.route(route_path("p.zip"), body=self.data)
            trusted = {"VRH_CA_BUNDLE": secure.ca_file}
            cases = (("direct", signed_url(self.server, "p.zip")), ("job", job_url(self.server, "p.zip")),
                     ("direct https", tls_url(secure, "p.zip")), ("job https", secure.url(route_path("p.zip"))))
            if WINDOWS_HOST:
                # Wine: the direct http transfer only (see the explicit proxy case above).
                cases = (("direct", cases[0][1].replace("http://127.0.0.1:", "http://localhost:")),)
            for transfer, url in cases:
                with self.subTest(transfer=transfer, credentials=False):
                    store.clear()
                    complete, _ = self.download(url, proxy.url, env={**trusted, **store.env}, expect=407)
                    self.assertEqual(complete["message"].rstrip("."), PROXY_AUTH_MESSAGE)
                with self.subTest(transfer=transfer, credentials=True):
                    store.write(*USER_AND_PASSWORD)
                    _, log = self.download(url, proxy.url, env={**trusted, **store.env})
                    self.assertIn("Proxy credentials for " + proxy.url + " from ", log)
                    self.assertIn(store.name, log)
                    assert_no_credentials(self, log + self.replies)
            self.assertEqual(self.server.requests(route_path("p.zip"))[0]["headers"].get("Proxy-Authorization"), None)

    @windows_lacks("the owner-only rule of ~/.netrc (Windows keeps the credentials in its Credential Manager)")
    @needs_test_hooks
    def test_a_credentials_file_others_can_read_is_not_used(self):
        with TinyProxy(basic_auth=USER_AND_PASSWORD) as proxy, UserCredentialStore(proxy) as store:
            for mode in (0o640, 0o604):
                with self.subTest(mode=oct(mode)):
                    store.write(*USER_AND_PASSWORD, mode=mode)
                    complete, log = self.download(signed_url(self.server, "p.zip"), proxy.url, env=store.env,
                                                  expect=407)
                    self.assertEqual(complete["message"].rstrip("."), PROXY_AUTH_MESSAGE)
                    self.assertIn(f"Proxy credentials: {store.name} is not used: other users can read it", log)
                    assert_no_credentials(self, log + self.replies)

    @windows_lacks("proxy tests under Wine beyond the direct transfer through a named proxy")
    @needs_test_hooks
    def test_a_proxy_that_cannot_reach_the_target_reports_its_status(self):
        with TinyProxy(upstream="127.0.0.1:1") as dead_upstream, TinyProxy() as proxy:
            # tinyproxy says 500 for a target it cannot connect to, 502 for an upstream proxy.
            for proxy_url, target, status in ((proxy.url, "http://127.0.0.1:1/", 500),
                                              (dead_upstream.url, None, 502)):
                for transfer in ("direct", "job"):
                    with self.subTest(status=status, transfer=transfer):
                        if target:
                            url = target + route_path("p.zip")[1:] + ("?X-Amz-Algorithm=A&X-Amz-Signature=b"
                                                                      if transfer == "direct" else "")
                        else:
                            url = signed_url(self.server, "p.zip") if transfer == "direct" else job_url(self.server, "p.zip")
                        complete, _ = self.download(url, proxy_url, expect=status, cbid="d" + str(status))
                        self.assertIn(str(status), complete["message"])

    def test_an_unusable_setting_is_refused_before_any_request(self):
        for setting in ("https://127.0.0.1:3128", "socks5://127.0.0.1:1080", "127.0.0.1:3128", "http://127.0.0.1",
                        "http://:3128", "http://127.0.0.1:0", "http://127.0.0.1:70000", "http://127.0.0.1:3128/path",
                        "http://127.0.0.1:3128?q", "http://%zz@127.0.0.1:3128", "System", "", 3128,
                        # The product's files are readable by anyone: no credentials in them.
                        "http://buyer:s3cret-word@127.0.0.1:3128", "http://buyer@127.0.0.1:3128",
                        "http://buyer:s3cret-word@127.0.0.1"):
            with self.subTest(setting=setting):
                complete, log = self.download(signed_url(self.server, "p.zip"), setting, expect=87)
                self.assertIn("proxy setting", complete["message"])
                if "buyer" in str(setting):
                    self.assertIn("must not carry a user name or password", complete["message"])
                    self.assertIn("Credential Manager" if WINDOWS_HOST else "~/.netrc", complete["message"])
                    assert_no_credentials(self, self.replies + log)
        self.assertEqual(self.server.requests(), [])


if __name__ == "__main__":
    unittest.main()
