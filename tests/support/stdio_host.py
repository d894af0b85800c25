"""Drives the real native side through product-downloader-stdio and decodes its replies."""

import base64
import getpass
import json
import os
import queue
import re
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

BUILD_DIR = os.environ.get("VRH_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
STDIO_HOST = os.environ.get("VRH_STDIO_HOST") or os.path.join(BUILD_DIR, "product-downloader-stdio")
# The Windows host runs through an emulator named here (e.g. "wine"), inside a Wine session
# (tools/wine-session). It sees Windows paths: host_path and local_path translate them.
EMULATOR = shlex.split(os.environ.get("VRH_STDIO_EMULATOR", ""))
# The host under test is the Windows program (run through Wine here).
WINDOWS_HOST = bool(EMULATOR) or STDIO_HOST.lower().endswith(".exe")
UNDER_WINE = any("wine" in os.path.basename(word) for word in EMULATOR)



def _built_with_test_hooks():
    """Whether the programs under test read the VRH_TEST_* switches (CMake option VRH_TEST_HOOKS)."""
    if "VRH_TEST_HOOKS" in os.environ:
        return os.environ["VRH_TEST_HOOKS"] in ("1", "ON")
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as cache:
            return any(line.strip() in ("VRH_TEST_HOOKS:BOOL=ON", "VRH_TEST_HOOKS:BOOL=1") for line in cache)
    except OSError:
        return False


TEST_HOOKS = _built_with_test_hooks()
# For the tests that set a VRH_TEST_* switch: without the hooks they would wait out real pauses.
needs_test_hooks = unittest.skipUnless(TEST_HOOKS, "the programs are built without VRH_TEST_HOOKS")

# Retry pauses shortened to 1 %, so dead servers and error schedules of minutes take a moment.
FAST_RETRIES = {"VRH_TEST_RETRY_PAUSE_PERCENT": "1", "VRH_LOG_LEVEL": "DEBUG"}

_SCRIPT = re.compile(r"^window\.(onActionProgress|onActionComplete|requestClose) && "
                     r"window\.\1\('([A-Za-z0-9+/={}]*)'\);$")


def _winepath(flag, path):
    done = subprocess.run(["winepath", flag, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=True)
    return done.stdout.decode("utf-8").strip()


def host_path(path):
    """A path of this machine as the host program names it."""
    if not EMULATOR:
        return path
    if os.path.isabs(path):  # Wine's Z: drive is this machine's root
        return "Z:" + path.replace("/", "\\")
    return _winepath("-w", path)


def local_path(path):
    """A path the host program reported, as this machine names it."""
    if not EMULATOR:
        return path
    if re.match(r"^[Zz]:[\\/]", path):
        return path[2:].replace("\\", "/")
    return _winepath("-u", path)


def trust_test_authority(ca_file):
    """Makes the Windows host trust a test server's authority: under Wine it goes into the
    prefix's root store (VRH_TRUST_TOOL); the Linux host takes VRH_CA_BUNDLE instead."""
    if WINDOWS_HOST:
        subprocess.run(EMULATOR + [os.environ["VRH_TRUST_TOOL"], host_path(ca_file)], check=True)


def reported_path(path):
    """A path of this machine in the form the host reports it ("/" between components)."""
    return host_path(path).replace("\\", "/") if EMULATOR else path


# Wine's transfer service dies a few seconds after a job is cancelled mid-transfer: contract
# cases never cancel a job under Wine; the transfer layer's own suite does, serially and last.
WINE_BITS_CANCEL = "its BITS service dies after a cancelled job (the BITS layer suite cancels one, last)"


def windows_lacks(behaviour):
    """Skips a case whose behaviour the Windows host does not have yet; the reason names it, so
    the case is turned on with the change that brings it."""
    return unittest.skipIf(WINDOWS_HOST, "Windows host lacks " + behaviour)


def posix_only(reason):
    """Skips a case that cannot apply to the Windows host (POSIX modes, /proc)."""
    return unittest.skipIf(WINDOWS_HOST, "Windows: " + reason)


def not_under_wine(reason):
    """Skips a case that Wine cannot show (it behaves unlike Windows there)."""
    return unittest.skipIf(UNDER_WINE, "Wine: " + reason)


def _wine_drive_c():
    prefix = os.environ.get("WINEPREFIX")
    return os.path.join(prefix, "drive_c") if UNDER_WINE and prefix else None


def new_cache_dir():
    """A fresh folder for a host's download cache. The Windows host trusts a record only in a
    file below the user's profile, so under Wine the folder lies in the prefix's local
    application data (as the real cache does)."""
    drive_c = _wine_drive_c()
    if not drive_c:
        return tempfile.mkdtemp(prefix="vrh-cache-")
    root = os.path.join(drive_c, "users", getpass.getuser(), "AppData", "Local", "vrh-tests")
    os.makedirs(root, exist_ok=True)
    return tempfile.mkdtemp(prefix="cache-", dir=root)


def _cache_host_path(path):
    """The Windows host's name of a folder new_cache_dir made: on C:, as the profile is named."""
    drive_c = _wine_drive_c()
    if drive_c and os.path.abspath(path).startswith(drive_c + os.sep):
        return "C:\\" + os.path.relpath(path, drive_c).replace("/", "\\")
    return host_path(path)


class Reply:
    def __init__(self, kind, record):
        self.kind = kind  # "progress", "complete" or "close"
        self.record = record

    def __getitem__(self, key):
        return self.record[key]

    def __repr__(self):
        return f"Reply({self.kind}, {self.record})"


def decode_script(line):
    """One script line -> Reply; raises ValueError for anything else."""
    match = _SCRIPT.match(line)
    if not match:
        raise ValueError(f"not a bridge script: {line!r}")
    routine, payload = match.groups()
    if routine == "requestClose":
        return Reply("close", payload)
    record = json.loads(base64.b64decode(payload).decode("utf-8"))
    return Reply("progress" if routine == "onActionProgress" else "complete", record)


class StdioHost:
    """A running stdio host with a private log folder and temporary folder. The Windows host
    is started through cmd, which sets its TMP and TEMP (Wine would give every program the
    prefix's own); reported paths are Windows paths, which local_path maps back."""

    def __init__(self, env=None, log_dir=None, tmp_dir=None, cache_dir=None):
        self._own_dirs = []
        self.log_dir = log_dir or self._make_dir("logs")
        self.tmp_dir = tmp_dir or self._make_dir("tmp")
        # The user's download cache, where unfinished downloads wait: a host of its own unless
        # a test hands the same one to a later host.
        self.cache_dir = cache_dir
        if not cache_dir:
            self.cache_dir = new_cache_dir()
            self._own_dirs.append(self.cache_dir)
        full_env = dict(os.environ)
        for key in ("VRH_IS_DEV", "VORNHAL_DEBUG", "VRH_LOG_LEVEL"):
            full_env.pop(key, None)
        full_env["VRH_LOG_DIR"] = host_path(self.log_dir)
        command = [STDIO_HOST]
        if WINDOWS_HOST:
            # Wine gives every program the prefix's one local application data folder.
            full_env["VRH_TEST_DOWNLOAD_CACHE"] = _cache_host_path(self.download_cache)
        else:
            full_env["XDG_CACHE_HOME"] = self.cache_dir
        if EMULATOR:
            temp = host_path(self.tmp_dir)
            command = ["cmd", "/c", f"set TMP={temp}&& set TEMP={temp}&& {host_path(STDIO_HOST)}"]
        else:
            # Work-folder marks live in the runtime folder: hosts sharing a temporary folder share
            # it too, and no other test's clean-up can take their folders for abandoned ones.
            runtime_dir = self.tmp_dir.rstrip("/") + "-run"
            os.makedirs(runtime_dir, mode=0o700, exist_ok=True)
            if not tmp_dir:
                self._own_dirs.append(runtime_dir)
            full_env.update({"TMPDIR": self.tmp_dir, "XDG_RUNTIME_DIR": runtime_dir})
        full_env.update(env or {})
        # A session of its own: kill() ends the Windows host together with the cmd before it.
        self.proc = subprocess.Popen(EMULATOR + command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=full_env, start_new_session=True)
        self.lines = queue.Queue()
        self.raw_lines = []
        threading.Thread(target=self._read, daemon=True).start()

    @property
    def download_cache(self):
        """The folder of the host's partial downloads and their records."""
        return os.path.join(self.cache_dir, "vornhal", "downloads")

    def _make_dir(self, name):
        d = tempfile.mkdtemp(prefix=f"vrh-{name}-")
        self._own_dirs.append(d)
        return d

    def _read(self):
        for raw in self.proc.stdout:
            # Each script ends in "\n" on both systems; a "\r" left over fails to decode.
            line = raw.decode("utf-8").rstrip("\n")
            self.raw_lines.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def send(self, request):
        """Posts a request (dict, or a raw line when given as str/bytes)."""
        if isinstance(request, dict):
            data = json.dumps(request).encode("utf-8")
        elif isinstance(request, str):
            data = request.encode("utf-8")
        else:
            data = request
        self.proc.stdin.write(data + b"\n")
        self.proc.stdin.flush()

    def next_reply(self, timeout=10):
        """The next script as a Reply; None at the end of output."""
        line = self.lines.get(timeout=timeout)
        return None if line is None else decode_script(line)

    def wait_complete(self, cbid, timeout=30, progress=None):
        """Replies up to the completion carrying cbid; progress reports go to the list given."""
        while True:
            reply = self.next_reply(timeout)
            if reply is None:
                self.proc.wait(timeout=10)
                tail = self.proc.stderr.read().decode("utf-8", "replace")[-4000:]
                raise AssertionError(f"host ended (exit {self.proc.returncode}) before completion {cbid!r}: {tail}")
            if reply.kind == "complete" and reply["cbid"] == cbid:
                return reply
            if progress is not None and reply.kind == "progress" and reply["cbid"] == cbid:
                progress.append(reply)

    def download(self, url, archive_name="setup.zip", cbid="d1", sha256=None, timeout=60, proxy=None):
        """doDownload and its completion; returns (completion, progress reports)."""
        config = {"url": url, "archive_name": archive_name}
        if sha256 is not None:
            config["sha256"] = sha256
        if proxy is not None:
            config["proxy"] = proxy
        self.send({"action": "doDownload", "callbackId": cbid, "fetchDownloadConfig": config})
        progress = []
        complete = self.wait_complete(cbid, timeout=timeout, progress=progress)
        return complete, progress

    def close_input(self, timeout=60):
        """Ends the input and waits for the exit code."""
        self.proc.stdin.close()
        return self.proc.wait(timeout)

    def log_text(self):
        text = ""
        for name in sorted(os.listdir(self.log_dir)):
            with open(os.path.join(self.log_dir, name), encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text

    def kill(self):
        """Ends the host at once, as a crash or the task manager would, and waits until every
        process of its group has gone (under Wine the host is not cmd's Unix child)."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.killpg(self.proc.pid, 0)
            except (ProcessLookupError, PermissionError):
                break
            time.sleep(0.02)

    def stop(self):
        if self.proc.poll() is None:
            self.kill()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except Exception:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        for d in self._own_dirs:
            shutil.rmtree(d, ignore_errors=True)
