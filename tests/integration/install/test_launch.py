"""doLaunchSetup through the stdio host with a stand-in installer (a /bin/sh script for the
Linux host, a small program for the Windows one)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from installer_stand_in import installer_record, write_installer  # noqa: E402
from stdio_host import StdioHost, local_path, reported_path  # noqa: E402


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vrh-launch-it-")
        self.addCleanup(self.work.cleanup)
        self.folder = self.work.name

    def launch(self, host, cbid, **members):
        host.send({"action": "doLaunchSetup", "callbackId": cbid, "unzipdir": reported_path(self.folder), **members})
        return host.wait_complete(cbid)

    def test_exit_codes(self):
        with StdioHost() as host:
            for code in (0, 7, 255):
                with self.subTest(code=code):
                    write_installer(self.folder, f"exit{code}/Setup.exe", exit_code=code)
                    reply = self.launch(host, f"c{code}", launcherName=f"exit{code}\\Setup.exe")
                    self.assertEqual(reply["result"], code)
                    self.assertEqual((reply["name"], reply["jsp"], reply["message"]), ("", "", ""))

    def test_arguments_word_by_word_without_a_shell(self):
        write_installer(self.folder)
        args = "/S --target \"two words\" \"$(touch pwned)\" ; x;y $HOME /D=C:\\Temp\\App --tag #1 #silent"
        with StdioHost() as host:
            host.send({"action": "doDataExchange", "subAction": "in", "callbackId": "d",
                       "skuSettings": {"installerArgs": args}})
            reply = self.launch(host, "L")
        self.assertEqual(reply["result"], 0)
        record = installer_record(self.folder)
        self.assertEqual(os.path.realpath(local_path(record["folder"][0])), os.path.realpath(self.folder))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "pwned")))
        self.assertEqual(record["word"], ["/S", "--target", "two words", "$(touch pwned)", ";", "x;y", "$HOME",
                                          "/D=C:\\Temp\\App", "--tag", "#1", "#silent"])

    def test_the_webhook_settings_stay_out_of_the_installers_environment(self):
        write_installer(self.folder)
        secrets = {"VRH_TEAMS_WEBHOOK_URL": "https://127.0.0.1:9/hook/SECRET",
                   "VRH_TEAMS_WEBHOOK_FILE": os.path.join(self.folder, "secret-file"), "VRH_STUB_PROBE": "kept"}
        with StdioHost(env=secrets) as host:
            self.assertEqual(self.launch(host, "e")["result"], 0)
        environment = "\n".join(installer_record(self.folder)["env"])
        self.assertNotIn("SECRET", environment)
        self.assertNotIn("secret-file", environment)
        self.assertIn("VRH_STUB_PROBE=kept", environment)  # the rest is inherited

    def test_missing_launcher_and_folder_as_launcher(self):
        os.mkdir(os.path.join(self.folder, "adir"))
        with StdioHost() as host:
            self.assertEqual(self.launch(host, "m")["result"], 404)
            self.assertEqual(self.launch(host, "f", launcherName="adir")["result"], 5)
            host.close_input()
            log = host.log_text()
        self.assertIn("Executable not found: " + reported_path(self.folder) + "/Setup.exe", log)
        self.assertIn("CreateProcessW failed error=5", log)

    def test_installer_output_stays_off_the_script_stream(self):
        write_installer(self.folder)
        with StdioHost() as host:
            reply = self.launch(host, "o")
            self.assertEqual(host.close_input(), 0)
        self.assertEqual(reply["result"], 0)
        self.assertTrue(all(line.startswith("window.") for line in host.raw_lines))


if __name__ == "__main__":
    unittest.main()
