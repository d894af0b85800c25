"""The program the page's end-to-end suite (tests/e2e/ui) drives: the Linux window in
WebKitGTK under Xvfb (e2e.py), or, with VRH_E2E_TARGET=windows, the Windows program under Wine
with the test WebView2 runtime relaying its page to headless Chromium
(tests/windows/chromium_page.py). Both give one surface:

    target = Target()                          # once per suite; target.close() at the end
    archive, sha = target.archive(folder)      # the demo product with this system's installer
    settings = target.installer_settings(record, exit_code)   # launcher and its arguments
    run = target.start(product, env)           # the program with a UI folder carrying product.json
    run.page                                   # execute, execute_async, wait_for, screenshot_png, press_key
    run.press_close_button(); run.wait(timeout); run.alive(); run.log_text(); run.work_folders()
    run.faults()                               # the Windows runtime's record: what it shows broken
    target.installer_words(record)             # the words the installer was started with
    target.webhook_env(webhook)                # the settings that send the error report there

An unattended run (--silent), no page driver attached:

    run = target.start_unattended(product, args, env)   # args after the program's name
    run.wait(timeout); run.stop()              # stop: the close request a deployment tool sends
    run.stderr_text(); run.log_text(); run.work_folders(); run.faults()
    target.host_path(path)                     # a path of this machine as the program names it
"""

import getpass
import glob
import json
import os
import re
import subprocess
import sys
import zipfile

import demo_product
from e2e import ARTIFACTS, BUILD_DIR, AppFolder, Desktop, WebDriver

WINDOWS = os.environ.get("VRH_E2E_TARGET") == "windows"
SHOTS = os.path.join(ARTIFACTS, "ui-windows" if WINDOWS else "ui")
# Under Wine a background job cancelled mid-transfer leaves the transfer service dead for every
# later job of the prefix: the suite cancels direct transfers only there.
CANCELS_JOBS = not WINDOWS
# Installer exit codes and the page's phase for each. A POSIX exit status has 8 bits: the
# Windows restart code (3010) and the MSI failure (1603) can come from a Windows installer only.
INSTALLER_CODES = ((3010, "finished"), (1603, "failed")) if WINDOWS else ((1, "failed"),)
GUID_FOLDER = re.compile(r"\{[0-9A-F-]{36}\}$")


class LinuxProgram:
    """The Linux program in a folder of its own beside a copy of UI/ carrying product.json."""

    def __init__(self, desktop, product, files=None):
        self.desktop = desktop
        self.folder = AppFolder(ui_dir=os.path.join(BUILD_DIR, "UI"),
                                files={"product.json": json.dumps(product, indent=2), **(files or {})})

    def wait(self, timeout=30):
        return self.app.wait(timeout)

    def alive(self):
        return self.app.alive()

    def log_text(self):
        return self.folder.log_text()

    def work_folders(self):
        return glob.glob(os.path.join(self.folder.tmp_dir, "{*}"))

    def faults(self):
        return []

    def close(self):
        self.folder.cleanup()


class LinuxRun(LinuxProgram):
    def __init__(self, desktop, product, env, files=None):
        super().__init__(desktop, product, files)
        self.app = self.folder.start(desktop, automation=True, env=env)
        self.page = WebDriver(self.app)

    def press_close_button(self):
        # Park the pointer first, so the click is always a movement onto the button.
        self.desktop.run("xdotool", "mousemove", "1", "1")
        self.app.click_close_button()

    def close(self):
        self.page.close()
        super().close()


class LinuxUnattendedRun(LinuxProgram):
    def __init__(self, desktop, product, args, env):
        super().__init__(desktop, product)
        self.app = self.folder.start(desktop, env=env, args=args)

    def start_again(self, args):
        """Another copy beside this one (the same single-instance guard); it has wait()."""
        return self.folder.start(self.desktop, args=args)

    def stop(self):
        self.app.terminate()

    def visible_windows(self):
        return self.app.visible_windows()

    def stderr_text(self):
        return self.app.stderr_text()


class LinuxTarget:
    def __init__(self):
        self.desktop = Desktop().__enter__()

    def archive(self, folder, record, exit_code=0):
        return demo_product.make_installer_archive(folder, record, exit_code=exit_code, payload_size=6 << 20)

    def installer_settings(self, record, exit_code=0):
        return {}  # the demo archive's own launcher and arguments

    def installer_words(self, record):
        with open(record) as f:
            return [line[len("arg: "):] for line in f.read().splitlines() if line.startswith("arg: ")]

    def webhook_env(self, webhook):
        return {"VRH_TEAMS_WEBHOOK_URL": webhook.url("/webhook/product-team"), "VRH_CA_BUNDLE": webhook.ca_file}

    def start(self, product, env=None, files=None):
        return LinuxRun(self.desktop, product, env, files)

    def start_unattended(self, product, args, env=None):
        return LinuxUnattendedRun(self.desktop, product, args, env)

    def host_path(self, path):
        return path

    def close(self):
        self.desktop.__exit__(None, None, None)


class WindowsRun:
    def __init__(self, product, env, files=None):
        from chromium_page import ChromiumPage
        from webview2_relay import WindowsProgram
        self.temp = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser(), "Temp")
        self.before = set(self._guid_folders())
        self.page = ChromiumPage()
        try:
            self.program = WindowsProgram(self.page.line.port, ui_dir=os.path.join(BUILD_DIR, "UI"),
                                          ui_files={"product.json": json.dumps(product, indent=2), **(files or {})},
                                          env=env)
            self.page.line.wait_connected()
        except Exception:
            self.page.close()
            raise

    def _guid_folders(self):
        return [p for p in glob.glob(os.path.join(self.temp, "{*}")) if GUID_FOLDER.search(p)]

    def press_close_button(self):
        # Wine draws no caption without a desktop of its own: the runtime posts WM_CLOSE to the window.
        self.page.line.send({"op": "close"})

    def wait(self, timeout=30):
        return self.program.wait(timeout)

    def alive(self):
        return self.program.alive()

    def log_text(self):
        return self.program.log_text()

    def work_folders(self):
        # The prefix's temporary folder is shared with other suites: this program's folders are
        # the new ones, and once it has ended (its log complete) those its log names.
        new = [p for p in self._guid_folders() if p not in self.before]
        if self.alive():
            return new
        log = self.log_text()
        return [p for p in new if os.path.basename(p) in log]

    def faults(self):
        from webview2_relay import record_faults
        return record_faults(self.program.record())

    def close(self):
        self.program.cleanup()
        self.page.close()


class WindowsUnattendedRun(WindowsRun):
    def __init__(self, product, args, env):
        from chromium_page import ChromiumPage
        from webview2_relay import WindowsProgram
        self.temp = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", getpass.getuser(), "Temp")
        self.before = set(self._guid_folders())
        self.page = ChromiumPage()
        try:
            self.program = WindowsProgram(self.page.line.port, ui_dir=os.path.join(BUILD_DIR, "UI"),
                                          ui_files={"product.json": json.dumps(product, indent=2)},
                                          env=env, args=args, through_probe=True)
        except Exception:
            self.page.close()
            raise

    def stop(self):
        self.press_close_button()

    def start_again(self, args):
        """Another copy beside this one (the guard is the Wine server's named mutex)."""
        from webview2_relay import WindowsProgram
        again = WindowsProgram(0, ui_dir=os.path.join(BUILD_DIR, "UI"), args=args, through_probe=True)
        self._again = getattr(self, "_again", []) + [again]
        return again

    def close(self):
        for again in getattr(self, "_again", []):
            again.cleanup()
        super().close()

    def visible_windows(self):
        process = self.program.process_id()
        return ["window"] * self.program.visible_windows(process) if process else []

    def stderr_text(self):
        return self.program.stderr_text()


class WindowsTarget:
    def __init__(self):
        sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "windows"))
        from webview2_relay import EMULATOR, windows_path
        self.emulator, self.windows_path = EMULATOR, windows_path

    def archive(self, folder, record, exit_code=0):
        # The demo archive with the Windows stand-in as its installer (its exit code comes from
        # its arguments): it records its words into the file its first word names.
        path, _ = demo_product.make_installer_archive(folder, record, payload_size=6 << 20)
        with zipfile.ZipFile(path, "a") as archive:
            archive.write(os.environ["VRH_EXIT_STUB"], "Setup.exe")
        import hashlib
        with open(path, "rb") as f:
            return path, hashlib.sha256(f.read()).hexdigest()

    def installer_settings(self, record, exit_code=0):
        return {"launcherName": "Setup.exe",
                "skuSettings": {"installerArgs": f'"{self.windows_path(record)}" {exit_code} '
                                                 '--mode unattended --edition "Demo Edition"'}}

    def installer_words(self, record):
        with open(record, encoding="utf-8") as f:
            lines = f.read().splitlines()
        # A few lines about the start, then each word in brackets: the record file and the exit
        # code first.
        words = [line[1:-1] for line in lines if line.startswith("[") and line.endswith("]")]
        return words[2:]

    def webhook_env(self, webhook):
        # WinHTTP trusts the machine's store: the test authority joins the prefix's. By name:
        # Wine's secure channel fails the handshake (12157) with an address for a name.
        subprocess.run(self.emulator + [os.environ["VRH_TRUST_AUTHORITY"], self.windows_path(webhook.ca_file)],
                       check=True, timeout=60)
        return {"VRH_TEAMS_WEBHOOK_URL": webhook.url("/webhook/product-team").replace("127.0.0.1", "localhost")}

    def start(self, product, env=None, files=None):
        return WindowsRun(product, env, files)

    def start_unattended(self, product, args, env=None):
        return WindowsUnattendedRun(product, args, env)

    def host_path(self, path):
        return self.windows_path(path)

    def close(self):
        pass


def Target():
    return WindowsTarget() if WINDOWS else LinuxTarget()
