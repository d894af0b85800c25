"""A real HTTP proxy on 127.0.0.1 for the tests: Debian's tinyproxy with a config of its own."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

from stdio_host import EMULATOR, WINDOWS_HOST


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


class UserCredentialStore:
    """The running user's own store of a proxy's credentials, where the host looks them up: on
    Linux the "machine" line of ~/.netrc in a home folder of its own (env hands the host that
    HOME); for the Windows host the generic credential "proxy:http://host:port" of the Wine
    prefix's Credential Manager (VRH_CREDENTIAL_TOOL writes it)."""

    def __init__(self, proxy):
        self.host, self.port = "127.0.0.1", proxy.port
        self.home = tempfile.mkdtemp(prefix="vrh-home-")
        if WINDOWS_HOST:
            self.env = {}
            self.name = f"proxy:http://{self.host}:{self.port}"
        else:
            self.env = {"HOME": self.home}
            self.name = os.path.join(self.home, ".netrc")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.clear()
        shutil.rmtree(self.home, ignore_errors=True)

    def write(self, user, password, mode=0o600):
        if WINDOWS_HOST:
            subprocess.run(EMULATOR + [os.environ["VRH_CREDENTIAL_TOOL"], self.name, user],
                           input=(password + "\n").encode("utf-8"), check=True)
            return
        with open(self.name, "w", encoding="utf-8") as f:
            # Another host's entry first: only the proxy's own machine line counts.
            f.write(f"machine example.invalid login other password other\n"
                    f"machine {self.host}\n  login {user}\n  password {password}\n")
        os.chmod(self.name, mode)

    def clear(self):
        if WINDOWS_HOST:
            subprocess.run(EMULATOR + [os.environ["VRH_CREDENTIAL_TOOL"], "--delete", self.name], check=True)
        elif os.path.exists(self.name):
            os.remove(self.name)
