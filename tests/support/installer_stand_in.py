"""A stand-in installer for the launch tests of either host. It records its current folder,
each word it was given and its environment in installer-record.txt beside itself, writes a line
to its standard output and exits with the code asked for.

For the Linux host it is a /bin/sh script. For the Windows host it is the program
tests/windows/installer_stub.cpp (VRH_INSTALLER_STUB), which reads its words with
CommandLineToArgvW and its exit code from exit-code.txt beside it."""

import os

from stdio_host import WINDOWS_HOST

RECORD = "installer-record.txt"
_SCRIPT = """#!/bin/sh
{ echo "folder: $(pwd)"; for word in "$@"; do echo "word: $word"; done; env | sed 's/^/env: /'; } \\
  > "$(dirname "$0")/installer-record.txt"
echo 'not a script'
exit %d
"""


def installer_files(name="Setup.exe", exit_code=0):
    """[(path in the folder, bytes, executable)] that make up the stand-in."""
    if WINDOWS_HOST:
        with open(os.environ["VRH_INSTALLER_STUB"], "rb") as f:
            program = f.read()
        folder = os.path.dirname(name)
        return [(name, program, True), (os.path.join(folder, "exit-code.txt"), str(exit_code).encode(), False)]
    return [(name, (_SCRIPT % exit_code).encode(), True)]


def write_installer(folder, name="Setup.exe", exit_code=0):
    """Writes the stand-in below folder; returns its path."""
    for path, data, executable in installer_files(name, exit_code):
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        if executable:
            os.chmod(full, 0o755)
    return os.path.join(folder, name)


def installer_record(folder):
    """What the stand-in started from folder recorded: {"command line": [..] (Windows only),
    "folder": [..], "word": [..], "env": [..]}, or None when it never ran."""
    path = os.path.join(folder, RECORD)
    if not os.path.exists(path):
        return None
    values = {"command line": [], "folder": [], "word": [], "env": []}
    key = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().splitlines():
            head, sep, value = line.partition(": ")
            if sep and head in values:
                key = head
                values[key].append(value)
            elif key == "env":  # a value that holds line breaks
                values[key][-1] += "\n" + line
    return values
