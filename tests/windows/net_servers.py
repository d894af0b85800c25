"""Runs a Windows network test program with the local servers it expects.

    python3 net_servers.py [wine] http_client_winhttp_tests.exe [gtest flags]

Starts an HTTP test server with the routes below, an HTTPS one (host localhost), a port that
refuses connections, a port that answers with something that is not HTTP and one that
resets the connection in the middle of a body, names them in
VRH_TEST_* variables and runs the command; its exit code is this script's.
"""

import os
import socket
import subprocess
import sys
import struct
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from test_server import TestServer, closed_port  # noqa: E402

ECHO_SIZE = 4096


class EchoingServer(TestServer):
    """Answers /echo with the header lines of the request, padded to a fixed size so that
    every request for it announces the same length."""

    def _next_response(self, path):
        if path == "/echo":
            request = self.requests("/echo")[-1]
            text = "".join(f"{name}: {value}\n" for name, value in request["raw_headers"])
            return dict(body=text.encode("utf-8").ljust(ECHO_SIZE, b" ")[:ECHO_SIZE])
        return super()._next_response(path)


def add_routes(server):
    server.route("/small", body=b"hello")
    server.route("/big", size=600000)
    server.route("/missing", status=404, body=b"no")
    server.route("/cut", size=200000, drop_after=50000)
    server.route("/cut-once", responses=[dict(size=200000, drop_after=50000), dict(size=200000)])
    server.route("/slow", size=2000000, chunk_size=16384, chunk_delay=0.05)
    server.route("/trickle", size=1000, chunk_size=1, chunk_delay=0.1)
    server.route("/redirect", status=302, headers={"Location": "/small"}, body=b"")
    # Silent before the headers, and silent after the first bytes of a body.
    server.route("/silent", size=1000, delay=30)
    server.route("/silent-body", size=2000000, chunk_size=1000, chunk_delay=30)
    server.route("/headers", body=b"hello",
                 headers={"ETag": '"v1"', "X-Spaced": "  a b  ", "Cache-Control": "no-store"})
    head = b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
    server.route("/length-not-a-number", raw=head + b"Content-Length: 5x\r\n\r\nhello")
    server.route("/length-twice", raw=head + b"Content-Length: 5\r\nContent-Length: 7\r\n\r\nhello")
    server.route("/length-twice-same", raw=head + b"Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello")


class RawServer:
    """Answers every connection with fixed bytes, then closes it; with reset the close is an
    abortive one (RST), as a dropped connection looks."""

    def __init__(self, reply, reset=False):
        self._reply = reply
        self._reset = reset
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(8)
        self.port = self._listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self._listener.accept()
            except OSError:
                return
            try:
                client.recv(65536)
                client.sendall(self._reply)
                if self._reset:
                    time.sleep(0.2)  # the client has the bytes before the reset
                    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except OSError:
                pass
            finally:
                client.close()

    def stop(self):
        self._listener.close()


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    plain = EchoingServer()
    secure = EchoingServer(tls=True)
    garbage = RawServer(b"SSH-2.0-not-http\r\n\r\n")
    reset = RawServer(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + b"x" * 1000, reset=True)
    refused_socket, refused_port = closed_port()
    for server in (plain, secure):
        add_routes(server)
    secure.route("/to-plain", status=302, headers={"Location": plain.url("/small")}, body=b"")
    env = dict(os.environ,
               VRH_TEST_HTTP_PORT=str(plain.port),
               VRH_TEST_HTTPS_PORT=str(secure.port),
               VRH_TEST_CA_FILE=windows_path(secure.ca_file),
               VRH_TEST_REFUSED_PORT=str(refused_port),
               VRH_TEST_GARBAGE_PORT=str(garbage.port),
               VRH_TEST_RESET_PORT=str(reset.port))
    try:
        return subprocess.run(sys.argv[1:], env=env).returncode
    finally:
        garbage.stop()
        reset.stop()
        refused_socket.close()
        plain.stop()
        secure.stop()


if __name__ == "__main__":
    sys.exit(main())
