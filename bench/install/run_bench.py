#!/usr/bin/env python3
"""Extraction benchmark: the stdio host's doUnZip next to `unzip -q` and `bsdtar -xf` and two
limits, on archives of several shapes (make_archive.py), each into a fresh folder on the same
disk, in rounds with the order rotating; per shape, one table of the median wall time, the
throughput (uncompressed bytes per second), the peak resident memory and how many times the
first host's time each extractor takes (x, above 1: the host is faster).

The limits: "tree from memory" (build/bench/vrh-tree-writer) writes the same files, sizes and
modes from memory on one thread with the fewest calls a file needs, and "tree from memory, N
threads" the same on as many threads as the stdio host extracts small entries on (its small
lanes: at most 4 of the lanes it sizes by the processors it may use), each taking the next file,
and "tree, N threads by folder" each taking the next folder's files whole (no two threads make
files in one folder at once: the faster order, and the one the stdio host's lanes follow); "ISA-L inflate alone"
(build/bench/vrh-inflate-alone) inflates every deflated entry from the archive in memory on one
core, writing nothing. Both time only their own work.

usage: run_bench.py [--work DIR] [--rounds N] [--shapes mixed,big4,big16,files10k,files1k]
                    [--scale 1.0] [--host LABEL=PATH ...] [--build build] [--wrap COMMAND]
                    [--cpus LIST] [--settle SECONDS]
--cpus runs every contender under `taskset -c LIST` (a machine of that many processors).
--settle waits before each run (after the sync): ext4 without a journal skips the inodes freed in
the last 5 seconds when it makes files, so without it each run pays for the tree the run before
it removed (on this machine's root file system 1.2-1.3x for 100000 files of 1 KB).
Archives are made in DIR on the first run and kept (the mixed one at scale 1 as bench.zip).
"""

import argparse
import json
import os
import shlex
import statistics
import struct
import subprocess
import sys
import tempfile
import time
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


def run_host(path, archive, out, wrap=()):
    env = dict(os.environ, TMPDIR=out, VRH_LOG_DIR=os.path.join(out, ".logs"))
    request = json.dumps({"action": "doUnZip", "callbackId": "bench", "download": {"des": archive}})
    wall, rss, proc = timed([*wrap, path], input=(request + "\n").encode(), env=env)
    record = host_completion(proc.stdout)
    if record["result"] != 0:
        sys.exit(f"{path}: extraction failed: {record}")
    return wall, rss, record["message"]


def run_tool(command, out, self_timed=False):
    """A peer (or a limit that prints "seconds <s>" of its own work when self_timed)."""
    wall, rss, proc = timed(command, cwd=out)
    if proc.returncode != 0:
        sys.exit(f"{command[0]} failed: {proc.stderr.decode()[:500]}")
    if self_timed:
        wall = float(proc.stdout.decode().split()[1])
    return wall, rss, out


def tree_digest(folder):
    """Sorted (relative path, size) of every file; enough to catch a missing or short file."""
    items = []
    for base, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(base, name)
            items.append((os.path.relpath(full, folder), os.path.getsize(full)))
    return sorted(items)


def archive_path(work, shape, scale):
    if shape == "mixed" and scale == 1.0:
        return os.path.join(work, "bench.zip")
    return os.path.join(work, f"{shape}.zip" if scale == 1.0 else f"{shape}-x{scale:g}.zip")


def write_manifests(archive, infos, work):
    """The tree writer's manifest (mode, size, name) and the inflater's (data offset,
    compressed size, size of each deflated entry); returns their paths and the deflated count."""
    tree = os.path.join(work, os.path.basename(archive) + ".tree")
    deflated = os.path.join(work, os.path.basename(archive) + ".deflated")
    count = 0
    with open(archive, "rb") as z, open(tree, "w") as t, open(deflated, "w") as d:
        for info in infos:
            t.write(f"{(info.external_attr >> 16) & 0o7777:o} {info.file_size} {info.filename}\n")
            if info.compress_type != zipfile.ZIP_DEFLATED:
                continue
            z.seek(info.header_offset)
            name_len, extra_len = struct.unpack("<HH", z.read(30)[26:30])
            d.write(f"{info.header_offset + 30 + name_len + extra_len} {info.compress_size} {info.file_size}\n")
            count += 1
    return tree, deflated, count


def small_lanes():
    """The stdio host's lanes for small entries on the processors this process may use."""
    usable = len(os.sched_getaffinity(0))
    lanes = min(usable - 1 if usable >= 3 else usable, 16)
    return min(lanes, 4)


def bench_shape(args, shape, hosts, bench_tools):
    archive = archive_path(args.work, shape, args.scale)
    if not os.path.exists(archive):
        subprocess.run([sys.executable, os.path.join(HERE, "make_archive.py"), archive, "--shape", shape,
                        "--scale", str(args.scale)], check=True)
    with zipfile.ZipFile(archive) as z:
        infos = z.infolist()
    total = sum(i.file_size for i in infos)
    tree_manifest, deflated_manifest, deflated = write_manifests(archive, infos, args.work)
    load = os.getloadavg()
    print(f"\n{shape}: {archive}: {os.path.getsize(archive) / 2**20:.0f} MiB, {len(infos)} entries "
          f"({deflated} deflated), {total / 2**20:.0f} MiB uncompressed; load {load[0]:.1f}; {len(os.sched_getaffinity(0))} of {os.cpu_count()} cores")
    subprocess.run(["cat", archive], stdout=subprocess.DEVNULL, check=True)  # the archive in page cache

    wrap = shlex.split(args.wrap)
    contenders = [(label, lambda out, p=path: run_host(p, archive, out, wrap), True) for label, path in hosts]
    contenders += [("unzip -q", lambda out: run_tool(["unzip", "-q", archive], out), True),
                   ("bsdtar -xf", lambda out: run_tool(["bsdtar", "-xf", archive], out), True)]
    tree_writer, inflater = (os.path.join(bench_tools, n) for n in ("vrh-tree-writer", "vrh-inflate-alone"))
    if os.access(tree_writer, os.X_OK):
        contenders.append(("tree from memory", lambda out: run_tool([tree_writer, tree_manifest, out], out, True),
                           True))
        threads = small_lanes()
        if threads > 1:
            contenders.append((f"tree from memory, {threads} threads",
                               lambda out: run_tool([tree_writer, tree_manifest, out, str(threads)], out, True), True))
            contenders.append((f"tree, {threads} threads by folder",
                               lambda out: run_tool([tree_writer, tree_manifest, out, str(threads), "by-folder"], out,
                                                    True), True))
    if deflated and os.access(inflater, os.X_OK):
        contenders.append(("ISA-L inflate alone",
                           lambda out: run_tool([inflater, archive, deflated_manifest], out, True), False))
    results = {label: [] for label, _, _ in contenders}
    reference = None
    for round_no in range(args.rounds):
        shift = round_no % len(contenders)
        for label, run, writes in contenders[shift:] + contenders[:shift]:
            out = tempfile.mkdtemp(prefix="out-", dir=args.work)
            subprocess.run(["sync"])
            time.sleep(args.settle)
            wall, rss, tree = run(out)
            if round_no == 0 and writes:
                digest = tree_digest(tree)
                if reference is None:
                    reference = digest
                elif digest != reference:
                    sys.exit(f"{label}: extracted tree differs from the other extractors'")
            results[label].append((wall, rss))
            subprocess.run(["rm", "-rf", out], check=True)
        subprocess.run(["sync"])

    mine = statistics.median(w for w, _ in results[hosts[0][0]])
    print(f"{'extractor':<28}{'median s':>10}{'MiB/s':>10}{'peak MiB':>10}{'x':>8}   rounds (s)")
    for label, runs in results.items():
        walls = [w for w, _ in runs]
        median = statistics.median(walls)
        peak = max(r for _, r in runs) / 1024
        print(f"{label:<28}{median:>10.2f}{total / 2**20 / median:>10.0f}{peak:>10.1f}{median / mine:>8.2f}   "
              + " ".join(f"{w:.2f}" for w in walls))
    unzip = statistics.median(w for w, _ in results["unzip -q"])
    bsdtar = statistics.median(w for w, _ in results["bsdtar -xf"])
    for label, _ in hosts:
        host = statistics.median(w for w, _ in results[label])
        print(f"{label}: {unzip / host:.2f}x unzip, {bsdtar / host:.2f}x bsdtar")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.environ.get("VRH_BENCH_DIR", "/tmp/vrh-bench-install"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--shapes", default="mixed", help="of: mixed, big4, big16, files10k, files1k, files1k-500k")
    parser.add_argument("--scale", type=float, default=1.0, help="make_archive.py --scale of the archives")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--wrap", default="", help="command the stdio host runs under (a profiler: 'strace -c -f -o F')")
    parser.add_argument("--cpus", default="", help="taskset -c LIST for every contender (and this script)")
    parser.add_argument("--settle", type=float, default=0.0,
                        help="seconds to wait before each run: ext4 without a journal skips inodes freed in the "
                             "last 5 s, so a run right after the previous contender's tree was removed pays for it")
    parser.add_argument("--host", action="append",
                        help="LABEL=PATH of a stdio host (default: <build>/product-downloader-stdio)")
    args = parser.parse_args()
    if args.cpus:
        # Inherited by every command started below, so all of them see the same processors.
        os.sched_setaffinity(0, {int(c) for part in args.cpus.split(",") for c in
                                 (range(int(part.split("-")[0]), int(part.split("-")[-1]) + 1))})
    os.makedirs(args.work, exist_ok=True)
    hosts = [h.split("=", 1) for h in (args.host or [f"stdio host={args.build}/product-downloader-stdio"])]
    for shape in args.shapes.split(","):
        bench_shape(args, shape, hosts, os.path.join(args.build, "bench"))


if __name__ == "__main__":
    main()
