#!/usr/bin/env python3
"""The Windows stdio host under Wine next to the Linux one: the same downloads from one local
nginx (the direct transfer, a pre-signed-looking URL, and the background job, the same URL
without its query) and the same extraction (an archive from bench/install/make_archive.py),
in interleaved runs. Each run starts a host, waits for its first answer, then times one
request up to its completion; CPU time and peak resident memory are the whole process's (GNU
time; Wine's own server is not counted). Prints medians and the Wine/Linux ratios.

    bench/windows/run_bench.py [--linux build] [--windows build-windows] [--size 128M]
                               [--runs 3] [--scale 0.25] [--work DIR] [--verbose]

Outside a Wine session it runs itself again inside one (tools/wine-session on the Windows
build folder). Wine is not Windows: the figures are a sanity check, not a goal.
"""

import argparse
import importlib.util
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from stdio_host import decode_script  # noqa: E402


def load_bench(folder):
    """bench/<folder>/run_bench.py as a module: its server and helpers serve here too."""
    found = importlib.util.spec_from_file_location(f"{folder}_bench", os.path.join(ROOT, "bench", folder, "run_bench.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


download_bench = load_bench("download")
install_bench = load_bench("install")


def winepath(flag, path):
    done = subprocess.run(["winepath", flag, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return done.stdout.decode("utf-8").strip()


class Host:
    """One stdio host program and how its paths map to this machine's."""

    def __init__(self, label, command, env, under_wine):
        self.label = label
        self.command = command
        self.env = env
        self.under_wine = under_wine

    def host_path(self, path):
        return winepath("-w", path) if self.under_wine else path

    def local_path(self, path):
        return winepath("-u", path) if self.under_wine else path

    def run(self, request):
        """(seconds from request to completion, CPU s, peak KiB, completion record)."""
        with tempfile.NamedTemporaryFile("r", prefix="vrh-bench-time-") as report:
            proc = subprocess.Popen(["/usr/bin/time", "-o", report.name, "-f", "%U %S %M"] + self.command,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env)
            self._send(proc, {"action": "doDataExchange", "subAction": "out", "callbackId": "ready"})
            self._completion(proc, "ready")
            start = time.monotonic()
            self._send(proc, {**request, "callbackId": "bench"})
            record = self._completion(proc, "bench")
            wall = time.monotonic() - start
            proc.stdin.close()
            proc.stdout.read()
            proc.wait()
            user, system, peak = report.read().split()[-3:]
        return wall, float(user) + float(system), int(peak), record

    @staticmethod
    def _send(proc, request):
        proc.stdin.write((json.dumps(request) + "\n").encode())
        proc.stdin.flush()

    def _completion(self, proc, cbid):
        for raw in proc.stdout:
            reply = decode_script(raw.decode().rstrip("\r\n"))
            if reply.kind == "complete" and reply["cbid"] == cbid:
                return reply.record
        sys.exit(f"{self.label}: ended before answering {cbid}")


def download_case(url, size):
    def run(host):
        wall, cpu, peak, record = host.run({"action": "doDownload",
                                            "fetchDownloadConfig": {"url": url, "archive_name": "setup.bin"}})
        if record["result"] != 0:
            sys.exit(f"{host.label}: download failed: {record}")
        dest = host.local_path(json.loads(record["message"])["des"])
        got = os.path.getsize(dest)
        shutil.rmtree(os.path.dirname(dest))
        if got != size:
            sys.exit(f"{host.label}: downloaded {got} bytes of {size}")
        return wall, cpu, peak, None
    return run


def extraction_case(archive):
    def run(host):
        wall, cpu, peak, record = host.run({"action": "doUnZip", "download": {"des": host.host_path(archive)}})
        if record["result"] != 0:
            sys.exit(f"{host.label}: extraction failed: {record}")
        folder = host.local_path(record["message"])
        digest = install_bench.tree_digest(folder)
        shutil.rmtree(folder)
        return wall, cpu, peak, digest
    return run


def measure(name, megabytes, run, hosts, runs, verbose):
    """Interleaved runs of every host; returns {label: (median s, median CPU s, peak MiB)}."""
    results = {host.label: [] for host in hosts}
    reference = None
    for round_no in range(runs):
        for host in hosts if round_no % 2 == 0 else reversed(hosts):
            subprocess.run(["sync"])
            wall, cpu, peak, digest = run(host)
            if digest is not None:
                if reference is None:
                    reference = digest
                elif digest != reference:
                    sys.exit(f"{host.label}: {name}: extracted tree differs")
            results[host.label].append((wall, cpu, peak))
            if verbose:
                print(f"  {name} run {round_no} {host.label}: {wall:.2f} s, {megabytes / wall:.0f} MiB/s, "
                      f"CPU {cpu:.2f} s, peak {peak / 1024:.1f} MiB")
    medians = {}
    for label, rs in results.items():
        medians[label] = (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs),
                          max(r[2] for r in rs) / 1024)
    return medians


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", default=os.path.join(ROOT, "build"), help="the Linux build folder")
    parser.add_argument("--windows", default=os.path.join(ROOT, "build-windows"), help="the Windows build folder")
    parser.add_argument("--size", default="128M", help="the download's size")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scale", type=float, default=0.25, help="make_archive.py's scale for the archive")
    parser.add_argument("--work", default=os.environ.get("VRH_BENCH_DIR", "/tmp/vrh-bench-windows"))
    parser.add_argument("--verbose", action="store_true", help="print every run")
    args = parser.parse_args()

    if not os.environ.get("WINEPREFIX"):
        session = os.path.join(ROOT, "tools", "wine-session")
        os.execv(session, [session, args.windows, "--", sys.executable, os.path.abspath(__file__), *sys.argv[1:]])

    linux_program = os.path.join(args.linux, "product-downloader-stdio")
    windows_program = os.path.join(args.windows, "product-downloader-stdio.exe")
    for program in (linux_program, windows_program):
        if not os.path.isfile(program):
            sys.exit(f"no stdio host at {program}: build first")

    os.makedirs(args.work, exist_ok=True)
    archive = os.path.join(args.work, f"bench-{args.scale:g}.zip")
    if not os.path.exists(archive):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "install", "make_archive.py"), archive,
                        "--scale", str(args.scale)], check=True)
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
    unpacked = sum(i.file_size for i in infos)

    run_dir = tempfile.mkdtemp(prefix="run-", dir=args.work)
    linux_tmp, logs = (os.path.join(run_dir, d) for d in ("tmp", "logs"))
    for d in (linux_tmp, logs):
        os.makedirs(d)
    environment = dict(os.environ)
    for key in ("VRH_IS_DEV", "VORNHAL_DEBUG", "VRH_LOG_LEVEL"):
        environment.pop(key, None)
    hosts = [Host("Linux", [os.path.abspath(linux_program)], dict(environment, TMPDIR=linux_tmp, VRH_LOG_DIR=logs),
                  False),
             Host("Wine", ["wine", os.path.abspath(windows_program)],
                  dict(environment, VRH_LOG_DIR=winepath("-w", logs)), True)]

    size = download_bench.parse_size(args.size)
    name = "file.bin"
    server = download_bench.Nginx(run_dir)
    files, port = server.files, server.port
    download_bench.make_file(os.path.join(files, name), size)
    storage = download_bench.STORAGE_HOST
    try:
        subprocess.run(["cat", os.path.join(files, name), archive], stdout=subprocess.DEVNULL, check=True)
        url = f"http://127.0.0.1:{port}/{storage}/{name}"
        mib = size / 2**20
        cases = [(f"download {args.size}, direct", mib, download_case(url + download_bench.SIGNED_QUERY, size)),
                 (f"download {args.size}, job", mib, download_case(url, size)),
                 (f"extract {len(infos)} entries, {unpacked / 2**20:.0f} MiB", unpacked / 2**20,
                  extraction_case(archive))]
        print(f"nginx on 127.0.0.1:{port}; archive {archive} ({os.path.getsize(archive) / 2**20:.0f} MiB); "
              f"{args.runs} interleaved runs per case")
        print(f"{'case':<36}{'host':<7}{'median s':>9}{'MiB/s':>8}{'CPU s':>8}{'peak MiB':>10}")
        ratios = []
        for case, megabytes, run in cases:
            medians = measure(case, megabytes, run, hosts, args.runs, args.verbose)
            for host in hosts:
                wall, cpu, peak = medians[host.label]
                print(f"{case:<36}{host.label:<7}{wall:>9.2f}{megabytes / wall:>8.0f}{cpu:>8.2f}{peak:>10.1f}")
            ratios.append((case, medians["Linux"][0] / medians["Wine"][0], medians["Wine"][1] / medians["Linux"][1]))
        print()
        for case, speed, cpu in ratios:
            print(f"{case}: Wine at {speed:.2f}x the Linux throughput, {cpu:.2f}x its CPU time")
    finally:
        server.stop()
        shutil.rmtree(run_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
