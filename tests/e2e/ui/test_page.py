"""The product page in the real program: the whole road and its failures, with a test product
served from 127.0.0.1. On Linux the window in WebKitGTK, clicked through WebKitWebDriver;
with VRH_E2E_TARGET=windows the Windows program under Wine, its page in headless Chromium
through the test WebView2 runtime (e2e_target.py), each run's record of the runtime checked.
Screenshots go to artifacts/ui/ (artifacts/ui-windows/)."""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))

from demo_product import product_settings  # noqa: E402
from e2e import wait_until  # noqa: E402
from e2e_target import CANCELS_JOBS, INSTALLER_CODES, SHOTS, Target  # noqa: E402
from test_server import TestServer  # noqa: E402

ARCHIVE_PATH = "/files/VornhalStudioDemo.zip"
DEMO_WORDS = ["--mode", "unattended", "--edition", "Demo Edition"]

STATE = """
const road = window.productDownloader;
if (!road) return null;
const s = road.state;
return {step: s.step, phase: s.phase, code: s.error ? s.error.code : null,
        headline: document.getElementById('headline').textContent,
        subline: document.getElementById('subline').textContent,
        stats: document.getElementById('stats').textContent,
        reportOffered: !document.getElementById('btn-report').hidden,
        devNotice: document.getElementById('dev-notice').hidden ? '' : document.getElementById('dev-notice').textContent,
        done: s.progress.done, total: s.progress.total, exitCode: s.exitCode,
        confirming: s.confirmingClose, closing: s.closing, marked: window.markedBeforeReload === true};
"""


def presigned(url):
    """The form of a pre-signed storage link, which takes the direct transfer."""
    return url + "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=00&bucket=demo.s3.amazonaws.com"


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.target = Target()
        cls.work = tempfile.mkdtemp(prefix="vrh-e2e-archives-")
        cls.record = os.path.join(cls.work, "installer-record.txt")
        cls.archives = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)
        cls.target.close()

    def setUp(self):
        if os.path.exists(self.record):
            os.remove(self.record)
        self.server = TestServer().__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.exit_code = 0

    def archive(self):
        """The demo archive whose installer ends with self.exit_code, and its digest."""
        if self.exit_code not in self.archives:
            folder = os.path.join(self.work, f"exit-{self.exit_code}")
            os.makedirs(folder, exist_ok=True)
            self.archives[self.exit_code] = self.target.archive(folder, self.record, self.exit_code)
        return self.archives[self.exit_code]

    def serve(self, paced=False):
        plan = dict(file=self.archive()[0])
        if paced:  # about 6 s for the archive, so there is time to act in the middle
            plan.update(chunk_size=64 << 10, chunk_delay=0.06)
        self.server.route(ARCHIVE_PATH, **plan)
        return self.server.url(ARCHIVE_PATH)

    def cancellable(self, url):
        """A transfer the test may cancel mid-way (see CANCELS_JOBS)."""
        return url if CANCELS_JOBS else presigned(url)

    def start(self, env=None, page_settings=None, **settings):
        settings = {**self.target.installer_settings(self.record, self.exit_code), **settings}
        product = product_settings(settings.pop("url"), settings.pop("sha256", self.archive()[1]), **settings)
        files = {} if page_settings is None else {"page-settings.json": json.dumps(page_settings)}
        self.run_ = self.target.start(product, env, files)
        self.addCleanup(self.run_.close)
        self.page = self.run_.page
        return self.page

    def state(self):
        try:
            return self.page.execute(STATE)
        except RuntimeError as error:
            # A script sent while the page reloads is dropped with the old document.
            if "no such frame" in str(error) or "unload" in str(error):
                return None
            raise

    def wait_state(self, predicate, what, timeout=30):
        last = {}

        def check():
            last["state"] = self.state()
            return last["state"] and predicate(last["state"])

        try:
            wait_until(check, timeout, 0.1, what)
            return last["state"]
        except TimeoutError:
            self.fail(f"timed out waiting for {what}; last state {last.get('state')}; "
                      f"log:\n{self.run_.log_text()[-3000:]}")

    def shot(self, name):
        # The page as the web view draws it (X captures of an automated view stay blank).
        os.makedirs(SHOTS, exist_ok=True)
        # Two animation frames, so the picture shows the state just read.
        self.page.execute_async("const done = arguments[arguments.length - 1];"
                                "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        with open(os.path.join(SHOTS, name + ".png"), "wb") as f:
            f.write(self.page.screenshot_png())

    def click(self, button_id):
        self.page.execute(f"document.getElementById('{button_id}').click(); return true;")

    def ended(self, expected_exit=0, timeout=30):
        self.assertEqual(self.run_.wait(timeout), expected_exit)
        self.assertEqual(self.run_.faults(), [])

    def finish(self, expected_exit=0):
        """Closes through the window's close button and checks the program's end."""
        self.run_.press_close_button()
        self.ended(expected_exit)

    # --- the road ---

    def test_whole_road_to_the_installer_exit_code(self):
        url = self.serve(paced=True)
        self.start(url=url)
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > self.archive_size() * 0.3, "mid-download")
        self.shot("download")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the installer's end", timeout=60)
        self.assertEqual(s["exitCode"], 0)
        self.assertEqual(s["headline"], "Vornhal Studio Demo is installed.")
        self.shot("done")
        self.assertEqual(self.target.installer_words(self.record), DEMO_WORDS)
        self.assertTrue(self.run_.work_folders(), "work folders exist before the close")
        self.finish()
        self.assertEqual(self.run_.work_folders(), [], "work folders removed at close")
        self.assertIn("Process exited code=0", self.run_.log_text())

    def archive_size(self):
        return os.path.getsize(self.archive()[0])

    def test_installer_exit_codes_restart_and_failure(self):
        for code, phase in INSTALLER_CODES:
            with self.subTest(code=code):
                self.exit_code = code
                self.start(url=presigned(self.serve()))
                try:
                    s = self.wait_state(lambda s: s["step"] in ("install", "done") and s["phase"] in ("finished", "failed"),
                                        "the installer's end", timeout=60)
                    self.assertEqual(s["phase"], phase)
                    self.assertIn(code, (s["exitCode"], s["code"]))
                    self.shot(f"installer-{code}")
                    self.finish()
                    self.assertIn(f"Process exited code={code}", self.run_.log_text())
                finally:
                    self.run_.close()  # one copy of the program at a time

    def test_cancel_during_download_then_retry(self):
        url = self.cancellable(self.serve(paced=True))
        self.start(url=url)
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "download under way")
        self.click("btn-cancel")
        s = self.wait_state(lambda s: s["phase"] == "failed", "the cancelled download")
        self.assertEqual(s["code"], 1602)
        self.assertEqual(s["headline"], "The download was cancelled.")
        self.shot("cancelled")
        self.click("btn-retry")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the road after Retry", timeout=60)
        self.assertEqual(s["exitCode"], 0)
        self.finish()

    def test_missing_file_is_shown_as_its_sentence(self):
        self.start(url=presigned(self.server.url("/files/missing.zip")))
        s = self.wait_state(lambda s: s["phase"] == "failed", "the failed download")
        self.assertEqual((s["step"], s["code"]), ("download", 404))
        self.assertEqual(s["headline"], "The installation file is not on the server (HTTP 404). It may have been "
                                        "moved or removed: ask the product team for the current download.")
        # This build gives reports nowhere to go: no Send report, and the page says whom to tell.
        self.assertFalse(s["reportOffered"])
        self.assertEqual(s["subline"], "You can try again. If it keeps failing, tell the product team what "
                                       "“Details” shows.")
        self.page.execute("document.querySelector('#details summary').click(); return true;")
        details = self.page.execute("return document.getElementById('details-text').textContent;")
        self.assertIn("Code: 404 (0x194)", details)
        self.shot("not-found")
        # The keyboard lands on Try again; Enter there asks the server once more.
        self.assertEqual(self.page.execute("return document.activeElement.id;"), "btn-retry")
        self.page.press_key("\ue007")
        wait_until(lambda: len(self.server.requests("/files/missing.zip")) == 2, 20, 0.1, "the second request")
        self.wait_state(lambda s: s["phase"] == "failed" and s["code"] == 404, "the second failure")
        self.finish()

    def test_wrong_sha256_is_shown_as_its_sentence_and_reported(self):
        url = self.serve()
        with TestServer(tls=True) as webhook:
            webhook.route("/webhook/product-team", body=b"1")
            self.start(url=presigned(url), sha256="0" * 64, page_settings={"errorReports": True},
                       env=self.target.webhook_env(webhook))
            s = self.wait_state(lambda s: s["phase"] == "failed", "the refused download")
            self.assertEqual((s["step"], s["code"]), ("download", 23))
            sentence = "The downloaded file failed its integrity check: it is damaged or not the expected file."
            self.assertEqual(s["headline"], sentence)
            self.shot("integrity")

            self.click("btn-report")
            self.page.wait_for("return window.productDownloader.state.report === 'sent';")
            self.shot("report-sent")
            self.finish()  # the post itself is synchronous: it has reached the server by now
            posts = webhook.requests("/webhook/product-team")
            self.assertEqual(len(posts), 1)
            card = json.loads(posts[0]["body"])
            self.assertEqual(card["summary"], sentence)
            self.assertIn("Download started: VornhalStudioDemo.zip", card["sections"][0]["text"])
            self.assertNotIn("X-Amz-Signature", posts[0]["body"].decode("utf-8"))

    def test_a_busy_server_is_shown_with_the_wait_before_the_next_attempt(self):
        # The background transfer (a plain URL): two answers of 503, then the file.
        self.server.route(ARCHIVE_PATH, responses=[dict(status=503), dict(status=503), dict(file=self.archive()[0])])
        self.start(url=self.server.url(ARCHIVE_PATH))
        s = self.wait_state(lambda s: "trying again in 4 s" in s["subline"], "the second wait", timeout=30)
        self.assertEqual(s["subline"], "The server answered 503; trying again in 4 s (attempt 2 of 20)")
        self.assertNotIn("left", s["stats"])
        self.shot("retry-wait")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the installer's end", timeout=60)
        self.assertEqual(s["exitCode"], 0)
        self.finish()

    def test_plain_http_without_a_checksum_is_refused_before_any_download(self):
        self.start(url=self.serve(), sha256="")
        s = self.wait_state(lambda s: s["phase"] == "failed", "the refusal")
        self.assertEqual(s["step"], "settings")
        self.assertTrue(s["headline"].startswith("The installer would come over an unprotected connection (http)"),
                        s["headline"])
        self.shot("unverified-http")
        self.assertEqual(self.server.requests(ARCHIVE_PATH), [])
        self.finish()

    def test_a_login_page_in_place_of_the_archive_is_named(self):
        # A product that allows plain http without a checksum, on a network with a login page.
        self.server.route(ARCHIVE_PATH, body=b"<!DOCTYPE html><html><body>Sign in to the Wi-Fi</body></html>",
                          headers={"Content-Type": "text/html"})
        self.start(url=self.server.url(ARCHIVE_PATH), sha256="", allowUnverifiedHttp=True, env={"VRH_IS_DEV": "1"})
        s = self.wait_state(lambda s: s["phase"] == "failed", "the unreadable archive", timeout=30)
        self.assertEqual((s["step"], s["code"]), ("extract", 2))
        self.assertTrue(s["headline"].startswith("A web page arrived instead of the installer. A network login page"),
                        s["headline"])
        # Developer mode says that these settings let an unverified installer through.
        self.assertIn("allowUnverifiedHttp", s["devNotice"])
        self.shot("login-page")
        self.finish()

    def test_too_little_disk_space_is_reported_before_any_download(self):
        url = self.serve()
        self.start(url=url, requiredSpaceMB=1 << 40)
        s = self.wait_state(lambda s: s["phase"] == "failed", "the disk check")
        self.assertEqual(s["step"], "check")
        self.assertTrue(s["headline"].startswith("There is not enough free disk space:"), s["headline"])
        self.shot("disk-space")
        self.assertEqual(self.server.requests(ARCHIVE_PATH), [])
        self.finish()
        self.assertEqual(self.server.requests(ARCHIVE_PATH), [])

    def test_close_during_download_keep_going_then_stop_and_close(self):
        url = self.cancellable(self.serve(paced=True))
        self.start(url=url)
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "download under way")
        self.run_.press_close_button()
        self.wait_state(lambda s: s["confirming"], "the close question")
        self.shot("close-question")
        self.click("btn-keep")
        self.wait_state(lambda s: not s["confirming"] and s["step"] == "download", "the download going on")
        self.assertTrue(self.run_.alive())
        self.run_.press_close_button()
        self.wait_state(lambda s: s["confirming"], "the close question again")
        self.click("btn-confirm-close")
        self.ended()
        self.assertEqual(self.run_.work_folders(), [], self.run_.log_text()[-3000:])
        self.assertNotIn("Process exited", self.run_.log_text())

    def test_reload_in_the_middle_leaves_the_program_working(self):
        url = self.serve(paced=True)
        page = self.start(url=url)
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "download under way")
        # The old page is marked, so only the reloaded one can satisfy the wait.
        page.execute("window.markedBeforeReload = true; setTimeout(() => location.reload(), 0); return true;")
        s = self.wait_state(lambda s: not s["marked"] and s["step"] == "download" and s["done"] > 0,
                            "the reloaded page following")
        self.shot("after-reload")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the installer's end", timeout=60)
        self.assertEqual(s["exitCode"], 0)
        self.assertEqual(len(self.server.requests(ARCHIVE_PATH)), 1, "the reloaded page started no second download")
        self.finish()
        self.assertEqual(self.run_.work_folders(), [])

    def test_developer_mode_shows_the_log_and_the_inspector_button(self):
        url = self.serve()
        page = self.start(url=url, sha256="1" * 64, env={"VRH_IS_DEV": "1"})
        self.wait_state(lambda s: s["phase"] == "failed", "the refused download")
        visible = "return !document.getElementById(arguments[0]).hidden;"
        self.assertTrue(page.execute(visible, "btn-inspector"))
        self.click("btn-log")
        page.wait_for("return document.getElementById('log-text').textContent.includes('Download started');")
        text = page.execute("return document.getElementById('log-text').textContent;")
        self.assertIn("[UI] Download started: VornhalStudioDemo.zip", text)
        self.assertIn("[DEBUG]", text, "the developer log includes debug lines")
        self.shot("developer-log")
        self.finish()


if __name__ == "__main__":
    unittest.main()
