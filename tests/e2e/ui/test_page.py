"""The product page in the real program: the whole road and its failures, clicked through
WebKitWebDriver, with a test product served from 127.0.0.1. Screenshots go to artifacts/ui/."""

import glob
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))

from demo_product import make_installer_archive, product_settings  # noqa: E402
from e2e import ARTIFACTS, BUILD_DIR, AppFolder, Desktop, WebDriver, wait_until  # noqa: E402
from test_server import TestServer  # noqa: E402

SHOTS = os.path.join(ARTIFACTS, "ui")
ARCHIVE_PATH = "/files/VornhalStudioDemo.zip"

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
        cls.desktop = Desktop().__enter__()
        cls.work = AppFolder()  # only for a private folder holding the archives
        cls.record = os.path.join(cls.work.root, "installer-record.txt")
        cls.archive, cls.sha = make_installer_archive(cls.work.root, cls.record, payload_size=6 << 20)
        cls.archive_size = os.path.getsize(cls.archive)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()
        cls.desktop.__exit__(None, None, None)

    def setUp(self):
        if os.path.exists(self.record):
            os.remove(self.record)
        self.server = TestServer().__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def serve(self, paced=False):
        plan = dict(file=self.archive)
        if paced:  # about 6 s for the archive, so there is time to act in the middle
            plan.update(chunk_size=64 << 10, chunk_delay=0.06)
        self.server.route(ARCHIVE_PATH, **plan)
        return self.server.url(ARCHIVE_PATH)

    def start(self, env=None, page_settings=None, **settings):
        product = product_settings(settings.pop("url"), settings.pop("sha256", self.sha), **settings)
        files = {"product.json": json.dumps(product, indent=2)}
        if page_settings is not None:
            files["page-settings.json"] = json.dumps(page_settings)
        folder = AppFolder(ui_dir=os.path.join(BUILD_DIR, "UI"), files=files)
        self.addCleanup(folder.cleanup)
        app = folder.start(self.desktop, automation=True, env=env)
        page = WebDriver(app)
        self.addCleanup(page.close)
        self.folder, self.app, self.page = folder, app, page
        return page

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
                      f"log:\n{self.folder.log_text()[-3000:]}")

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

    def press_key(self, key):
        """One key press through WebDriver's input actions (real key events in the page)."""
        self.page._request("POST", f"/session/{self.page.session}/actions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})

    def work_folders(self):
        return glob.glob(os.path.join(self.folder.tmp_dir, "{*}"))

    def click_close_button(self):
        # Park the pointer first, so the click is always a movement onto the button.
        self.desktop.run("xdotool", "mousemove", "1", "1")
        self.app.click_close_button()

    def finish(self, expected_exit=0):
        """Closes through the window's close button and checks the program's end."""
        self.click_close_button()
        self.assertEqual(self.app.wait(30), expected_exit)

    # --- the road ---

    def test_whole_road_to_the_installer_exit_code(self):
        url = self.serve(paced=True)
        self.start(url=url)
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > self.archive_size * 0.3, "mid-download")
        self.shot("download")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the installer's end", timeout=60)
        self.assertEqual(s["exitCode"], 0)
        self.assertEqual(s["headline"], "Vornhal Studio Demo is installed.")
        self.shot("done")
        with open(self.record) as f:
            record = f.read().splitlines()
        self.assertEqual(record[1:5], ["arg: --mode", "arg: unattended", "arg: --edition", "arg: Demo Edition"])
        self.assertEqual(record[-1], "exit 0")
        self.assertTrue(self.work_folders(), "work folders exist before the close")
        self.finish()
        self.assertEqual(self.work_folders(), [], "work folders removed at close")
        self.assertIn("Process exited code=0", self.folder.log_text())

    def test_cancel_during_download_then_retry(self):
        url = self.serve(paced=True)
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
        self.press_key("\ue007")
        wait_until(lambda: len(self.server.requests("/files/missing.zip")) == 2, 20, 0.1, "the second request")
        self.wait_state(lambda s: s["phase"] == "failed" and s["code"] == 404, "the second failure")
        self.finish()

    def test_wrong_sha256_is_shown_as_its_sentence_and_reported(self):
        url = self.serve()
        with TestServer(tls=True) as webhook:
            webhook.route("/webhook/product-team", body=b"1")
            self.start(url=presigned(url), sha256="0" * 64, page_settings={"errorReports": True},
                       env={"VRH_TEAMS_WEBHOOK_URL": webhook.url("/webhook/product-team"),
                            "VRH_CA_BUNDLE": webhook.ca_file})
            s = self.wait_state(lambda s: s["phase"] == "failed", "the refused download")
            self.assertEqual((s["step"], s["code"]), ("download", 23))
            sentence = "The downloaded file failed its integrity check: it is damaged or not the expected file."
            self.assertEqual(s["headline"], sentence)
            self.shot("integrity")

            self.click("btn-report")
            self.page.wait_for("return window.productDownloader.state.report === 'sent';")
            self.shot("report-sent")
            posts = webhook.requests("/webhook/product-team")
            self.assertEqual(len(posts), 1)
            card = json.loads(posts[0]["body"])
            self.assertEqual(card["summary"], sentence)
            self.assertIn("Download started: VornhalStudioDemo.zip", card["sections"][0]["text"])
            self.assertNotIn("X-Amz-Signature", posts[0]["body"].decode("utf-8"))
            self.finish()

    def test_a_busy_server_is_shown_with_the_wait_before_the_next_attempt(self):
        # The background transfer (a plain URL): two answers of 503, then the file.
        self.server.route(ARCHIVE_PATH, responses=[dict(status=503), dict(status=503), dict(file=self.archive)])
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

    def test_close_during_download_confirmed_ends_with_0(self):
        url = self.serve(paced=True)
        self.start(url=url)
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "download under way")
        self.click_close_button()
        self.wait_state(lambda s: s["confirming"], "the close question")
        self.shot("close-question")
        self.assertTrue(self.app.alive())
        self.click("btn-confirm-close")
        self.assertEqual(self.app.wait(30), 0)
        self.assertEqual(self.work_folders(), [])
        self.assertNotIn("Process exited", self.folder.log_text())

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
        self.assertEqual(self.work_folders(), [])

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
