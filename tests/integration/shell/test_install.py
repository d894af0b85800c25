"""cmake --install lays out the program, its page folder beside it, the icon and the launcher entry."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("VRH_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..", "build"))
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


class InstallTest(unittest.TestCase):
    def test_install_tree(self):
        prefix = tempfile.mkdtemp(prefix="vrh-install-")
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD_DIR, "--prefix", prefix],
                       check=True, capture_output=True)
        program = os.path.join(prefix, "bin", "product-downloader")
        self.assertTrue(os.access(program, os.X_OK))
        # The program finds its page in the folder UI beside its own file.
        for name in os.listdir(os.path.join(SOURCE_DIR, "UI")):
            self.assertTrue(os.path.exists(os.path.join(prefix, "bin", "UI", name)), name)
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(prefix, "share", "applications", "product-downloader.desktop"))
        self.assertEqual(entry["Desktop Entry"]["Exec"], "product-downloader")
        self.assertEqual(entry["Desktop Entry"]["Icon"], "product-downloader")
        icons = os.path.join(prefix, "share", "icons", "hicolor")
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable", "apps", "product-downloader.svg")))
        for size in (16, 32, 48, 64, 128, 256):
            with open(os.path.join(icons, f"{size}x{size}", "apps", "product-downloader.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


if __name__ == "__main__":
    unittest.main()
