"""Downloads through the real native side (stdio host) from a local test server.

The direct transfer is taken for URLs that look pre-signed: they contain the object-storage
host and an "X-Amz-Algorithm=" query. A path segment carries the host name, so the request
still goes to 127.0.0.1.
"""

import json
import os
import queue
import shutil
import tempfile
import time
import unittest
import urllib.parse
import uuid

from stdio_host import (FAST_RETRIES, UNDER_WINE, WINDOWS_HOST, WINE_BITS_CANCEL, StdioHost, local_path,
                        needs_test_hooks, posix_only, reported_path, trust_test_authority, windows_lacks)
from test_server import ServerTestCase, TestServer, closed_port, pattern_bytes, sha256_hex

STORAGE_HOST = os.environ.get("VRH_OBJECT_STORAGE_HOST", "amazonaws.com")
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc"


def signed_url(server, name):
    return server.url(f"/{STORAGE_HOST}/{name}{SIGNED_QUERY}")


def route_path(name):
    return f"/{STORAGE_HOST}/{name}"


def work_folders(tmp_dir):
    return sorted(os.listdir(tmp_dir))


def glob_work_folders(tmp_dir):
    return [os.path.join(tmp_dir, name) for name in os.listdir(tmp_dir) if name.startswith("{")]


# Answers Windows refuses and Wine's WinHTTP takes.
WINE_LIMITS = {
    "to-ftp.zip": "its WinHTTP follows a redirect to ftp:// (Windows: 12156)",
    "header.zip": "its WinHTTP takes a 200 KB header line (Windows: 12183 past 64 KiB)",
}


class DirectDownloadTest(ServerTestCase):
    def test_success_with_sha256_writes_the_file_and_reports_blocks(self):
        data = pattern_bytes(600000, seed=3)
        self.server.route(route_path("blocks.zip"), body=data)
        with StdioHost(env={"VRH_LOG_LEVEL": "DEBUG"}) as host:
            complete, progress = host.download(signed_url(self.server, "blocks.zip"),
                                          archive_name="sub\\setup.zip", sha256=sha256_hex(data).upper())
            self.assertEqual(complete["result"], 0, complete.record)
            self.assertEqual(complete["name"], "UtlDwldFile")
            self.assertEqual(complete["jsp"], "onDownloadProgress")
            document = json.loads(complete["message"])
            self.assertEqual(document["url"], signed_url(self.server, "blocks.zip"))
            self.assertRegex(document["des"], r"/\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}/setup\.zip$")
            self.assertTrue(local_path(document["des"]).startswith(host.tmp_dir + "/"))
            with open(local_path(document["des"]), "rb") as f:
                self.assertEqual(f.read(), data)
            # One size report, then one report after each block.
            self.assertEqual([(p["done"], p["todo"]) for p in progress],
                             [(0, 600000), (262144, 600000), (524288, 600000), (600000, 600000)])
            for p in progress:
                self.assertEqual((p["name"], p["jsp"]), ("UtlDwldFile", "onDownloadProgress"))
            self.assertEqual(host.close_input(), 0)
            log = host.log_text()
            self.assertIn("[INFO] [Engine.Download] WinHTTP completed bytes=600000, headerBytes=600000, ttfbMs=", log)
            self.assertIn("[INFO] [Engine.Download] Saved to: " + document["des"], log)
            self.assertIn("Archive verified", log)
            # The signature of a pre-signed URL grants access: it stays out of the log.
            self.assertIn("X-Amz-Signature=REDACTED", log)
            self.assertNotIn("X-Amz-Signature=abc", log)
        request = self.server.requests(route_path("blocks.zip"))[-1]
        self.assertEqual(request["method"], "GET")
        self.assertEqual(request["query"], SIGNED_QUERY[1:])
        self.assertTrue(request["headers"]["User-Agent"].startswith("Mozilla/5.0 (Windows NT 10.0; Win64; x64)"))
        self.assertTrue(request["headers"]["Referer"].startswith("https://"))
        self.assertEqual(sum(1 for k, _ in request["raw_headers"] if k.lower() == "user-agent"), 1)

    def test_no_content_length_gives_no_size_report(self):
        data = pattern_bytes(300001, seed=5)
        self.server.route(route_path("nolength.zip"), body=data, content_length=False)
        with StdioHost() as host:
            complete, progress = host.download(signed_url(self.server, "nolength.zip"))
            self.assertEqual(complete["result"], 0, complete.record)
            self.assertTrue(progress)
            self.assertTrue(all(p["todo"] == 0 for p in progress))
            self.assertEqual(progress[-1]["done"], len(data))
            dones = [p["done"] for p in progress]
            self.assertEqual(dones, sorted(set(dones)))
            with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                self.assertEqual(f.read(), data)
            self.assertEqual(host.close_input(), 0)
            log = host.log_text()
            self.assertIn(", headerBytes=0, ", log)
            self.assertIn("[WARN] [Engine.Download] Archive not verified", log)

    def test_redirect_within_http_is_followed(self):
        data = pattern_bytes(5000, seed=2)
        self.server.route(route_path("target.zip"), body=data)
        self.server.route(route_path("moved.zip"), status=302,
                          headers={"Location": route_path("target.zip") + SIGNED_QUERY})
        with StdioHost() as host:
            complete, _ = host.download(signed_url(self.server, "moved.zip"), sha256=sha256_hex(data))
            self.assertEqual(complete["result"], 0, complete.record)
        self.assertEqual(len(self.server.requests(route_path("target.zip"))), 1)

    def test_slow_link_reports_early(self):
        data = pattern_bytes(60000, seed=7)
        self.server.route(route_path("slow.zip"), body=data, chunk_size=15000, chunk_delay=0.4)
        with StdioHost() as host:
            complete, progress = host.download(signed_url(self.server, "slow.zip"))
            self.assertEqual(complete["result"], 0, complete.record)
            dones = [p["done"] for p in progress if p["done"] > 0]
            self.assertGreaterEqual(len(dones), 3, dones)
            self.assertEqual(dones[-1], len(data))

    def test_cancel_a_later_download_or_close_ends_the_transfer_at_once(self):
        """Against a server that trickles or says nothing, on both transfers: 1602 within about
        a second, and no file."""
        self.server.route(route_path("trickle.zip"), size=10_000_000, chunk_size=1000, chunk_delay=0.5)
        self.server.route(route_path("silent.zip"), size=1000, delay=30)
        self.server.route("/plain/silent.zip", size=1000, delay=30)
        cases = [
            ("trickling server, doCancel", signed_url(self.server, "trickle.zip"), "cancel"),
            ("silent server, doCancel", signed_url(self.server, "silent.zip"), "cancel"),
            ("silent server, a later doDownload", signed_url(self.server, "silent.zip"), "download"),
            ("silent server, doClose", signed_url(self.server, "silent.zip"), "close"),
            ("background transfer, silent server, doCancel", self.server.url("/plain/silent.zip"), "cancel"),
        ]
        for name, url, how in cases:
            with self.subTest(name), StdioHost() as host:
                if UNDER_WINE and name.startswith("background"):
                    self.skipTest("Wine: " + WINE_BITS_CANCEL)
                path = urllib.parse.urlsplit(url).path
                asked = len(self.server.requests(path))
                host.send({"action": "doDownload", "callbackId": "d",
                           "fetchDownloadConfig": {"url": url, "archive_name": "setup.zip"}})
                # Connected and waiting (or trickling) once the server has the request.
                until = time.monotonic() + 10
                while len(self.server.requests(path)) == asked and time.monotonic() < until:
                    time.sleep(0.01)
                self.assertGreater(len(self.server.requests(path)), asked, "the request never reached the server")
                started = time.monotonic()
                if how == "cancel":
                    host.send({"action": "doCancel", "callbackId": "x"})
                elif how == "download":
                    host.send({"action": "doDownload", "callbackId": "d2",
                               "fetchDownloadConfig": {"url": signed_url(self.server, "missing"),
                                                       "archive_name": "other.zip"}})
                else:
                    host.send({"action": "doClose", "callbackId": "x"})
                complete = host.wait_complete("d", timeout=10)
                self.assertLess(time.monotonic() - started, 1.6)
                self.assertEqual((complete["result"], complete["message"]), (1602, ""))
                # doClose also cleans up; any folder still there holds no archive.
                for folder in work_folders(host.tmp_dir):
                    self.assertNotIn("setup.zip", os.listdir(os.path.join(host.tmp_dir, folder)))

    def test_replaced_downloads_leave_no_threads_behind(self):
        self.server.route(route_path("silent.zip"), size=1000, delay=30)
        with StdioHost() as host:
            for index in range(30):
                host.send({"action": "doDownload", "callbackId": f"d{index}",
                           "fetchDownloadConfig": {"url": signed_url(self.server, "silent.zip"),
                                                   "archive_name": "setup.zip"}})
            host.send({"action": "doCancel", "callbackId": "x"})
            results = {}
            while len(results) < 30:
                reply = host.next_reply()
                if reply.kind == "complete" and reply["cbid"].startswith("d"):
                    results[reply["cbid"]] = reply["result"]
            self.assertEqual(set(results.values()), {1602})
            if not WINDOWS_HOST:  # /proc counts the Linux host's threads and descriptors
                time.sleep(0.3)
                self.assertLess(len(os.listdir(f"/proc/{host.proc.pid}/task")), 8)
                self.assertLess(len(os.listdir(f"/proc/{host.proc.pid}/fd")), 40)

    def test_clean_up_during_the_download_cancels_it(self):
        self.server.route(route_path("slow.zip"), size=60000, chunk_size=15000, chunk_delay=0.4)
        with StdioHost() as host:
            host.send({"action": "doDownload", "callbackId": "s",
                       "fetchDownloadConfig": {"url": signed_url(self.server, "slow.zip"),
                                               "archive_name": "setup.zip"}})
            self.assertEqual(host.next_reply().kind, "progress")
            host.send({"action": "doCleanUp", "callbackId": "c"})
            complete = host.wait_complete("s")
            self.assertEqual(complete["result"], 1602, complete.record)
            self.assertNotIn('"des"', complete["message"])
            cleaned = host.wait_complete("c")
            self.assertEqual(cleaned["result"], 0, cleaned.record)
            self.assertEqual(work_folders(host.tmp_dir), [])

    def test_a_signature_under_an_encoded_name_stays_out_of_every_download_line(self):
        self.server.route(route_path("denied.zip"), status=403, body=b"<Error>AccessDenied</Error>")
        secret = "5ecretSignatureValue0123456789"
        url = self.server.url(route_path("denied.zip") + "?X-Amz-Algorithm=AWS4-HMAC-SHA256"
                              f"&X-Amz-%53ignature={secret}&X-Amz-Credentia%6C={secret}c")
        with StdioHost(env={"VRH_LOG_LEVEL": "DEBUG"}) as host:
            complete, _ = host.download(url)
            self.assertEqual(complete["result"], 403)
            self.assertEqual(host.close_input(), 0)
            log = host.log_text()
        for line in ("Download requested url=", "StartDownload url=", "HTTP status 403"):
            self.assertIn(line, log)
        self.assertIn("X-Amz-%53ignature=REDACTED", log)
        self.assertNotIn(secret, log)

    def test_failures_leave_no_archive(self):
        self.server.route(route_path("missing.zip"), status=404, body=b"<Error>NoSuchKey</Error>")
        self.server.route(route_path("dropped.zip"), size=500000, drop_after=200000)
        data = pattern_bytes(70000)
        self.server.route(route_path("tampered.zip"), body=data)
        self.server.route(route_path("to-ftp.zip"), status=302, headers={"Location": "ftp://127.0.0.1/x.zip"})
        # A part of the file for a request without Range, a length libcurl cannot hold (the
        # body is far shorter), a header line of 200 KB, an answer that is not HTTP.
        self.server.route(route_path("part.zip"), status=206, size=500, content_range="bytes 500-999/1000")
        self.server.route(route_path("huge.zip"), size=500, content_length=2**63)
        self.server.route(route_path("header.zip"), size=500, headers={"X-Big": "a" * 200_000})
        self.server.route(route_path("not-http.zip"), raw=b"hello there\r\n\r\n")
        # Lengths that leave the end of the body unknowable (the same rule as the Windows client).
        head = b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
        self.server.route(route_path("length-not-a-number.zip"), raw=head + b"Content-Length: 5x\r\n\r\nhello")
        self.server.route(route_path("length-twice.zip"),
                          raw=head + b"Content-Length: 5\r\nContent-Length: 7\r\n\r\nhello")
        cases = [
            ("missing.zip", None, 404),
            ("to-ftp.zip", None, 12156),
            ("dropped.zip", None, 12030),
            ("part.zip", None, 12152),
            ("huge.zip", None, 12030),
            ("header.zip", None, 12183),
            ("not-http.zip", None, 12152),
            ("length-not-a-number.zip", None, 12152),
            ("length-twice.zip", None, 12152),
            ("tampered.zip", "0" * 64, 23),
        ]
        with StdioHost() as host:
            for index, (name, sha256, result) in enumerate(cases):
                with self.subTest(name=name):
                    if UNDER_WINE and name in WINE_LIMITS:
                        self.skipTest("Wine: " + WINE_LIMITS[name])
                    complete, _ = host.download(signed_url(self.server, name), cbid=f"f{index}", sha256=sha256)
                    self.assertEqual(complete["result"], result, complete.record)
                    self.assertNotIn('"des"', complete["message"])
            for folder in work_folders(host.tmp_dir):
                self.assertEqual(os.listdir(os.path.join(host.tmp_dir, folder)), [], folder)
            self.assertEqual(len(work_folders(host.tmp_dir)), len(cases) - (len(WINE_LIMITS) if UNDER_WINE else 0))
            self.assertIn("integrity", complete["message"])

    @needs_test_hooks
    def test_closed_port_fails_with_cannot_connect(self):
        sock, port = closed_port()
        try:
            with StdioHost(env=FAST_RETRIES) as host:
                url = f"http://127.0.0.1:{port}/{STORAGE_HOST}/setup.zip{SIGNED_QUERY}"
                complete, progress = host.download(url)
                self.assertEqual(complete["result"], 12029, complete.record)
                self.assertEqual(progress, [])
                self.assertEqual(host.close_input(), 0)
                log = host.log_text()
                for pause in (1000, 2000, 4000, 8000, 16000, 30000):
                    self.assertIn(f"Send failed with 12029, retrying in {pause} ms", log)
                self.assertNotIn("retrying in 60000", log)
        finally:
            sock.close()

    def test_refused_requests(self):
        cases = [
            ({"url": signed_url(self.server, "x.zip"), "archive_name": ""}, 87),
            ({"url": signed_url(self.server, "x.zip"), "archive_name": "sub/.."}, 87),
            ({"url": signed_url(self.server, "x.zip"), "archive_name": "C:\\x\\."}, 87),
            ({"url": signed_url(self.server, "x.zip"), "archive_name": "a.zip", "sha256": "abc"}, 87),
            ({"url": signed_url(self.server, "x.zip"), "archive_name": 5}, 87),
        ]
        with StdioHost() as host:
            for index, (config, result) in enumerate(cases):
                with self.subTest(config=config):
                    cbid = f"r{index}"
                    host.send({"action": "doDownload", "callbackId": cbid, "fetchDownloadConfig": config})
                    complete = host.wait_complete(cbid)
                    self.assertEqual(complete["result"], result)
                    self.assertTrue(complete["message"])
            self.assertEqual(work_folders(host.tmp_dir), [])
        self.assertEqual(self.server.requests(route_path("x.zip")), [])

    @needs_test_hooks
    def test_other_urls_never_report_success_without_the_file(self):
        data = pattern_bytes(1000, seed=1)
        self.server.route(f"/{STORAGE_HOST}/unsigned.zip", body=data)
        with StdioHost(env=FAST_RETRIES) as host:
            complete, _ = host.download(self.server.url(f"/{STORAGE_HOST}/unsigned.zip"), timeout=120)
            if complete["result"] == 0:
                with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                    self.assertEqual(f.read(), data)
            else:
                self.assertNotIn('"des"', complete["message"])
            self.assertEqual(host.close_input(), 0)


RANGED_SIZE = 24 << 20  # past the size from which the rest comes in ranges
FAR = 0.03  # seconds before each answer: the server is too far for one connection to be enough


def range_requests(server, name):
    return [r for r in server.requests(route_path(name)) if "Range" in r["headers"]]


class RangedDownloadTest(ServerTestCase):
    """Large files from a server that offers byte ranges: the rest of the file after the first
    answer comes over several connections."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.data = pattern_bytes(RANGED_SIZE, seed=11)

    def route(self, name, **plan):
        """The file under name, with a validator for its parts and, unless the plan says
        otherwise, every answer paced like a far server's (about 50 MB/s a connection, well
        under what makes one connection enough alone)."""
        plan.setdefault("body", self.data)
        headers = {"ETag": '"v1"', **plan.get("headers", {})}
        plan["headers"] = {name: value for name, value in headers.items() if value is not None}
        plan.setdefault("chunk_size", 256 * 1024)
        plan.setdefault("chunk_delay", 0.005)
        self.server.route(route_path(name), **plan)

    def fetch(self, host, name, cbid="d1", verify=True, **config):
        request = {"url": signed_url(self.server, name), "archive_name": "setup.zip"}
        if verify:
            request["sha256"] = sha256_hex(self.data)
        request.update(config)
        host.send({"action": "doDownload", "callbackId": cbid, "fetchDownloadConfig": request})
        progress = []
        complete = host.wait_complete(cbid, timeout=60, progress=progress)
        return complete, progress

    def assert_saved(self, complete):
        self.assertEqual(complete["result"], 0, complete.record)
        with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
            self.assertTrue(f.read() == self.data, "the file differs from the server's")

    def test_parts_over_several_connections_make_the_same_file(self):
        self.route("ranged.zip", delay=FAR)
        with StdioHost() as host:
            complete, progress = self.fetch(host, "ranged.zip")
            self.assert_saved(complete)
            dones = [p["done"] for p in progress]
            self.assertEqual(dones, sorted(dones))
            self.assertEqual((dones[-1], progress[-1]["todo"]), (RANGED_SIZE, RANGED_SIZE))
            # No more reports than one connection reading 256 KiB blocks would send.
            self.assertLessEqual(len(progress), RANGED_SIZE // 262144 + 1)
            self.assertEqual(host.close_input(), 0)
            self.assertIn("Archive verified", host.log_text())
        requests = self.server.requests(route_path("ranged.zip"))
        ranges = range_requests(self.server, "ranged.zip")
        # One request for each connection (two of them for parts past the end of this file);
        # any more take the back of a part that would end later, a mebibyte at least.
        self.assertEqual(len(requests[:4]), 4)
        sizes = [int(r["headers"]["Range"].split("-")[1]) - int(r["headers"]["Range"][6:].split("-")[0]) + 1
                 for r in requests[4:]]
        self.assertTrue(all(size >= 1 << 20 for size in sizes), sizes)
        self.assertTrue(all(r["headers"]["Range"].startswith("bytes=") for r in ranges))

    def test_a_slow_connection_gives_the_back_of_its_part_to_a_free_one(self):
        self.route("slowfirst.zip", delay=FAR, chunk_size=256 * 1024,
                          whole_chunk_delay=0.05)
        with StdioHost() as host:
            complete, progress = self.fetch(host, "slowfirst.zip", connections=2)
            self.assert_saved(complete)
            dones = [p["done"] for p in progress]
            self.assertEqual(dones, sorted(dones))
            self.assertIn("Archive verified", host.log_text())
        requests = self.server.requests(route_path("slowfirst.zip"))
        ranges = [r["headers"]["Range"] for r in range_requests(self.server, "slowfirst.zip")]
        # The second connection takes the back of what the whole-file answer still lacks (up
        # to where its own part began), over the connection its own part left open, and more
        # of it as long as the slow answer would end later than it could bring that.
        self.assertGreaterEqual(len(ranges), 2, ranges)
        own_start = int(ranges[0][len("bytes="):].split("-")[0])
        self.assertTrue(ranges[1].endswith(f"-{own_start - 1}"), ranges)
        self.assertTrue(all(int(r.split("-")[1]) < own_start for r in ranges[1:]), ranges)
        # Parts asked for once the first answer is in carry its validator.
        self.assertEqual({r["headers"].get("If-Range") for r in range_requests(self.server, "slowfirst.zip")[1:]},
                         {'"v1"'})
        self.assertEqual(len({r["client_port"] for r in requests}), 2)

    def test_one_connection_or_a_near_server_is_the_single_request(self):
        cases = [("one connection", dict(connections=1), FAR), ("a server that answers at once", {}, 0)]
        for index, (name, config, delay) in enumerate(cases):
            with self.subTest(name), StdioHost() as host:
                route = f"single{index}.zip"
                self.route(route, delay=delay)
                complete, _ = self.fetch(host, route, **config)
                self.assert_saved(complete)
                self.assertEqual(len(self.server.requests(route_path(route))), 1)
                self.assertEqual(range_requests(self.server, route), [])

    @unittest.skipIf("TSAN_OPTIONS" in os.environ or UNDER_WINE,
                     "a host under ThreadSanitizer, or Wine's WinHTTP reading 8 KiB at a time, reads a fast body "
                     "slower than one connection needs to be enough, so it rightly takes the parts")
    def test_a_near_server_slow_to_answer_gives_the_file_over_one_connection(self):
        # Late headers (a busy machine), then a body faster than one connection needs: written
        # at once with its headers, so it waits in the socket for the reader. The parts asked
        # for meanwhile are answered later still.
        head = (f"HTTP/1.1 200 OK\r\nContent-Length: {RANGED_SIZE}\r\nAccept-Ranges: bytes\r\n"
                'ETag: "v1"\r\n\r\n').encode()
        self.server.route(route_path("busy_near.zip"),
                          responses=[dict(raw=head + self.data, delay=0.1),
                                     dict(body=self.data, headers={"ETag": '"v1"'}, delay=0.5)])
        with StdioHost() as host:
            complete, _ = self.fetch(host, "busy_near.zip")
            self.assert_saved(complete)
            self.assertRegex(host.log_text(), r"The first answer alone comes at [0-9.]+ Mbps; the download goes on")
        requests = self.server.requests(route_path("busy_near.zip"))
        # The parts asked for while the headers were awaited are all there is, and nothing of them was read.
        self.assertTrue(all(r["at"] - requests[0]["at"] < 0.1 for r in requests), requests)

    def test_a_late_first_answer_has_the_parts_asked_for_meanwhile(self):
        late = 0.5
        self.route("late_first.zip", delay=late)
        with StdioHost() as host:
            complete, progress = self.fetch(host, "late_first.zip")
            self.assert_saved(complete)
            dones = [p["done"] for p in progress]
            self.assertEqual(dones, sorted(dones))
        requests = self.server.requests(route_path("late_first.zip"))
        first, early = requests[0], requests[1:4]
        self.assertNotIn("Range", first["headers"])
        # Every other connection asked for its part while the first answer was held back, and
        # the parts past the end of this smaller file were left unused.
        self.assertEqual([("Range" in r["headers"]) for r in early], [True] * 3)
        self.assertTrue(all(r["at"] - first["at"] < late for r in early), [r["at"] - first["at"] for r in early])
        self.assertEqual(len({r["client_port"] for r in requests[:4]}), 4)

    def test_bad_connection_settings_are_refused(self):
        with StdioHost() as host:
            for index, value in enumerate([0, 17, "4", 2.5, True]):
                with self.subTest(value=value):
                    complete, _ = self.fetch(host, "never.zip", cbid=f"c{index}", connections=value)
                    self.assertEqual(complete["result"], 87, complete.record)
        self.assertEqual(self.server.requests(route_path("never.zip")), [])

    def test_servers_without_range_support_give_the_same_file(self):
        cases = [
            ("no Accept-Ranges", dict(honour_range=False)),
            ("Accept-Ranges, but every answer is the whole file", dict(honour_range=False, accept_ranges=True)),
            ("wrong Content-Range from the first part on", dict(bad_ranges_from=0)),
        ]
        for index, (name, plan) in enumerate(cases):
            with self.subTest(name), StdioHost() as host:
                route = f"alone{index}.zip"
                self.route(route, delay=FAR, **plan)
                complete, progress = self.fetch(host, route)
                self.assert_saved(complete)
                dones = [p["done"] for p in progress]
                self.assertEqual(dones, sorted(dones))
                self.assertLessEqual(len(range_requests(self.server, route)), 3)

    def test_a_wrong_part_after_good_ones_fails_and_keeps_no_file(self):
        # The second part asked for is the back of the slow whole-file answer's part, asked for
        # only once the first part has come right.
        self.route("late.zip", delay=FAR, bad_ranges_from=1, chunk_size=256 * 1024,
                          whole_chunk_delay=0.05)
        with StdioHost() as host:
            complete, _ = self.fetch(host, "late.zip", connections=2)
            self.assertEqual(complete["result"], 12152, complete.record)
            self.assertIn("bytes", complete["message"])
            folder = os.path.join(host.tmp_dir, work_folders(host.tmp_dir)[0])
            self.assertEqual(os.listdir(folder), [])
            # Parts arrive out of order: their partial file has no record to be resumed by.
            cached = os.listdir(host.download_cache)
            self.assertTrue(any(name.endswith(".part") for name in cached), cached)
            self.assertFalse(any(name.endswith(".resume") for name in cached), cached)

    @needs_test_hooks
    def test_a_part_cut_mid_way_is_fetched_again(self):
        self.route("cut.zip", delay=FAR, range_drops=1, range_drop_after=1_000_000)
        with StdioHost(env=FAST_RETRIES) as host:
            complete, _ = self.fetch(host, "cut.zip")
            self.assert_saved(complete)
            self.assertEqual(host.close_input(), 0)
            self.assertRegex(host.log_text(), r"Bytes \d+-\d+ failed with 12030, retrying in 1000 ms")
        # The retry asks only for what the cut answer did not bring.
        starts = sorted(int(r["headers"]["Range"][6:].split("-")[0]) for r in range_requests(self.server, "cut.zip"))
        self.assertTrue(any(start % (1 << 20) != 0 for start in starts), starts)

    @needs_test_hooks
    def test_a_part_that_keeps_failing_fails_the_download(self):
        self.route("dead.zip", delay=FAR, range_drops=100, range_drop_after=0)
        with StdioHost(env=FAST_RETRIES) as host:
            complete, _ = self.fetch(host, "dead.zip")
            self.assertEqual(complete["result"], 12030, complete.record)
            folder = os.path.join(host.tmp_dir, work_folders(host.tmp_dir)[0])
            self.assertEqual(os.listdir(folder), [])

    def timed_fetch(self, host, name, **config):
        started = time.monotonic()
        complete, _ = self.fetch(host, name, **config)
        return complete, time.monotonic() - started

    def test_parts_of_another_version_never_make_the_file(self):
        # Without sha256 nothing but the validator tells the parts of two versions apart.
        other = {16 << 20: [dict(seed=5, headers={})]}
        cases = [
            ("no validator: one connection", dict(headers={"ETag": None}, range_answers={16 << 20: [dict(seed=5)]})),
            ("a part without the validator", dict(range_answers=other)),
            ("a part with another validator", dict(range_answers={16 << 20: [dict(seed=5, headers={"ETag": '"v2"'})]})),
            ("Last-Modified as the validator", dict(headers={"ETag": None, "Last-Modified": "Sun, 20 Dec 2026 10:00:00 GMT"},
                                                    range_answers=other)),
        ]
        for index, (name, plan) in enumerate(cases):
            with self.subTest(name), StdioHost() as host:
                route = f"version{index}.zip"
                self.route(route, delay=FAR, **plan)
                complete, _ = self.fetch(host, route, verify=False)
                if complete["result"] == 0:
                    self.assert_saved(complete)
                else:
                    self.assertEqual(complete["result"], 1006, complete.record)

    def test_no_part_waits_on_one_connection_alone(self):
        cases = [
            # Once parts flow: the part at 8 MiB never gets its headers.
            ("an early part that is never answered", dict(connections=16),
             dict(range_answers={8 << 20: [dict(delay=60)]})),
            # Whichever part holds the last byte: only a request from that byte on gets it.
            ("a part that stalls one byte before its end", {}, dict(stall_before=RANGED_SIZE - 1)),
            # Before its pace could show: the parts still go on, then take over its rest.
            ("the whole-file answer that stalls at once", {}, dict(whole_stall_after=1 << 20)),
        ]
        for index, (name, config, plan) in enumerate(cases):
            with self.subTest(name), StdioHost() as host:
                route = f"stall{index}.zip"
                self.route(route, delay=FAR, **plan)
                complete, seconds = self.timed_fetch(host, route, **config)
                self.assert_saved(complete)
                self.assertLess(seconds, 15)
                self.assertIn("its part goes to another connection", host.log_text())
        # What the stalled answer brought is kept: only its last byte is asked for again.
        last = RANGED_SIZE - 1
        self.assertIn(f"bytes={last}-{last}", [r["headers"]["Range"] for r in range_requests(self.server, "stall1.zip")])

    @needs_test_hooks
    def test_one_bad_part_is_asked_for_again(self):
        # The part at 16 MiB is answered badly once the part at 8 MiB has come right (the delay
        # leaves a loaded machine time for that: before any part came right, a whole file to a
        # part would rightly mean a server without ranges, and the download goes on over one).
        cases = [
            ("503 with Retry-After", [dict(status=503, headers={"Retry-After": "1"}, delay=1.0)], 0),
            ("the whole file", [dict(honour_range=False, delay=1.0)], 0),
            ("503 every time", [dict(status=503, delay=1.0)] + [dict(status=503)] * 10, 503),
        ]
        for index, (name, answers, result) in enumerate(cases):
            with self.subTest(name), StdioHost(env=FAST_RETRIES) as host:
                route = f"bad{index}.zip"
                self.route(route, delay=FAR, range_answers={16 << 20: answers})
                complete, _ = self.fetch(host, route, connections=8)
                if result == 0:
                    self.assert_saved(complete)
                else:
                    self.assertEqual(complete["result"], result, complete.record)
                    folder = os.path.join(host.tmp_dir, work_folders(host.tmp_dir)[0])
                    self.assertEqual(os.listdir(folder), [])
                self.assertRegex(host.log_text(), r"Bytes 16777216-\d+ failed with (503|12152), retrying in")

    def test_a_slow_or_late_part_costs_no_more_than_it_is_slow_or_late(self):
        cases = [
            # 320 KiB/s for the 8 MiB part: 25 s alone.
            ("a slow part", {16 << 20: [dict(chunk_size=64 * 1024, chunk_delay=0.2)]}),
            # The whole-file answer runs on over the late part.
            ("a part answered 5 s late", {16 << 20: [dict(delay=5)]}),
        ]
        for index, (name, answers) in enumerate(cases):
            with self.subTest(name), StdioHost() as host:
                route = f"slow{index}.zip"
                self.route(route, delay=FAR, range_answers=answers)
                complete, seconds = self.timed_fetch(host, route)
                self.assert_saved(complete)
                self.assertLess(seconds, 4)

    def test_early_parts_toward_a_server_that_said_no(self):
        with StdioHost() as host:
            # The parts asked for while a busy server's answer was awaited are all it gets.
            self.route("busy.zip", status=503, headers={"Retry-After": "1"}, delay=FAR)
            complete, _ = self.fetch(host, "busy.zip", cbid="d1", connections=16)
            self.assertEqual(complete["result"], 503, complete.record)
            self.route("after_busy.zip", delay=FAR)
            complete, _ = self.fetch(host, "after_busy.zip", cbid="d2", connections=16)
            self.assert_saved(complete)
        self.assertEqual(range_requests(self.server, "after_busy.zip"), [])
        with StdioHost() as host:
            # A server without ranges answers every early part with the whole file: closed at
            # once, they bring what the sockets' buffers held by then (a few MiB each at most),
            # far from the 15 whole files they would be if read.
            self.route("noranges.zip", delay=FAR, honour_range=False, chunk_delay=0)
            complete, _ = self.fetch(host, "noranges.zip", connections=16)
            self.assert_saved(complete)
        pushed = sum(r["sent"] for r in range_requests(self.server, "noranges.zip"))
        self.assertLess(pushed, 3 * RANGED_SIZE)

    def test_cancel_during_the_parts_ends_at_once_without_a_file(self):
        cases = [
            # Parts under way over every connection.
            ("parts coming", dict(delay=FAR, chunk_size=64 * 1024, chunk_delay=0.05), 1),
            # The parts asked for early wait, as the first answer does, on a silent server.
            ("first answer awaited", dict(delay=5), 3),
        ]
        for index, (name, plan, ranges) in enumerate(cases):
            with self.subTest(name), StdioHost() as host:
                route = f"cancel{index}.zip"
                self.route(route, **plan)
                host.send({"action": "doDownload", "callbackId": "d",
                           "fetchDownloadConfig": {"url": signed_url(self.server, route), "archive_name": "setup.zip"}})
                deadline = time.monotonic() + 3
                while len(range_requests(self.server, route)) < ranges and time.monotonic() < deadline:
                    time.sleep(0.05)
                time.sleep(0.5)
                self.assertGreaterEqual(len(range_requests(self.server, route)), ranges)
                started = time.monotonic()
                host.send({"action": "doCancel", "callbackId": "x"})
                complete = host.wait_complete("d", timeout=10)
                self.assertLess(time.monotonic() - started, 1.0)
                self.assertEqual((complete["result"], complete["message"]), (1602, ""))
                folder = os.path.join(host.tmp_dir, work_folders(host.tmp_dir)[0])
                self.assertEqual(os.listdir(folder), [])
                if not WINDOWS_HOST:  # /proc counts the Linux host's threads
                    time.sleep(0.3)
                    self.assertLess(len(os.listdir(f"/proc/{host.proc.pid}/task")), 8)


class HttpsDownloadTest(unittest.TestCase):
    def test_test_authority_through_ca_bundle_setting(self):
        data = pattern_bytes(123457, seed=9)
        with TestServer(tls=True) as server:
            # Linux trusts VRH_CA_BUNDLE; Windows its certificate store (under Wine the prefix's).
            trust_test_authority(server.ca_file)
            trusted = {"VRH_CA_BUNDLE": server.ca_file}
            server.route(route_path("secure.zip"), body=data)
            with StdioHost(env=trusted) as host:
                complete, _ = host.download(tls_url(server, "secure.zip"), sha256=sha256_hex(data))
                self.assertEqual(complete["result"], 0, complete.record)
            # From https a redirect may not lead down to http.
            with TestServer() as plain:
                plain.route(route_path("plain.zip"), body=data)
                server.route(route_path("down.zip"), status=302,
                             headers={"Location": signed_url(plain, "plain.zip")})
                with StdioHost(env=trusted) as host:
                    complete, _ = host.download(tls_url(server, "down.zip"), cbid="d3")
                    self.assertEqual(complete["result"], 12156, complete.record)
                self.assertEqual(plain.requests(), [])

    @needs_test_hooks
    def test_without_the_authority_the_certificate_is_refused_after_the_retries(self):
        with TestServer(tls=True) as server, TestServer(tls=True) as stranger:
            # An authority neither host trusts: not the bundle's (Linux), not in the store (Windows).
            trust_test_authority(server.ca_file)
            stranger.route(route_path("secure.zip"), body=pattern_bytes(1000, seed=9))
            with StdioHost(env={**FAST_RETRIES, "VRH_CA_BUNDLE": server.ca_file}) as host:
                complete, _ = host.download(tls_url(stranger, "secure.zip"), cbid="d2")
                # Wine's code for any failed handshake is 12157.
                self.assertEqual(complete["result"], 12157 if UNDER_WINE else 12175, complete.record)
                self.assertEqual(os.listdir(os.path.join(host.tmp_dir, work_folders(host.tmp_dir)[0])), [])
            self.assertEqual(stranger.requests(), [])


def tls_url(server, name):
    """Under Wine the host name: its TLS matches the certificate (localhost, 127.0.0.1) by name."""
    url = signed_url(server, name)
    return url.replace("https://127.0.0.1:", "https://localhost:") if UNDER_WINE else url


def clean_up(host, cbid):
    """doCleanUp until one is answered: a request that meets the previous clean-up still
    clearing its flag is dropped without a reply, as it should be."""
    for attempt in range(10):
        token = f"{cbid}-{attempt}"
        host.send({"action": "doCleanUp", "callbackId": token})
        try:
            return host.wait_complete(token, timeout=2)
        except queue.Empty:
            continue
    raise AssertionError("no clean-up was answered")


class CleanUpTest(unittest.TestCase):
    def test_folders_of_a_killed_run_go_and_live_ones_stay(self):
        runtime = tempfile.mkdtemp(prefix="vrh-runtime-")
        tmp = tempfile.mkdtemp(prefix="vrh-tmp-")
        env = {"XDG_RUNTIME_DIR": runtime}
        # A folder of the same form that this program did not make is never touched.
        foreign = os.path.join(tmp, "{" + str(uuid.uuid4()).upper() + "}")
        os.mkdir(foreign)
        with TestServer() as server:
            server.route(route_path("slow.zip"), size=10_000_000, chunk_size=100_000, chunk_delay=0.2)
            with StdioHost(env=env, tmp_dir=tmp) as victim, StdioHost(env=env, tmp_dir=tmp) as survivor:
                victim.send({"action": "doDownload", "callbackId": "v",
                             "fetchDownloadConfig": {"url": signed_url(server, "slow.zip"),
                                                     "archive_name": "setup.zip"}})
                while victim.next_reply()["done"] < 300_000:
                    pass
                (folder,) = [f for f in glob_work_folders(tmp) if f != foreign]
                # The partial data has no name a later step could take for the archive.
                self.assertNotIn("setup.zip", os.listdir(folder))
                clean_up(survivor, "c1")
                self.assertTrue(os.path.isdir(folder), "a running download's folder was removed")
                victim.kill()
                # Wine's server lets go of a killed program's handles some time after it has gone.
                deadline = time.monotonic() + (5 if WINDOWS_HOST else 0)
                attempt = 0
                while True:
                    clean_up(survivor, f"c2-{attempt}")
                    attempt += 1
                    if not os.path.exists(folder) or time.monotonic() > deadline:
                        break
                    time.sleep(0.2)
                self.assertFalse(os.path.exists(folder), f"{attempt} clean-ups")
                self.assertTrue(os.path.isdir(foreign))
                self.assertEqual(survivor.close_input(), 0)
                self.assertIn("removed the abandoned work folder " + reported_path(folder), survivor.log_text())
        os.rmdir(foreign)
        os.rmdir(tmp)
        shutil.rmtree(runtime)

    @posix_only("the marks are written where the Linux host keeps them (the rule is the same, unit-tested)")
    def test_crafted_marks_remove_nothing_but_their_own_work_folder(self):
        tmp = tempfile.mkdtemp(prefix="vrh-tmp-")
        runtime = tmp + "-run"
        marks = os.path.join(runtime, "vornhal", "work-folders")
        os.makedirs(marks, mode=0o700)
        elsewhere = tempfile.mkdtemp(prefix="vrh-elsewhere-")

        def guid():
            return "{" + str(uuid.uuid4()).upper() + "}"

        def victim(parent, name):
            path = os.path.join(parent, name)
            os.mkdir(path)
            with open(os.path.join(path, "keep.txt"), "w") as f:
                f.write("mine")
            return path

        # Unlocked marks, as a crashed run leaves them, whose text points at folders of the user.
        outside, nul, foreign = guid(), guid(), guid()
        crafted = {
            "victim.lock": victim(tmp, "victim"),                                  # no GUID name
            outside + ".lock": victim(elsewhere, outside),                          # outside the folder
            nul + ".lock": victim(tmp, "data") + "\0/" + nul,                      # NUL before /{GUID}
            guid() + ".lock": victim(tmp, foreign),                                # another GUID's folder
        }
        victim(os.path.join(tmp, "data"), nul)  # what the text after the NUL would name
        own = guid()
        crafted[own + ".lock"] = victim(tmp, own)  # the one a crashed run really left
        for name, text in crafted.items():
            with open(os.path.join(marks, name), "wb") as f:
                f.write(text.encode())
        with StdioHost(tmp_dir=tmp) as host:
            clean_up(host, "c")
            self.assertEqual(host.close_input(), 0)
        self.assertFalse(os.path.exists(os.path.join(tmp, own)))
        for kept in (os.path.join(tmp, "victim"), os.path.join(elsewhere, outside), os.path.join(tmp, "data"),
                     os.path.join(tmp, "data", nul), os.path.join(tmp, foreign)):
            self.assertTrue(os.path.isfile(os.path.join(kept, "keep.txt")), kept)
        shutil.rmtree(tmp)
        shutil.rmtree(runtime)
        shutil.rmtree(elsewhere)

    def test_removes_work_folders_and_lists_them_in_order(self):
        with TestServer() as server:
            server.route(route_path("a.zip"), size=1000)
            server.route(route_path("b.zip"), status=404)
            with StdioHost() as host:
                host.send({"action": "doCleanUp", "callbackId": "c0"})
                self.assertEqual(host.wait_complete("c0")["message"], "[]")
                first, _ = host.download(signed_url(server, "a.zip"), cbid="d1")
                second, _ = host.download(signed_url(server, "b.zip"), cbid="d2")
                self.assertEqual((first["result"], second["result"]), (0, 404))
                folders = [os.path.dirname(json.loads(first["message"])["des"])]
                listed_before = work_folders(host.tmp_dir)
                self.assertEqual(len(listed_before), 2)
                reply = clean_up(host, "c1")
                paths = json.loads(reply["message"])
                self.assertEqual(reply["result"], 0)
                self.assertEqual(len(paths), 2)
                self.assertEqual(paths[0], folders[0])
                self.assertEqual(sorted(os.path.basename(p) for p in paths), listed_before)
                self.assertEqual(work_folders(host.tmp_dir), [])
                # A second clean-up lists the same paths and finds nothing to remove.
                self.assertEqual(json.loads(clean_up(host, "c2")["message"]), paths)
                # Without a callbackId it still removes, silently.
                host.download(signed_url(server, "a.zip"), cbid="d3")
                host.send({"action": "doCleanUp", "callbackId": ""})
                self.assertEqual(host.close_input(), 0)
                self.assertEqual(work_folders(host.tmp_dir), [])
                self.assertEqual(host.lines.get(timeout=5), None)


if __name__ == "__main__":
    unittest.main()
