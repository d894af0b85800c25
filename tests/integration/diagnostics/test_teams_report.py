"""postToTeams through the real stdio host against local HTTPS servers of the test's own."""

import json
import os
import socket
import stat
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from stdio_host import UNDER_WINE, WINDOWS_HOST, StdioHost, posix_only, trust_test_authority  # noqa: E402
from test_server import TestServer, closed_port  # noqa: E402

# The webhook path has the real form; its last segment is the signature that must never leak.
SIGNATURE = "Zq8ecretSignatureToken0123456789abcdefGHIJKLMN"
HOOK_PATH = ("/webhookb2/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0@aa11bb22-cc33-dd44-ee55-ff6677889900"
             "/IncomingWebhook/0123456789abcdef0123456789abcdef/12345678-90ab-cdef-1234-567890abcdef/" + SIGNATURE)

POSTED = "[INFO] [engine] Posted message to Teams webhook\n"


def expected_card(message):
    description = message.get("error", {}).get("description") if isinstance(message.get("error"), dict) else None
    if not isinstance(message.get("error"), dict):
        title = "no error description found"
    elif isinstance(description, str):
        title = description
    else:
        title = "Downloader encountered an issue"
    pretty = json.dumps(message, indent=4, sort_keys=True, ensure_ascii=False)
    pretty = pretty.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    card = {"summary": title, "sections": [{"activityTitle": title, "text": f"<pre><code>{pretty}</code></pre>"}]}
    return json.dumps(card, separators=(",", ":"), sort_keys=True, ensure_ascii=False).encode("utf-8")


class ProxyRecorder:
    """A proxy on a loopback port that records the first line of each request and refuses it."""

    def __init__(self):
        self.lines = []
        self._sock = socket.socket()
        self._sock.bind(("127.0.0.1", 0))
        self._sock.listen()
        self.port = self._sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self._sock.accept()
            except OSError:
                return
            with client:
                data = b""
                while b"\r\n" not in data:
                    chunk = client.recv(4096)
                    if not chunk:
                        break
                    data += chunk
                self.lines.append(data.split(b"\r\n")[0].decode("latin-1"))
                client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

    def stop(self):
        self._sock.close()


class TeamsReportTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer(tls=True)
        trust_test_authority(cls.server.ca_file)
        cls.server.route(HOOK_PATH, body=b"1", headers={"Content-Type": "text/plain"})
        cls.server.route("/refused", status=400, body=b"Webhook message delivery failed")
        cls.server.route("/moved", status=307, headers={"Location": "http://127.0.0.1:9/elsewhere"})
        # Servers that name the request in their error page, as many do: whole, upper-cased, and
        # in two writes with a pause between them.
        cls.echo = b"Cannot POST /gone" + HOOK_PATH.encode() + b"?sig=" + SIGNATURE.encode()
        cls.server.route("/gone" + HOOK_PATH, status=404, body=cls.echo)
        cls.server.route("/upper" + HOOK_PATH, status=404, body=cls.echo.upper())
        cls.server.route("/paused" + HOOK_PATH, status=404, body=cls.echo, chunk_size=len(cls.echo) // 2,
                         chunk_delay=0.2)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def host(self, url=None, **env):
        full = {"VRH_CA_BUNDLE": self.server.ca_file, "VRH_LOG_LEVEL": "DEBUG"}
        if url is not None and UNDER_WINE:
            # Wine's TLS matches the certificate by name only (it holds localhost and 127.0.0.1).
            url = url.replace("https://127.0.0.1:", "https://localhost:")
        if url is not None:
            full["VRH_TEAMS_WEBHOOK_URL"] = url
        full.update(env)
        host = StdioHost(env=full)
        self.addCleanup(host.__exit__)
        return host

    def post(self, host, message):
        host.send(message)
        if message.get("callbackId"):
            return host.wait_complete(message["callbackId"])
        return None

    def finish(self, host):
        self.assertEqual(host.close_input(), 0)
        text = host.log_text()
        # Not a piece of it, in any letter case.
        for start in range(0, len(SIGNATURE) - 8):
            self.assertNotIn(SIGNATURE[start:start + 8].upper(), text.upper())
        self.assertNotIn(SIGNATURE, "\n".join(host.raw_lines))
        return text

    def test_card_reaches_the_webhook_byte_for_byte(self):
        host = self.host(self.server.url(HOOK_PATH))
        message = {"action": "postToTeams", "callbackId": "t1",
                   "error": {"description": "Download failed <5> & stopped", "code": 1460},
                   "details": {"url": "https://cdn.example.invalid/a?b=1&c=2", "note": "Grüße \"q\" \\ \n tab\t"},
                   "list": [], "empty": {}, "n": -3}
        before = len(self.server.requests(HOOK_PATH))
        reply = self.post(host, message)
        self.assertEqual(reply.record, {"cbid": "t1", "done": 0, "jsp": "", "message": "", "name": "",
                                        "result": 0, "todo": 0})
        received = self.server.requests(HOOK_PATH)[before:]
        self.assertEqual(len(received), 1)
        request = received[0]
        body = expected_card(message)
        self.assertEqual(request["method"], "POST")
        self.assertEqual(request["body"], body)
        self.assertEqual(request["headers"]["Content-Type"], "application/json")
        self.assertEqual(request["headers"]["Content-Length"], str(len(body)))
        self.assertEqual(request["headers"]["User-Agent"], "MyApp/1.0")

        log = self.finish(host)
        self.assertIn("[DEBUG] [Engine.Http] Teams request body: " + body.decode("utf-8") + "\n", log)
        self.assertIn("[DEBUG] [Engine.Http] Teams response: HTTP status 200, 1 bytes of body read\n", log)
        self.assertIn(POSTED, log)
        self.assertNotIn("WARN", log)

    def test_no_reply_without_callback_id(self):
        host = self.host(self.server.url(HOOK_PATH))
        before = len(self.server.requests(HOOK_PATH))
        self.post(host, {"action": "postToTeams", "error": "just text"})
        host.send({"action": "doWriteLog", "message": "after", "callbackId": "w"})
        reply = host.next_reply()
        self.assertEqual(reply["cbid"], "w")
        self.assertEqual(self.server.requests(HOOK_PATH)[before]["body"],
                         expected_card({"action": "postToTeams", "error": "just text"}))
        self.assertIn(POSTED, self.finish(host))

    def test_failures_still_reply_zero_and_are_logged_without_the_url(self):
        sock, port = closed_port()
        self.addCleanup(sock.close)
        # An authority that neither VRH_CA_BUNDLE nor the certificate store holds.
        stranger = TestServer(tls=True)
        stranger.route(HOOK_PATH, body=b"1")
        self.addCleanup(stranger.stop)
        cases = [
            ("down", f"https://127.0.0.1:{port}{HOOK_PATH}", {},
             "[WARN] [Engine.Http] Teams webhook post failed: no connection could be made (error 12029), HTTP status 0"),
            ("refused", self.server.url("/refused?sig=" + SIGNATURE), {},
             "[WARN] [Engine.Http] Teams webhook post failed: the server refused the report, HTTP status 400"),
            ("redirect", self.server.url("/moved?sig=" + SIGNATURE), {},
             "[WARN] [Engine.Http] Teams webhook post failed: the server refused the report, HTTP status 307"),
            ("echoed", self.server.url("/gone" + HOOK_PATH + "?sig=" + SIGNATURE), {},
             f"[DEBUG] [Engine.Http] Teams response: HTTP status 404, {len(self.echo)} bytes of body read\n"),
            ("echoed upper-case", self.server.url("/upper" + HOOK_PATH + "?sig=" + SIGNATURE), {},
             f"[DEBUG] [Engine.Http] Teams response: HTTP status 404, {len(self.echo)} bytes of body read\n"),
            ("echoed in two writes", self.server.url("/paused" + HOOK_PATH + "?sig=" + SIGNATURE), {},
             "[DEBUG] [Engine.Http] Teams response: HTTP status 404, "),
            ("untrusted", stranger.url(HOOK_PATH), {},
             "[WARN] [Engine.Http] Teams webhook post failed: the secure connection failed (error 12175), "
             "HTTP status 0"),
            ("plain http", f"http://127.0.0.1:{self.server.port}{HOOK_PATH}", {},
             "[WARN] [engine] Teams error reporting setting refused: the webhook URL must use https; report not sent"),
            ("unset", None, {},
             "[INFO] [engine] Teams error reporting is not configured"),
        ]
        for name, url, env, line in cases:
            with self.subTest(name):
                if UNDER_WINE and name == "untrusted":
                    line = line.replace("12175", "12157")  # Wine's code for any failed handshake
                before = len(self.server.requests())
                host = self.host(url, **env)
                reply = self.post(host, {"action": "postToTeams", "callbackId": name, "error": {}})
                self.assertEqual((reply["cbid"], reply["result"]), (name, 0))
                log = self.finish(host)
                self.assertIn(line, log)
                self.assertNotIn(POSTED, log)
                if name in ("untrusted", "plain http", "unset"):
                    self.assertEqual(len(self.server.requests()), before)
                if name == "untrusted":
                    self.assertEqual(stranger.requests(), [])
                if name == "redirect":
                    self.assertEqual(len(self.server.requests()), before + 1)

    def test_the_report_goes_through_the_systems_proxy(self):
        """A network that reaches the internet only through a proxy still gets the report: the
        post asks the system's proxy for the webhook's host (WinHTTP's default proxy; on Linux
        libcurl's proxy variables, which Wine's WinHTTP reads as well)."""
        proxy = ProxyRecorder()
        self.addCleanup(proxy.stop)
        address = f"http://127.0.0.1:{proxy.port}"
        env = {name: address for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY")}
        env.update({"no_proxy": "", "NO_PROXY": ""})
        host = self.host("https://teams-webhook.invalid" + HOOK_PATH, **env)
        reply = self.post(host, {"action": "postToTeams", "callbackId": "p", "error": {}})
        self.assertEqual(reply["result"], 0)
        self.assertNotIn(POSTED, self.finish(host))
        # Wine's WinHTTP names the default port as 0 there.
        self.assertRegex(" ".join(proxy.lines[:1]), r"^CONNECT teams-webhook\.invalid:(443|0) HTTP/1\.1$")

    @posix_only("the owner-only rule is POSIX permission bits")
    def test_webhook_file_must_be_owner_only(self):
        folder = tempfile.mkdtemp(prefix="vrh-hookfile-")
        path = os.path.join(folder, "webhook")
        with open(path, "w") as f:
            f.write(self.server.url(HOOK_PATH) + "\n")
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))

        os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
        host = self.host(VRH_TEAMS_WEBHOOK_FILE=path)
        before = len(self.server.requests(HOOK_PATH))
        self.post(host, {"action": "postToTeams", "callbackId": "f1"})
        self.assertEqual(len(self.server.requests(HOOK_PATH)), before + 1)
        self.assertIn(POSTED, self.finish(host))

        os.chmod(path, 0o644)
        host = self.host(VRH_TEAMS_WEBHOOK_FILE=path)
        self.post(host, {"action": "postToTeams", "callbackId": "f2"})
        self.assertEqual(len(self.server.requests(HOOK_PATH)), before + 1)
        self.assertIn("readable by its owner only; report not sent", self.finish(host))


if __name__ == "__main__":
    unittest.main()
