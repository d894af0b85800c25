#!/usr/bin/env python3
"""Log throughput and bounds through the stdio host.

Sends --lines doWriteLog requests (messages of --size bytes) in answered blocks of 1000, then one
doGetLogData, and reports the wall time, lines per second, the host's CPU time and peak
resident memory (GNU time), and what the log folder holds afterwards (file count, largest
file, total size): memory stays bounded by the 1000-entry store and disk by rotation at
10 MiB with five files kept.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from stdio_host import decode_script  # noqa: E402


def run(build, lines, size):
    log_dir = tempfile.mkdtemp(prefix="vrh-logbench-")
    stats = tempfile.NamedTemporaryFile(prefix="vrh-logbench-time-", delete=False).name
    env = dict(os.environ, VRH_LOG_DIR=log_dir, TMPDIR=tempfile.gettempdir())
    for key in ("VRH_LOG_LEVEL", "VRH_IS_DEV"):
        env.pop(key, None)
    request = json.dumps({"action": "doWriteLog", "message": "m" * size, "category": "bench"}).encode() + b"\n"
    final = json.dumps({"action": "doGetLogData", "callbackId": "end", "maxEntries": -1}).encode() + b"\n"
    start = time.monotonic()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M", "-o", stats, os.path.join(build, "product-downloader-stdio")],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    # Blocks of 1000 requests, the last of each with a callback id: the next block is sent only
    # once that one is answered, so the input queue stays small and the memory is the logger's.
    reader = iter(proc.stdout)
    sent = 0
    while sent < lines:
        count = min(1000, lines - sent)
        marker = json.dumps({"action": "doWriteLog", "message": "m" * size, "category": "bench",
                             "callbackId": str(sent)}).encode() + b"\n"
        proc.stdin.write(request * (count - 1) + marker)
        proc.stdin.flush()
        sent += count
        next(reader)
    proc.stdin.write(final)
    proc.stdin.close()
    out = [line.decode() for line in reader]
    proc.wait()
    wall = time.monotonic() - start
    reply = decode_script(out[-1].rstrip("\n"))
    entries = len(json.loads(json.loads(reply["message"])["logData"]))
    user, system, peak_kib = open(stats).read().split()
    files = [os.path.join(log_dir, n) for n in os.listdir(log_dir)]
    sizes = [os.path.getsize(f) for f in files]
    shutil.rmtree(log_dir)
    os.remove(stats)
    return dict(wall=wall, cpu=float(user) + float(system), peak_mib=int(peak_kib) / 1024, entries=entries,
                files=len(files), largest_mib=max(sizes) / 1048576, total_mib=sum(sizes) / 1048576)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--lines", type=int, default=200000)
    parser.add_argument("--size", type=int, default=400, help="message bytes per line")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    results = sorted((run(args.build, args.lines, args.size) for _ in range(args.runs)), key=lambda r: r["wall"])
    median = results[len(results) // 2]
    print(f"lines {args.lines} x {args.size} B, median of {args.runs}:")
    print(f"  wall {median['wall']:.2f} s, {args.lines / median['wall']:.0f} lines/s, CPU {median['cpu']:.2f} s, "
          f"peak {median['peak_mib']:.1f} MiB")
    print(f"  store {median['entries']} entries; folder {median['files']} files, largest {median['largest_mib']:.2f} MiB, "
          f"total {median['total_mib']:.1f} MiB")


if __name__ == "__main__":
    main()
