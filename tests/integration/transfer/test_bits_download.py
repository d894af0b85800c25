"""Background downloads (every URL that is not pre-signed) through the real native side
(stdio host) and the real transfer service, from a local test server."""

import json
import os
import socket
import time
import unittest

from small_disk import small_disk
from stdio_host import (FAST_RETRIES, UNDER_WINE, WINDOWS_HOST, WINE_BITS_CANCEL, StdioHost, local_path,
                        needs_test_hooks, not_under_wine)
from test_server import ServerTestCase, pattern_bytes, sha256_hex

NO_PAUSES = {"VRH_TEST_RETRY_PAUSE_PERCENT": "0", "VRH_LOG_LEVEL": "DEBUG"}


def folder_contents(tmp_dir):
    """Every file below the host's temporary folder except the log folder, hidden ones too."""
    found = []
    for root, _, files in os.walk(tmp_dir):
        found += [os.path.relpath(os.path.join(root, f), tmp_dir) for f in files]
    return sorted(found)


@needs_test_hooks
class BitsDownloadTest(ServerTestCase):
    def test_file_arrives_byte_exact_with_per_mille_reports(self):
        data = pattern_bytes(3_000_000, seed=5)
        self.server.route("/exact/setup.zip", body=data, chunk_size=64 * 1024, chunk_delay=0.002)
        with StdioHost(env=FAST_RETRIES) as host:
            complete, progress = host.download(self.server.url("/exact/setup.zip"), sha256=sha256_hex(data))
            self.assertEqual(complete["result"], 0, complete.record)
            archive = local_path(json.loads(complete["message"])["des"])
            with open(archive, "rb") as f:
                self.assertEqual(f.read(), data)
            self.assertEqual(folder_contents(host.tmp_dir), [os.path.relpath(archive, host.tmp_dir)])
            self.assertTrue(progress)
            for p in progress:
                self.assertEqual((p["name"], p["jsp"], p["cbid"]), ("UtlDwldFile", "onDownloadProgress", "d1"))
            sized = [p for p in progress if p["todo"] != 0]
            self.assertTrue(all(p["todo"] == len(data) for p in sized))
            self.assertEqual([p["done"] for p in sized], sorted(p["done"] for p in sized))
            self.assertEqual(host.close_input(), 0)
            log = host.log_text()
            self.assertRegex(log, r"\[INFO\] \[Engine.Download\] BITS completed bytes=3000000, durationMs=\d+, "
                                  r"avgThroughputMbps=\d+\.\d{6}")
            self.assertIn("Archive verified", log)
        request = self.server.requests("/exact/setup.zip")[0]
        self.assertTrue(request["headers"]["User-Agent"].startswith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"))
        self.assertRegex(request["headers"]["Referer"], r"^https://[^/]+/$")

    def test_dropped_connections_resume_and_keep_the_digest(self):
        size = 2_000_000
        data = pattern_bytes(size, seed=6)
        headers = {"ETag": '"abc"', "Last-Modified": "Sun, 20 Dec 2026 10:00:00 GMT"}
        self.server.route("/drops/setup.zip", responses=[
            dict(body=data, headers=headers, drop_after=300_000),
            dict(body=data, headers=headers, drop_after=400_000),
            dict(body=data, headers=headers, drop_after=500_000),
            dict(body=data, headers=headers)])
        with StdioHost(env=FAST_RETRIES) as host:
            complete, _ = host.download(self.server.url("/drops/setup.zip"), sha256=sha256_hex(data))
            self.assertEqual(complete["result"], 0, complete.record)
            with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                self.assertEqual(sha256_hex(f.read()), sha256_hex(data))
        ranges = [r["headers"].get("Range") for r in self.server.requests("/drops/setup.zip")]
        if not UNDER_WINE:  # Wine's service asks for the whole file again each time
            self.assertEqual(ranges, [None, "bytes=300000-", "bytes=700000-", "bytes=1200000-"])

    def test_server_that_ignores_range_is_read_again_from_the_start(self):
        data = pattern_bytes(800_000, seed=7)
        self.server.route("/norange/setup.zip", responses=[dict(body=data, drop_after=250_000),
                                                           dict(body=data, honour_range=False)])
        with StdioHost(env=FAST_RETRIES) as host:
            complete, _ = host.download(self.server.url("/norange/setup.zip"), sha256=sha256_hex(data))
            self.assertEqual(complete["result"], 0, complete.record)
            with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                self.assertEqual(f.read(), data)

    def test_digest_mismatch_after_a_resume_ends_with_23_and_no_file(self):
        data = pattern_bytes(900_000, seed=8)
        headers = {"ETag": '"m"'}
        self.server.route("/mismatch/setup.zip", responses=[dict(body=data, headers=headers, drop_after=400_000),
                                                            dict(body=data, headers=headers)])
        with StdioHost(env=FAST_RETRIES) as host:
            complete, _ = host.download(self.server.url("/mismatch/setup.zip"), sha256="0" * 64)
            self.assertEqual(complete["result"], 23, complete.record)
            self.assertIn("integrity", complete["message"])
            self.assertNotIn('"des"', complete["message"])
            self.assertEqual(folder_contents(host.tmp_dir), [])
        ranges = [r["headers"].get("Range") for r in self.server.requests("/mismatch/setup.zip")]
        if not UNDER_WINE:  # Wine's service asks for the whole file again
            self.assertEqual(ranges, [None, "bytes=400000-"])

    def test_answers_that_say_no_end_after_two_resumes(self):
        # Pauses at a tenth of their length: the whole schedule of twenty resumes would take 96 s.
        env = {"VRH_TEST_RETRY_PAUSE_PERCENT": "10", "VRH_LOG_LEVEL": "DEBUG"}
        answers = ((404, "Not Found"), (403, "Forbidden"), (410, "Gone"))
        # Wine's service hands over the body of a 403 or 410 as the file; Windows' does not.
        for status, description in answers[:1] if UNDER_WINE else answers:
            with self.subTest(status=status):
                path = f"/no/{status}/setup.zip"
                self.server.route(path, status=status, body=b"no")
                with StdioHost(env=env) as host:
                    started = time.monotonic()
                    complete, progress = host.download(self.server.url(path), timeout=30)
                    elapsed = time.monotonic() - started
                    self.assertEqual(complete["result"], status)
                    # On Windows the service describes the error itself (Wine's does not: the text
                    # is then the program's own, without the status's name).
                    text = f"The server returned HTTP status {status}" + ("." if UNDER_WINE else f" ({description}).")
                    if not WINDOWS_HOST or UNDER_WINE:
                        self.assertEqual(complete["message"], text)
                    self.assertEqual(folder_contents(host.tmp_dir), [])
                    self.assertEqual(host.close_input(), 0)
                    self.assertIn(f"[ERROR] [Engine.Download] {complete['message']}, hr=0x80190{status:03X}",
                                  host.log_text())
                self.assertLess(elapsed, 10)
                # The first request and two resumes, each announced with its reason and wait.
                self.assertEqual(len(self.server.requests(path)), 3)
                notices = [p["message"] for p in progress if p["message"]]
                self.assertEqual(notices, [f"The server answered {status}; trying again in 2 s (attempt 1 of 20)",
                                           f"The server answered {status}; trying again in 4 s (attempt 2 of 20)"])

    def test_waiting_reports_say_why_and_how_long(self):
        data = pattern_bytes(100_000, seed=9)
        self.server.route("/busy/setup.zip", responses=[dict(status=503), dict(status=503), dict(body=data)])
        with StdioHost(env=FAST_RETRIES) as host:
            complete, progress = host.download(self.server.url("/busy/setup.zip"))
            self.assertEqual(complete["result"], 0, complete.record)
            notices = [p["message"] for p in progress if p["message"]]
            self.assertEqual(notices, ["The server answered 503; trying again in 2 s (attempt 1 of 20)",
                                       "The server answered 503; trying again in 4 s (attempt 2 of 20)"])

    @not_under_wine(WINE_BITS_CANCEL)
    def test_a_port_without_a_server_is_announced_as_unreachable(self):
        with StdioHost(env=FAST_RETRIES) as host:
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                dead = f"http://127.0.0.1:{s.getsockname()[1]}/setup.zip"
            host.send({"action": "doDownload", "callbackId": "d2",
                       "fetchDownloadConfig": {"url": dead, "archive_name": "setup.zip"}})
            while True:
                reply = host.next_reply(timeout=30)
                if reply.kind == "progress" and reply["message"]:
                    break
            self.assertEqual(reply["message"], "The server cannot be reached; trying again in 1 s (attempt 1 of 20)")
            host.send({"action": "doCancel", "callbackId": "x"})
            self.assertEqual(host.wait_complete("d2", timeout=30)["result"], 1602)

    @not_under_wine("its service finishes the job on the small disk without a write error")
    def test_a_full_disk_ends_the_download_at_once(self):
        disk = small_disk(self, "1m")
        self.server.route("/full/setup.zip", size=3_000_000)
        env = {"VRH_TEST_RETRY_PAUSE_PERCENT": "10", "VRH_LOG_LEVEL": "DEBUG"}
        with StdioHost(env=env, tmp_dir=disk) as host:
            started = time.monotonic()
            complete, progress = host.download(self.server.url("/full/setup.zip"), timeout=30)
            elapsed = time.monotonic() - started
            self.assertEqual(complete["result"], 112, complete.record)
            self.assertEqual([p["message"] for p in progress if p["message"]], [])
            host.close_input()
        self.assertLess(elapsed, 5)
        self.assertEqual(len(self.server.requests("/full/setup.zip")), 1)

    @not_under_wine(WINE_BITS_CANCEL)
    def test_cancel_during_the_transfer_leaves_no_file(self):
        self.server.route("/slow/setup.zip", size=20_000_000, chunk_size=32 * 1024, chunk_delay=0.02)
        with StdioHost(env=FAST_RETRIES) as host:
            host.send({"action": "doDownload", "callbackId": "c1",
                       "fetchDownloadConfig": {"url": self.server.url("/slow/setup.zip"), "archive_name": "setup.zip"}})
            while True:
                reply = host.next_reply(timeout=30)
                if reply.kind == "progress" and reply["done"] > 0:
                    break
            host.send({"action": "doCancel", "callbackId": "x"})
            complete = host.wait_complete("c1", timeout=30)
            self.assertEqual(complete["result"], 1602)
            self.assertEqual(complete["message"], "")
            self.assertEqual(host.close_input(), 0)
            self.assertEqual(folder_contents(host.tmp_dir), [])


if __name__ == "__main__":
    unittest.main()
