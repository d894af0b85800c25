"""doGetSysInfo through the real stdio host."""

import hashlib
import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from small_disk import small_disk  # noqa: E402
from stdio_host import EMULATOR, STDIO_HOST, WINDOWS_HOST, StdioHost, local_path  # noqa: E402

DEBUG_LINE = "[DEBUG] [engine] SysInfo provided to UI (contains sensitive machine ID, IP address)\n"


def expected_guid():
    if WINDOWS_HOST:  # the registry's MachineGuid (under Wine: the prefix's)
        done = subprocess.run(EMULATOR + ["reg", "query", r"HKLM\SOFTWARE\Microsoft\Cryptography", "/v", "MachineGuid",
                                          "/reg:64"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
        return re.search(r"MachineGuid\s+REG_SZ\s+(\S+)", done.stdout.decode()).group(1).lower()
    for path in ("/etc/machine-id", "/var/lib/dbus/machine-id"):
        try:
            with open(path, "rb") as f:
                text = f.read()
        except OSError:
            continue
        if text.strip():
            return bytes(b for b in text if b not in b" \t\n\v\f\r").lower().decode()
    return ""


class SysInfoTest(unittest.TestCase):
    def sys_info(self, env=None, request=None, tmp_dir=None):
        with StdioHost(env=env, tmp_dir=tmp_dir) as host:
            self.tmp_dir = host.tmp_dir
            host.send(request or {"action": "doGetSysInfo"})
            reply = host.next_reply()
            self.assertEqual(host.close_input(), 0)
            return reply, json.loads(reply["message"]), host.log_text()

    @unittest.skipIf(WINDOWS_HOST, "the Windows host measures the system drive")
    def test_space_is_that_of_the_temporary_folder(self):
        # Downloads and extractions go there, so its file system is the one that must have room.
        disk = small_disk(self, "4m")
        _, doc, _ = self.sys_info(tmp_dir=disk)
        self.assertEqual((doc["DriveSpace"]["Drive"], doc["DriveSpace"]["TotalMB"]), (disk, "4"))
        # Whatever the host keeps there while it runs may take a page or two.
        self.assertIn(doc["DriveSpace"]["AvaliableMB"], ("3", "4"))

    def test_document_without_callback_id(self):
        reply, doc, log = self.sys_info()
        self.assertEqual((reply.kind, reply["cbid"], reply["result"]), ("complete", "", 0))
        self.assertEqual(sorted(doc), sorted([
            "DriveSpace", "NumberOfProcessors", "ProcessorArchitecture", "ProcessorLevel", "ProcessorRevision",
            "ProcessorType", "VRH_IS_DEV", "isDebugBuild", "localFolder", "machineId", "machineIdRaw"]))
        guid = expected_guid()
        self.assertEqual(doc["machineIdRaw"], guid)
        self.assertEqual(doc["machineId"], hashlib.sha256(guid.encode()).hexdigest())
        self.assertEqual(os.path.realpath(local_path(doc["localFolder"])),
                         os.path.realpath(os.path.join(os.path.dirname(STDIO_HOST), "UI")))
        # The system drive on Windows; on Linux the temporary folder, where work folders go (here a
        # folder of the test's own, gone with the host: its parent is on the same file system).
        self.assertEqual(doc["DriveSpace"]["Drive"], "C:\\" if WINDOWS_HOST else self.tmp_dir)
        stat = os.statvfs(local_path("C:\\") if WINDOWS_HOST else os.path.dirname(self.tmp_dir))
        self.assertEqual(doc["DriveSpace"]["TotalMB"], str(stat.f_blocks * stat.f_frsize // 1048576))
        self.assertTrue(doc["DriveSpace"]["AvaliableMB"].isdigit())
        self.assertEqual(doc["VRH_IS_DEV"], "0")
        self.assertEqual(doc["isDebugBuild"], 0)
        self.assertNotIsInstance(doc["isDebugBuild"], bool)
        self.assertEqual(doc["NumberOfProcessors"], os.cpu_count())
        if os.uname().machine == "x86_64" or WINDOWS_HOST:  # the Windows build is x64
            self.assertEqual((doc["ProcessorArchitecture"], doc["ProcessorType"]), (9, 8664))
        # The default minimum level is INFO: the debug line is not written.
        self.assertNotIn("SysInfo provided", log)

    def test_environment_members_and_debug_line(self):
        reply, doc, log = self.sys_info(env={"VRH_IS_DEV": "true", "VRH_LOG_LEVEL": "DEBUG"},
                                        request={"action": "dogetsysinfo", "callbackId": "s1"})
        self.assertEqual(reply["cbid"], "s1")
        self.assertEqual((doc["VRH_IS_DEV"], doc["VRH_LOG_LEVEL"]), ("true", "DEBUG"))
        self.assertIn(DEBUG_LINE, log)
        self.assertNotIn(doc["machineIdRaw"] or "no id", log)

        _, doc, _ = self.sys_info(env={"VRH_LOG_LEVEL": "D" * 64, "VRH_IS_DEV": "x" * 64})
        self.assertNotIn("VRH_LOG_LEVEL", doc)
        self.assertEqual(doc["VRH_IS_DEV"], "0")


if __name__ == "__main__":
    unittest.main()
