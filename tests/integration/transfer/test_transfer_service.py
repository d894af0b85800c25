"""The transfer service on its own: one job of the real service (through transfer_probe)
against the local test server."""

import glob
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from test_server import TestServer, closed_port, pattern_bytes

PROBE = os.environ.get("VRH_TRANSFER_PROBE", "")

QUEUED, CONNECTING, TRANSFERRING, SUSPENDED, ERROR, TRANSIENT_ERROR, TRANSFERRED, ACKNOWLEDGED, CANCELLED = range(9)
WINHTTP_CANNOT_CONNECT = 0x80070000 | 12029
WINHTTP_CONNECTION_ERROR = 0x80070000 | 12030
WINHTTP_INVALID_URL = 0x80070000 | 12005
WINHTTP_INVALID_SERVER_RESPONSE = 0x80070000 | 12152
WINHTTP_UNRECOGNIZED_SCHEME = 0x80070000 | 12006
WINHTTP_SECURE_FAILURE = 0x80070000 | 12175
WINHTTP_REDIRECT_FAILED = 0x80070000 | 12156
WINHTTP_HEADER_SIZE_OVERFLOW = 0x80070000 | 12183
REMOTE_FILE_CHANGED = 0x80070000 | 1006
HEADERS = "User-Agent: Probe/1.0\r\nReferer: https://page.invalid/\r\n"


class TransferServiceTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vrh-transfer-")
        self.dest = os.path.join(self.folder, "setup.zip")
        self.server = TestServer()

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def probe(self, url, *args, env=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        out = subprocess.run([PROBE, url, self.dest, "--headers", HEADERS, *map(str, args)],
                             capture_output=True, text=True, timeout=60, env=full_env, check=True).stdout
        lines = [json.loads(line) for line in out.splitlines()]
        summary = lines[-1]
        summary["states"] = [line["state"] for line in lines[:-1]]
        summary["changes"] = lines[:-1]
        return summary

    def leftovers(self):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.folder, ".*")))

    def dest_bytes(self):
        with open(self.dest, "rb") as f:
            return f.read()

    def test_download_is_byte_exact_and_moved_into_place(self):
        # Paced so the poller sees the job while bytes flow, however fast the machine is.
        self.server.route("/setup.zip", size=3_000_000, chunk_size=500_000, chunk_delay=0.15)
        run = self.probe(self.server.url("/setup.zip"))
        self.assertEqual(run["initialState"], SUSPENDED)
        self.assertEqual(run["states"][-1], TRANSFERRED)
        self.assertIn(TRANSFERRING, run["states"])
        self.assertEqual(run["complete"], 0)
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        self.assertEqual(run["transferred"], 3_000_000)
        self.assertEqual(self.dest_bytes(), pattern_bytes(3_000_000))
        self.assertEqual(self.leftovers(), [])
        request = self.server.requests("/setup.zip")[0]
        self.assertEqual(request["headers"]["User-Agent"], "Probe/1.0")
        self.assertEqual(request["headers"]["Referer"], "https://page.invalid/")
        self.assertNotIn("Range", request["headers"])

    def test_dropped_connections_resume_with_range(self):
        size = 1_000_000
        self.server.route("/f", responses=[dict(size=size, drop_after=200_000, headers={"ETag": '"v1"'}),
                                           dict(size=size, drop_after=300_000, headers={"ETag": '"v1"'}),
                                           dict(size=size, headers={"ETag": '"v1"'})])
        run = self.probe(self.server.url("/f"))
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        self.assertEqual([e["state"] for e in run["errors"]], [TRANSIENT_ERROR, TRANSIENT_ERROR])
        self.assertEqual(run["errors"][0]["code"], WINHTTP_CONNECTION_ERROR)
        ranges = [r["headers"].get("Range") for r in self.server.requests("/f")]
        self.assertEqual(ranges, [None, "bytes=200000-", "bytes=500000-"])
        self.assertEqual(hashlib.sha256(self.dest_bytes()).digest(), hashlib.sha256(pattern_bytes(size)).digest())

    def test_digest_while_writing_covers_resumes_and_restarts(self):
        size = 700_000
        v1 = {"ETag": '"v1"'}
        cases = [
            ("whole at once", [dict(size=size)], size, 0),
            ("resumed twice with Range", [dict(size=size, drop_after=200_000, headers=v1),
                                          dict(size=size, drop_after=333_333, headers=v1),
                                          dict(size=size, headers=v1)], size, 0),
            ("partial answer continued", [dict(size=size, drop_after=100_000, headers=v1),
                                          dict(size=size, range_limit=50_000, headers=v1),
                                          dict(size=size, headers=v1)], size, 0),
            ("server ignoring Range", [dict(size=size, drop_after=300_000),
                                       dict(size=size, honour_range=False)], size, 0),
            ("changed file fetched again whole", [dict(size=size, drop_after=250_000, headers={"ETag": '"old"'}),
                                                  dict(size=size, seed=1, headers={"ETag": '"new"'}),
                                                  dict(size=size, seed=1, headers={"ETag": '"new"'})], size, 1),
            ("empty file", [dict(size=0)], 0, 0),
        ]
        for name, responses, length, seed in cases:
            with self.subTest(name):
                self.server.route("/f", responses=responses)
                run = self.probe(self.server.url("/f"), "--sha256", 1)
                self.assertEqual(run["hashWhileWriting"], 0)
                self.assertEqual(run["finalState"], ACKNOWLEDGED)
                expected = hashlib.sha256(pattern_bytes(length, seed=seed)).hexdigest()
                self.assertEqual(hashlib.sha256(self.dest_bytes()).hexdigest(), expected)
                self.assertEqual(run["sha256"], expected)

    def test_partial_response_shorter_than_the_file_is_continued_not_finished(self):
        size = 1_000_000
        self.server.route("/f", responses=[dict(size=size, drop_after=200_000, headers={"ETag": '"v1"'}),
                                           dict(size=size, range_limit=100_000, headers={"ETag": '"v1"'}),
                                           dict(size=size, headers={"ETag": '"v1"'})])
        run = self.probe(self.server.url("/f"))
        self.assertEqual([e["state"] for e in run["errors"]], [TRANSIENT_ERROR, TRANSIENT_ERROR])
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        ranges = [r["headers"].get("Range") for r in self.server.requests("/f")]
        self.assertEqual(ranges, [None, "bytes=200000-", "bytes=300000-"])
        self.assertEqual(self.dest_bytes(), pattern_bytes(size))

    def test_resumed_answers_that_do_not_fit_fail_clean(self):
        cases = [
            ("partial response longer than its file",
             [dict(size=300_000, chunked=True, drop_after=100_000),
              dict(size=300_000, content_range="bytes 100000-149999/150000")],
             WINHTTP_INVALID_SERVER_RESPONSE),
            ("changed size counts as changed file",
             [dict(size=300_000, drop_after=100_000), dict(size=350_000)], REMOTE_FILE_CHANGED),
        ]
        for name, responses, code in cases:
            with self.subTest(name):
                self.server.route("/f", responses=responses)
                run = self.probe(self.server.url("/f"), "--resumes", 1)
                self.assertEqual([(e["state"], e["code"]) for e in run["errors"]],
                                 [(TRANSIENT_ERROR, WINHTTP_CONNECTION_ERROR), (ERROR, code)])
                self.assertLessEqual(run["transferred"], 150_000)
                self.assertEqual(run["finalState"], CANCELLED)
                self.assertEqual(self.leftovers(), [])

    def test_answers_that_are_not_the_file_carry_the_direct_transfers_codes(self):
        cases = [
            ("not HTTP", dict(raw=b"hello there\r\n\r\n"), ERROR, WINHTTP_INVALID_SERVER_RESPONSE),
            ("header line of 200 KB", dict(size=500, headers={"X-Big": "a" * 200_000}), ERROR,
             WINHTTP_HEADER_SIZE_OVERFLOW),
            # libcurl cannot hold this length; the body is far shorter than it says.
            ("length of 2^63", dict(size=500, content_length=2**63), TRANSIENT_ERROR, WINHTTP_CONNECTION_ERROR),
        ]
        for name, plan, state, code in cases:
            with self.subTest(name):
                self.server.route("/f", **plan)
                run = self.probe(self.server.url("/f"), "--resumes", 0)
                self.assertEqual([(e["state"], e["code"]) for e in run["errors"]], [(state, code)])
                self.assertFalse(os.path.exists(self.dest))
                self.assertEqual(self.leftovers(), [])

    def test_cancel_reaches_a_request_the_server_holds_at_once(self):
        for name, plan in [("answer held", dict(size=1000, delay=10)),
                           ("body stalled", dict(size=1_000_000, chunk_size=1000, chunk_delay=10))]:
            with self.subTest(name):
                self.server.route("/f", **plan)
                run = self.probe(self.server.url("/f"), "--cancel-after-ms", 700)
                self.assertEqual(run["finalState"], CANCELLED)
                self.assertLess(run["cancelMs"], 250)
                self.assertEqual(self.leftovers(), [])

    def test_server_ignoring_range_starts_over(self):
        size = 500_000
        self.server.route("/f", responses=[dict(size=size, drop_after=100_000),
                                           dict(size=size, honour_range=False)])
        run = self.probe(self.server.url("/f"))
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        self.assertEqual(self.server.requests("/f")[1]["headers"].get("Range"), "bytes=100000-")
        self.assertEqual(self.dest_bytes(), pattern_bytes(size))

    def test_changed_remote_file_fails_clean_then_starts_over(self):
        size = 400_000
        self.server.route("/f", responses=[dict(size=size, drop_after=150_000, headers={"ETag": '"old"'}),
                                           dict(size=size, seed=1, headers={"ETag": '"new"'})])
        run = self.probe(self.server.url("/f"))
        self.assertEqual([(e["state"], e["code"]) for e in run["errors"]],
                         [(TRANSIENT_ERROR, WINHTTP_CONNECTION_ERROR), (ERROR, REMOTE_FILE_CHANGED)])
        self.assertIn("changed", run["errors"][1]["description"])
        # The next attempt fetched the new file whole: no byte of the old one is left in it.
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        self.assertEqual(self.server.requests("/f")[2]["headers"].get("Range"), None)
        self.assertEqual(self.dest_bytes(), pattern_bytes(size, seed=1))

    def test_http_errors_put_the_job_in_error(self):
        for status, code, text in [(404, 0x80190194, "The server returned HTTP status 404 (Not Found)."),
                                   (500, 0x801901F4, "The server returned HTTP status 500 (Internal Server Error).")]:
            with self.subTest(status=status):
                self.server.route("/f", status=status, body=b"nope")
                run = self.probe(self.server.url("/f"), "--resumes", 0)
                self.assertEqual(run["errors"], [dict(state=ERROR, code=code, description=text)])
                self.assertEqual(run["finalState"], CANCELLED)
                self.assertFalse(os.path.exists(self.dest))
                self.assertEqual(self.leftovers(), [])

    def test_refused_connection_is_transient(self):
        sock, port = closed_port()
        try:
            run = self.probe(f"http://127.0.0.1:{port}/f", "--resumes", 2)
        finally:
            sock.close()
        self.assertEqual([e["state"] for e in run["errors"]], [TRANSIENT_ERROR] * 3)
        self.assertEqual(run["errors"][0]["code"], WINHTTP_CANNOT_CONNECT)
        self.assertEqual(self.leftovers(), [])

    def test_only_http_and_https_urls(self):
        for url, code in [("ftp://127.0.0.1/f", WINHTTP_UNRECOGNIZED_SCHEME),
                          ("file:///etc/hostname", WINHTTP_UNRECOGNIZED_SCHEME),
                          ("", WINHTTP_INVALID_URL)]:
            with self.subTest(url=url):
                run = self.probe(url, "--resumes", 0)
                self.assertEqual([(e["state"], e["code"]) for e in run["errors"]], [(ERROR, code)])
                self.assertFalse(os.path.exists(self.dest))
                self.assertEqual(self.leftovers(), [])

    def test_redirect_is_followed(self):
        self.server.route("/old", status=302, headers={"Location": "/new"}, body=b"")
        self.server.route("/new", size=1000)
        run = self.probe(self.server.url("/old"))
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        self.assertEqual(self.dest_bytes(), pattern_bytes(1000))

    def test_unknown_size_reads_all_bits_set_until_the_end(self):
        self.server.route("/f", size=2_000_000, chunked=True, chunk_size=100_000, chunk_delay=0.02)
        run = self.probe(self.server.url("/f"))
        self.assertTrue(run["unknownTotalSeen"])
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        self.assertEqual(run["changes"][-1]["total"], 2_000_000)
        self.assertEqual(self.dest_bytes(), pattern_bytes(2_000_000))

    def test_cancel_while_transferring_removes_the_temporary_file(self):
        self.server.route("/f", size=5_000_000, chunk_size=50_000, chunk_delay=0.05)
        run = self.probe(self.server.url("/f"), "--cancel-after-bytes", 200_000)
        self.assertEqual(run["cancel"], 0)
        self.assertEqual(run["finalState"], CANCELLED)
        self.assertLess(run["transferred"], 5_000_000)
        self.assertFalse(os.path.exists(self.dest))
        self.assertEqual(self.leftovers(), [])

    def test_state_reads_without_pause_do_not_spin(self):
        # About 1.5 s of transfer: an unpaced reader gets roughly ten answers a second.
        self.server.route("/f", size=1_500_000, chunk_size=100_000, chunk_delay=0.1)
        run = self.probe(self.server.url("/f"))
        self.assertEqual(run["finalState"], ACKNOWLEDGED)
        self.assertLess(run["reads"], run["elapsedMs"] / 50 + 10)


class TransferServiceTlsTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vrh-transfer-")
        self.dest = os.path.join(self.folder, "setup.zip")
        self.server = TestServer(tls=True)
        self.server.route("/f", size=100_000)

    def tearDown(self):
        self.server.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def run_probe(self, env, path="/f"):
        full_env = {k: v for k, v in os.environ.items() if k != "VRH_CA_BUNDLE"}
        full_env.update(env)
        out = subprocess.run([PROBE, self.server.url(path), self.dest, "--resumes", "0"], capture_output=True,
                             text=True, timeout=60, env=full_env, check=True).stdout
        return json.loads(out.splitlines()[-1])

    def test_https_trusts_the_bundle_setting_and_nothing_else(self):
        trusted = self.run_probe({"VRH_CA_BUNDLE": self.server.ca_file})
        self.assertEqual(trusted["finalState"], ACKNOWLEDGED)
        os.remove(self.dest)
        untrusted = self.run_probe({})
        self.assertEqual([e["code"] for e in untrusted["errors"]], [WINHTTP_SECURE_FAILURE])
        self.assertFalse(os.path.exists(self.dest))

    def test_redirect_from_https_never_leads_down_to_http(self):
        plain = TestServer()
        try:
            plain.route("/f", size=1000)
            self.server.route("/down", status=302, headers={"Location": plain.url("/f")}, body=b"")
            run = self.run_probe({"VRH_CA_BUNDLE": self.server.ca_file}, "/down")
            self.assertEqual([(e["state"], e["code"]) for e in run["errors"]], [(ERROR, WINHTTP_REDIRECT_FAILED)])
            self.assertEqual(plain.requests(), [])
        finally:
            plain.stop()


if __name__ == "__main__":
    unittest.main()
