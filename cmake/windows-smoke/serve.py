"""Loopback HTTP server for the Windows smoke test: `start DIR PORT_FILE` serves DIR on
127.0.0.1 at a free port, writes the port to PORT_FILE and returns once it is listening;
`stop DIR PORT_FILE` ends it."""
import functools
import http.server
import os
import signal
import sys
import time


def start(folder, port_file):
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    if os.fork():
        return  # the child writes the port once the socket listens
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    with open(port_file + ".pid", "w") as f:
        f.write(str(os.getpid()))
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


def stop(port_file):
    try:
        with open(port_file + ".pid") as f:
            os.kill(int(f.read()), signal.SIGTERM)
    except (OSError, ValueError):
        pass
    for name in (port_file, port_file + ".pid"):
        if os.path.exists(name):
            os.remove(name)


if __name__ == "__main__":
    action, folder, port_file = sys.argv[1:4]
    if action == "start":
        if os.path.exists(port_file):
            os.remove(port_file)
        start(folder, port_file)
        for _ in range(100):
            if os.path.exists(port_file):
                sys.exit(0)
            time.sleep(0.05)
        sys.exit("server did not start")
    stop(port_file)
