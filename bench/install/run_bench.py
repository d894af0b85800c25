#!/usr/bin/env python3
"""Extraction benchmark: the stdio host's doUnZip next to `unzip -q` and `bsdtar -xf` on the
same archive, each into a fresh folder on the same disk, in rounds; reports the median wall
time, the throughput (uncompressed bytes per second) and the peak resident memory.

usage: run_bench.py [--work DIR] [--rounds N] [--host LABEL=PATH ...]
The archive (make_archive.py) is made in DIR on the first run and kept.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from stdio_host import decode_script  # noqa: E402


def timed(command, **kwargs):
    """(wall seconds, peak RSS in KiB, completed process) of one command under GNU time."""
    with tempfile.NamedTemporaryFile("r") as report:
        proc = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %M"] + command,
                              capture_output=True, **kwargs)
        wall, rss = report.read().split()[-2:]
    return float(wall), int(rss), proc


def host_completion(stdout):
    return decode_script(stdout.decode().strip().splitlines()[-1]).record


def run_host(path, archive, out):
    env = dict(os.environ, TMPDIR=out, VRH_LOG_DIR=os.path.join(out, ".logs"))
    request = json.dumps({"action": "doUnZip", "callbackId": "bench", "download": {"des": archive}})
    wall, rss, proc = timed([path], input=(request + "\n").encode(), env=env)
    record = host_completion(proc.stdout)
    if record["result"] != 0:
        sys.exit(f"{path}: extraction failed: {record}")
    return wall, rss, record["message"]


def run_tool(command, out):
    wall, rss, proc = timed(command, cwd=out)
    if proc.returncode != 0:
        sys.exit(f"{command[0]} failed: {proc.stderr.decode()[:500]}")
    return wall, rss, out


def tree_digest(folder):
    """Sorted (relative path, size) of every file; enough to catch a missing or short file."""
    items = []
    for base, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(base, name)
            items.append((os.path.relpath(full, folder), os.path.getsize(full)))
    return sorted(items)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.environ.get("VRH_BENCH_DIR", "/tmp/vrh-bench-install"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--host", action="append",
                        help="LABEL=PATH of a stdio host (default: build/product-downloader-stdio)")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    archive = os.path.join(args.work, "bench.zip")
    if not os.path.exists(archive):
        subprocess.run([sys.executable, os.path.join(HERE, "make_archive.py"), archive], check=True)
    hosts = [h.split("=", 1) for h in (args.host or [f"stdio host={ROOT}/build/product-downloader-stdio"])]

    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
    total = sum(i.file_size for i in infos)
    print(f"archive: {archive}: {os.path.getsize(archive) / 2**20:.0f} MiB, {len(infos)} entries, "
          f"{total / 2**30:.2f} GiB uncompressed")
    subprocess.run(["cat", archive], stdout=subprocess.DEVNULL, check=True)  # the archive in page cache

    contenders = [(label, lambda out, p=path: run_host(p, archive, out)) for label, path in hosts]
    contenders += [("unzip -q", lambda out: run_tool(["unzip", "-q", archive], out)),
                   ("bsdtar -xf", lambda out: run_tool(["bsdtar", "-xf", archive], out))]
    results = {label: [] for label, _ in contenders}
    for round_no in range(args.rounds):
        reference = None
        for label, run in contenders:
            out = tempfile.mkdtemp(prefix="out-", dir=args.work)
            subprocess.run(["sync"])
            wall, rss, tree = run(out)
            if round_no == 0:
                digest = tree_digest(tree)
                if reference is None:
                    reference = digest
                elif digest != reference:
                    sys.exit(f"{label}: extracted tree differs from the first contender's")
            results[label].append((wall, rss))
            shutil.rmtree(out)
        subprocess.run(["sync"])

    print(f"{'extractor':<24}{'median s':>10}{'MiB/s':>10}{'peak RSS MiB':>14}   rounds (s)")
    for label, runs in results.items():
        walls = [w for w, _ in runs]
        median = statistics.median(walls)
        peak = max(r for _, r in runs) / 1024
        print(f"{label:<24}{median:>10.2f}{total / 2**20 / median:>10.0f}{peak:>14.1f}   "
              + " ".join(f"{w:.2f}" for w in walls))
    unzip = statistics.median(w for w, _ in results["unzip -q"])
    bsdtar = statistics.median(w for w, _ in results["bsdtar -xf"])
    for label, _ in hosts:
        mine = statistics.median(w for w, _ in results[label])
        print(f"{label}: {unzip / mine:.2f}x unzip, {bsdtar / mine:.2f}x bsdtar")


if __name__ == "__main__":
    main()
