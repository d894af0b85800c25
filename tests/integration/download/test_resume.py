"""A direct download that stopped unfinished goes on where it stopped: its partial file and
the server's validators wait in the user's download cache (the host's cache_dir here)."""

import hashlib
import json
import os
import sys
import shutil
import time
import unittest

from stdio_host import StdioHost, local_path, new_cache_dir
from test_server import TestServer, pattern_bytes, sha256_hex

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "install"))

STORAGE_HOST = os.environ.get("VRH_OBJECT_STORAGE_HOST", "amazonaws.com")
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc"
STOP_AT = 3 * 1024 * 1024  # the first answer pauses here, so the kill lands exactly after it
SIZE = STOP_AT + 1024 * 1024 + 12345


def route_path(name):
    return f"/{STORAGE_HOST}/{name}"


def entry_name(server, name, sha256=""):
    """The cache entry of an archive: its URL without the query, and its expected digest."""
    return hashlib.sha256(f"{server.url(route_path(name))}\n{sha256}".encode()).hexdigest()[:32]


def cache_files(host):
    folder = host.download_cache
    return sorted(n for n in os.listdir(folder) if n.endswith((".part", ".resume"))) if os.path.isdir(folder) else []


def ranges_asked(server, name):
    return [r["headers"].get("Range") for r in server.requests(route_path(name))]


class ResumeTest(unittest.TestCase):
    def setUp(self):
        self.server = TestServer()
        self.cache = new_cache_dir()

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.cache, ignore_errors=True)

    def host(self):
        return StdioHost(cache_dir=self.cache, env={"VRH_LOG_LEVEL": "DEBUG"})

    def serve(self, name, data, etag, stop_first=False, if_range=True):
        whole = dict(body=data, headers={"ETag": etag}, if_range=if_range)
        self.server.route(route_path(name), responses=[dict(whole, stall_after=STOP_AT), whole] if stop_first
                          else [whole])

    def kill_past_stop(self, name, sha256=None):
        """Starts the download in a host that is killed once STOP_AT bytes are in the partial file."""
        with self.host() as host:
            config = {"url": self.server.url(route_path(name) + SIGNED_QUERY), "archive_name": "setup.zip"}
            if sha256:
                config["sha256"] = sha256
            host.send({"action": "doDownload", "callbackId": "k", "fetchDownloadConfig": config})
            partial = os.path.join(host.download_cache, entry_name(self.server, name, sha256 or "") + ".part")
            deadline = time.monotonic() + 30
            while not (os.path.exists(partial) and os.path.getsize(partial) == STOP_AT
                       and os.path.exists(partial[:-5] + ".resume")):
                self.assertLess(time.monotonic(), deadline, "the partial file never reached the stop")
                time.sleep(0.02)
            host.kill()

    def download(self, host, name, sha256=None):
        complete, progress = host.download(self.server.url(route_path(name) + SIGNED_QUERY), sha256=sha256)
        return complete, progress

    def test_a_killed_download_resumes_where_it_stopped(self):
        data = pattern_bytes(SIZE, seed=11)
        self.serve("big.zip", data, '"v1"', stop_first=True)
        self.kill_past_stop("big.zip", sha256_hex(data))
        with self.host() as host:
            complete, progress = self.download(host, "big.zip", sha256_hex(data))
            self.assertEqual(complete["result"], 0, complete.record)
            with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                self.assertEqual(f.read(), data)
            self.assertEqual((progress[0]["done"], progress[0]["todo"]), (STOP_AT, SIZE))
            self.assertEqual(host.close_input(), 0)
            self.assertIn(f"Resuming the download at byte {STOP_AT} of {SIZE}", host.log_text())
            self.assertEqual(cache_files(host), [])  # the partial file became the archive
        last = self.server.requests(route_path("big.zip"))[-1]
        self.assertEqual((last["headers"].get("Range"), last["headers"].get("If-Range")),
                         (f"bytes={STOP_AT}-", '"v1"'))
        self.assertEqual(last["sent"], SIZE - STOP_AT)

    def test_an_error_answer_keeps_the_partial_for_a_later_try(self):
        # An expired link is refused; the page's next try, with a fresh link, still resumes.
        data = pattern_bytes(SIZE, seed=3)
        self.serve("expired.zip", data, '"x1"', stop_first=True)
        self.kill_past_stop("expired.zip")
        self.server.route(route_path("expired.zip"), status=403, body=b"<Error>AccessDenied</Error>")
        with self.host() as host:
            complete, _ = self.download(host, "expired.zip")
            self.assertEqual(complete["result"], 403, complete.record)
            self.assertEqual(len(cache_files(host)), 2)
            self.serve("expired.zip", data, '"x1"')
            complete, _ = self.download(host, "expired.zip")
            self.assertEqual(complete["result"], 0, complete.record)
        self.assertEqual(ranges_asked(self.server, "expired.zip"), [None] + [f"bytes={STOP_AT}-"] * 2)

    def test_a_whole_partial_file_is_checked_without_asking_the_server(self):
        # The run stopped after the last byte, before the file took the archive's name.
        data = pattern_bytes(300_000, seed=9)
        for sha256, result in ((sha256_hex(data), 0), (sha256_hex(b"other"), 23)):
            with self.subTest(result=result):
                name = f"whole-{result}.zip"
                self.serve(name, data, '"w"')
                with self.host() as host:
                    entry = os.path.join(host.download_cache, entry_name(self.server, name, sha256))
                    os.makedirs(host.download_cache, mode=0o700, exist_ok=True)
                    key = f"{self.server.url(route_path(name))}\n{sha256}"
                    for suffix, content in ((".part", data), (".resume", json.dumps(
                            {"version": 1, "key": key, "size": len(data), "etag": '"w"'}).encode())):
                        with open(os.open(entry + suffix, os.O_WRONLY | os.O_CREAT, 0o600), "wb") as f:
                            f.write(content)
                    complete, _ = self.download(host, name, sha256)
                    self.assertEqual(complete["result"], result, complete.record)
                    if result == 0:
                        with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                            self.assertEqual(f.read(), data)
                    self.assertEqual(cache_files(host), [])
                self.assertEqual(self.server.requests(route_path(name)), [])

    def test_a_changed_file_is_fetched_whole(self):
        # A server that honours If-Range answers 200 with the new file; one that does not sends
        # a part of the new version, which is dropped for a request of the whole file.
        for if_range, ranges in ((True, [None, f"bytes={STOP_AT}-"]),
                                 (False, [None, f"bytes={STOP_AT}-", None])):
            with self.subTest(if_range=if_range):
                name = f"changed-{if_range}.zip"
                self.serve(name, pattern_bytes(SIZE, seed=1), '"v1"', stop_first=True)
                self.kill_past_stop(name)
                new = pattern_bytes(SIZE - 1000, seed=2)
                self.serve(name, new, '"v2"', if_range=if_range)
                with self.host() as host:
                    complete, _ = self.download(host, name)
                    self.assertEqual(complete["result"], 0, complete.record)
                    with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
                        self.assertEqual(f.read(), new)
                self.assertEqual(ranges_asked(self.server, name), ranges)

    def test_a_mismatching_sha256_discards_the_partial(self):
        data = pattern_bytes(SIZE, seed=5)
        wrong = sha256_hex(b"another archive")
        self.serve("tampered.zip", data, '"t1"', stop_first=True)
        self.kill_past_stop("tampered.zip", wrong)
        with self.host() as host:
            complete, _ = self.download(host, "tampered.zip", wrong)
            self.assertEqual(complete["result"], 23, complete.record)
            self.assertEqual(cache_files(host), [])
            # Nothing is left to resume from: the next try asks for the whole file.
            complete, _ = self.download(host, "tampered.zip", wrong)
            self.assertEqual(complete["result"], 23, complete.record)
        self.assertEqual(ranges_asked(self.server, "tampered.zip"), [None, f"bytes={STOP_AT}-", None])

    def test_the_cache_keeps_the_last_two_archives(self):
        # A connection that drops leaves its partial file, as a network gone would.
        names = ["a.zip", "b.zip", "c.zip"]
        for name in names:
            self.server.route(route_path(name), body=pattern_bytes(SIZE, seed=7), headers={"ETag": '"e"'},
                              drop_after=1 << 20)
        with self.host() as host:
            for name in names:
                complete, _ = self.download(host, name)
                self.assertEqual(complete["result"], 12030, complete.record)
            self.assertEqual(cache_files(host), sorted(entry_name(self.server, n) + ext
                                                       for n in ("b.zip", "c.zip") for ext in (".part", ".resume")))
            for name in ("a.zip", "c.zip"):
                self.server.route(route_path(name), body=pattern_bytes(SIZE, seed=7), headers={"ETag": '"e"'})
                complete, _ = self.download(host, name)
                self.assertEqual(complete["result"], 0, complete.record)
        self.assertEqual(ranges_asked(self.server, "a.zip"), [None, None])  # evicted: fetched whole
        self.assertEqual(ranges_asked(self.server, "c.zip"), [None, "bytes=1048576-"])


class CleanUpAfterTheInstallerTest(unittest.TestCase):
    def test_clean_up_empties_the_cache_only_once_the_installer_ran(self):
        from test_download_unzip import archive_bytes  # an archive whose installer exits with 3
        with TestServer() as server, StdioHost() as host:
            server.route(route_path("dropped.zip"), size=SIZE, headers={"ETag": '"d"'}, drop_after=1 << 20)
            server.route(route_path("product.zip"), body=archive_bytes())
            complete, _ = host.download(server.url(route_path("dropped.zip") + SIGNED_QUERY))
            self.assertEqual(complete["result"], 12030, complete.record)
            host.send({"action": "doCleanUp", "callbackId": "c1"})
            host.wait_complete("c1")
            self.assertEqual(len(cache_files(host)), 2)  # a later try may still resume it

            complete, _ = host.download(server.url(route_path("product.zip") + SIGNED_QUERY))
            self.assertEqual(complete["result"], 0, complete.record)
            host.send({"action": "doUnZip", "callbackId": "u", "download": json.loads(complete["message"])})
            extracted = host.wait_complete("u", timeout=60)
            self.assertEqual(extracted["result"], 0, extracted.record)
            host.send({"action": "doLaunchSetup", "callbackId": "l", "unzipdir": extracted["message"]})
            self.assertEqual(host.wait_complete("l")["result"], 3)
            host.send({"action": "doCleanUp", "callbackId": "c2"})
            self.assertEqual(host.wait_complete("c2")["result"], 0)
            self.assertFalse(os.path.exists(host.download_cache))
            self.assertEqual(host.close_input(), 0)


if __name__ == "__main__":
    unittest.main()
