"""doLaunchSetup through the stdio host with small installer scripts."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from stdio_host import StdioHost  # noqa: E402


class LaunchTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="vrh-launch-it-")
        self.addCleanup(self.work.cleanup)
        self.folder = self.work.name

    def script(self, name, body):
        path = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def launch(self, host, cbid, **members):
        host.send({"action": "doLaunchSetup", "callbackId": cbid, **members})
        return host.wait_complete(cbid)

    def test_exit_codes(self):
        with StdioHost() as host:
            for code in (0, 7, 255):
                with self.subTest(code=code):
                    self.script(f"exit{code}", f"exit {code}\n")
                    reply = self.launch(host, f"c{code}", unzipdir=self.folder, launcherName=f"exit{code}")
                    self.assertEqual(reply["result"], code)
                    self.assertEqual((reply["name"], reply["jsp"], reply["message"]), ("", "", ""))

    def test_arguments_word_by_word_without_a_shell(self):
        self.script("Setup.exe", 'pwd > cwd.txt\nprintf "%s\\n" "$@" > args.txt\n')
        args = "/S --target \"two words\" \"$(touch pwned)\" ; x;y $HOME /D=C:\\Temp\\App --tag #1 #silent"
        with StdioHost() as host:
            host.send({"action": "doDataExchange", "subAction": "in", "callbackId": "d",
                       "skuSettings": {"installerArgs": args}})
            reply = self.launch(host, "L", unzipdir=self.folder)
        self.assertEqual(reply["result"], 0)
        with open(os.path.join(self.folder, "args.txt")) as f:
            words = f.read().splitlines()
        with open(os.path.join(self.folder, "cwd.txt")) as f:
            self.assertEqual(f.read().strip(), os.path.realpath(self.folder))
        self.assertFalse(os.path.exists(os.path.join(self.folder, "pwned")))
        self.assertEqual(words, ["/S", "--target", "two words", "$(touch pwned)", ";", "x;y", "$HOME",
                                 "/D=C:\\Temp\\App", "--tag", "#1", "#silent"])

    def test_the_webhook_settings_stay_out_of_the_installers_environment(self):
        self.script("Setup.exe", "env > env.txt\n")
        secrets = {"VRH_TEAMS_WEBHOOK_URL": "https://127.0.0.1:9/hook/SECRET",
                   "VRH_TEAMS_WEBHOOK_FILE": os.path.join(self.folder, "secret-file")}
        with StdioHost(env=secrets) as host:
            self.assertEqual(self.launch(host, "e", unzipdir=self.folder)["result"], 0)
        with open(os.path.join(self.folder, "env.txt")) as f:
            environment = f.read()
        self.assertNotIn("SECRET", environment)
        self.assertNotIn("secret-file", environment)
        self.assertIn("TMPDIR=", environment)

    def test_missing_launcher_and_folder_as_launcher(self):
        os.mkdir(os.path.join(self.folder, "adir"))
        with StdioHost() as host:
            self.assertEqual(self.launch(host, "m", unzipdir=self.folder)["result"], 404)
            self.assertEqual(self.launch(host, "f", unzipdir=self.folder, launcherName="adir")["result"], 5)
            host.close_input()
            log = host.log_text()
        self.assertIn("Executable not found: " + os.path.join(self.folder, "Setup.exe"), log)
        self.assertIn("CreateProcessW failed error=5", log)

    def test_installer_output_stays_off_the_script_stream(self):
        self.script("Setup.exe", "echo 'not a script'\n")
        with StdioHost() as host:
            reply = self.launch(host, "o", unzipdir=self.folder)
            self.assertEqual(host.close_input(), 0)
        self.assertEqual(reply["result"], 0)
        self.assertTrue(all(line.startswith("window.") for line in host.raw_lines))


if __name__ == "__main__":
    unittest.main()
