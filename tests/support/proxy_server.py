"""A real HTTP proxy on 127.0.0.1 for the tests: Debian's tinyproxy with a config of its own."""

import os
import shutil
import socket
import subprocess
import tempfile
import time


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class TinyProxy:
    """tinyproxy in the foreground on a free port. basic_auth=(user, password) makes it answer
    407 without them; upstream="host:port" sends every request on to that proxy."""

    def __init__(self, basic_auth=None, upstream=None):
        self.dir = tempfile.mkdtemp(prefix="vrh-proxy-")
        self.port = _free_port()
        self.log_file = os.path.join(self.dir, "tinyproxy.log")
        lines = [f"Port {self.port}", "Listen 127.0.0.1", "Timeout 30", f'LogFile "{self.log_file}"',
                 "LogLevel Info", "MaxClients 20", "Allow 127.0.0.1"]
        if basic_auth:
            lines.append(f"BasicAuth {basic_auth[0]} {basic_auth[1]}")
        if upstream:
            lines.append(f"Upstream http {upstream}")
        self.config = os.path.join(self.dir, "tinyproxy.conf")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.proc = None

    def __enter__(self):
        self.proc = subprocess.Popen(["tinyproxy", "-d", "-c", self.config], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                if self.proc.poll() is not None:
                    raise RuntimeError("tinyproxy ended at start: " + self.log_text())
                time.sleep(0.05)
        raise RuntimeError("tinyproxy did not start listening")

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def log_text(self):
        try:
            with open(self.log_file, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""
