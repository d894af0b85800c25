"""The harness side of the test WebView2 runtime (tests/windows/webview2_runtime/).

The runtime inside the Windows program connects to 127.0.0.1:<VRH_WV2_RELAY> and speaks one
JSON object per line. It sends what the program asks of the browser (navigate, execute, map,
bounds, settings, devtools, openDevTools, closed) and the answers to the browser's questions
(navigationDecision, newWindowDecision); the harness sends the browser's side
(navigationStarting, navigationCompleted, executed, message, newWindow, processFailed,
devtoolsDone) and `close`, the window's close button.

Pieces:
- RuntimeLine(handler): the listening socket; `port`, `send(message)`, `wait_connected()`;
  handler(message) runs on the line's reader thread.
- ScriptedPage: a page without a browser, for the program's own rules: it loads what the
  program navigates to (optionally holding the load until `finish_load()`), records each
  script, answers the close request when told to, and posts messages.
- WindowsProgram(ui_files, env, args, through_probe): the program file beside the test runtime
  and a UI folder, started under Wine with the line's port, a record file and the arguments
  args; `wait()`, `record()`, `window_texts()`, `stderr_text()` (Wine's own lines among the
  program's). Wine gives a parent outside it the low 8 bits of an exit code only; with
  through_probe the program is started by exit_code_probe.exe and `wait()` gives all 32 bits.
- Record checks: `record_faults(record)` lists every broken rule (calls off the UI thread or
  outside its apartment, scripts not of the three templates, objects leaked or released
  twice, methods the runtime does not implement, COM still initialised at the end).
"""

import json
import os
import re
import shlex
import shutil
import socket
import subprocess
import tempfile
import threading
import time

BUILD_DIR = os.environ.get("VRH_BUILD_DIR", "")
EMULATOR = shlex.split(os.environ.get("VRH_WINE", "wine"))
PROGRAM = os.environ.get("VRH_TEST_PROGRAM", os.path.join(BUILD_DIR, "product-downloader.exe"))
RUNTIME = os.environ.get("VRH_TEST_RUNTIME", os.path.join(BUILD_DIR, "test-webview2-runtime", "WebView2Loader.dll"))
PROBE = os.environ.get("VRH_WINDOW_PROBE", "")
EXIT_CODE_PROBE = os.environ.get("VRH_EXIT_CODE_PROBE", "")

# The only scripts the program may run in its page (base64 payloads; the close request's '{}').
SCRIPT_TEMPLATES = [
    re.compile(r"window\.onActionProgress && window\.onActionProgress\('[A-Za-z0-9+/]*={0,2}'\);"),
    re.compile(r"window\.onActionComplete && window\.onActionComplete\('[A-Za-z0-9+/]*={0,2}'\);"),
    re.compile(re.escape("window.requestClose && window.requestClose('{}');")),
]
CLOSE_REQUEST = "window.requestClose && window.requestClose('{}');"


def windows_path(path):
    """Wine's name of a path on this machine (its Z: drive is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class RuntimeLine:
    """The listening end of the runtime's line; one program connects to it."""

    def __init__(self, handler):
        self.handler = handler
        self.server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.connection = None
        self.connected = threading.Event()
        self.closed = threading.Event()
        self._send_lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            self.connection, _ = self.server.accept()
        except OSError:
            return
        self.connected.set()
        buffer = b""
        try:
            while True:
                chunk = self.connection.recv(65536)
                if not chunk:
                    break
                buffer += chunk
                while b"\n" in buffer:
                    line, buffer = buffer.split(b"\n", 1)
                    self.handler(json.loads(line.decode("utf-8")))
        except OSError:
            pass
        self.closed.set()

    def wait_connected(self, timeout=30):
        if not self.connected.wait(timeout):
            raise TimeoutError("the program's runtime never connected")

    def send(self, message):
        data = (json.dumps(message) + "\n").encode("utf-8")
        with self._send_lock:
            if self.connection:
                self.connection.sendall(data)

    def close(self):
        for s in (self.connection, self.server):
            if s:
                try:
                    s.close()
                except OSError:
                    pass


class ScriptedPage:
    """A page without a browser: loads what it is told, records scripts, answers when asked."""

    def __init__(self, hold_load=False, answer_close=None, source=None):
        self.line = RuntimeLine(self._on_message)
        self.hold_load = hold_load
        self.answer_close = answer_close  # None, or the action to post for a close request
        self.source = source              # the page's address, once it has loaded one
        self.messages = []                # everything the runtime sent
        self.scripts = []
        self.loaded = threading.Event()
        self._held = None
        self._request = 0
        self._requests = {}
        self._lock = threading.Lock()

    def _on_message(self, message):
        with self._lock:
            self.messages.append(message)
        op = message.get("op")
        if op == "navigate":
            with self._lock:
                self._request += 1
                self._requests[self._request] = message["uri"]
                request = self._request
            self.line.send({"op": "navigationStarting", "request": request, "uri": message["uri"], "top": True})
        elif op == "navigationDecision" and not message["cancel"]:
            uri = self._requests.get(message["request"])
            if self.hold_load:
                self._held = (message["navigation"], uri)
            else:
                self._complete(message["navigation"], uri)
        elif op == "execute":
            self.scripts.append(message["script"])
            self.line.send({"op": "executed", "id": message["id"], "result": "null"})
            if message["script"] == CLOSE_REQUEST and self.answer_close and self.loaded.is_set():
                self.post({"action": self.answer_close})

    def _complete(self, navigation, uri):
        self.source = uri
        self.loaded.set()  # before the program can hear of it
        self.line.send({"op": "navigationCompleted", "navigation": navigation, "success": True, "status": 0})

    def finish_load(self):
        navigation, uri = self._held
        self._held = None
        self._complete(navigation, uri)

    def post(self, value, source=None):
        self.line.send({"op": "message", "source": source or self.source, "json": json.dumps(value)})

    def ops(self, op):
        with self._lock:
            return [m for m in self.messages if m.get("op") == op]


class WindowsProgram:
    """The Windows program in a folder of its own beside the test runtime, under Wine."""

    def __init__(self, port, ui_files=None, env=None, ui_dir=None, args=(), through_probe=False):
        self.root = tempfile.mkdtemp(prefix="vrh-wv2-")
        app = os.path.join(self.root, "app")
        os.makedirs(app)
        shutil.copy2(PROGRAM, os.path.join(app, "product-downloader.exe"))
        shutil.copy2(RUNTIME, os.path.join(app, "WebView2Loader.dll"))
        self.ui_dir = os.path.join(app, "UI")
        if ui_dir:
            shutil.copytree(ui_dir, self.ui_dir)
        else:
            os.makedirs(self.ui_dir)
        for relative, content in (ui_files or {}).items():
            path = os.path.join(self.ui_dir, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(content)
        self.log_dir = os.path.join(self.root, "logs")
        os.makedirs(self.log_dir)
        self.record_path = os.path.join(self.root, "record.jsonl")
        full_env = dict(os.environ)
        for key in ("VRH_IS_DEV", "VORNHAL_DEBUG", "VRH_LOG_LEVEL", "VRH_WV2_ENVIRONMENT", "VRH_WV2_CONTROLLER",
                    "VRH_WV2_WITHOUT_VIEW3"):
            full_env.pop(key, None)
        full_env.update({"VRH_WV2_RELAY": str(port), "VRH_WV2_RECORD": windows_path(self.record_path),
                         "VRH_LOG_DIR": windows_path(self.log_dir)})
        full_env.update(env or {})
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        self.probe_path = os.path.join(self.root, "probe.txt") if through_probe else None
        program = os.path.join(app, "product-downloader.exe")
        command = [EXIT_CODE_PROBE, windows_path(program)] if through_probe else [program]
        with open(self.stderr_path, "wb") as stderr, open(self.probe_path or os.devnull, "wb") as stdout:
            self.proc = subprocess.Popen(EMULATOR + command + list(args), env=full_env, cwd=self.root,
                                         stdout=stdout, stderr=stderr)

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=30):
        code = self.proc.wait(timeout)
        if not self.probe_path:
            return code
        with open(self.probe_path, encoding="utf-8", errors="replace") as f:
            said = f.read().strip()
        if not said.startswith("exit="):
            raise RuntimeError(f"the exit code probe said {said!r} (its own code {code})")
        return int(said[len("exit="):])

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def record(self):
        with open(self.record_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def log_text(self):
        text = []
        for folder, _, names in sorted(os.walk(self.log_dir)):
            for name in sorted(names):
                with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                    text.append(f.read())
        return "".join(text)

    def process_id(self):
        """The program's Windows process id, as its runtime recorded it at start."""
        for line in self.record():
            if line.get("event") == "started":
                return line["details"]["process"]
        return None

    def visible_windows(self, process_id):
        """How many of the program's top-level windows are visible, read inside Wine."""
        done = subprocess.run(EMULATOR + [PROBE, str(process_id), "--visible"], capture_output=True, timeout=60)
        return int(done.stdout.decode("ascii", "replace").strip() or "0")

    def window_texts(self, process_id):
        """What the program's window says (its child windows' texts), read inside Wine."""
        done = subprocess.run(EMULATOR + [PROBE, str(process_id)], capture_output=True, timeout=60)
        return done.stdout.decode("utf-8", "replace").replace("\r", "")

    def cleanup(self):
        self.kill()
        if os.environ.get("VRH_E2E_KEEP") != "1":
            shutil.rmtree(self.root, ignore_errors=True)


def ui_thread(record):
    """The thread the program started the environment on: its UI thread."""
    for line in record:
        if line.get("call") == "CreateCoreWebView2EnvironmentWithOptions":
            return line["thread"]
    return None


def record_faults(record):
    """Every rule of the runtime's use that the record shows broken, as sentences."""
    faults = []
    thread = ui_thread(record)
    for line in record:
        call = line.get("call")
        if not call:
            continue
        if line["thread"] != thread or line["apartment"] not in ("sta", "mainsta"):
            faults.append(f"{call} on thread {line['thread']} in apartment {line['apartment']} "
                          f"(the UI thread is {thread})")
        if line["args"].get("notImplemented"):
            faults.append(f"{call}: not implemented by the test runtime (a call the program has started making)")
        if call == "ICoreWebView2::ExecuteScript":
            script = line["args"]["script"]
            if not any(t.fullmatch(script) for t in SCRIPT_TEMPLATES):
                faults.append(f"a script of no template: {script[:200]}")
    ends = [line for line in record if line.get("event") == "processEnd"]
    if not ends:
        faults.append("the record has no end: the process did not end normally")
    else:
        end = ends[-1]
        for obj in end["objects"]:
            if obj["references"]:
                faults.append(f"{obj['name']} leaked: {obj['references']} reference(s) still held at the end")
            if obj["releasesAtZero"]:
                faults.append(f"{obj['name']} released {obj['releasesAtZero']} time(s) more than referenced")
        if end["thread"] != thread:
            faults.append(f"the process ended on thread {end['thread']}, not on the UI thread {thread}")
        elif end["apartment"] != "none":
            faults.append(f"COM still initialised on the UI thread at the end ({end['apartment']})")
    return faults


def calls(record, name):
    return [line for line in record if line.get("call") == name]


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)
