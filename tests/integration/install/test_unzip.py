"""doUnZip through the stdio host: replies, files on disk, the archive's fate."""

import json
import os
import queue
import stat
import struct
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from stdio_host import (WINDOWS_HOST, StdioHost, decode_script, local_path, needs_test_hooks,  # noqa: E402
                        not_under_wine, reported_path)
from archives import corrupt, noise_bytes, text_bytes, write_archive  # noqa: E402
from small_disk import small_disk  # noqa: E402

UNREADABLE = "Error reading file, can not extract installation"
# The extraction waits after its first report until it is told to stop, so a cancel, close or
# clean-up sent on that report always finds it running.
HOLD = {"VRH_TEST_UNZIP_HOLD": "1"}


def many_files(count, size=1):
    return [(f"d{i % 50}/f{i}.txt", b"x" * size, {"compress": False}) for i in range(count)]


def tree(root):
    return sorted(os.path.relpath(os.path.join(d, n), root)
                  for d, dirs, files in os.walk(root) for n in dirs + files)


class UnzipTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vrh-unzip-it-")
        self.addCleanup(self.work.cleanup)

    def path(self, name):
        return os.path.join(self.work.name, name)

    def unzip(self, host, archive, cbid="u1"):
        host.send({"action": "doUnZip", "callbackId": cbid, "download": {"des": reported_path(archive)}})
        progress = []
        complete = host.wait_complete(cbid, progress=progress)
        return progress, complete

    def test_extracts_into_a_new_private_work_folder(self):
        archive = self.path("setup.zip")
        text = text_bytes(200_000)
        write_archive(archive, [
            ("bin/", b"", {"folder": True}),
            ("bin/setup.sh", b"#!/bin/sh\nexit 0\n", {"mode": 0o100755}),
            ("data/stored.txt", text, {"compress": False}),
            ("data/deflated.bin", noise_bytes(300_000), {}),
            ("readme.txt", text, {"dos_attr": 0x20}),
        ])
        with StdioHost() as host:
            progress, complete = self.unzip(host, archive)
            self.assertEqual(host.close_input(), 0)
            self.check_extraction(host, archive, text, progress, complete)

    def check_extraction(self, host, archive, text, progress, complete):
        self.assertEqual(complete["result"], 0)
        dest = local_path(complete["message"])
        self.assertEqual(os.path.dirname(dest), host.tmp_dir)
        self.assertRegex(os.path.basename(dest), r"^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$")
        # Modes: POSIX only (Windows folders take the access of the folder above).
        if not WINDOWS_HOST:
            self.assertEqual(stat.S_IMODE(os.stat(dest).st_mode), 0o700)
        self.assertEqual(complete["todo"], 17 + 2 * 200_000 + 300_000)
        self.assertEqual(complete["done"], complete["todo"])
        self.assertEqual(complete["jsp"], "onUnZipProgress")
        self.assertEqual(complete["name"], "")
        self.assertTrue(progress and all(p["result"] == 0 for p in progress))
        self.assertEqual(progress[0]["message"], "bin/setup.sh")
        with open(os.path.join(dest, "data", "stored.txt"), "rb") as f:
            self.assertEqual(f.read(), text)
        if not WINDOWS_HOST:
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(dest, "bin", "setup.sh")).st_mode), 0o755)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(dest, "readme.txt")).st_mode), 0o644)
        # Outside a download folder of this process: the archive stays.
        self.assertTrue(os.path.exists(archive))
        log = host.log_text()
        archive, dest = reported_path(archive), complete["message"]
        self.assertIn(f"[INFO] [unzip] Unzip requested file={archive}\n", log)
        self.assertIn(f"[INFO] [Engine.Zip] Unzip starting: src={archive}, dest={dest}, files=5\n", log)
        self.assertIn(f"[INFO] [Engine.Zip] Unzip completed: dest={dest}\n", log)

    def test_unreadable_archives(self):
        cases = {"missing": None, "short": b"PK\x05\x06", "text": text_bytes(5000)}
        with StdioHost() as host:
            for label, content in cases.items():
                with self.subTest(label):
                    archive = self.path(label + ".zip")
                    if content is not None:
                        with open(archive, "wb") as f:
                            f.write(content)
                    progress, complete = self.unzip(host, archive, cbid=label)
                    self.assertEqual(progress, [])
                    self.assertEqual((complete["result"], complete["message"]), (2, UNREADABLE))
            host.close_input()
            self.assertNotIn("Unzip starting", host.log_text())
        self.assertTrue(os.path.exists(self.path("text.zip")))

    def test_failed_entries_traversal_and_cancellation_codes(self):
        archive = self.path("hostile.zip")
        write_archive(archive, [
            ("ok.txt", b"fine", {}),
            ("../../escape.txt", b"x", {}),
            ("later.txt", text_bytes(1000), {}),
        ])
        with StdioHost() as host:
            progress, complete = self.unzip(host, archive)
            host.close_input()
            self.assertIn("[ERROR] [Engine.Zip] Failed to create ../../escape.txt\n", host.log_text())
            self.assertFalse(os.path.exists(os.path.join(host.tmp_dir, "..", "escape.txt")))
            (dest,) = os.listdir(host.tmp_dir)
            # The first failure stops the run: nothing more is made.
            self.assertEqual(sorted(os.listdir(os.path.join(host.tmp_dir, dest))), ["ok.txt"])
        failures = [(p["result"], p["message"]) for p in progress if p["result"]]
        self.assertEqual(failures, [(1632, "Failed to create ../../escape.txt"),
                                    (1602, "Cancelling, please wait...")])
        self.assertEqual((complete["result"], complete["message"]), (1602, "Files not prepared"))
        self.assertFalse(os.path.exists(self.path("escape.txt")))

    def test_names_that_leave_the_destination_or_windows_cannot_hold_fail_their_entry(self):
        """Each name after a good entry: 1632 naming the entry, the good one kept. Names that
        leave the destination fail on both systems; the rest only where Windows cannot hold
        them (the installer could not open them back, or one would replace another)."""
        leaving = ["C:x.txt", "C:\\Windows\\x.txt", "\\\\server\\share\\x.txt", "\\\\?\\C:\\x.txt",
                   "..\\x.txt", "sub\\..\\..\\x.txt"]
        unholdable = ["file.txt:stream", "CON", "con.txt", "NUL", "nul.tar.gz", "AUX.txt", "COM1", "LPT1", "CONIN$", "dir/NUL", "a.",
                      "a.txt ", "Good.TXT", "DIR/sub/", "DIR/x.txt"]
        cases = [(name, True) for name in leaving] + [(name, WINDOWS_HOST) for name in unholdable]
        with StdioHost() as host:
            for index, (name, refused) in enumerate(cases):
                with self.subTest(name):
                    archive = self.path(f"names{index}.zip")
                    entries = [("good.txt", b"good", {}), ("dir/", b"", {"folder": True}), (name, b"x", {})]
                    write_archive(archive, entries)
                    progress, complete = self.unzip(host, archive, cbid=f"n{index}")
                    failures = [(p["result"], p["message"]) for p in progress if p["result"]]
                    if refused:
                        self.assertEqual(failures, [(1632, "Failed to create " + name)])
                        self.assertEqual((complete["result"], complete["message"]), (1632, "Files not prepared"))
                    else:
                        self.assertEqual((failures, complete["result"]), ([], 0))
            # The good entry keeps its bytes everywhere: a case-only twin never replaced them.
            folders = [os.path.join(host.tmp_dir, name) for name in os.listdir(host.tmp_dir)]
            self.assertEqual(len(folders), len(cases))
            for folder in folders:
                with open(os.path.join(folder, "good.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"good", folder)

    def test_crc_corrupt_last_entry_gives_1632(self):
        archive = self.path("crc.zip")
        write_archive(archive, [("a.txt", b"alpha", {}),
                                ("b.bin", b"MARKER" + noise_bytes(4000), {"compress": False})])
        corrupt(archive, b"MARKER")
        with StdioHost() as host:
            _, complete = self.unzip(host, archive)
        self.assertEqual((complete["result"], complete["message"]), (1632, "Files not prepared"))

    @needs_test_hooks
    def test_cancel_during_a_large_entry(self):
        archive = self.path("large.zip")
        write_archive(archive, [("large.bin", noise_bytes(8 << 20), {"compress": False}),
                                ("after.txt", b"after", {}), ("later/", b"", {"folder": True})])
        with StdioHost(env=HOLD) as host:
            host.send({"action": "doUnZip", "callbackId": "big", "download": {"des": reported_path(archive)}})
            first = host.next_reply()
            self.assertEqual((first.kind, first["result"]), ("progress", 0))
            host.send({"action": "doCancel", "callbackId": "c"})
            progress = []
            complete = host.wait_complete("big", progress=progress)
            dest = os.path.join(host.tmp_dir, os.listdir(host.tmp_dir)[0])
            self.assertLess(os.path.getsize(os.path.join(dest, "large.bin")), 8 << 20)
            self.assertEqual(os.listdir(dest), ["large.bin"])  # nothing made after the cancel
        self.assertEqual((complete["result"], complete["message"]), (1602, "Files not prepared"))
        self.assertEqual([p["result"] for p in progress if p["result"]], [1602, 1602])

    @needs_test_hooks
    def test_a_newer_request_cancels_the_older_one(self):
        big = self.path("big.zip")
        small = self.path("small.zip")
        write_archive(big, [("large.bin", noise_bytes(8 << 20), {"compress": False}),
                            ("after.txt", b"after", {})])
        write_archive(small, [("a.txt", b"a", {})])
        with StdioHost(env=HOLD) as host:
            host.send({"action": "doUnZip", "callbackId": "old", "download": {"des": reported_path(big)}})
            first = host.next_reply()
            self.assertEqual((first.kind, first["cbid"]), ("progress", "old"))
            host.send({"action": "doUnZip", "callbackId": "new", "download": {"des": reported_path(small)}})
            completions = {}
            while len(completions) < 2:
                reply = host.next_reply()
                if reply.kind == "complete":
                    completions[reply["cbid"]] = reply
            self.assertEqual((completions["old"]["result"], completions["old"]["message"]),
                             (1602, "Files not prepared"))
            self.assertEqual(completions["new"]["result"], 0)
            host.send({"action": "doCleanUp", "callbackId": "c"})
            listed = json.loads(host.wait_complete("c")["message"])
            self.assertEqual(len(listed), 2)
            self.assertEqual(listed[1], completions["new"]["message"])
            self.assertNotEqual(listed[0], listed[1])

    @needs_test_hooks
    def test_close_during_an_extraction_leaves_no_path_behind(self):
        archive = self.path("many.zip")
        write_archive(archive, [("first.bin", noise_bytes(1 << 20), {"compress": False})] + many_files(20000))
        with StdioHost(env=HOLD) as host:
            host.send({"action": "doUnZip", "callbackId": "u", "download": {"des": reported_path(archive)}})
            self.assertEqual(host.next_reply().kind, "progress")
            host.send({"action": "doClose"})
            # As the page does after "Stop and close": doClose on every close request.
            while True:
                try:
                    line = host.lines.get(timeout=30)
                except queue.Empty:
                    self.fail("the host neither closed nor asked again")
                if line is None:
                    break
                if decode_script(line).kind == "close":
                    host.send({"action": "doClose"})
            self.assertEqual(host.proc.wait(30), 0)
            self.assertEqual(os.listdir(host.tmp_dir), [])

    @needs_test_hooks
    def test_clean_up_during_an_extraction_fails_it_and_leaves_nothing(self):
        archive = self.path("many.zip")
        write_archive(archive, [("first.bin", noise_bytes(1 << 20), {"compress": False})] + many_files(20000))
        with StdioHost(env=HOLD) as host:
            host.send({"action": "doUnZip", "callbackId": "u", "download": {"des": reported_path(archive)}})
            self.assertEqual(host.next_reply().kind, "progress")
            host.send({"action": "doCleanUp", "callbackId": "c"})
            completions = {}
            while len(completions) < 2:
                reply = host.next_reply(timeout=30)
                if reply.kind == "complete":
                    completions[reply["cbid"]] = reply
            self.assertEqual(host.close_input(), 0)
            self.assertEqual(os.listdir(host.tmp_dir), [])
        self.assertEqual(completions["u"]["result"], 1602)
        self.assertEqual(completions["c"]["result"], 0)

    @not_under_wine("its files lie on Unix paths, which end at 4096 bytes (Windows paths below \\\\?\\ take 32767)")
    def test_deep_folders_take_memory_by_their_number_not_their_depth(self):
        # 10 trees 2000 levels deep: paths of 10000 bytes, longer than the system takes at once.
        # Keeping every prefix of every path took over 100 MiB here.
        archive = self.path("deep.zip")
        level = "aaaa/"
        entries = [(f"t{i}/" + level * 2000 + "f.txt", b"deep", {}) for i in range(10)]
        entries.append(("long-" + "n" * 300 + ".txt", b"too long a name", {}))
        write_archive(archive, entries)
        with StdioHost() as host:
            host.send({"action": "doUnZip", "callbackId": "u1", "download": {"des": reported_path(archive)}})
            complete = host.wait_complete("u1", timeout=120)
            peak_kib, limit_kib = 0, 1
            if not WINDOWS_HOST:  # /proc shows the Linux host's memory
                with open(f"/proc/{host.proc.pid}/status") as f:
                    peak_kib = next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
                # AddressSanitizer's and ThreadSanitizer's shadow memory doubles what a process holds.
                with open(f"/proc/{host.proc.pid}/maps") as f:
                    maps = f.read()
                    limit_kib = (128 if "libasan" in maps or "libtsan" in maps else 64) * 1024
            # The clean-up removes trees deeper than the system's path length as well.
            host.send({"action": "doCleanUp", "callbackId": "c"})
            self.assertEqual(host.wait_complete("c", timeout=120)["result"], 0)
            self.assertEqual(os.listdir(host.tmp_dir), [])
            host.close_input()
            log = host.log_text()
        self.assertEqual(complete["result"], 1632)  # the long name only, not cut
        self.assertIn("Failed to create long-" + "n" * 300 + ".txt (File name too long)", log)
        self.assertNotIn("Failed to create t", log)
        self.assertLess(peak_kib, limit_kib)

    def small_disk(self, size):
        return small_disk(self, size)

    def test_too_little_space_is_112_before_anything_is_written(self):
        archive = self.path("zeros.zip")
        write_archive(archive, [("small.txt", b"small", {}), ("zeros.bin", bytes(16 << 20), {})])
        disk = self.small_disk("4m")
        with StdioHost(tmp_dir=disk) as host:
            progress, complete = self.unzip(host, archive)
            host.close_input()
            log = host.log_text()
        self.assertEqual(progress, [])
        self.assertEqual(complete["result"], 112)
        self.assertRegex(complete["message"], r"^Not enough disk space: 17 MiB needed, [0-4] MiB free$")
        self.assertIn("[ERROR] [Engine.Zip] Not enough disk space: 17 MiB needed", log)
        self.assertEqual(os.listdir(disk), [])

    def test_a_disk_that_fills_up_is_112_with_its_cause_in_the_log(self):
        # Each one-byte file takes a page of the tmpfs: the declared sizes fit, the files do not.
        archive = self.path("pages.zip")
        write_archive(archive, many_files(600))
        disk = self.small_disk("1m")
        with StdioHost(tmp_dir=disk) as host:
            progress, complete = self.unzip(host, archive)
            host.close_input()
            log = host.log_text()
        self.assertEqual((complete["result"], complete["message"]), (112, "Files not prepared"))
        failure = next(p for p in progress if p["result"] not in (0, 1602))
        self.assertEqual(failure["result"], 112)
        cause = "Disk full" if WINDOWS_HOST else "No space left on device"  # the system's own words
        self.assertIn(f"[ERROR] [Engine.Zip] {failure['message']} ({cause})\n", log)

    def overlapping_archive(self, name, comment=lambda directory_end: b""):
        """Every central record points at the one local record: the construction of zip bombs.
        comment gives the end record's comment from the offset it will start at."""
        archive = self.path(name)
        write_archive(archive, [("a.txt", text_bytes(100_000), {})])
        with open(archive, "rb") as f:
            data = f.read()
        end = data.rindex(b"PK\x05\x06")
        count, size, offset = struct.unpack_from("<HII", data, end + 10)
        record = data[offset:offset + size]
        name_length = struct.unpack_from("<H", record, 28)[0]
        copies = [record[:46] + f"{c}.txt".encode() + record[46 + name_length:] for c in "bcd"]
        directory = record + b"".join(copies)
        end_record = bytearray(data[end:end + 22])
        struct.pack_into("<HHII", end_record, 8, 4, 4, len(directory), offset)
        text = comment(offset + len(directory) + 22)
        struct.pack_into("<H", end_record, 20, len(text))
        with open(archive, "wb") as f:
            f.write(data[:offset] + directory + bytes(end_record) + text)
        return archive, offset, record

    def assert_refused(self, archive):
        with StdioHost() as host:
            progress, complete = self.unzip(host, archive)
            host.close_input()
            self.assertEqual(os.listdir(host.tmp_dir), [])
        self.assertEqual(progress, [])
        self.assertEqual((complete["result"], complete["message"]), (2, UNREADABLE))

    def test_entries_sharing_their_data_are_refused_as_damaged(self):
        archive, _, _ = self.overlapping_archive("overlap.zip")
        with zipfile.ZipFile(archive) as z:
            self.assertEqual(len(z.infolist()), 4)  # a well-formed directory
        self.assert_refused(archive)

    def test_decoy_end_records_never_let_an_archive_past_the_check(self):
        def end_record(entries, size, offset):
            return b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, entries, entries, size, offset, 0)

        def zip64_locator(end64_offset):
            return b"PK\x06\x07" + struct.pack("<IQI", 0, end64_offset, 1)

        cases = {
            # A second end record in the comment, its directory past the end of the file: the
            # check took the last record, could not read it and left the archive to libzip,
            # which takes the first.
            "past the end": lambda at: end_record(4, 200, 0xFFFFFF00),
            # The same behind a ZIP64 locator whose records lie past the end.
            "zip64 locator": lambda at: zip64_locator(0xFFFFFFFF00) + end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
            # Two readable end records that name different directories: which one libzip takes
            # is its own choice, so the archive is refused.
            "disagreeing": None,
        }
        for name, comment in cases.items():
            with self.subTest(name):
                if comment is None:
                    archive, offset, record = self.overlapping_archive("decoy.zip")
                    with open(archive, "rb") as f:
                        data = f.read()
                    # One entry's directory (the first record alone) in the comment of the real end.
                    decoy = end_record(1, len(record), offset)
                    end = data.rindex(b"PK\x05\x06")
                    patched = bytearray(data[:end + 22])
                    struct.pack_into("<H", patched, end + 20, len(decoy))
                    with open(archive, "wb") as f:
                        f.write(bytes(patched) + decoy)
                else:
                    archive, _, _ = self.overlapping_archive("decoy.zip", comment)
                self.assert_refused(archive)

    def test_an_archive_with_a_comment_still_extracts(self):
        archive = self.path("commented.zip")
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("a.txt", b"a")
            z.comment = b"built by the release job"
        with StdioHost() as host:
            _, complete = self.unzip(host, archive)
            host.close_input()
        self.assertEqual(complete["result"], 0, complete.record)

    def test_a_name_marked_utf8_that_is_not_fails_only_its_entry(self):
        archive = self.path("names.zip")
        write_archive(archive, [("good.txt", b"good", {}), ("bad-\u00e9.txt", b"bad", {}),
                                ("after.txt", b"after", {})])
        with open(archive, "rb") as f:
            data = f.read()
        # "\u00e9" is C3 A9 in both records; C3 28 is not UTF-8. The UTF-8 flag stays set.
        data = data.replace(b"bad-\xc3\xa9", b"bad-\xc3\x28")
        with open(archive, "wb") as f:
            f.write(data)
        with StdioHost() as host:
            progress, complete = self.unzip(host, archive)
            host.close_input()
            dest = os.path.join(host.tmp_dir, os.listdir(host.tmp_dir)[0])
            self.assertEqual(tree(dest), ["good.txt"])
        failures = [(p["result"], p["message"]) for p in progress if p["result"]]
        self.assertEqual(failures[0][0], 1632)
        self.assertTrue(failures[0][1].startswith("Failed to create bad-"))
        self.assertEqual(complete["result"], 1602)  # the later entry was stopped by the failure

    def test_malformed_requests_are_ignored(self):
        archive = self.path("ok.zip")
        write_archive(archive, [("a.txt", b"a", {})])
        with StdioHost() as host:
            for request in ({"action": "doUnZip", "callbackId": "m1"},
                            {"action": "doUnZip", "callbackId": "m2", "download": "x"},
                            {"action": "doUnZip", "callbackId": "m3", "download": {"des": 5}},
                            {"action": "doUnZip", "callbackId": 7, "download": {"des": reported_path(archive)}}):
                host.send(request)
            _, complete = self.unzip(host, archive, cbid="after")
            self.assertEqual(complete["result"], 0)
            self.assertEqual(host.close_input(), 0)
            self.assertEqual(os.listdir(host.tmp_dir), [os.path.basename(complete["message"])])


if __name__ == "__main__":
    unittest.main()
