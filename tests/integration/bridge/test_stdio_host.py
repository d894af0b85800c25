"""The bridge and window-level protocol of the real native side, through the stdio host."""

import base64
import json
import queue
import unittest

from stdio_host import StdioHost, decode_script


class PayloadTest(unittest.TestCase):
    def test_fresh_record_is_exact(self):
        with StdioHost() as host:
            host.send({"action": "doCancel", "callbackId": "7"})
            line = host.lines.get(timeout=10)
            payload = line.split("('")[1].split("')")[0]
            self.assertEqual(
                base64.b64decode(payload),
                b'{"cbid":"7","done":0,"jsp":"","message":"","name":"","result":0,"todo":0}')
            self.assertEqual(line, "window.onActionComplete && window.onActionComplete('%s');" % payload)
            self.assertEqual(host.close_input(), 0)

    def test_non_ascii_callback_id_comes_back_as_utf8(self):
        with StdioHost() as host:
            host.send({"action": "doCancel", "callbackId": "caf\u00e9 \"q\" \\ \n"})
            reply = host.next_reply()
            self.assertEqual(reply["cbid"], "caf\u00e9 \"q\" \\ \n")
            self.assertEqual(host.close_input(), 0)


class MalformedInputTest(unittest.TestCase):
    CASES = [
        b"not json",
        b"",
        b"   ",
        b"[1,2,3]",
        b"42",
        b'"doCancel"',
        b"null",
        b'{"action":"doCancel","callbackId":"x"',
        b'{"action":12,"callbackId":"x"}',
        b'{"action":"doCancel","callbackId":12}',
        b'{"action":"doCancel","callbackId":{"a":1}}',
        b'{"action":"doCancel ","callbackId":"x"}',
        b'{"action":"nothing","callbackId":"x"}',
        b'{"action":"doCancel","callbackId":"\xff\xfe"}',
        b'\xff\xfe\xfd',
        b'{"action":"' + b"a" * (1 << 20) + b'","callbackId":"x"}',
        b'{"action":"doWriteLog","message":"' + b"m" * (1 << 20) + b'","line":"12","callbackId":7}',
        b'{"action":"doDataExchange","subAction":5,"callbackId":[]}',
        b'{"action":"doDownload","fetchDownloadConfig":"nope"}',
        b'{"action":"doUnZip","download":7}',
        b'{"action":"doLaunchSetup","unzipdir":[]}',
        b'{"action":"doGetLogData","maxEntries":"x","callbackId":{}}',
        b'{"action":"postToTeams","error":[1],"callbackId":5}',
        b'{"a":' * 10000 + b'1' + b'}' * 10000,
        # Handlers copy and serialise what they are given: a deep document must not reach them.
        b'{"action":"doDataExchange","subAction":"in","callbackId":"deep","x":' + b'[' * 100000 + b']' * 100000 + b'}',
    ]

    def test_each_is_ignored_and_the_next_request_is_answered(self):
        with StdioHost() as host:
            for index, line in enumerate(self.CASES):
                host.send(line)
                host.send({"action": "doCancel", "callbackId": f"after-{index}"})
                reply = host.next_reply(timeout=20)
                self.assertEqual((reply.kind, reply["cbid"]), ("complete", f"after-{index}"), line[:60])
            self.assertEqual(host.close_input(), 0)
            self.assertEqual(host.proc.stderr.read(), b"")


class CloseProtocolTest(unittest.TestCase):
    def test_close_override_ends_at_once(self):
        with StdioHost() as host:
            host.send({"action": "doCloseOverride"})
            self.assertEqual(host.proc.wait(10), 0)

    def test_close_ends_with_zero_after_asking_again_while_clean_up_runs(self):
        with StdioHost() as host:
            host.send({"action": "doClose"})
            asked_again = 0
            while True:
                try:
                    line = host.lines.get(timeout=10)
                except queue.Empty:
                    self.fail("no exit and no new close request")
                if line is None:
                    break
                reply = decode_script(line)
                self.assertEqual(reply.kind, "close")
                self.assertEqual(line, "window.requestClose && window.requestClose('{}');")
                asked_again += 1
                host.send({"action": "doClose"})
            self.assertEqual(host.proc.wait(10), 0)
            self.assertLess(asked_again, 50)

    def test_end_of_input_exits_zero(self):
        with StdioHost() as host:
            self.assertEqual(host.close_input(), 0)
            self.assertEqual(host.raw_lines, [])


if __name__ == "__main__":
    unittest.main()
