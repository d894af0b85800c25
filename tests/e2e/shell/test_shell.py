"""The real windowed program under Xvfb: guards, window, close protocol, bridge and its sender check."""

import fcntl
import http.server
import json
import os
import signal
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from e2e import ARTIFACTS, BUILD_DIR, AppFolder, Desktop, WebDriver, free_port, wait_until  # noqa: E402
from test_server import TestServer  # noqa: E402

PAGE_DIR = os.path.join(os.path.dirname(__file__), "page")
PAGE_ORIGIN = "vrh://app.product-downloader.invalid"
SETUP_GUARD = "vornhalSetup-aefbe7a3-20a3-40d5-87b1-d1f128cef144"
INSTANCE_GUARD = "vornhalSetupESD-02c7dcb8-e644-4804-934d-5a442668112e"
READY_GREEN = (0, 160, 80)
AFTER_MENU_BLUE = (0, 80, 200)
ALREADY_RUNNING = 183
# How long a page that cannot answer is given before the window closes without its answer.
CLOSE_ANSWER_WAIT_S = 5
# The product page's first step: its Install button, in the colour of the primary buttons.
INSTALL_BUTTON = (498, 392)  # inside its end padding, clear of the label
ACCENT = (31, 111, 197)  # --button of UI/style.css


def events(page, kind=None):
    found = page.execute("return window.events")
    return [e for e in found if kind is None or e["kind"] == kind]


def read_words(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().split()


def wait_ready(page):
    page.wait_for("return window.ready === true")


def round_trip(page, name):
    """A request sent after the one under test, and its answer: everything the program was
    asked before it has been handled, so what has not happened yet will not."""
    page.execute("window.chrome.webview.postMessage({action: 'doCancel', callbackId: arguments[0]})", name)
    page.wait_for("return events.some(e => e.record && e.record.cbid === arguments[0])", name)


def refuses_connections(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        return s.connect_ex(("127.0.0.1", port)) != 0


class RecordingServer:
    """A local HTTP server that records every path asked of it."""

    def __init__(self):
        self.paths = []
        recorder = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):  # noqa: N802
                recorder.paths.append(self.path)
                body = b"<p>foreign</p><script>window.chrome && window.chrome.webview && " \
                       b"window.chrome.webview.postMessage({action:'doCloseOverride'})</script>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.__exit__(None, None, None)

    def folder(self, **kwargs):
        folder = AppFolder(ui_dir=kwargs.pop("ui_dir", PAGE_DIR) or None, **kwargs)
        self.addCleanup(folder.cleanup)
        return folder

    def test_page_request_gets_its_decoded_reply_in_the_fixed_centred_window(self):
        folder = self.folder()
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            wait_ready(page)
            self.assertEqual(page.execute("return location.href"), PAGE_ORIGIN + "/index.html")
            page.execute("window.chrome.webview.postMessage({action: 'DOCANCEL', callbackId: arguments[0]})",
                         "caf\u00e9 \"q\" \u2713")
            reply = page.wait_for("return events.filter(e => e.record && e.record.cbid !== 'boot')[0]")
            self.assertEqual(reply, {"kind": "complete", "record": {
                "cbid": "caf\u00e9 \"q\" \u2713", "done": 0, "jsp": "", "message": "", "name": "",
                "result": 0, "todo": 0}})
            # Page files come from the UI folder with their content types: style applied, JSON fetched.
            fetched = page.execute_async(
                "const done = arguments[0]; fetch('data.json').then(r => r.json().then(j => "
                "done([r.headers.get('content-type'), j]))).catch(e => done(String(e)))")
            self.assertEqual(fetched, ["application/json; charset=utf-8", {"served": True}])
            missing = page.execute_async("const done = arguments[0]; fetch('nothing.js').then(r => done(r.status))"
                                         ".catch(e => done(String(e)))")
            self.assertEqual(missing, 404)
            # A page taller than the window scrolls inside it; the window keeps its size.
            page.execute("document.body.style.minHeight = '3000px'")
            page.wait_for("return document.documentElement.scrollHeight >= 3000")
            time.sleep(0.3)
        app.wait_for_pixel(20, 300, READY_GREEN)
        app.screenshot(os.path.join(ARTIFACTS, "shell-window.png"))

        x, y, width, height = app.geometry()
        self.assertEqual((width, height), (520, 420))
        # Centred for the frame-adjusted size: the frame is the title bar above the page, so the
        # window lies centred across and half a title bar above the middle.
        self.assertEqual(x, (self.desktop.width - 520) // 2)
        screen_middle = self.desktop.height // 2
        self.assertLess(y + height // 2, screen_middle)
        self.assertGreater(y + height // 2, screen_middle - 40)
        self.assertEqual(self.desktop.run("xdotool", "getwindowname", app.window()).strip(), "")
        # Not resizable: the window manager is told the smallest and largest size are both this one.
        hints = self.desktop.run("xprop", "-id", app.window(), "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 520 by 420", hints)
        self.assertIn("maximum size: 520 by 420", hints)
        app.terminate()
        self.assertEqual(app.wait(), 0)

    def test_product_page_shows_in_the_window(self):
        # The product's own settings name a download on the internet: this copy waits for a click
        # and points at a closed local port instead.
        ui_dir = os.path.join(BUILD_DIR, "UI")
        with open(os.path.join(ui_dir, "product.json"), encoding="utf-8") as f:
            product = json.load(f)
        product.update(url="http://127.0.0.1:9/setup.zip", sha256="0" * 64, autoStart=False)
        folder = self.folder(ui_dir=ui_dir, files={"product.json": json.dumps(product)})
        # No automation session: X captures of an automated view can stay blank.
        app = folder.start(self.desktop)
        window = app.window()

        def painted():
            colours = self.desktop.run("import", "-window", window, "-format", "%k", "info:", check=False)
            return colours.strip().isdigit() and int(colours) > 100

        wait_until(painted, 20, 0.2, "the page drawn in the window")
        # Drawn by the page itself at its first step, not a notice of the window's: its primary
        # button (Install, bottom right) in the colour of the primary buttons.
        app.wait_for_pixel(INSTALL_BUTTON[0], INSTALL_BUTTON[1], ACCENT, timeout=20)
        app.screenshot(os.path.join(ARTIFACTS, "product-page-window.png"))
        app.kill()

    def test_scripts_posted_from_a_worker_reach_the_page_in_order(self):
        probe = os.environ.get("VRH_WORKER_PROBE")
        if not probe:
            self.skipTest("VRH_WORKER_PROBE not set")
        folder = self.folder(program=probe)
        trigger = os.path.join(folder.root, "start-worker")
        app = folder.start(self.desktop, automation=True, env={"VRH_E2E_WORKER_TRIGGER": trigger})
        with WebDriver(app) as page:
            wait_ready(page)
            placed = app.geometry()
            window = app.window()
            open(trigger, "w").close()
            wait_until(lambda: window not in app.visible_windows(), 10, 0.05, "the window to hide")
            open(trigger + ".hidden", "w").close()
            page.wait_for("return events.some(e => e.kind === 'complete' && e.record.cbid === 'worker')")
            worker = [e for e in events(page) if e["record"]["cbid"] == "worker"]
            # The completion showed the window again, where it was.
            wait_until(lambda: window in app.visible_windows(), 10, 0.05, "the window to come back")
            self.assertEqual(app.geometry(), placed)
        self.assertEqual([e["record"]["done"] for e in worker[:-1]], list(range(1, 201)))
        self.assertTrue(all(e["kind"] == "progress" for e in worker[:-1]))
        self.assertEqual(worker[-1]["kind"], "complete")
        self.assertEqual(worker[-1]["record"]["message"], "worker done")
        app.kill()

    def test_close_button_and_sigterm_only_ask_the_page_and_doclose_ends_with_zero(self):
        folder = self.folder()
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            wait_ready(page)
            page.execute("window.answerClose = null")
            app.click_close_button()
            page.wait_for("return events.some(e => e.kind === 'close')")
            app.terminate()
            page.wait_for("return events.filter(e => e.kind === 'close').length === 2")
            round_trip(page, "after-close")
            self.assertTrue(app.alive(), "the window closed without the page's answer")
            self.assertEqual(events(page, "close")[0]["payload"], "{}")
            page.execute("window.answerClose = 'doClose'")
        app.click_close_button()
        self.assertEqual(app.wait(), 0)
        log = folder.log_text()
        first = log.find("SetupWebView::Initialize called")
        second = log.find("WebView navigated to start page")
        self.assertTrue(0 <= first < second, log)

    def test_close_button_without_webdriver_reaches_the_page_and_ends_with_zero(self):
        folder = self.folder()
        app = folder.start(self.desktop)
        app.wait_for_pixel(20, 300, READY_GREEN)
        app.click_close_button()
        self.assertEqual(app.wait(), 0)

    def test_clean_up_answers_from_its_worker(self):
        folder = self.folder()
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            wait_ready(page)
            page.execute("window.chrome.webview.postMessage({action: 'doCleanUp', callbackId: 'clean'})")
            reply = page.wait_for("return events.filter(e => e.record && e.record.cbid === 'clean')[0]")
        self.assertEqual(reply["kind"], "complete")
        self.assertEqual((reply["record"]["result"], reply["record"]["message"]), (0, "[]"))
        app.terminate()
        self.assertEqual(app.wait(), 0)

    def test_page_comes_back_after_its_web_process_dies_and_can_still_close(self):
        folder = self.folder()
        app = folder.start(self.desktop)
        app.wait_for_pixel(20, 300, READY_GREEN)

        def web_processes():
            found = []
            for pid in os.listdir("/proc"):
                try:
                    with open(f"/proc/{pid}/stat") as f:
                        stat = f.read()
                except OSError:
                    continue
                if "(WebKitWebProces" in stat and int(stat.rsplit(")", 1)[1].split()[1]) == app.proc.pid:
                    found.append(int(pid))
            return found

        crashed = set(web_processes())
        self.assertTrue(crashed)
        # The second death follows the first within seconds: the page still comes back, only later.
        # (Each process is left a moment to start: one killed while starting takes WebKit down.)
        for _ in range(2):
            time.sleep(1.0)
            for pid in web_processes():
                crashed.add(pid)
                os.kill(pid, signal.SIGKILL)
            wait_until(lambda: set(web_processes()) - crashed, 20, 0.1, "a new web process")
        time.sleep(1.0)
        self.assertEqual(app.geometry()[2:], (520, 420))  # a fresh view asks for its page's height
        # The old picture may stay until the page is back: ask until the new page answers.
        def closed_on_click():
            try:
                app.click_close_button()
            except RuntimeError:
                pass  # a click held from before the page came back may have closed it meanwhile
            time.sleep(0.3)
            return not app.alive()
        wait_until(closed_on_click, 20, 0.2, "the restarted page to answer the close request")
        self.assertEqual(app.wait(), 0)

    def test_missing_page_says_so_and_the_window_still_closes(self):
        folder = self.folder(ui_dir=None)
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            page.wait_for("return document.body && document.body.innerText.includes('page is missing')")
            self.assertEqual(page.execute("return location.href"), PAGE_ORIGIN + "/index.html")
            # Its answer is the graceful close, which still cancels and cleans up.
            close_answer = page.execute("return String(window.requestClose)")
            self.assertIn("'doClose'", close_answer)
        app.click_close_button()
        self.assertEqual(app.wait(), 0)

    def test_missing_file_other_than_the_start_page_is_a_plain_404(self):
        folder = self.folder()
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            wait_ready(page)
            page.execute("location.href = 'missing.html'")
            page.wait_for("return location.href.endsWith('/missing.html') && document.readyState === 'complete'")
            self.assertNotIn("page is missing", page.execute("return document.body ? document.body.innerText : ''"))
        # The empty 404 document defines no requestClose: the window closes once the page has
        # had its chance to answer.
        app.click_close_button()
        self.assertEqual(app.wait(), 0)

    def test_close_request_sent_while_the_page_loads_is_asked_again_once_it_has(self):
        # The page takes a second to load and only hears close requests from its load event on.
        page_text = ("<!doctype html><body><script>const until = Date.now() + 1500; while (Date.now() < until);"
                     "addEventListener('load', () => { window.requestClose = () => {"
                     "window.chrome.webview.postMessage({action: 'doWriteLog', message: 'close request heard'});"
                     "window.chrome.webview.postMessage({action: 'doClose'}); }; });</script></body>")
        folder = self.folder(files={"index.html": page_text})
        app = folder.start(self.desktop)
        app.window()
        app.terminate()
        self.assertEqual(app.wait(), 0)
        self.assertIn("[INFO] [UI] close request heard", folder.log_text())

    def test_page_that_never_answers_cannot_keep_the_window_open(self):
        folder = self.folder(files={"index.html": "<!doctype html><body style='background: rgb(0, 160, 80)'>"
                                                  "<script>window.requestClose = undefined; missing();</script>"})
        app = folder.start(self.desktop)
        app.wait_for_pixel(20, 300, READY_GREEN)
        asked = time.monotonic()
        app.terminate()
        self.assertEqual(app.wait(), 0)
        self.assertGreater(time.monotonic() - asked, 4.5, "the page was given its time to answer")

    def test_page_that_has_spoken_is_waited_for_however_long(self):
        # As the product page does while its own "Stop and close?" question waits for the user:
        # it hears the request and answers later.
        page_text = ("<!doctype html><body><script>window.asked = 0; window.answered = false;"
                     "window.requestClose = () => { window.asked += 1;"
                     " if (window.decided) window.chrome.webview.postMessage({action: 'doClose'}); };"
                     "window.onActionComplete = () => { window.answered = true; };"
                     "window.chrome.webview.postMessage({action: 'doCancel', callbackId: 'up'});"
                     "</script></body>")
        folder = self.folder(files={"index.html": page_text})
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            page.wait_for("return window.answered")
            app.terminate()
            page.wait_for("return window.asked > 0")
            time.sleep(CLOSE_ANSWER_WAIT_S + 2)
            self.assertTrue(app.alive(), "closed without the page's answer")
            # The user decided: the page answers this request and every later one.
            page.execute("window.decided = true; window.chrome.webview.postMessage({action: 'doClose'})")
            self.assertEqual(app.wait(), 0)

    def test_the_fallback_close_cleans_up_before_the_window_goes(self):
        # The page downloads a file, then goes to a document that never speaks: the close that
        # no one answers is doClose's, so the download's work folder goes with the window.
        with TestServer() as server:
            server.route("/setup.zip", body=b"PK" + b"x" * 1000)
            page_text = ("<!doctype html><body><script>"
                         "window.onActionComplete = () => { location.href = 'silent.html'; };"
                         "window.chrome.webview.postMessage({action: 'doDownload', callbackId: 'd',"
                         f" fetchDownloadConfig: {{url: '{server.url('/setup.zip')}', archive_name: 'setup.zip'}}}});"
                         "</script></body>")
            folder = self.folder(files={"index.html": page_text, "silent.html": "<!doctype html><body></body>"})
            app = folder.start(self.desktop, automation=True)
            with WebDriver(app) as page:
                page.wait_for("return location.href.endsWith('/silent.html') && document.readyState === 'complete'")
            (work,) = [name for name in os.listdir(folder.tmp_dir) if name.startswith("{")]
            self.assertIn("setup.zip", os.listdir(os.path.join(folder.tmp_dir, work)))
            app.terminate()
            self.assertEqual(app.wait(), 0)
        self.assertEqual([name for name in os.listdir(folder.tmp_dir) if name.startswith("{")], [])

    def test_inspector_servers_in_the_environment_open_only_in_developer_mode(self):
        # WebKit opens one of them, the HTTP one when both are set: each is tried on its own.
        for variable in ("WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"):
            for dev in ("0", "1"):
                with self.subTest(variable=variable, dev=dev):
                    port = free_port()
                    folder = self.folder()
                    app = folder.start(self.desktop, env={"VRH_IS_DEV": dev, variable: f"127.0.0.1:{port}"})
                    app.wait_for_pixel(20, 300, READY_GREEN)  # the web view is up, and a server with it
                    if dev == "1":
                        wait_until(lambda: not refuses_connections(port), 10, 0.1, "the inspector server")
                    else:
                        self.assertTrue(refuses_connections(port), variable)
                    app.kill()

    def test_second_start_exits_183_and_leaves_the_first_untouched(self):
        folder = self.folder()
        first = folder.start(self.desktop, automation=True)
        with WebDriver(first) as page:
            wait_ready(page)
            second = folder.start(self.desktop)
            self.assertEqual(second.wait(), ALREADY_RUNNING)
            self.assertTrue(first.alive())
            page.execute("window.chrome.webview.postMessage({action: 'doCancel', callbackId: 'after'})")
            page.wait_for("return events.some(e => e.record && e.record.cbid === 'after')")
            self.assertEqual(events(page, "close"), [])
        first.terminate()
        self.assertEqual(first.wait(), 0)
        # Once the first copy has ended, the next start runs.
        third = folder.start(self.desktop)
        third.wait_for_pixel(20, 300, READY_GREEN)
        third.terminate()
        self.assertEqual(third.wait(), 0)

    def test_start_while_the_product_setup_runs_exits_183(self):
        folder = self.folder()
        with open(folder.guard_path(SETUP_GUARD), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            app = folder.start(self.desktop)
            self.assertEqual(app.wait(), ALREADY_RUNNING)
            self.assertEqual(folder.log_text(), "")
        # The probe took nothing with it: with the setup gone the program starts, and it holds
        # its own guard, not the setup's.
        app = folder.start(self.desktop)
        app.wait_for_pixel(20, 300, READY_GREEN)
        with open(folder.guard_path(SETUP_GUARD), "w") as probe:
            fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with open(folder.guard_path(INSTANCE_GUARD), "w") as instance:
            with self.assertRaises(BlockingIOError):
                fcntl.flock(instance, fcntl.LOCK_EX | fcntl.LOCK_NB)
        app.terminate()
        self.assertEqual(app.wait(), 0)

    def test_guard_of_a_killed_copy_does_not_block_the_next_start(self):
        folder = self.folder()
        crashed = folder.start(self.desktop)
        crashed.wait_for_pixel(20, 300, READY_GREEN)
        crashed.kill()
        app = folder.start(self.desktop)
        app.wait_for_pixel(20, 300, READY_GREEN)
        app.terminate()
        self.assertEqual(app.wait(), 0)

    def test_context_menu_opens_only_in_developer_mode(self):
        for dev, expect_menu in (("0", False), ("1", True)):
            with self.subTest(dev=dev):
                folder = self.folder()
                app = folder.start(self.desktop, env={"VRH_IS_DEV": dev})
                app.wait_for_pixel(20, 300, READY_GREEN)
                app.click(260, 300, button=3)
                app.wait_for_pixel(20, 300, AFTER_MENU_BLUE)  # the request after the click was answered
                if expect_menu:
                    wait_until(lambda: app.popup_count() > 0, 10, 0.1, "the context menu")
                else:
                    self.assertEqual(app.popup_count(), 0)
                app.kill()

    def test_developer_tools_open_only_in_developer_mode(self):
        for dev, expect_tools in (("0", False), ("1", True)):
            with self.subTest(dev=dev):
                folder = self.folder()
                app = folder.start(self.desktop, automation=True, env={"VRH_IS_DEV": dev})
                with WebDriver(app) as page:
                    wait_ready(page)
                    page.execute("window.chrome.webview.postMessage({action: 'OpenDevToolsWindow'})")
                    if expect_tools:
                        wait_until(lambda: app.popup_count() > 0, 15, 0.1, "the inspector window")
                    else:
                        round_trip(page, "after-tools")
                        self.assertEqual(app.popup_count(), 0)
                app.kill()

    def test_frames_and_foreign_origins_cannot_drive_the_program(self):
        server = RecordingServer()
        self.addCleanup(server.close)
        with open(os.path.join(PAGE_DIR, "frames.html"), encoding="utf-8") as f:
            frames_page = f.read().replace("FOREIGN_URL", server.url + "/frame.html")
        folder = self.folder(files={"index.html": frames_page})
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            wait_ready(page)
            page.wait_for("return frameReports.includes('same-origin-done') && frameReports.includes('sandboxed-done')")
            round_trip(page, "after-frames")
            self.assertTrue(app.alive(), "a frame's message closed the window")
            # Navigations away from the page's origin are refused, in frames as at the top. The
            # request after it leaves once the navigation has been asked about.
            page.execute("location.href = arguments[0]; setTimeout(() => window.chrome.webview.postMessage("
                         "{action: 'doCancel', callbackId: 'after-navigation'}), 0)", server.url + "/top.html")
            page.wait_for("return events.some(e => e.record && e.record.cbid === 'after-navigation')")
            self.assertEqual(page.execute("return location.href"), PAGE_ORIGIN + "/index.html")
            self.assertEqual(server.paths, [])
            # The top frame still drives the program.
            page.execute("window.chrome.webview.postMessage({action: 'doCancel', callbackId: 'top'})")
            page.wait_for("return events.some(e => e.record && e.record.cbid === 'top')")
            # A page script cannot stand in for the relay: the page world has no handler.
            self.assertEqual(page.execute("return typeof (window.webkit && window.webkit.messageHandlers && "
                                          "window.webkit.messageHandlers.vrhBridge)"), "undefined")
        app.terminate()
        self.assertEqual(app.wait(), 0)
        self.assertIn("[WARN] [engine] Dropped web message from sub-frame of " + PAGE_ORIGIN, folder.log_text())

    def test_web_links_open_in_the_browser_and_never_in_the_window(self):
        folder = self.folder()
        opened = os.path.join(folder.root, "opened.txt")
        # A stand-in browser registered for web links in the private XDG folders.
        apps = os.path.join(folder.home, ".local", "share", "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "test-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test browser\n"
                    f"Exec=/bin/sh -c 'echo \"$1\" >> {opened}' browser %u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        os.makedirs(os.path.join(folder.home, ".config"))
        with open(os.path.join(folder.home, ".config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                    "x-scheme-handler/https=test-browser.desktop\n")
        app = folder.start(self.desktop, automation=True)
        with WebDriver(app) as page:
            wait_ready(page)
            for link in ("web-link", "new-window-link"):
                element = page._request("POST", f"/session/{page.session}/element",
                                        {"using": "css selector", "value": "#" + link})
                element_id = next(iter(element.values()))
                page._request("POST", f"/session/{page.session}/element/{element_id}/click", {})
            wait_until(lambda: len(read_words(opened)) == 2, 10, 0.1, "the browser to be asked")
            self.assertEqual(page.execute("return location.href"), PAGE_ORIGIN + "/index.html")
        self.assertEqual(sorted(read_words(opened)), ["http://127.0.0.1:8111/elsewhere.html",
                                                      "http://127.0.0.1:8111/popup.html"])
        self.assertEqual(app.popup_count(), 0)
        app.terminate()
        self.assertEqual(app.wait(), 0)


if __name__ == "__main__":
    unittest.main()
