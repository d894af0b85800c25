"""doLaunchSetup in the real window: hidden while the installer runs, back with the reply."""

import os
import tempfile
import unittest

from e2e import AppFolder, Desktop, WebDriver

PAGE_DIR = os.path.join(os.path.dirname(__file__), "..", "shell", "page")

# Records which windows of the program are visible while it waits for the installer.
INSTALLER = """#!/bin/sh
sleep 1
xdotool search --onlyvisible --pid "$PPID" > "$0.visible" 2>&1
exit 5
"""


class LaunchWindowTest(unittest.TestCase):
    def test_window_hidden_during_the_run_and_shown_by_the_reply(self):
        installer_dir = tempfile.TemporaryDirectory(prefix="vrh-e2e-install-")
        self.addCleanup(installer_dir.cleanup)
        installer = os.path.join(installer_dir.name, "setup.sh")
        with open(installer, "w") as f:
            f.write(INSTALLER)
        os.chmod(installer, 0o755)

        with Desktop() as desktop:
            folder = AppFolder(ui_dir=PAGE_DIR)
            self.addCleanup(folder.cleanup)
            app = folder.start(desktop, automation=True)
            with WebDriver(app) as page:
                page.wait_for("return typeof events !== 'undefined'")
                window = app.window()
                page.execute("window.chrome.webview.postMessage({action: 'doLaunchSetup', callbackId: 'launch',"
                             " unzipdir: arguments[0], launcherName: 'setup.sh'})", installer_dir.name)
                reply = page.wait_for("return events.filter(e => e.record && e.record.cbid === 'launch')[0]",
                                      timeout=30)
                self.assertEqual(reply["kind"], "complete")
                self.assertEqual(reply["record"]["result"], 5)
                with open(installer + ".visible") as f:
                    self.assertNotIn(window, f.read().split())
                self.assertIn(window, app.visible_windows())
            app.terminate()
            app.wait()
            self.assertIn("Process exited code=5", folder.log_text())


if __name__ == "__main__":
    unittest.main()
