#!/usr/bin/env python3
"""Direct-download benchmark: the stdio host against `curl -o`, same file, same local nginx.

Starts nginx (Debian nginx-light) on 127.0.0.1 with its own configuration and prefix in a
temporary folder, serves files of the sizes asked for, and downloads each one alternately
with curl and with the stdio host (doDownload of a pre-signed-looking URL, so the direct
transfer runs). Wall time, CPU time (user + system, from wait4) and peak resident memory
of each process are measured; medians and ratios are printed.

    bench/download/run_bench.py [--build build] [--sizes 64M,1G] [--runs 3] [--sha256]
"""

import argparse
import base64
import hashlib
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

STORAGE_HOST = "amazonaws.com"
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=bench"

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 64; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path {prefix}/body;
    proxy_temp_path {prefix}/proxy;
    fastcgi_temp_path {prefix}/fastcgi;
    uwsgi_temp_path {prefix}/uwsgi;
    scgi_temp_path {prefix}/scgi;
    types {{ application/octet-stream bin; }}
    server {{
        listen 127.0.0.1:{port};
        location /{storage}/ {{ alias {files}/; }}
    }}
}}
"""


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    return int(text[:-1]) * units[text[-1].upper()] if text[-1].upper() in units else int(text)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_file(path, size):
    """Writes size bytes of repeated random blocks; returns their SHA-256."""
    block = os.urandom(1 << 20)
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        left = size
        while left > 0:
            piece = block[:min(left, len(block))]
            f.write(piece)
            digest.update(piece)
            left -= len(piece)
    return digest.hexdigest()


def timed(command):
    """command under GNU time: a small parent, so the peak resident size is the tool's own
    (a child forked from this Python process would inherit its high-water mark)."""
    report = tempfile.NamedTemporaryFile(prefix="vrh-bench-time-", delete=False)
    report.close()
    return ["/usr/bin/time", "-f", "%U %S %M", "-o", report.name, *command], report.name


def read_time(report):
    with open(report) as f:
        user, system, peak_kib = f.read().split()[-3:]
    os.remove(report)
    return float(user) + float(system), int(peak_kib)


def run_curl(url, out_dir):
    dest = os.path.join(out_dir, "curl.bin")
    command, report = timed(["curl", "-s", "-S", "-f", "-o", dest, url])
    start = time.monotonic()
    proc = subprocess.Popen(command)
    proc.wait()
    wall = time.monotonic() - start
    cpu, peak = read_time(report)
    ok = proc.returncode == 0
    size = os.path.getsize(dest) if ok else 0
    os.remove(dest) if os.path.exists(dest) else None
    return dict(wall=wall, cpu=cpu, rss_kib=peak, ok=ok, size=size)


def run_host(stdio_host, url, out_dir, log_dir, sha256=None):
    env = dict(os.environ, TMPDIR=out_dir, VRH_LOG_DIR=log_dir)
    config = {"url": url, "archive_name": "setup.bin"}
    if sha256:
        config["sha256"] = sha256
    request = {"action": "doDownload", "callbackId": "bench", "fetchDownloadConfig": config}
    command, report = timed([stdio_host])
    start = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    proc.stdin.write((json.dumps(request) + "\n").encode())
    proc.stdin.flush()
    record = None
    reports = 0
    for line in proc.stdout:
        if line.startswith(b"window.onActionComplete"):
            payload = line.split(b"('")[1].split(b"')")[0]
            record = json.loads(base64.b64decode(payload))
            break
        reports += 1
    wall = time.monotonic() - start
    proc.stdin.close()
    proc.stdout.read()
    proc.wait()
    cpu, peak = read_time(report)
    ok = record is not None and record["result"] == 0
    size = 0
    if ok:
        dest = json.loads(record["message"])["des"]
        size = os.path.getsize(dest)
        shutil.rmtree(os.path.dirname(dest))
    for name in os.listdir(out_dir):
        shutil.rmtree(os.path.join(out_dir, name), ignore_errors=True)
    return dict(wall=wall, cpu=cpu, rss_kib=peak, ok=ok, size=size, reports=reports)


def start_nginx(prefix, files):
    """nginx serving files under /<storage host>/, its configuration and state in prefix;
    returns (process, port) once it answers."""
    port = free_port()
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write(NGINX_CONF.format(prefix=prefix, port=port, storage=STORAGE_HOST, files=files))
    nginx = subprocess.Popen(["nginx", "-p", prefix, "-c", conf], stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    return nginx, port


def parse_args(description=None):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    parser.add_argument("--sizes", default="64M,1G")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sha256", action="store_true", help="let the host verify the archive's SHA-256")
    parser.add_argument("--verbose", action="store_true", help="print every run")
    return parser.parse_args()


def run_benchmark(args, query, min_throughput):
    """Every size against curl; the host's URL ends with query (a pre-signed-looking one takes
    the direct transfer, none the background transfer). 0 when every target is met."""
    stdio_host = os.path.abspath(os.path.join(args.build, "product-downloader-stdio"))
    if not os.access(stdio_host, os.X_OK):
        sys.exit(f"no stdio host at {stdio_host}: build first")

    work = tempfile.mkdtemp(prefix="vrh-bench-download-")
    prefix = os.path.join(work, "nginx")
    files = os.path.join(work, "files")
    out_dir = os.path.join(work, "out")
    log_dir = os.path.join(work, "logs")
    for d in (prefix, files, out_dir, log_dir):
        os.makedirs(d)
    nginx, port = start_nginx(prefix, files)
    try:
        print(f"nginx on 127.0.0.1:{port}; {args.runs} alternating runs per size")
        print(f"{'size':>6} {'tool':>6} {'MiB/s':>8} {'cpu s':>7} {'peak MiB':>9}")
        summary = []
        for size_text in args.sizes.split(","):
            size = parse_size(size_text)
            name = f"file-{size_text}.bin"
            digest = make_file(os.path.join(files, name), size)
            url = f"http://127.0.0.1:{port}/{STORAGE_HOST}/{name}{query}"
            run_curl(url, out_dir)  # warm the page cache
            results = {"curl": [], "host": []}
            for run in range(args.runs):
                order = ("curl", "host") if run % 2 == 0 else ("host", "curl")
                for tool in order:
                    r = run_curl(url, out_dir) if tool == "curl" else run_host(stdio_host, url, out_dir, log_dir,
                                                                          digest if args.sha256 else None)
                    if not r["ok"] or r["size"] != size:
                        sys.exit(f"{tool} failed: {r}")
                    results[tool].append(r)
                    if args.verbose:
                        print(f"  run {run} {tool}: {size / (1 << 20) / r['wall']:.0f} MiB/s, cpu {r['cpu']:.3f} s, "
                              f"peak {r['rss_kib'] / 1024:.1f} MiB")
            medians = {}
            for tool in ("curl", "host"):
                rs = results[tool]
                medians[tool] = dict(
                    mibps=statistics.median(size / (1 << 20) / r["wall"] for r in rs),
                    cpu=statistics.median(r["cpu"] for r in rs),
                    rss=max(r["rss_kib"] for r in rs) / 1024)
                m = medians[tool]
                print(f"{size_text:>6} {tool:>6} {m['mibps']:8.0f} {m['cpu']:7.3f} {m['rss']:9.1f}")
            ratio_tp = medians["host"]["mibps"] / medians["curl"]["mibps"]
            ratio_cpu = medians["host"]["cpu"] / medians["curl"]["cpu"]
            summary.append((size_text, ratio_tp, ratio_cpu, medians["host"]["rss"]))
            os.remove(os.path.join(files, name))
        print()
        failed = False
        for size_text, ratio_tp, ratio_cpu, rss in summary:
            verdict = ratio_tp >= min_throughput and ratio_cpu <= 1.3 and rss < 32
            failed |= not verdict
            print(f"{size_text}: throughput {ratio_tp:.2f}x curl (>= {min_throughput}), CPU {ratio_cpu:.2f}x curl (<= 1.3), "
                  f"peak {rss:.1f} MiB (< 32): {'met' if verdict else 'NOT met'}")
        return 1 if failed else 0
    finally:
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(run_benchmark(parse_args(), SIGNED_QUERY, 0.95))
