"""The branding file at configure time: a brand's names reach the generated header, the desktop
entry, the package settings and the Windows resources' inputs; a field that would break one of
them stops the configure and names the field."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
DEMO = os.path.join(SOURCE_DIR, "branding", "demo", "branding.json")


def configure(folder, brand):
    path = os.path.join(folder, "brand.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(brand, f)
    build = os.path.join(folder, "build")
    done = subprocess.run([CMAKE, "-S", SOURCE_DIR, "-B", build, "-G", "Ninja", f"-DVRH_BRANDING={path}"],
                          capture_output=True, text=True, timeout=180)
    return build, done


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class BrandingTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vrh-brand-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        with open(DEMO, encoding="utf-8") as f:
            self.brand = json.load(f)
        self.brand["icons"] = os.path.join(os.path.dirname(DEMO), "icons")

    def test_a_brand_reaches_every_generated_name(self):
        del self.brand["logMaker"]  # defaults to the maker of the program's own logs
        build, done = configure(self.folder, self.brand)
        self.assertEqual(done.returncode, 0, done.stderr)
        header = read(os.path.join(build, "generated-branding", "branding.h"))
        self.assertIn('kPackageName[] = "harbor-studio-setup";', header)
        self.assertIn('kLogMaker[] = "Vornhal";', header)
        self.assertIn('kLogMakerLower[] = "vornhal";', header)
        self.assertIn('kInstalledPageFromProgram[] = "../../share/harbor-studio-setup/UI";', header)
        entry = read(os.path.join(build, "package", "harbor-studio-setup.desktop"))
        for line in ("Name=Harbor Studio Setup", "Exec=harbor-studio-setup", "Icon=harbor-studio-setup",
                     "StartupWMClass=harbor-studio-setup", "Comment=Download and install Harbor Studio"):
            self.assertIn(line + "\n", entry)
        cpack = read(os.path.join(build, "CPackConfig.cmake"))
        self.assertIn('set(CPACK_PACKAGE_NAME "harbor-studio-setup")', cpack)
        self.assertIn('set(CPACK_PACKAGE_VERSION "2.4.1")', cpack)
        self.assertIn('set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Harbor Works <packages@harbor-works.example>")', cpack)

    def test_a_field_that_would_break_a_file_stops_the_configure(self):
        cases = [
            ("packageName", "Harbor Studio"),       # not a Debian package name
            ("packageName", None),                  # required
            ("version", "2.4"),                     # three numbers
            ("version", "70000.0.0"),               # 16 bits each on Windows
            ("productName", 'Harbor "Studio"'),     # would end a C string or a resource text
            ("company", "Harbor & Sons"),           # XML text of the manifest
            ("logMaker", "../Logs"),                # one folder name
            ("icons", "no-such-folder"),
        ]
        for field, value in cases:
            with self.subTest(field=field, value=value):
                brand = dict(self.brand)
                if value is None:
                    del brand[field]
                else:
                    brand[field] = value
                _, done = configure(self.folder, brand)
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(f'"{field}"' if field != "icons" else "icon folder", done.stderr)


if __name__ == "__main__":
    unittest.main()
