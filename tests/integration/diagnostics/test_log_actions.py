"""doWriteLog and doGetLogData through the real stdio host."""

import json
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from stdio_host import StdioHost  # noqa: E402

LINE = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[(\w+)\] \[([^\]]*)\] (.*)$")


def log_lines(host):
    return [LINE.match(line).groups() for line in host.log_text().splitlines()]


class LogActionsTest(unittest.TestCase):
    def host(self, **env):
        host = StdioHost(env=env)
        self.addCleanup(host.__exit__)
        return host

    def write(self, host, cbid, **members):
        host.send(dict(action="doWriteLog", callbackId=cbid, **members))
        return host.wait_complete(cbid)

    def log_data(self, host, **members):
        host.send(dict(action="doGetLogData", **members))
        reply = host.wait_complete(members.get("callbackId", ""))
        return reply, json.loads(reply["message"])

    def test_write_log_levels_categories_and_locations(self):
        host = self.host()
        cases = [
            (dict(message="plain"), ("INFO", "UI", "plain")),
            (dict(message="err", level="ERR"), ("INFO", "UI", "err")),
            (dict(message="lower", level="error"), ("INFO", "UI", "lower")),
            (dict(message="warned", level="WARN", category="page"), ("WARN", "page", "warned")),
            (dict(message="zero line", function="f", file="a.js", line=0), ("INFO", "UI", "zero line")),
            (dict(message="no file", function="f", line=3), ("INFO", "UI", "no file")),
            (dict(message="located", function="onLoad", file="app.js", line=12),
             ("INFO", "UI", "located (app.js:12, onLoad)")),
            (dict(message="fractional", function="f", file="b.js", line=7.9), ("INFO", "UI", "fractional (b.js:7, f)")),
            (dict(message="Grüße \"q\" \\ ok", level="FATAL"), ("FATAL", "UI", "Grüße \"q\" \\ ok")),
        ]
        for i, (members, _) in enumerate(cases):
            reply = self.write(host, f"w{i}", **members)
            self.assertEqual((reply["result"], reply["message"]), (0, ""), members)
        # Below the minimum: nothing written, still a success reply.
        self.assertEqual(self.write(host, "dbg", message="hidden", level="DEBUG")["result"], 0)
        self.assertEqual(host.close_input(), 0)

        page_lines = [l for l in log_lines(host) if l[1] != "engine" and l[1] != "Logger"]
        self.assertEqual(page_lines, [expected for _, expected in cases])

    def test_write_log_errors(self):
        host = self.host()
        for members in (dict(), dict(message="")):
            reply = self.write(host, "empty", **members)
            self.assertEqual((reply["result"], reply["message"]), (87, "Log message cannot be empty"))
        for members in (dict(line="12"), dict(level=3), dict(category=None), dict(line=True),
                        dict(line=1e300), dict(file=["x"])):
            reply = self.write(host, "bad", message="never written", function="f", file="a.js", **members) \
                if "file" not in members else self.write(host, "bad", message="never written", **members)
            self.assertEqual(reply["result"], 1359, members)
            self.assertTrue(reply["message"].startswith("Logging error: "), reply["message"])
        # Without a callback id neither an empty message nor a failure gives any reply.
        host.send({"action": "doWriteLog", "message": ""})
        host.send({"action": "doWriteLog", "message": "x", "line": "bad"})
        host.send({"action": "doWriteLog", "message": "silent but written"})
        self.assertEqual(self.write(host, "after", message="next")["cbid"], "after")
        self.assertEqual(host.close_input(), 0)
        text = host.log_text()
        self.assertNotIn("never written", text)
        self.assertIn("[INFO] [UI] silent but written\n", text)
        # The newest line is still buffered when input ends; it reaches the file at exit.
        self.assertTrue(text.endswith("[INFO] [UI] next\n"), text[-200:])

    def test_get_log_data_defaults_and_bounds(self):
        host = self.host(VRH_LOG_LEVEL="DEBUG")
        for i in range(150):
            host.send({"action": "doWriteLog", "message": f"line {i}", "level": "DEBUG" if i % 2 else "INFO"})
        self.write(host, "sync", message="last", function="fn", file="f.js", line=-4)

        reply, body = self.log_data(host)
        self.assertEqual((reply["cbid"], reply["result"], body["success"]), ("", 0, True))
        entries = json.loads(body["logData"])
        own = [e for e in entries if e["category"] != "UI"]  # the host's own lines
        self.assertEqual(len(entries), 76 + len(own))  # every INFO line of the page, no DEBUG
        self.assertNotIn("DEBUG", {e["level"] for e in entries})
        self.assertEqual(entries[-1], {**entries[-1], "message": "last", "function": "fn", "file": "f.js", "line": -4})
        for entry in entries:
            self.assertEqual(sorted(entry), ["category", "file", "function", "level", "line", "message", "timestamp"])
            self.assertIsInstance(entry["line"], int)
            for key in ("category", "file", "function", "level", "message", "timestamp"):
                self.assertIsInstance(entry[key], str)
        plain = [e for e in entries if e["message"] == "line 0"][0]
        self.assertEqual((plain["function"], plain["file"], plain["line"]), ("", "", 0))

        _, body = self.log_data(host, callbackId="d", includeDebug=True)
        entries = json.loads(body["logData"])
        self.assertEqual(len(entries), 100)
        self.assertEqual(entries[0]["message"], "line 51")

        _, body = self.log_data(host, callbackId="zero", maxEntries=0, includeDebug=True)
        self.assertEqual([e["message"] for e in json.loads(body["logData"])], ["last"])

        _, body = self.log_data(host, callbackId="all", maxEntries=-1, includeDebug=True)
        self.assertEqual(len(json.loads(body["logData"])), 150 + 1 + len(own))

    def test_get_log_data_errors(self):
        host = self.host()
        for members in (dict(includeDebug="true"), dict(includeDebug=1), dict(maxEntries="5")):
            reply, body = self.log_data(host, callbackId="e", **members)
            self.assertEqual(reply["result"], 1359, members)
            self.assertEqual(body["success"], False)
            self.assertIsInstance(body["error"], str)
        # The failure reply goes out also without a callback id.
        reply, body = self.log_data(host, includeDebug="no")
        self.assertEqual((reply["cbid"], reply["result"], body["success"]), ("", 1359, False))


if __name__ == "__main__":
    unittest.main()
