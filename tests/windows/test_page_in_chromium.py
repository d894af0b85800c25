"""What only the Windows window shows with its page in headless Chromium (the page's road runs
in tests/e2e/ui/test_page.py on both systems): the page cannot leave its origin nor open a
second window, a crashed renderer brings the page back, and a missing page leaves a window
that still closes. Each run's record of the test runtime is checked."""

import os
import sys
import unittest

HERE = os.path.dirname(__file__)
sys.path.insert(0, HERE)

from chromium_page import ChromiumPage  # noqa: E402
from webview2_relay import BUILD_DIR, WindowsProgram, record_faults, wait_until  # noqa: E402

UI_DIR = os.path.join(BUILD_DIR, "UI")
SHOTS = os.path.join(HERE, "..", "..", "artifacts", "ui-windows")
# The page with a product whose download cannot start: it shows its error and waits.
PRODUCT = '{"productName": "Vornhal Studio Demo", "url": "http://127.0.0.1:9/none.zip", ' \
          '"archive_name": "none.zip", "sha256": "", "requiredSpaceMB": 1, "autoStart": false}'


class PageInChromium(unittest.TestCase):
    def start(self, ui_dir=UI_DIR, ui_files=None):
        self.page = ChromiumPage()
        self.addCleanup(self.page.close)
        self.program = WindowsProgram(self.page.line.port, ui_dir=ui_dir, ui_files=ui_files)
        self.addCleanup(self.program.cleanup)
        self.page.line.wait_connected()
        return self.page

    def finish(self, timeout=30):
        self.page.line.send({"op": "close"})
        self.assertEqual(self.program.wait(timeout), 0)
        self.assertEqual(record_faults(self.program.record()), [], self.program.log_text()[-3000:])

    def test_the_page_neither_leaves_its_origin_nor_opens_windows(self):
        page = self.start(ui_files={"product.json": PRODUCT})
        page.wait_for("return !!window.productDownloader;")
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
        page = self.start(ui_files={"product.json": PRODUCT})
        page.wait_for("return !!window.productDownloader;")
        page.crash_renderer()
        wait_until(lambda: len(page.ops("navigate")) == 2, 20, what="the page navigated again")
        page.wait_for("return !!window.productDownloader;")
        self.finish()

    def test_a_missing_page_leaves_a_window_that_closes(self):
        page = self.start(ui_dir=None, ui_files={"style.css": ""})
        page.wait_for("return document.readyState === 'complete' && document.body.innerText.includes('Not found');")
        os.makedirs(SHOTS, exist_ok=True)
        with open(os.path.join(SHOTS, "missing-page.png"), "wb") as f:
            f.write(page.screenshot_png())
        # No page answers the close request: the window goes after its deadline.
        self.finish()


if __name__ == "__main__":
    unittest.main()
