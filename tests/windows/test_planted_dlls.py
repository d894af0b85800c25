"""DLLs planted beside the Windows programs (a user's Downloads folder, where the elevated
program is started from) are never loaded: the programs import only KnownDLLs at load time,
and the system DLLs they load later come from the system folder.

Runs inside a Wine session with VRH_STDIO_HOST, VRH_STDIO_EMULATOR, VRH_WINDOW_PROGRAM,
VRH_PLANTED_DLL (tests/windows/planted_dll.cpp) and VRH_OBJDUMP set, as
tests/windows/CMakeLists.txt registers it. The window program's own start beside planted DLLs
is a case of program_window_test.cpp, which can see its window."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import stdio_host  # noqa: E402
from stdio_host import StdioHost  # noqa: E402
from test_server import TestServer, pattern_bytes  # noqa: E402

STORAGE_HOST = os.environ.get("VRH_OBJECT_STORAGE_HOST", "amazonaws.com")
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc"
# Windows loads these from the system folder whatever lies beside a program.
KNOWN_DLLS = {"advapi32.dll", "combase.dll", "comdlg32.dll", "gdi32.dll", "gdiplus.dll", "imm32.dll",
              "kernel32.dll", "msvcrt.dll", "ole32.dll", "oleaut32.dll", "rpcrt4.dll", "sechost.dll",
              "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "ws2_32.dll"}
# The system DLLs the programs use that are no KnownDLLs, and one a system DLL loads itself.
PLANTED = ["bcrypt.dll", "dwmapi.dll", "winhttp.dll", "version.dll"]  # as in program_window_test.cpp


def imported_dlls(program):
    done = subprocess.run([os.environ["VRH_OBJDUMP"], "-p", program], stdout=subprocess.PIPE, check=True)
    return {name.lower() for name in re.findall(r"DLL Name: (\S+)", done.stdout.decode())}


class PlantedDllTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vrh-downloads-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        for name in PLANTED:
            shutil.copy(os.environ["VRH_PLANTED_DLL"], os.path.join(self.folder, name))

    def loaded(self):
        return sorted(name[:-len(".loaded")] for name in os.listdir(self.folder) if name.endswith(".loaded"))

    def test_the_programs_import_only_known_dlls(self):
        for program in (os.environ["VRH_WINDOW_PROGRAM"], os.environ["VRH_STDIO_HOST"]):
            with self.subTest(os.path.basename(program)):
                self.assertEqual(imported_dlls(program) - KNOWN_DLLS, set())

    def test_the_stdio_host_downloads_and_checks_with_none_of_them(self):
        """A direct download (WinHTTP) with its digest (bcrypt) from beside the planted files."""
        program = shutil.copy(os.environ["VRH_STDIO_HOST"], self.folder)
        data = pattern_bytes(100_000, seed=4)
        with TestServer() as server:
            server.route(f"/{STORAGE_HOST}/setup.zip", body=data)
            original, stdio_host.STDIO_HOST = stdio_host.STDIO_HOST, program
            try:
                with StdioHost() as host:
                    complete, _ = host.download(server.url(f"/{STORAGE_HOST}/setup.zip{SIGNED_QUERY}"),
                                                sha256=hashlib.sha256(data).hexdigest())
                    self.assertEqual(complete["result"], 0, complete.record)
                    self.assertEqual(host.close_input(), 0)
            finally:
                stdio_host.STDIO_HOST = original
        self.assertEqual(self.loaded(), [])


if __name__ == "__main__":
    unittest.main()
