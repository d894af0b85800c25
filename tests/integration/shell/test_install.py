"""The windowed program without a display, and its install tree."""

import configparser
import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("VRH_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..", "build"))
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))


class NoDisplayTest(unittest.TestCase):
    def test_start_without_a_display_ends_with_1_before_any_log_line(self):
        root = tempfile.mkdtemp(prefix="vrh-nodisplay-")
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for name in ("home", "runtime", "tmp", "logs"):
            os.makedirs(os.path.join(root, name), mode=0o700)
        env.update({"HOME": os.path.join(root, "home"), "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
                    "TMPDIR": os.path.join(root, "tmp"), "VRH_LOG_DIR": os.path.join(root, "logs")})
        result = subprocess.run([os.path.join(BUILD_DIR, "product-downloader")], env=env, capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(os.listdir(os.path.join(root, "logs")), [])


class InstallTest(unittest.TestCase):
    def test_install_tree(self):
        prefix = tempfile.mkdtemp(prefix="vrh-install-")
        self.addCleanup(shutil.rmtree, prefix, ignore_errors=True)
        subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD_DIR, "--prefix", prefix],
                       check=True, capture_output=True)
        program = os.path.join(prefix, "lib", "product-downloader", "product-downloader")
        self.assertTrue(os.access(program, os.X_OK))
        self.assertTrue(os.access(os.path.join(prefix, "lib", "product-downloader", "product-downloader-stdio"), os.X_OK))
        self.assertEqual(os.path.realpath(os.path.join(prefix, "bin", "product-downloader")), os.path.realpath(program))
        # The page lies in the package's share folder, which the program finds from its own.
        for name in os.listdir(os.path.join(SOURCE_DIR, "UI")):
            self.assertTrue(os.path.exists(os.path.join(prefix, "share", "product-downloader", "UI", name)), name)
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(os.path.join(prefix, "share", "applications", "product-downloader.desktop"))
        self.assertEqual(entry["Desktop Entry"]["Exec"], "product-downloader")
        self.assertEqual(entry["Desktop Entry"]["Icon"], "product-downloader")
        icons = os.path.join(prefix, "share", "icons", "hicolor")
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable", "apps", "product-downloader.svg")))
        for size in (16, 32, 48, 64, 128, 256):
            with open(os.path.join(icons, f"{size}x{size}", "apps", "product-downloader.png"), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")


class BuildSettingsTest(unittest.TestCase):
    def test_page_host_and_scheme_in_capitals_give_the_origin_the_browser_reports(self):
        # The browser names a message's sender in small letters; an origin built from the
        # setting as written would refuse every message of the page.
        build = tempfile.mkdtemp(prefix="vrh-settings-")
        self.addCleanup(shutil.rmtree, build, ignore_errors=True)
        subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "-S", SOURCE_DIR, "-B", build, "-G", "Ninja",
                        "-DVRH_PAGE_HOST=App.Example.INVALID", "-DVRH_PAGE_SCHEME=Vrh"],
                       check=True, capture_output=True, timeout=120)
        with open(os.path.join(build, "generated", "build_settings.h"), encoding="utf-8") as f:
            header = f.read()
        self.assertIn('kPageOrigin[] = "vrh://app.example.invalid";', header)
        self.assertIn('kPageScheme[] = "vrh";', header)
        self.assertIn('kPageHost[] = "app.example.invalid";', header)


if __name__ == "__main__":
    unittest.main()
