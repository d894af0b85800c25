"""An unattended run (--silent) of the real program with the real page: no window, no
questions, the installer's exit code or the failure's code as the process's exit code, the
log in the file --log names, and a command line the program does not know refused with its
usage. On Linux under Xvfb; with VRH_E2E_TARGET=windows the Windows program under Wine with
the test WebView2 runtime (e2e_target.py), started through a probe inside Wine that reads its
whole 32-bit exit code as a deployment tool would."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))

from demo_product import product_settings  # noqa: E402
from e2e import wait_until  # noqa: E402
from e2e_target import WINDOWS, Target  # noqa: E402
from test_server import TestServer, closed_port  # noqa: E402

ARCHIVE_PATH = "/files/VornhalStudioDemo.zip"
# Codes the installer ends with, each coming back as the exit code. A POSIX exit status has 8
# bits: the Windows restart code (3010) can come from a Windows installer only.
INSTALLER_CODES = (0, 3010, 1603) if WINDOWS else (0, 7)
# What a code above 255 becomes on Linux (the log keeps the code itself).
TOO_LARGE = 255
SILENT = "/quiet" if WINDOWS else "--silent"


def presigned(url):
    """The form of a pre-signed storage link, which takes the direct transfer."""
    return url + "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=00&bucket=demo.s3.amazonaws.com"


def exit_code_for(code):
    return code if WINDOWS or code <= 255 else TOO_LARGE


class UnattendedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.target = Target()
        cls.work = tempfile.mkdtemp(prefix="vrh-e2e-unattended-")
        cls.record = os.path.join(cls.work, "installer-record.txt")
        cls.archives = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.target.close()

    def setUp(self):
        self.server = TestServer().__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def archive(self, exit_code):
        if exit_code not in self.archives:
            folder = os.path.join(self.work, f"exit-{exit_code}")
            os.makedirs(folder, exist_ok=True)
            self.archives[exit_code] = self.target.archive(folder, self.record, exit_code)
        return self.archives[exit_code]

    def product(self, url, exit_code=0, **settings):
        # autoStart off: an unattended run starts all the same.
        settings = {**self.target.installer_settings(self.record, exit_code), "autoStart": False, **settings}
        return product_settings(url, settings.pop("sha256", self.archive(exit_code)[1]), **settings)

    def serve(self, exit_code=0, paced=False):
        plan = dict(file=self.archive(exit_code)[0])
        if paced:  # about 6 s for the archive
            plan.update(chunk_size=64 << 10, chunk_delay=0.06)
        self.server.route(ARCHIVE_PATH, **plan)
        return self.server.url(ARCHIVE_PATH)

    def start(self, product, *args, env=None):
        run = self.target.start_unattended(product, args, env)
        self.addCleanup(run.close)
        return run

    def log_file(self, name="unattended.log"):
        return os.path.join(self.work, name)

    def read(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_the_installers_exit_code_is_the_exit_code_and_no_work_folder_is_left(self):
        for code in INSTALLER_CODES:
            with self.subTest(code=code):
                log = self.log_file(f"run-{code}.log")
                run = self.start(self.product(presigned(self.serve(code)), code), SILENT, "--log",
                                 self.target.host_path(log))
                try:
                    self.assertEqual(run.wait(90), exit_code_for(code), run.log_text()[-3000:])
                    self.assertEqual(run.work_folders(), [])
                    self.assertEqual(run.faults(), [])
                    text = self.read(log)
                    self.assertIn(f"Process exited code={code}", text)
                    self.assertIn(f"Unattended run ended: outcome {code}, exit code {code}", text)
                    # The file holds the log itself, from its first line.
                    self.assertIn("[INFO] [Logger] Logger initialized", text.splitlines()[0])
                finally:
                    run.close()  # one copy of the program at a time

    def test_the_window_is_never_shown_and_a_second_copy_ends_at_once(self):
        run = self.start(self.product(self.serve(paced=True)), "--silent")
        wait_until(lambda: "Download started" in run.log_text() or not run.alive(), 30, 0.1, "the download")
        self.assertTrue(run.alive(), run.log_text()[-3000:])
        self.assertEqual(run.visible_windows(), [])
        # The second copy, silent too, meets the guard and ends with 183 before it opens anything.
        second = run.start_again(("--silent",))
        self.assertEqual(second.wait(60), 183)
        self.assertTrue(run.alive(), "the first copy goes on")
        self.assertEqual(run.wait(90), 0, run.log_text()[-3000:])
        self.assertEqual(run.visible_windows() if run.alive() else [], [])
        self.assertEqual(run.work_folders(), [])

    def test_a_failed_road_ends_with_the_failures_code(self):
        # A wrong checksum (23) fits an 8-bit status everywhere.
        run = self.start(self.product(presigned(self.serve()), sha256="0" * 64), "--silent")
        self.assertEqual(run.wait(60), 23, run.log_text()[-3000:])
        self.assertEqual(run.work_folders(), [])
        self.assertEqual(run.faults(), [])

    def test_a_dead_server_ends_with_cannot_connect(self):
        sock, port = closed_port()
        self.addCleanup(sock.close)
        host = "localhost" if WINDOWS else "127.0.0.1"
        run = self.start(self.product(presigned(f"http://{host}:{port}/files/a.zip")), "--silent")
        # The direct transfer tries for about a minute before it gives up.
        self.assertEqual(run.wait(240), exit_code_for(12029), run.log_text()[-3000:])
        self.assertIn("Unattended run ended: outcome 12029", run.log_text())
        self.assertEqual(run.work_folders(), [])

    def test_stopped_from_outside_it_cancels_without_asking(self):
        url = self.serve(paced=True)
        # Under Wine a background job cancelled mid-transfer leaves the transfer service dead.
        run = self.start(self.product(presigned(url) if WINDOWS else url), "--silent")
        wait_until(lambda: "Download started" in run.log_text() or not run.alive(), 30, 0.1, "the download")
        time.sleep(0.5)
        run.stop()
        self.assertEqual(run.wait(60), exit_code_for(1602), run.log_text()[-3000:])
        self.assertIn("Unattended run ended: outcome 1602", run.log_text())
        self.assertEqual(run.work_folders(), [])
        self.assertNotIn("Process exited", run.log_text())

    def test_a_command_line_it_does_not_know_is_refused_with_its_usage(self):
        usage = "usage: {name} [--silent | /quiet] [--log FILE]" if WINDOWS else "usage: {name} [--silent] [--log FILE]"
        cases = [
            (["--help"], 'unknown argument "--help"'),
            (["--silent", "--log"], "--log needs a file name"),
            (["--log", "a.log", "--log", "b.log"], "--log is given more than once"),
            (["/quiet"] if not WINDOWS else ["--automation"], None),  # the other system's switch
        ]
        for args, problem in cases:
            with self.subTest(args=args):
                run = self.start(self.product(self.server.url(ARCHIVE_PATH)), *args)
                try:
                    self.assertEqual(run.wait(60), 87)
                    lines = [line.strip() for line in run.stderr_text().splitlines() if "usage:" in line]
                    self.assertEqual(len(lines), 1, run.stderr_text())
                    name = lines[0].split(":", 1)[0]
                    self.assertTrue(lines[0].endswith(usage.format(name=name)), lines[0])
                    if problem:
                        self.assertIn(f": {problem};", lines[0])
                    self.assertEqual(run.log_text(), "", "nothing ran")
                finally:
                    run.close()
        self.assertEqual(self.server.requests(ARCHIVE_PATH), [])

    def test_a_log_file_that_cannot_be_opened_ends_the_start_with_its_reason(self):
        missing = self.target.host_path(os.path.join(self.work, "no-such-folder", "run.log"))
        run = self.start(self.product(self.serve()), "--silent", "--log", missing)
        self.assertEqual(run.wait(60), 82)
        self.assertIn(f'the log file "{missing}" cannot be opened', run.stderr_text())
        self.assertEqual(self.server.requests(ARCHIVE_PATH), [])


if __name__ == "__main__":
    unittest.main()
