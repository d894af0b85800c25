"""A close that meets running work, in every order the page could send it: doDownload, doUnZip,
doCleanUp and doClose in one write, each of the 24 orders twice, against the stdio host. The
page's part is played as the product page plays it: every close request is answered with
doClose. Whatever the order, the host ends on its own, every download and extraction answers
1602, and neither a work folder nor a mark is left.

Runs against the Windows host too (VRH_STDIO_EMULATOR): its marks lie in the Wine prefix's
%LOCALAPPDATA%, which every run shares, so there it compares the marks before and after each
run (the suite runs alone)."""

import itertools
import json
import os
import queue
import shutil
import subprocess
import tempfile
import time
import unittest
import zipfile

from stdio_host import EMULATOR, StdioHost, decode_script, host_path, local_path, needs_test_hooks
from test_server import TestServer

STORAGE_HOST = os.environ.get("VRH_OBJECT_STORAGE_HOST", "amazonaws.com")
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc"
# The extraction waits after its first report until it is stopped, so it always runs when the
# close comes.
HOLD = {"VRH_TEST_UNZIP_HOLD": "1"}
# A download left to run would take about 15 s; a host that ends well before has cancelled it
# (the margin is for a loaded machine).
SLOW_FILE = dict(size=20_000_000, chunk_size=64 * 1024, chunk_delay=0.05)
HOST_LIFETIME_LIMIT_S = 8.0


def make_archive(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        for i in range(20):
            archive.writestr(f"data/part{i}.bin", bytes([i]) * 200_000)


@needs_test_hooks
class CloseOrdersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()
        cls.server.route(f"/{STORAGE_HOST}/slow.zip", **SLOW_FILE)
        cls.folder = tempfile.mkdtemp(prefix="vrh-close-orders-")
        cls.archive = os.path.join(cls.folder, "setup.zip")
        make_archive(cls.archive)
        cls.windows_marks = cls.find_windows_marks() if EMULATOR else None

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def find_windows_marks(cls):
        """The Windows host's marks folder in the prefix: %LOCALAPPDATA%\\Vornhal\\WorkFolders."""
        done = subprocess.run(EMULATOR + ["cmd", "/c", "echo %LOCALAPPDATA%"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=True)
        return os.path.join(local_path(done.stdout.decode().strip()), "Vornhal", "WorkFolders")

    def requests(self):
        url = self.server.url(f"/{STORAGE_HOST}/slow.zip{SIGNED_QUERY}")
        return {
            "doDownload": {"action": "doDownload", "callbackId": "d",
                           "fetchDownloadConfig": {"url": url, "archive_name": "setup.zip"}},
            "doUnZip": {"action": "doUnZip", "callbackId": "u", "download": {"des": host_path(self.archive)}},
            "doCleanUp": {"action": "doCleanUp", "callbackId": "c"},
            "doClose": {"action": "doClose"},
        }

    def run_order(self, order):
        """Sends the order in one write, answers close requests until the host ends; the
        completions by callback id, and how long the host lived."""
        requests = self.requests()
        host = StdioHost(env=HOLD)
        self.addCleanup(host.__exit__)
        self.before = self.folders_and_marks(host)
        started = time.monotonic()
        host.proc.stdin.write(b"".join(json.dumps(requests[name]).encode() + b"\n" for name in order))
        host.proc.stdin.flush()
        completions = {}
        while True:
            try:
                line = host.lines.get(timeout=20)
            except queue.Empty:
                self.fail(f"{order}: the host neither ended nor asked again")
            if line is None:
                break
            reply = decode_script(line)
            if reply.kind == "close":
                try:
                    host.send(requests["doClose"])
                except BrokenPipeError:
                    pass  # it went meanwhile
            elif reply.kind == "complete":
                completions[reply["cbid"]] = reply.record
        self.assertEqual(host.proc.wait(10), 0, order)
        return host, completions, time.monotonic() - started

    def folders_and_marks(self, host):
        """The work folders in the host's temporary folder and the marks there are now."""
        if EMULATOR:
            marks = self.windows_marks
        else:
            marks = os.path.join(host.tmp_dir.rstrip("/") + "-run", "vornhal", "work-folders")
        return sorted(os.listdir(host.tmp_dir)), sorted(os.listdir(marks)) if os.path.isdir(marks) else []

    def test_every_order_twice_leaves_nothing(self):
        orders = list(itertools.permutations(["doDownload", "doUnZip", "doCleanUp", "doClose"]))
        self.assertEqual(len(orders), 24)
        for order in orders * 2:
            with self.subTest(order=order):
                host, completions, lifetime = self.run_order(order)
                self.assertEqual(self.folders_and_marks(host), self.before, f"{order}: folders or marks left")
                # Cancelled if it ran, refused at once if it came after the close. A page's
                # clean-up before the close may take the running download's folder first, which
                # that download then reports (2 or 3, as any clean-up during a download).
                download_results = {1602}
                if order.index("doDownload") < order.index("doCleanUp") < order.index("doClose"):
                    download_results |= {2, 3}
                self.assertIn(completions.get("d", {}).get("result"), download_results, f"{order}: {completions}")
                self.assertEqual(completions.get("u", {}).get("result"), 1602, f"{order}: {completions}")
                self.assertLess(lifetime, HOST_LIFETIME_LIMIT_S, order)
                self.assertTrue(os.path.exists(self.archive))


if __name__ == "__main__":
    unittest.main()
