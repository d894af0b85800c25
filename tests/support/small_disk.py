"""A small file system for the host's temporary folder, so full disks can be met for real."""

import os
import subprocess
import tempfile


def small_disk(test, size):
    """A tmpfs of the given size ("4m"), unmounted when the test ends; skips the test without
    root or without tmpfs."""
    if os.geteuid() != 0:
        test.skipTest("mounting a small file system needs root")
    folder = tempfile.mkdtemp(prefix="vrh-small-disk-")
    test.addCleanup(os.rmdir, folder)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder]).returncode:
        test.skipTest("cannot mount a tmpfs")
    test.addCleanup(subprocess.run, ["umount", "-l", folder])
    return folder
