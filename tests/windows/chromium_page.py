"""The test runtime's page in a real browser engine: headless Chromium (Debian's `chromium`),
driven over its DevTools protocol, standing in for the WebView2 runtime's browser.

    browser = ChromiumPage()              # Chromium, a fresh profile, one page; its line's port
    program = WindowsProgram(browser.line.port, ...)
    browser.execute("return document.title")   # WebDriver-like calls for the tests
    browser.close()

What the runtime asks goes to the page: navigate, execute (in the page's current document; a
script asked for while a navigation is under way runs in the new document, as WebView2 does),
map (the virtual host is served from the folder by request interception), bounds (the page's
viewport), devtools (the protocol method itself). What the page does comes back: every
document request is first a navigationStarting the program may cancel (a cancelled one never
happens), the load event a navigationCompleted, chrome.webview.postMessage in the top document
a message whose source is the URL of the document that really posted it, window.open a
newWindow the program decides on before the new window loads anything, a crashed renderer a
processFailed.
"""

import base64
import json
import mimetypes
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import urllib.parse

from webview2_relay import RuntimeLine

CHROMIUM = os.environ.get("VRH_CHROMIUM", "/usr/bin/chromium")
BINDING = "__vrhWebViewPost"
# chrome.webview for the top document only, as WebView2 gives it; the binding itself is taken
# out of the page's reach (the source is judged from the document, not from what it says).
BOOTSTRAP = """(() => {
  const post = window.%(binding)s;
  try { delete window.%(binding)s; } catch (e) {}
  if (window !== window.top || !post) return;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (message) => post(JSON.stringify(message)),
    addEventListener: () => {}, removeEventListener: () => {},
  };
})();""" % {"binding": BINDING}
KEYS = {"\ue007": ("Enter", "Enter", 13, "\r"), "\ue00c": ("Escape", "Escape", 27, ""),
        "\ue004": ("Tab", "Tab", 9, "")}


class WebSocket:
    """The client side of one WebSocket (text frames only), enough for the DevTools protocol."""

    def __init__(self, url):
        parts = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {parts.path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        response = b""
        while b"\r\n\r\n" not in response:
            response += self.sock.recv(4096)
        if b" 101 " not in response.split(b"\r\n", 1)[0]:
            raise RuntimeError("no WebSocket: " + response.decode(errors="replace"))
        self.buffer = response.split(b"\r\n\r\n", 1)[1]
        self.sock.settimeout(None)
        self.lock = threading.Lock()

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        message = b""
        while True:
            head = self._read(2)
            final, opcode, length = head[0] & 0x80, head[0] & 0x0F, head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            if opcode == 8:
                raise ConnectionError("closed")
            if opcode in (0, 1, 2):
                message += payload
                if final:
                    return message.decode("utf-8")

    def send(self, text):
        data = text.encode("utf-8")
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(data) < 126:
            head += bytes([0x80 | len(data)])
        elif len(data) < 1 << 16:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        with self.lock:
            self.sock.sendall(head + mask + masked)


class DevTools:
    """One connection to the browser; sessions are flat (sessionId on each message)."""

    def __init__(self, url, on_event):
        self.ws = WebSocket(url)
        self.on_event = on_event
        self.next_id = 0
        self.pending = {}
        self.lock = threading.Lock()
        self.closed = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        try:
            while True:
                message = json.loads(self.ws.receive())
                if "id" in message:
                    with self.lock:
                        done = self.pending.pop(message["id"], None)
                    if done:
                        done(message)
                else:
                    try:
                        self.on_event(message["method"], message.get("params", {}), message.get("sessionId"))
                    except Exception as error:  # a harness fault must not stop the reader
                        print("devtools event handler:", repr(error))
        except (ConnectionError, OSError):
            pass
        self.closed.set()

    def send(self, method, params=None, session=None, done=None):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
            if done:
                self.pending[ident] = done
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))

    def call(self, method, params=None, session=None, timeout=60):
        event = threading.Event()
        answer = {}

        def done(message):
            answer.update(message)
            event.set()

        self.send(method, params, session, done)
        if not event.wait(timeout):
            raise TimeoutError(method)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error'].get('message')}")
        return answer.get("result", {})


class ChromiumPage:
    def __init__(self, width=514, height=395):
        self.profile = tempfile.mkdtemp(prefix="vrh-chromium-")
        args = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--no-default-browser-check",
                f"--user-data-dir={self.profile}", "--remote-debugging-port=0", f"--window-size={width},{height}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        self.proc = subprocess.Popen(args + ["about:blank"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        url = None
        for raw in self.proc.stderr:
            found = re.search(rb"DevTools listening on (ws://\S+)", raw)
            if found:
                url = found.group(1).decode()
                break
        if not url:
            raise RuntimeError("Chromium did not start")
        threading.Thread(target=lambda: [None for _ in self.proc.stderr], daemon=True).start()
        self.lock = threading.Lock()
        self.hosts = {}            # virtual host -> folder
        self.frames = {}           # frame id -> URL
        self.contexts = {}         # execution context id -> frame id
        self.target = None         # the page's own target
        self.main_frame = None
        self.main_context = None
        self.navigating = False    # a top navigation was allowed and its document has no context yet
        self.held_scripts = []
        self.navigation = 0        # the runtime's id of the top navigation under way
        self.top_status_ok = True
        self.requests = {}         # harness request id -> (session, fetch request id, url, top)
        self.popups = {}           # harness request id -> (session, target id)
        self.window_opens = []     # (url, user gesture) not yet paired with their target
        self.waiting_popups = []   # (session, target id) not yet paired with their window.open
        self.next_request = 0
        self.settings = {}
        self.runtime_messages = []
        self.line = RuntimeLine(self._on_runtime)
        self.devtools = DevTools(url, self._on_event)
        self.target = self.devtools.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.devtools.call("Target.attachToTarget", {"targetId": self.target,
                                                                    "flatten": True})["sessionId"]
        for method, params in [
            ("Page.enable", {}), ("Runtime.enable", {}),
            ("Runtime.addBinding", {"name": BINDING}),
            ("Page.addScriptToEvaluateOnNewDocument", {"source": BOOTSTRAP}),
            ("Fetch.enable", {"patterns": [{"urlPattern": "*", "requestStage": "Request"}]}),
            ("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True, "flatten": True}),
            ("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": 1,
                                                    "mobile": False}),
        ]:
            self.devtools.call(method, params, self.session)
        self.main_frame = self.devtools.call("Page.getFrameTree", {}, self.session)["frameTree"]["frame"]["id"]
        # A window the page opens is a target of its own, held before it loads anything until
        # the program has decided on it.
        self.devtools.call("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": True,
                                                    "flatten": True})

    # --- the runtime's side ---

    def _on_runtime(self, message):
        with self.lock:
            self.runtime_messages.append(message)
        op = message.get("op")
        if op == "navigate":
            self.devtools.send("Page.navigate", {"url": message["uri"]}, self.session)
        elif op == "map":
            self.hosts[message["host"].lower()] = message["unixFolder"]
        elif op == "bounds":
            self.devtools.send("Emulation.setDeviceMetricsOverride",
                               {"width": message["width"], "height": message["height"], "deviceScaleFactor": 1,
                                "mobile": False}, self.session)
        elif op == "execute":
            with self.lock:
                if self.navigating or self.main_context is None:
                    self.held_scripts.append(message)
                    return
            self._run_script(message)
        elif op == "devtools":
            self.devtools.send(message["method"], json.loads(message["parameters"] or "{}"), self.session,
                               lambda answer: self.line.send({"op": "devtoolsDone", "id": message["id"],
                                                              "result": json.dumps(answer.get("result", {}))}))
        elif op == "navigationDecision":
            session, fetch_id, url, top = self.requests.pop(message["request"])
            if message["cancel"]:
                self.devtools.send("Fetch.failRequest", {"requestId": fetch_id, "errorReason": "Aborted"}, session)
                return
            if top:
                with self.lock:
                    self.navigating = True
                    self.navigation = message["navigation"]
            self._serve(session, fetch_id, url, top)
        elif op == "newWindowDecision":
            session, target = self.popups.pop(message["request"])
            if message["handled"]:
                self.devtools.send("Target.closeTarget", {"targetId": target})
            else:
                self.devtools.send("Runtime.runIfWaitingForDebugger", {}, session)
        elif op == "settings":
            self.settings = message

    def _run_script(self, message):
        def done(answer):
            value = answer.get("result", {}).get("result", {})
            result = json.dumps(value.get("value")) if "value" in value else "null"
            self.line.send({"op": "executed", "id": message["id"], "result": result})

        self.devtools.send("Runtime.evaluate", {"expression": message["script"], "contextId": self.main_context,
                                                "returnByValue": True}, self.session, done)

    def _serve(self, session, fetch_id, url, top):
        parts = urllib.parse.urlsplit(url)
        # The runtime answers a mapped host name under both web schemes.
        folder = self.hosts.get((parts.hostname or "").lower()) if parts.scheme in ("http", "https") else None
        if folder is None:
            self.devtools.send("Fetch.continueRequest", {"requestId": fetch_id}, session)
            return
        relative = urllib.parse.unquote(parts.path).lstrip("/")
        path = os.path.normpath(os.path.join(folder, relative))
        found = path.startswith(os.path.normpath(folder) + os.sep) and os.path.isfile(path)
        if found:
            with open(path, "rb") as f:
                body = f.read()
            kind = mimetypes.guess_type(path)[0] or "application/octet-stream"
            status = 200
        else:
            body, kind, status = b"Not found", "text/plain", 404
        if top:
            self.top_status_ok = found
        self.devtools.send("Fetch.fulfillRequest", {
            "requestId": fetch_id, "responseCode": status,
            "responseHeaders": [{"name": "Content-Type", "value": kind}, {"name": "Cache-Control", "value": "no-store"}],
            "body": base64.b64encode(body).decode()}, session)

    # --- the browser's side ---

    def _on_event(self, method, params, session):
        if method == "Fetch.requestPaused":
            if params.get("resourceType") != "Document":
                self._serve(session, params["requestId"], params["request"]["url"], False)
                return
            with self.lock:
                self.next_request += 1
                request = self.next_request
            top = session == self.session and params.get("frameId") == self.main_frame
            self.requests[request] = (session, params["requestId"], params["request"]["url"], top)
            self.line.send({"op": "navigationStarting", "request": request, "uri": params["request"]["url"],
                            "top": top, "userInitiated": False, "redirected": "redirectedRequestId" in params})
        elif method == "Page.frameNavigated" and session == self.session:
            frame = params["frame"]
            self.frames[frame["id"]] = frame["url"] + frame.get("urlFragment", "")
        elif method == "Runtime.executionContextCreated" and session == self.session:
            context = params["context"]
            aux = context.get("auxData", {})
            self.contexts[context["id"]] = aux.get("frameId")
            if aux.get("frameId") == self.main_frame and aux.get("isDefault"):
                with self.lock:
                    self.main_context = context["id"]
                    held = self.held_scripts if self.navigating else []
                    if self.navigating and self.frames.get(self.main_frame, "about:blank") != "about:blank":
                        self.navigating = False
                        self.held_scripts = []
                    else:
                        held = []
                for message in held:
                    self._run_script(message)
        elif method == "Runtime.executionContextDestroyed" and session == self.session:
            self.contexts.pop(params["executionContextId"], None)
        elif method == "Runtime.bindingCalled" and session == self.session and params["name"] == BINDING:
            frame = self.contexts.get(params["executionContextId"])
            if frame == self.main_frame:
                self.line.send({"op": "message", "source": self.frames.get(frame, ""), "json": params["payload"]})
        elif method == "Page.loadEventFired" and session == self.session:
            self.line.send({"op": "navigationCompleted", "navigation": self.navigation,
                            "success": self.top_status_ok, "status": 0})
        elif method == "Inspector.targetCrashed" and session == self.session:
            self.line.send({"op": "processFailed", "kind": 1})
        elif method == "Page.windowOpen":
            self.window_opens.append((params["url"], params.get("userGesture", False)))
            self._pair_popups()
        elif (method == "Target.attachedToTarget" and params["targetInfo"]["type"] == "page"
              and params["targetInfo"]["targetId"] != self.target):
            # Only windows the page opened: the page's own attachment is announced too, and
            # pairing it with a window.open would close the page itself.
            self.waiting_popups.append((params["sessionId"], params["targetInfo"]["targetId"]))
            self._pair_popups()

    def _pair_popups(self):
        while self.window_opens and self.waiting_popups:
            (url, gesture), popup = self.window_opens.pop(0), self.waiting_popups.pop(0)
            with self.lock:
                self.next_request += 1
                request = self.next_request
            self.popups[request] = popup
            self.line.send({"op": "newWindow", "request": request, "uri": url, "userInitiated": gesture})

    # --- the tests' side (WebDriver-like) ---

    def _evaluate(self, expression, await_promise=False):
        with self.lock:
            context = None if self.navigating else self.main_context
        if context is None:
            raise RuntimeError("no such frame: the page is navigating")
        try:
            answer = self.devtools.call("Runtime.evaluate", {"expression": expression, "contextId": context,
                                                             "returnByValue": True, "awaitPromise": await_promise},
                                        self.session)
        except RuntimeError as error:
            raise RuntimeError(f"no such frame: {error}") from None
        if "exceptionDetails" in answer:
            details = answer["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            if "Execution context was destroyed" in str(text):
                raise RuntimeError("no such frame: unload")
            raise RuntimeError(f"javascript error: {text}")
        return answer["result"].get("value")

    def execute(self, script, *args):
        return self._evaluate(f"(function() {{ {script}\n}}).apply(null, {json.dumps(list(args))})")

    def execute_async(self, script, *args):
        return self._evaluate(f"new Promise((resolve) => {{ (function() {{ {script}\n}}).apply(null, "
                              f"{json.dumps(list(args))}.concat([resolve])); }})", await_promise=True)

    def wait_for(self, script, *args, timeout=20):
        from webview2_relay import wait_until

        def poll():
            try:
                return self.execute(script, *args)
            except RuntimeError as error:
                if "no such frame" in str(error):
                    return None
                raise
        return wait_until(poll, timeout, 0.1, script)

    def screenshot_png(self):
        return base64.b64decode(self.devtools.call("Page.captureScreenshot", {"format": "png"}, self.session)["data"])

    def press_key(self, key):
        name, code, virtual, text = KEYS[key]
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": name, "code": code, "windowsVirtualKeyCode": virtual}
            if kind == "keyDown" and text:
                params["text"] = text
            self.devtools.call("Input.dispatchKeyEvent", params, self.session)

    def crash_renderer(self):
        self.devtools.send("Page.crash", {}, self.session)

    def ops(self, op):
        with self.lock:
            return [m for m in self.runtime_messages if m.get("op") == op]

    def close(self):
        self.line.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
