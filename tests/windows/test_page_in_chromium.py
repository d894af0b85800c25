"""The product page in a real browser engine, driven by the Windows program under Wine: the
test WebView2 runtime relays to headless Chromium (chromium_page.py). The road of the page's
own end-to-end suite (tests/e2e/ui) with Windows stand-ins: both transfers from a local
server, the extraction, the installer stand-in's exit code (3010, and a failure), the close
question (keep going, then stop and close), cancel and retry, a missing file, too little
disk space, a reload in the middle, the error report, developer mode, a missing page, a
crashed renderer. Each run's
record must show the runtime used as the SDK asks. Screenshots go to artifacts/ui-windows/."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e", "ui"))

from chromium_page import ChromiumPage  # noqa: E402
from demo_product import make_installer_archive, product_settings  # noqa: E402
from test_page import ARCHIVE_PATH, STATE, presigned  # noqa: E402
from test_server import TestServer  # noqa: E402
from webview2_relay import BUILD_DIR, EMULATOR, WindowsProgram, record_faults, wait_until, windows_path  # noqa: E402

REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
SHOTS = os.path.join(REPO, "artifacts", "ui-windows")
EXIT_STUB = os.environ.get("VRH_EXIT_STUB", "")
TRUST_AUTHORITY = os.environ.get("VRH_TRUST_AUTHORITY", "")
UI_DIR = os.path.join(BUILD_DIR, "UI")


class PageInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = os.path.join(REPO, "artifacts", "tmp-ui-windows")
        shutil.rmtree(cls.work, ignore_errors=True)
        os.makedirs(cls.work)
        # The demo archive with the Windows stand-in as its installer: it records its command
        # line into the file its first word names and exits with its second word.
        cls.archive, cls.sha = make_installer_archive(cls.work, os.path.join(cls.work, "unused"), payload_size=6 << 20)
        with zipfile.ZipFile(cls.archive, "a") as archive:
            archive.write(EXIT_STUB, "Setup.exe")
        with open(cls.archive, "rb") as f:
            cls.sha = hashlib.sha256(f.read()).hexdigest()
        cls.record = os.path.join(cls.work, "installer-record.txt")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        if os.path.exists(self.record):
            os.remove(self.record)
        self.server = TestServer().__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def serve(self, paced=False):
        plan = dict(file=self.archive)
        if paced:
            plan.update(chunk_size=64 << 10, chunk_delay=0.06)
        self.server.route(ARCHIVE_PATH, **plan)
        return self.server.url(ARCHIVE_PATH)

    def start(self, url, exit_code=0, env=None, **settings):
        product = product_settings(url, settings.pop("sha256", self.sha), launcherName="Setup.exe",
                                   skuSettings={"installerArgs": f'"{windows_path(self.record)}" {exit_code}'},
                                   **settings)
        self.page = ChromiumPage()
        self.addCleanup(self.page.close)
        self.program = WindowsProgram(self.page.line.port, ui_dir=UI_DIR,
                                      ui_files={"product.json": json.dumps(product, indent=2)}, env=env)
        self.addCleanup(self.program.cleanup)
        self.page.line.wait_connected()
        return self.page

    def state(self):
        try:
            return self.page.execute(STATE)
        except RuntimeError as error:
            if "no such frame" in str(error):
                return None
            raise

    def wait_state(self, predicate, what, timeout=60):
        last = {}

        def check():
            last["state"] = self.state()
            return last["state"] and predicate(last["state"])

        try:
            wait_until(check, timeout, 0.2, what)
            return last["state"]
        except TimeoutError:
            self.fail(f"timed out waiting for {what}; last state {last.get('state')}")

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.page.execute_async("const done = arguments[arguments.length - 1];"
                                "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        with open(os.path.join(SHOTS, name + ".png"), "wb") as f:
            f.write(self.page.screenshot_png())

    def click(self, button_id):
        self.page.execute(f"document.getElementById('{button_id}').click(); return true;")

    def finish(self, timeout=60):
        """The window's close button, then a clean end: the runtime used as the SDK asks."""
        self.page.line.send({"op": "close"})
        self.assertEqual(self.program.wait(timeout), 0)
        self.assertEqual(record_faults(self.program.record()), [], self.program.log_text()[-3000:])

    def test_whole_road_direct_transfer_to_the_installer_exit_code(self):
        self.start(presigned(self.serve(paced=True)), exit_code=3010)
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "mid-download")
        self.shot("download")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the installer's end", timeout=120)
        self.assertEqual(s["exitCode"], 3010)
        self.shot("done-restart")
        with open(self.record, encoding="utf-8") as f:
            self.assertIn("Setup.exe", f.read())
        self.finish()
        self.assertIn("Process exited code=3010", self.program.log_text())

    def test_background_job_and_a_failing_installer(self):
        self.start(self.serve(), exit_code=1603)
        s = self.wait_state(lambda s: s["phase"] in ("finished", "failed") and s["step"] == "install",
                            "the installer's end", timeout=120)
        self.assertIn(1603, (s["exitCode"], s["code"]))
        self.shot("installer-failed")
        self.assertTrue(self.server.requests(ARCHIVE_PATH))
        self.finish()

    def test_close_question_keep_going_then_stop_and_close(self):
        self.start(presigned(self.serve(paced=True)))
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "download under way")
        self.page.line.send({"op": "close"})
        self.wait_state(lambda s: s["confirming"], "the close question")
        self.shot("close-question")
        self.click("btn-keep")
        self.wait_state(lambda s: not s["confirming"] and s["step"] == "download", "the download going on")
        self.assertTrue(self.program.alive())
        self.page.line.send({"op": "close"})
        self.wait_state(lambda s: s["confirming"], "the close question again")
        self.click("btn-confirm-close")
        self.assertEqual(self.program.wait(60), 0)
        self.assertEqual(record_faults(self.program.record()), [])
        self.assertNotIn("Process exited", self.program.log_text())

    def test_cancel_during_download_then_retry(self):
        self.start(presigned(self.serve(paced=True)))
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "download under way")
        self.click("btn-cancel")
        s = self.wait_state(lambda s: s["phase"] == "failed", "the cancelled download")
        self.assertEqual((s["code"], s["headline"]), (1602, "The download was cancelled."))
        self.click("btn-retry")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the road after Retry", timeout=120)
        self.assertEqual(s["exitCode"], 0)
        self.finish()

    def test_missing_file_is_shown_as_its_sentence_and_enter_asks_again(self):
        self.start(presigned(self.server.url("/files/missing.zip")))
        s = self.wait_state(lambda s: s["phase"] == "failed", "the failed download")
        self.assertEqual((s["step"], s["code"]), ("download", 404))
        self.assertEqual(s["headline"], "The installation file was not found on the server.")
        self.shot("not-found")
        self.assertEqual(self.page.execute("return document.activeElement.id;"), "btn-retry")
        self.page.press_key("\ue007")
        wait_until(lambda: len(self.server.requests("/files/missing.zip")) == 2, 20, 0.1, "the second request")
        self.finish()

    def test_too_little_disk_space_is_reported_before_any_download(self):
        self.start(presigned(self.serve()), requiredSpaceMB=1 << 40)
        s = self.wait_state(lambda s: s["phase"] == "failed", "the disk check")
        self.assertEqual(s["step"], "check")
        self.assertTrue(s["headline"].startswith("There is not enough free disk space:"), s["headline"])
        self.finish()
        self.assertEqual(self.server.requests(ARCHIVE_PATH), [])

    def test_reload_in_the_middle_leaves_the_program_working(self):
        page = self.start(presigned(self.serve(paced=True)))
        self.wait_state(lambda s: s["step"] == "download" and s["done"] > 0, "download under way")
        page.execute("window.markedBeforeReload = true; setTimeout(() => location.reload(), 0); return true;")
        self.wait_state(lambda s: not s["marked"] and s["step"] == "download" and s["done"] > 0,
                        "the reloaded page following")
        s = self.wait_state(lambda s: s["phase"] == "finished", "the installer's end", timeout=120)
        self.assertEqual(s["exitCode"], 0)
        self.assertEqual(len(self.server.requests(ARCHIVE_PATH)), 1, "the reloaded page started no second download")
        self.finish()

    def test_a_missing_page_leaves_a_window_that_closes(self):
        self.page = ChromiumPage()
        self.addCleanup(self.page.close)
        self.program = WindowsProgram(self.page.line.port, ui_files={"style.css": ""})
        self.addCleanup(self.program.cleanup)
        self.page.line.wait_connected()
        wait_until(lambda: self.page.ops("navigate"), 30, what="the start page")
        self.page.wait_for("return document.readyState === 'complete' && document.body.innerText.includes('Not found');")
        self.shot("missing-page")
        # No page answers the close request: the window goes after its deadline.
        self.finish(timeout=30)

    def test_wrong_sha256_is_reported_to_the_webhook(self):
        url = self.serve()
        with TestServer(tls=True) as webhook:
            webhook.route("/webhook/product-team", body=b"1")
            # WinHTTP trusts the machine's store: the test authority joins the prefix's.
            subprocess.run(EMULATOR + [TRUST_AUTHORITY, windows_path(webhook.ca_file)], check=True, timeout=60)
            self.start(presigned(url), sha256="0" * 64,
                       # By name, as the WinHTTP layer's own HTTPS case: Wine's secure channel
                       # fails the handshake (12157) with an address for a name.
                       env={"VRH_TEAMS_WEBHOOK_URL": webhook.url("/webhook/product-team").replace("127.0.0.1", "localhost"),
                            "VRH_CA_BUNDLE": windows_path(webhook.ca_file)})
            s = self.wait_state(lambda s: s["phase"] == "failed", "the refused download")
            self.assertEqual((s["step"], s["code"]), ("download", 23))
            self.click("btn-report")
            self.page.wait_for("return window.productDownloader.state.report === 'sent';", timeout=60)
            self.shot("report-sent")
            self.finish()
            posts = webhook.requests("/webhook/product-team")
            self.assertEqual(len(posts), 1, self.program.log_text()[-3000:])
            self.assertNotIn("X-Amz-Signature", posts[0]["body"].decode("utf-8"))

    def test_developer_mode_shows_the_log_and_the_inspector_button(self):
        self.start(presigned(self.serve()), sha256="1" * 64, env={"VRH_IS_DEV": "1"})
        self.wait_state(lambda s: s["phase"] == "failed", "the refused download")
        self.assertTrue(self.page.execute("return !document.getElementById('btn-inspector').hidden;"))
        self.assertEqual(self.page.settings, {"op": "settings", "contextMenus": True, "devTools": True})
        self.click("btn-log")
        self.page.wait_for("return document.getElementById('log-text').textContent.includes('Download started');")
        self.shot("developer-log")
        self.finish()

    def test_the_page_neither_leaves_its_origin_nor_opens_windows(self):
        page = self.start(presigned(self.serve()), sha256="1" * 64)
        self.wait_state(lambda s: s["phase"] == "failed", "the page")
        page.execute("window.markedBeforeLeaving = true; location.href = 'https://elsewhere.invalid/'; return true;")
        wait_until(lambda: page.ops("navigationDecision")[1:], 20, what="the program's decision")
        self.assertTrue(page.ops("navigationDecision")[-1]["cancel"])
        self.assertTrue(page.wait_for("return window.markedBeforeLeaving === true;"), "the page stayed")
        page.execute("window.open('https://elsewhere.invalid/popup'); return true;")
        decision = wait_until(lambda: page.ops("newWindowDecision"), 20, what="the program asked first")[0]
        self.assertTrue(decision["handled"])
        wait_until(lambda: len([t for t in page.devtools.call("Target.getTargets")["targetInfos"]
                                if t["type"] == "page"]) == 1, 10, what="no second window")
        self.finish()

    def test_a_crashed_renderer_brings_the_page_back(self):
        self.start(presigned(self.serve()), sha256="1" * 64)
        self.wait_state(lambda s: s["phase"] == "failed", "the first page")
        self.page.crash_renderer()
        wait_until(lambda: len(self.page.ops("navigate")) == 2, 20, what="the page navigated again")
        self.wait_state(lambda s: s["step"] is not None, "the page back")
        self.finish()


if __name__ == "__main__":
    unittest.main()
