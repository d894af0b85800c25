#!/usr/bin/env python3
"""Progress-script benchmark: how many scripts, and how many bytes of script text, the stdio
host sends to the page for a direct download, a background-transfer download (both from the
download benchmark's local nginx) and an extraction (an archive of the extraction benchmark),
with the rate at which they arrive. Every line the host writes is one script the web view runs.

usage: run_bench.py [--build build] [--size 1G] [--shape files1k] [--scale 1.0] [--work DIR]
The archive is made (make_archive.py) in DIR on the first run and kept, as run_bench.py of
bench/install does.
"""

import argparse
import importlib.util
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


download = load("download_bench", os.path.join(ROOT, "bench", "download", "run_bench.py"))
install = load("install_bench", os.path.join(ROOT, "bench", "install", "run_bench.py"))


def count_scripts(lines):
    """{kind: [scripts, bytes]} of the host's output lines; kind is the routine called."""
    counts = {}
    for line in lines:
        kind = line.split(b"(", 1)[0].rsplit(b".", 1)[-1].decode(errors="replace") if line.strip() else "empty"
        entry = counts.setdefault(kind, [0, 0])
        entry[0] += 1
        entry[1] += len(line)
    return counts


def run_host(stdio_host, request, env):
    """Sends one request; returns (lines up to and with the completion, seconds until it, the
    completion's record, the seconds at which each line arrived)."""
    proc = subprocess.Popen([stdio_host], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    start = time.monotonic()
    proc.stdin.write((json.dumps(request) + "\n").encode())
    proc.stdin.flush()
    lines, times = [], []
    for line in proc.stdout:
        lines.append(line)
        times.append(time.monotonic() - start)
        if line.startswith(b"window.onActionComplete"):
            break
    wall = time.monotonic() - start
    proc.stdin.close()
    proc.stdout.read()
    proc.wait()
    if not lines or b"onActionComplete" not in lines[-1]:
        sys.exit(f"no completion for {request['action']}")
    record = install.decode_script(lines[-1].decode().strip()).record
    if record["result"] != 0:
        sys.exit(f"{request['action']} failed: {record}")
    return lines, wall, record, times


def report(label, lines, wall):
    counts = count_scripts(lines)
    scripts = sum(c[0] for c in counts.values())
    text = sum(c[1] for c in counts.values())
    kinds = ", ".join(f"{k} {c[0]}" for k, c in sorted(counts.items()))
    print(f"{label:<34}{scripts:>9}{text / 1024:>12.1f}{text / scripts:>10.0f}{wall:>9.2f}{scripts / wall:>11.0f}   {kinds}")


def add_options(parser):
    """The options this benchmark shares with page_cost.py."""
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--size", default="1G")
    parser.add_argument("--shape", default="files1k")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--work", default=os.environ.get("VRH_BENCH_DIR", "/tmp/vrh-bench-install"))


def prepare_archive(work, shape, scale):
    """The extraction benchmark's archive of that shape, made in work on the first run."""
    os.makedirs(work, exist_ok=True)
    archive = install.archive_path(work, shape, scale)
    if not os.path.exists(archive):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "install", "make_archive.py"), archive,
                        "--shape", shape, "--scale", str(scale)], check=True)
    return archive


def main():
    parser = argparse.ArgumentParser()
    add_options(parser)
    args = parser.parse_args()
    stdio_host = os.path.abspath(os.path.join(args.build, "product-downloader-stdio"))
    if not os.access(stdio_host, os.X_OK):
        sys.exit(f"no stdio host at {stdio_host}: build first")

    print(f"{'case':<34}{'scripts':>9}{'text KiB':>12}{'B/script':>10}{'wall s':>9}{'scripts/s':>11}   by routine")
    server = download.Nginx()
    try:
        size = download.parse_size(args.size)
        name = f"file-{args.size}.bin"
        download.make_file(os.path.join(server.files, name), size)
        base = f"http://127.0.0.1:{server.port}"
        env = dict(os.environ, TMPDIR=server.out_dir, VRH_LOG_DIR=server.log_dir)
        for label, url in ((f"direct download, {args.size}", f"{base}/{download.STORAGE_HOST}/{name}{download.SIGNED_QUERY}"),
                           (f"background-transfer download, {args.size}", f"{base}/plain/{name}")):
            request = {"action": "doDownload", "callbackId": "bench",
                       "fetchDownloadConfig": {"url": url, "archive_name": "setup.bin"}}
            lines, wall, _, _ = run_host(stdio_host, request, env)
            download.clear(server.out_dir)
            report(label, lines, wall)
    finally:
        server.stop()

    archive = prepare_archive(args.work, args.shape, args.scale)
    out = os.path.join(args.work, "progress-out")
    os.makedirs(out, exist_ok=True)
    try:
        env = dict(os.environ, TMPDIR=out, VRH_LOG_DIR=os.path.join(out, ".logs"))
        request = {"action": "doUnZip", "callbackId": "bench", "download": {"des": archive}}
        lines, wall, _, _ = run_host(stdio_host, request, env)
        with install.zipfile.ZipFile(archive) as z:
            entries = len(z.infolist())
        report(f"extraction, {entries} entries", lines, wall)
    finally:
        subprocess.run(["rm", "-rf", out], check=True)


if __name__ == "__main__":
    main()
