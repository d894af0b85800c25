"""The Windows window with the test WebView2 runtime and a scripted page (no browser): the
close protocol, the page's messages, the control's failures, and the runtime's record of how
the program used it (every call on the UI thread in its apartment, the three script
templates only, nothing leaked or released twice, COM ended on the UI thread)."""

import base64
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))

from webview2_relay import (CLOSE_REQUEST, ScriptedPage, WindowsProgram, calls,  # noqa: E402
                            record_faults, wait_until)

BROWSER_PROCESS_EXITED = 0
RENDER_PROCESS_EXITED = 1


def replies(page):
    """The completion records the program sent, decoded."""
    prefix = "window.onActionComplete && window.onActionComplete('"
    return [json.loads(base64.b64decode(s[len(prefix):-3])) for s in page.scripts if s.startswith(prefix)]


class WindowWithScriptedPage(unittest.TestCase):
    def start(self, page, env=None):
        program = WindowsProgram(page.line.port, env=env)
        self.addCleanup(program.cleanup)
        self.addCleanup(page.line.close)
        page.line.wait_connected()
        self.program = program
        return program

    def assertCleanEnd(self, program, exit_code=0, timeout=30):
        self.assertEqual(program.wait(timeout), exit_code)
        record = program.record()
        self.assertEqual(record_faults(record), [], program.log_text()[-2000:])
        return record

    def test_page_messages_and_the_answered_close(self):
        page = ScriptedPage(answer_close="doClose")
        program = self.start(page)
        wait_until(page.loaded.is_set, 30, what="the page's load")
        page.post({"action": "doGetSysInfo", "callbackId": "from-page"})
        page.post({"action": "doGetSysInfo", "callbackId": "from-elsewhere"}, source="https://elsewhere.example/a.html")
        wait_until(lambda: replies(page), 30, what="the reply")
        page.line.send({"op": "close"})
        record = self.assertCleanEnd(program)
        self.assertEqual([r["cbid"] for r in replies(page)], ["from-page"], "only the page's own origin is answered")
        self.assertIn(CLOSE_REQUEST, page.scripts)
        # The control as the program sets it up: developer mode off, the page folder mapped.
        self.assertEqual([c["args"]["value"] for c in calls(record, "ICoreWebView2Settings::put_AreDevToolsEnabled")],
                         [False])
        mapping = calls(record, "ICoreWebView2_3::SetVirtualHostNameToFolderMapping")
        self.assertEqual(len(mapping), 1)
        self.assertTrue(mapping[0]["args"]["folder"].endswith("\\app\\UI"), mapping[0]["args"])
        self.assertEqual(calls(record, "ICoreWebView2::CallDevToolsProtocolMethod")[0]["args"]["method"],
                         "Network.clearBrowserCache")

    def test_close_before_the_page_loaded_is_asked_again_once_it_has(self):
        page = ScriptedPage(hold_load=True, answer_close="doClose")
        program = self.start(page)
        wait_until(lambda: page._held, 30, what="the first navigation")
        page.line.send({"op": "close"})
        wait_until(lambda: CLOSE_REQUEST in page.scripts, 10, what="the first close request")
        page.finish_load()
        # The loaded page hears the request again and answers it at once.
        self.assertCleanEnd(program, timeout=10)
        # (doClose may ask once more while its clean-up runs)
        self.assertGreaterEqual(page.scripts.count(CLOSE_REQUEST), 2)

    def test_an_unanswered_close_ends_the_window_after_its_deadline(self):
        page = ScriptedPage(answer_close=None)
        program = self.start(page)
        wait_until(page.loaded.is_set, 30, what="the page's load")
        page.line.send({"op": "close"})
        self.assertCleanEnd(program, timeout=20)

    def test_a_dead_renderer_brings_the_page_back(self):
        page = ScriptedPage(answer_close="doClose")
        program = self.start(page)
        wait_until(page.loaded.is_set, 30, what="the page's load")
        page.line.send({"op": "processFailed", "kind": RENDER_PROCESS_EXITED})
        wait_until(lambda: len(page.ops("navigate")) == 2, 10, what="the page navigated again")
        self.assertEqual(page.ops("navigate")[0]["uri"], page.ops("navigate")[1]["uri"])
        page.line.send({"op": "close"})
        self.assertCleanEnd(program)

    def test_a_dead_browser_leaves_a_notice_and_a_window_that_closes(self):
        page = ScriptedPage(answer_close=None)
        program = self.start(page)
        wait_until(page.loaded.is_set, 30, what="the page's load")
        page.line.send({"op": "processFailed", "kind": BROWSER_PROCESS_EXITED})
        process = wait_until(lambda: page.ops("hello"), 10, what="the runtime's hello")[0]["process"]
        wait_until(lambda: "browser process has ended" in program.window_texts(process), 20, 0.5, "the notice")
        self.assertEqual([m["visible"] for m in page.ops("visible")], [False], "the control's area hidden")
        page.line.send({"op": "close"})
        self.assertCleanEnd(program, timeout=20)

    def test_a_control_that_does_not_come_up(self):
        cases = [
            ("VRH_WV2_ENVIRONMENT", "fail-now", "0x80070002"),
            ("VRH_WV2_ENVIRONMENT", "fail-later", "0x80070002"),
            ("VRH_WV2_ENVIRONMENT", "null", "0x80004005"),
            ("VRH_WV2_CONTROLLER", "fail-now", "0x80004004"),
            ("VRH_WV2_CONTROLLER", "fail-later", "0x80004004"),
            ("VRH_WV2_CONTROLLER", "null", "0x80004005"),
            # A runtime too old to map the page folder cannot show the page either.
            ("VRH_WV2_WITHOUT_VIEW3", "1", "0x80004002"),
        ]
        for variable, behaviour, code in cases:
            with self.subTest(variable=variable, behaviour=behaviour):
                page = ScriptedPage()
                program = self.start(page, env={variable: behaviour})
                try:
                    process = wait_until(lambda: page.ops("hello"), 10, what="the runtime's hello")[0]["process"]
                    texts = wait_until(lambda: program.window_texts(process), 20, 0.5, "the notice")
                    self.assertIn("WebView2 Runtime", texts)
                    self.assertIn(code, texts)
                    # No page to ask: the close button closes at once.
                    page.line.send({"op": "close"})
                    record = self.assertCleanEnd(program, timeout=10)
                    self.assertIn("WebView failed to start: " + code, program.log_text())
                    self.assertEqual(calls(record, "ICoreWebView2::Navigate"), [])
                finally:
                    program.cleanup()


if __name__ == "__main__":
    unittest.main()
