#!/usr/bin/env python3
"""The demo's run: a demo product served on 127.0.0.1, the program pointed at it.

Called by tools/demo after the build. With a display (and without --headless) the window
opens and the demo waits until it is closed. Otherwise the program runs under Xvfb, a
screenshot of each step is saved, and the window is closed once the installer has ended.
"""

import argparse
import contextlib
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))

from demo_product import LAUNCHER, make_installer_archive, make_program_copy, product_settings  # noqa: E402
from e2e import Desktop  # noqa: E402
from test_server import TestServer  # noqa: E402

PAYLOAD_SIZE = 24 << 20
UNPACKED_EXTRA = 160 << 20  # so the unpacking lasts long enough to be seen
CHUNK = 256 << 10
CHUNK_DELAY = 0.08  # about 8 s for the whole archive, so the progress can be watched


def window_id(pid, env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=env, capture_output=True, text=True)
    ids = found.stdout.split()
    return ids[-1] if ids else None


def screenshot(pid, env, path):
    wid = window_id(pid, env)
    if not wid:
        return False
    return subprocess.run(["import", "-window", wid, path], env=env, capture_output=True).returncode == 0


def shows_step_active(path, centre_x, centre_y):
    """True when the step marker at that point wears the accent colour of the running step."""
    crop = subprocess.run(["convert", path, "-crop", f"28x28+{centre_x - 14}+{centre_y - 14}", "+repage",
                           "-depth", "8", "txt:-"], capture_output=True, text=True).stdout
    for match in re.finditer(r"\((\d+),(\d+),(\d+)", crop):
        red, green, blue = (int(v) for v in match.groups())
        if blue > 200 and red < 130 and green > 130:
            return True
    return False


def work_folders(tmp):
    return [p for p in glob.glob(os.path.join(tmp, "{*}")) if os.path.isdir(p)]


def downloaded_bytes(tmp):
    total = 0
    for folder in work_folders(tmp):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                total = max(total, os.path.getsize(path))
    return total


def extraction_started(tmp):
    return any(os.path.exists(os.path.join(f, LAUNCHER)) or os.path.isdir(os.path.join(f, "resources"))
               for f in work_folders(tmp))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def newest_log(log_dir):
    logs = sorted(glob.glob(os.path.join(log_dir, "ProductDownloader_*.log")), key=os.path.getmtime)
    return logs[-1] if logs else None


def watch_headless(proc, env, tmp, archive_size, record, shots):
    """Screenshots of each step; closes the window once the installer has ended."""
    taken = set()

    def shot(name, check=None):
        path = os.path.join(shots, name + ".png")
        if name in taken or not screenshot(proc.pid, env, path):
            return
        if check and not check(path):
            os.remove(path)  # the window still showed the step before
            return
        taken.add(name)
        print(f"demo: screenshot {name}.png")

    # Centre of the Extract marker in the window (title bar included).
    extract_marker = (260, 111)
    window_seen = None

    deadline = time.monotonic() + 180
    finished_at = None
    while proc.poll() is None and time.monotonic() < deadline:
        text = read(record)
        if finished_at is None and re.search(r"^exit \d+$", text, re.M):
            finished_at = time.monotonic()
            print("demo: the installer has ended")
        if finished_at is not None:
            if time.monotonic() - finished_at > 1.5:
                shot("5-done")
                print("demo: closing the window")
                proc.send_signal(signal.SIGTERM)
                break
        elif text:
            pass  # the installer runs; the program's window is hidden meanwhile
        elif extraction_started(tmp):
            shot("3-extract", lambda path: shows_step_active(path, *extract_marker))
        elif downloaded_bytes(tmp) >= archive_size * 0.45:
            shot("2-download")
        elif "1-start" not in taken:
            if window_seen is None and window_id(proc.pid, env):
                window_seen = time.monotonic()
            if window_seen is not None and time.monotonic() - window_seen > 1.8:
                shot("1-start")  # the page is drawn and waits for the server
        time.sleep(0.05)
    if "3-extract" not in taken:
        print("demo: unpacking was over before a screenshot could show it")
    print("demo: the installer ran with the program's window hidden, as it does for users")
    try:
        return proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--program", default="product-downloader", help="the program's name (the brand's package name)")
    parser.add_argument("--headless", action="store_true", help="run under Xvfb even with a display")
    parser.add_argument("--folder", help="folder for the demo product, logs and screenshots")
    args = parser.parse_args()

    folder = os.path.abspath(args.folder or tempfile.mkdtemp(prefix="vrh-demo-"))
    os.makedirs(folder, exist_ok=True)
    tmp, logs, home, shots = (os.path.join(folder, n) for n in ("tmp", "logs", "home", "screenshots"))
    for path in (tmp, logs, home):
        os.makedirs(path, mode=0o700, exist_ok=True)
    record = os.path.join(folder, "installer-record.txt")
    if os.path.exists(record):
        os.remove(record)
    archive, sha = make_installer_archive(folder, record, payload_size=PAYLOAD_SIZE,
                                       unpacked_extra=UNPACKED_EXTRA)
    archive_size = os.path.getsize(archive)
    headless = args.headless or not os.environ.get("DISPLAY")

    with TestServer() as server:
        server.route("/downloads/VornhalStudioDemo.zip", file=archive, delay=3,
                     chunk_size=CHUNK, chunk_delay=CHUNK_DELAY)
        url = server.url("/downloads/VornhalStudioDemo.zip")
        program = make_program_copy(os.path.abspath(args.build), folder, product_settings(url, sha, requiredSpaceMB=512),
                                    args.program)
        print(f"demo: product {archive} ({archive_size} bytes) served at {url}")

        env = dict(os.environ)
        for key in ("VRH_IS_DEV", "VORNHAL_DEBUG"):
            env.pop(key, None)
        env.update(VRH_LOG_DIR=logs, TMPDIR=tmp, XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_DATA_HOME=os.path.join(home, "data"))
        if headless:
            with contextlib.ExitStack() as stack:
                try:
                    desktop = stack.enter_context(Desktop(1024, 768, own_bus=True))
                except RuntimeError:
                    raise SystemExit("demo: Xvfb did not start") from None
                os.makedirs(shots, exist_ok=True)
                env.update(desktop.env, NO_AT_BRIDGE="1", HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"))
                env.pop("WAYLAND_DISPLAY", None)
                env.pop("XDG_RUNTIME_DIR", None)
                print(f"demo: no display in use, running under Xvfb {desktop.env['DISPLAY']}")
                proc = subprocess.Popen([program], env=env)
                code = watch_headless(proc, env, tmp, archive_size, record, shots)
        else:
            print("demo: the window opens; close it once the installer has finished")
            code = subprocess.call([program], env=env)

    log = newest_log(logs)
    log_text = read(log) if log else ""
    exits = re.findall(r"Process exited code=(\d+)", log_text)
    print(f"demo: the program ended with {code}")
    if read(record):
        print("demo: the installer recorded:")
        for line in read(record).splitlines():
            print(f"    {line}")
    left = work_folders(tmp)
    print("demo: work folders left behind: " + (", ".join(left) if left else "none"))
    if headless:
        print(f"demo: screenshots in {shots}")
    print(f"demo: log file {log or '(none written)'}")
    if not exits:
        print("demo: the installer did not run")
        return 1
    print(f"demo: installer exit code {exits[-1]}")
    return int(exits[-1])


if __name__ == "__main__":
    sys.exit(main())
