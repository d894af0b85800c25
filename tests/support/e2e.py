"""End-to-end harness for the windowed program (build/product-downloader) under Xvfb.

Typical use, in a unittest.TestCase:

    from e2e import Desktop, AppFolder, WebDriver

    with Desktop() as desktop:                       # private Xvfb (+ session bus if none)
        folder = AppFolder(ui_dir="path/to/page")    # copy of the program beside a UI/ folder,
                                                     # private HOME, XDG_*, TMPDIR, VRH_LOG_DIR
        app = folder.start(desktop, automation=True) # the program, a child of the test
        with WebDriver(app) as page:                 # WebKitWebDriver attached to that process
            page.wait_for("return window.ready === true")
            page.execute("return document.title")
        app.screenshot("shot.png")                   # the X window, title bar included
        app.click_close_button()                     # the real close button of the title bar
        self.assertEqual(app.wait(), 0)
        print(folder.log_text())

Pieces:
- Desktop(width, height, own_bus=False): Xvfb on a free display (-displayfd, no races between
  parallel tests), and a private dbus-daemon unless DBUS_SESSION_BUS_ADDRESS is already set
  (run tests under `dbus-run-session --`) and own_bus is false. `desktop.env` holds DISPLAY and
  the bus address.
- AppFolder(ui_dir=None, files=None, program=None): a temporary folder holding a copy of the
  program and its UI/ folder (ui_dir copied, then `files` {relative path: text or bytes}
  written on top). HOME and XDG_* point inside it, so the web view never writes into the
  user's home and the single-instance guard (kept under XDG_RUNTIME_DIR) is private to the
  folder: two starts from one AppFolder meet the guard, two AppFolders do not.
  `start(desktop, automation=False, env=None, args=())` returns an App; `log_text()` reads
  the program's log files (complete once the program has ended).
- App: `proc`, `wait(timeout)`, `alive()`, `terminate()` (SIGTERM: the close request),
  `window()` (X window id, waits until mapped), `visible_windows()`, `geometry()`, `screenshot(path)`,
  `pixel(x, y)`, `wait_for_pixel(x, y, rgb)`, `click(x, y, button)`, `click_close_button()`,
  `popup_count()` (visible X windows of the process beyond the main window, e.g. a context menu),
  `kill()`.
  With automation=True the program is started with `--automation` and a remote-inspector
  address, so a WebDriver can attach.
- WebDriver(app): WebKitWebDriver with `--target` at the program's inspector; `execute(script,
  *args)` (W3C execute/sync: the body of a function, `return` gives the value),
  `execute_async(script, *args)` (the last argument is the callback), `wait_for(script)`,
  `press_key(key)`, `screenshot_png()`. Leaving the `with` block ends the driver; the program keeps running.
- ARTIFACTS: the folder `artifacts/` at the repository root for screenshots kept by CI.
"""

import base64
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

REPO_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD_DIR = os.environ.get("VRH_BUILD_DIR", os.path.join(REPO_DIR, "build"))
PROGRAM = os.path.join(BUILD_DIR, "product-downloader")
ARTIFACTS = os.path.join(REPO_DIR, "artifacts")

SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 1024

# The client-side title bar: its close button sits at the right end.
CLOSE_BUTTON_FROM_RIGHT = 23
CLOSE_BUTTON_FROM_TOP = 24


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


class Desktop:
    """A private X server (and session bus when none is given)."""

    def __init__(self, width=SCREEN_WIDTH, height=SCREEN_HEIGHT, own_bus=False):
        self.width, self.height = width, height
        self.own_bus = own_bus
        self.env = {}
        self._procs = []

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._procs.append(xvfb)
        with os.fdopen(read_fd) as reader:
            number = reader.readline().strip()
        if not number:
            self.__exit__(None, None, None)
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = f":{number}"
        if os.environ.get("DBUS_SESSION_BUS_ADDRESS") and not self.own_bus:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = os.environ["DBUS_SESSION_BUS_ADDRESS"]
        else:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self._procs.append(bus)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        return self

    def __exit__(self, *exc):
        for proc in reversed(self._procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        self._procs.clear()

    def run(self, *args, check=True):
        """Runs an X tool (xdotool, import) on this display; returns its standard output."""
        env = dict(os.environ, **self.env)
        result = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{args[0]} failed: {result.stderr.strip()}")
        return result.stdout


class AppFolder:
    """A copy of the program beside a UI folder, with private home and runtime folders."""

    def __init__(self, ui_dir=None, files=None, program=None):
        self.root = tempfile.mkdtemp(prefix="vrh-e2e-")
        self.program = os.path.join(self.root, "app", os.path.basename(program or PROGRAM))
        self.ui_dir = os.path.join(self.root, "app", "UI")
        os.makedirs(os.path.dirname(self.program))
        shutil.copy2(program or PROGRAM, self.program)
        if ui_dir:
            shutil.copytree(ui_dir, self.ui_dir)
        else:
            os.makedirs(self.ui_dir)
        for relative, content in (files or {}).items():
            path = os.path.join(self.ui_dir, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content.encode("utf-8") if isinstance(content, str) else content)
        self.home = os.path.join(self.root, "home")
        self.runtime_dir = os.path.join(self.root, "runtime")
        self.tmp_dir = os.path.join(self.root, "tmp")
        self.log_dir = os.path.join(self.root, "logs")
        for d in (self.home, self.runtime_dir, self.tmp_dir, self.log_dir):
            os.makedirs(d, mode=0o700)
        self.apps = []

    def env(self, desktop, extra=None):
        env = dict(os.environ)
        for key in ("VRH_IS_DEV", "VORNHAL_DEBUG", "VRH_LOG_LEVEL", "WEBKIT_INSPECTOR_SERVER"):
            env.pop(key, None)
        env.update(desktop.env)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "TMPDIR": self.tmp_dir,
            "VRH_LOG_DIR": self.log_dir,
            "NO_AT_BRIDGE": "1",
        })
        env.update(extra or {})
        return env

    def start(self, desktop, automation=False, env=None, args=()):
        app = App(self, desktop, automation, env, args)
        self.apps.append(app)
        return app

    def guard_path(self, name):
        """Lock file of a named guard of the program (held with fcntl.flock)."""
        folder = os.path.join(self.runtime_dir, "vornhal")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        return os.path.join(folder, name + ".lock")

    def log_text(self):
        text = []
        for path in sorted(glob.glob(os.path.join(self.log_dir, "**", "*"), recursive=True)):
            if os.path.isfile(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text.append(f.read())
        return "".join(text)

    def processes(self):
        """Processes still running with this folder's HOME (the program's web and network
        processes can outlive it for a moment)."""
        marker = f"HOME={self.home}\0".encode()
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if marker in f.read():
                        found.append(int(entry))
            except OSError:
                continue
        return found

    def cleanup(self):
        for app in self.apps:
            app.kill()
        # Nothing may write into the folder once it is gone.
        deadline = time.monotonic() + 5
        while (left := self.processes()) and time.monotonic() < deadline:
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.05)
        if os.environ.get("VRH_E2E_KEEP") != "1":  # keep the folders to look into a failure
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


class App:
    """One running copy of the program."""

    def __init__(self, folder, desktop, automation, env, args):
        self.folder, self.desktop = folder, desktop
        extra = dict(env or {})
        argv = [folder.program, *args]
        self.inspector_port = None
        if automation:
            self.inspector_port = free_port()
            extra["WEBKIT_INSPECTOR_SERVER"] = f"127.0.0.1:{self.inspector_port}"
            argv.append("--automation")
        self.stderr_path = os.path.join(folder.root, f"stderr-{time.monotonic_ns()}.txt")
        self._stderr = open(self.stderr_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, env=folder.env(desktop, extra), cwd=folder.root,
                                     stdout=subprocess.DEVNULL, stderr=self._stderr)
        self._window = None

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=20):
        try:
            return self.proc.wait(timeout)
        finally:
            self._stderr.close()

    def terminate(self):
        self.proc.send_signal(signal.SIGTERM)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._stderr.close()

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def window(self, timeout=20):
        """The program's visible top-level X window (waits until it is mapped)."""
        if self._window:
            return self._window

        def find():
            if not self.alive():
                raise RuntimeError("program ended: " + self.stderr_text()[-2000:])
            for wid in self.visible_windows():
                if self.geometry(wid)[2] >= 100:
                    return wid
            return None

        self._window = wait_until(find, timeout, 0.1, "the program's window")
        return self._window

    def geometry(self, wid=None):
        """(x, y, width, height) of the window on the screen."""
        out = self.desktop.run("xdotool", "getwindowgeometry", "--shell", wid or self.window())
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self, path):
        """Saves the window, title bar included, as PNG."""
        os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
        self.desktop.run("import", "-window", self.window(), path)
        return path

    def pixel(self, x, y):
        """(r, g, b) of one pixel of the window, in window coordinates."""
        env = dict(os.environ, **self.desktop.env)
        data = subprocess.run(["import", "-window", self.window(), "-crop", f"1x1+{x}+{y}", "+repage",
                               "-depth", "8", "rgb:-"], env=env, capture_output=True, timeout=30).stdout
        return tuple(data[:3])

    def wait_for_pixel(self, x, y, rgb, timeout=20, tolerance=8):
        def matches():
            got = self.pixel(x, y)
            return len(got) == 3 and all(abs(a - b) <= tolerance for a, b in zip(got, rgb))
        return wait_until(matches, timeout, 0.1, f"colour {rgb} at ({x}, {y})")

    def click(self, x, y, button=1):
        """Clicks at window coordinates with the real pointer."""
        wx, wy, _, _ = self.geometry()
        # No --sync: it waits for a movement that never comes when the pointer is already there.
        self.desktop.run("xdotool", "mousemove", str(wx + x), str(wy + y), "click", str(button))

    def click_close_button(self):
        _, _, width, _ = self.geometry()
        self.click(width - CLOSE_BUTTON_FROM_RIGHT, CLOSE_BUTTON_FROM_TOP)

    def visible_windows(self):
        """Ids of the process's visible X windows."""
        return self.desktop.run("xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid),
                                check=False).split()

    def popup_count(self):
        """Visible X windows of the process other than the main window (menus, dialogs)."""
        return len([wid for wid in self.visible_windows() if wid != self.window()])


class WebDriver:
    """A WebKitWebDriver session attached to a program started with automation=True."""

    def __init__(self, app, timeout=20):
        if not app.inspector_port:
            raise ValueError("start the program with automation=True")
        self.app = app
        self.port = free_port()
        self.proc = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}", f"--target=127.0.0.1:{app.inspector_port}"],
            env=dict(os.environ, **app.desktop.env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session = None
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {}}}}

        def connect():
            try:
                return self._request("POST", "/session", caps)["sessionId"]
            except (urllib.error.URLError, ConnectionError, RuntimeError):
                return None

        self.session = wait_until(connect, timeout, 0.2, "a WebDriver session")

    def _request(self, method, path, body=None):
        data = json.dumps(body).encode("utf-8") if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read().decode("utf-8"))["value"]
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"WebDriver {path}: {error.read().decode('utf-8', 'replace')}") from None

    def execute(self, script, *args):
        return self._request("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self._request("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})

    def wait_for(self, script, *args, timeout=20):
        def poll():
            try:
                return self.execute(script, *args)
            except RuntimeError as error:
                # A script sent while the page navigates is dropped with the old document; ask the new one.
                if "no such frame" in str(error) or "unload" in str(error):
                    return None
                raise
        return wait_until(poll, timeout, 0.1, script)

    def press_key(self, key):
        """One key press through WebDriver's input actions (real key events in the page)."""
        self._request("POST", f"/session/{self.session}/actions", {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})

    def screenshot_png(self):
        return base64.b64decode(self._request("GET", f"/session/{self.session}/screenshot"))

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
