"""The Windows stdio host under Wine, the whole way a product takes: settings in, the archive
downloaded both ways from a local server, extracted, its installer (a stub that records its
words) started, the log read back, the work folders cleaned up.

Runs inside a Wine session with VRH_STDIO_HOST (the .exe), VRH_STDIO_EMULATOR (wine) and
VRH_INSTALLER_STUB (the stub .exe) set, as tests/windows/CMakeLists.txt registers it."""

import hashlib
import io
import json
import os
import re
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from installer_stand_in import installer_record  # noqa: E402
from stdio_host import StdioHost, local_path  # noqa: E402
from test_server import TestServer, pattern_bytes  # noqa: E402

STORAGE_HOST = os.environ.get("VRH_OBJECT_STORAGE_HOST", "amazonaws.com")
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc"
# Quoting by the Windows command-line rules: the stub must see exactly these words.
INSTALLER_ARGS = '/S "/D=C:\\Temp\\App dir" --tag #1'
INSTALLER_WORDS = ["/S", "/D=C:\\Temp\\App dir", "--tag", "#1"]
RESTART_REQUIRED = 3010
PAYLOAD = pattern_bytes(300_000, seed=15)
RANGED = pattern_bytes(24 << 20, seed=11)  # past the size from which the rest comes in parts


def archive_bytes():
    with open(os.environ["VRH_INSTALLER_STUB"], "rb") as f:
        stub = f.read()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Setup.exe", stub)
        archive.writestr("data/payload.bin", PAYLOAD)
    return buffer.getvalue()


class StdioRoadTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = archive_bytes()
        cls.server = TestServer()
        cls.server.route(f"/{STORAGE_HOST}/product.zip", body=cls.archive)
        # Slow enough (about 1.5 s) for the job's half-second polls to see it under way.
        cls.server.route("/plain/product.zip", body=cls.archive, chunk_size=64 * 1024, chunk_delay=0.1)
        cls.server.route(f"/{STORAGE_HOST}/silent.zip", size=1000, delay=30)
        # Each answer a little late and paced like a far server's: one connection is not enough,
        # the rest comes in parts (asked for by the ETag).
        cls.server.route(f"/{STORAGE_HOST}/ranged.zip", body=RANGED, delay=0.03, headers={"ETag": '"v1"'},
                         chunk_size=256 * 1024, chunk_delay=0.005)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def host(self, **env):
        host = StdioHost(env={"VRH_LOG_LEVEL": "DEBUG", **env})
        self.addCleanup(host.__exit__)
        return host

    def clean_up(self, host):
        """Leaves no work folder behind for the other cases' clean-up to find."""
        host.send({"action": "doCleanUp", "callbackId": "clean"})
        host.wait_complete("clean", timeout=60)
        self.assertEqual(host.close_input(), 0)

    def download(self, host, path, cbid):
        complete, progress = host.download(self.server.url(path), archive_name="product.zip", cbid=cbid,
                                           sha256=hashlib.sha256(self.archive).hexdigest(), timeout=120)
        self.assertEqual(complete["result"], 0, complete.record)
        document = json.loads(complete["message"])
        archive = local_path(document["des"])
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), self.archive)
        return document, progress

    def test_settings_download_both_ways_extract_launch_log_and_clean_up(self):
        host = self.host()
        settings = {"skuSettings": {"installerArgs": INSTALLER_ARGS}, "product": "road"}
        host.send({"action": "doDataExchange", "subAction": "in", "callbackId": "in", **settings})
        self.assertEqual(host.wait_complete("in")["result"], 0)
        host.send({"action": "doDataExchange", "subAction": "out", "callbackId": "out"})
        stored = json.loads(host.wait_complete("out")["message"])
        self.assertEqual(stored, {"action": "doDataExchange", "subAction": "", "callbackId": "", **settings})

        direct, _ = self.download(host, f"/{STORAGE_HOST}/product.zip{SIGNED_QUERY}", "direct")
        job, progress = self.download(host, "/plain/product.zip", "job")
        # The job's own total may be unknown (so under Wine); the file's then gives it.
        sized = [p for p in progress if p["todo"] != 0]
        self.assertTrue(sized, progress)
        self.assertEqual({p["todo"] for p in sized}, {len(self.archive)})
        self.assertEqual([p["done"] for p in sized], sorted(p["done"] for p in sized))
        # Windows paths in the replies: each download has a work folder of its own.
        for document in (direct, job):
            self.assertRegex(document["des"], r"^[A-Za-z]:[\\/].*product\.zip$")
        self.assertNotEqual(os.path.dirname(local_path(direct["des"])), os.path.dirname(local_path(job["des"])))

        host.send({"action": "doUnZip", "callbackId": "unzip", "download": job})
        extracted = host.wait_complete("unzip", timeout=120)
        self.assertEqual(extracted["result"], 0, extracted.record)
        folder = local_path(extracted["message"])
        with open(os.path.join(folder, "data", "payload.bin"), "rb") as f:
            self.assertEqual(f.read(), PAYLOAD)
        self.assertFalse(os.path.exists(local_path(job["des"])))  # our own download: removed

        host.send({"action": "doLaunchSetup", "callbackId": "launch", "unzipdir": extracted["message"]})
        self.assertEqual(host.wait_complete("launch", timeout=60)["result"], RESTART_REQUIRED)
        record = installer_record(folder)
        self.assertEqual(record["word"], INSTALLER_WORDS, record["command line"])
        self.assertEqual(os.path.realpath(local_path(record["folder"][0])), os.path.realpath(folder))

        host.send({"action": "doGetLogData", "callbackId": "log", "maxEntries": -1, "includeDebug": True})
        body = json.loads(host.wait_complete("log")["message"])
        self.assertTrue(body["success"], body)
        messages = [entry["message"] for entry in json.loads(body["logData"])]
        self.assertIn(f"Process exited code={RESTART_REQUIRED}", messages)
        # One download each way: the pre-signed URL through WinHTTP, the plain one as a job.
        self.assertEqual(messages.count("WinHTTP fallback starting"), 1)
        self.assertEqual(len([m for m in messages if re.match(r"BITS completed bytes=\d+, durationMs=\d+", m)]), 1)

        host.send({"action": "doCleanUp", "callbackId": "clean"})
        cleaned = [local_path(path) for path in json.loads(host.wait_complete("clean", timeout=60)["message"])]
        self.assertEqual(sorted(cleaned), sorted([os.path.dirname(local_path(direct["des"])),
                                                  os.path.dirname(local_path(job["des"])), folder]))
        for path in cleaned:
            self.assertFalse(os.path.exists(path), path)
        self.assertEqual(host.close_input(), 0)

    def test_a_large_file_comes_in_parts_over_several_connections(self):
        host = self.host()
        path = f"/{STORAGE_HOST}/ranged.zip"
        complete, _ = host.download(self.server.url(path + SIGNED_QUERY), archive_name="ranged.zip", cbid="ranged",
                                    sha256=hashlib.sha256(RANGED).hexdigest(), timeout=120)
        self.assertEqual(complete["result"], 0, complete.record)
        with open(local_path(json.loads(complete["message"])["des"]), "rb") as f:
            self.assertTrue(f.read() == RANGED, "the file differs from the server's")
        ranges = [r for r in self.server.requests(path) if "Range" in r["headers"]]
        self.assertTrue(ranges, self.server.requests(path))
        # The parts' answers were taken (their Content-Range read), not refused for one connection.
        host.send({"action": "doGetLogData", "callbackId": "log", "maxEntries": -1, "includeDebug": True})
        messages = [e["message"] for e in json.loads(json.loads(host.wait_complete("log")["message"])["logData"])]
        self.assertTrue(any(m.startswith("Fetching ") and " connections" in m for m in messages), messages)
        self.assertFalse([m for m in messages if m.endswith("the download goes on over one connection")], messages)
        self.clean_up(host)

    def test_cancel_of_a_direct_download_from_a_silent_server_ends_at_once(self):
        host = self.host()
        path = f"/{STORAGE_HOST}/silent.zip"
        asked = len(self.server.requests(path))
        host.send({"action": "doDownload", "callbackId": "silent",
                   "fetchDownloadConfig": {"url": self.server.url(path + SIGNED_QUERY), "archive_name": "silent.zip"}})
        until = time.monotonic() + 30
        while len(self.server.requests(path)) == asked and time.monotonic() < until:
            time.sleep(0.02)
        self.assertGreater(len(self.server.requests(path)), asked, "the request never reached the server")
        time.sleep(0.2)  # the client is waiting for the answer now
        started = time.monotonic()
        host.send({"action": "doCancel", "callbackId": "x"})
        complete = host.wait_complete("silent", timeout=10)
        self.assertLess(time.monotonic() - started, 1.6)
        self.assertEqual((complete["result"], complete["message"]), (1602, ""))
        self.clean_up(host)


if __name__ == "__main__":
    unittest.main()
