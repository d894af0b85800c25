#!/usr/bin/env python3
"""Start-up time and memory of the windowed program next to a bare GTK + WebKitGTK window.

Both load bench/shell/page/index.html, which posts one message as soon as it runs. Measured,
alternating the two programs run by run on one private Xvfb:
- start-up: wall time from just before the process is spawned to the handling of the page's
  first message (the program: the timestamp of the log line that message writes; the bare
  window: the time it prints when its handler runs);
- memory: PSS of the whole process tree (UI, web and network processes) a fixed while after
  the start, from /proc/<pid>/smaps_rollup.

    python3 bench/shell/run_bench.py [--runs 10] [--settle 3]
"""

import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from e2e import BUILD_DIR, AppFolder, Desktop  # noqa: E402

PAGE_DIR = os.path.join(HERE, "page")
BARE_SOURCE = os.path.join(HERE, "bare_window.c")
BARE_PROGRAM = os.path.join(BUILD_DIR, "bench-shell", "bare-window")
LOG_LINE = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})\] \[INFO\] \[UI\] bench: first message", re.M)


def build_bare_window():
    os.makedirs(os.path.dirname(BARE_PROGRAM), exist_ok=True)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"],
                           check=True, capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-Wall", "-Wextra", "-Werror", "-o", BARE_PROGRAM, BARE_SOURCE, *flags], check=True)


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss(root):
    parts = {}
    for pid in process_tree(root):
        name = process_name(pid)
        parts[name] = parts.get(name, 0) + pss_kib(pid)
    return sum(parts.values()), parts


def run_program(desktop, settle):
    folder = AppFolder(ui_dir=PAGE_DIR)
    try:
        start = time.time()
        app = folder.start(desktop)
        time.sleep(settle)
        total, parts = tree_pss(app.proc.pid)
        app.terminate()  # the page answers the close request at once
        code = app.wait(20)
        match = LOG_LINE.search(folder.log_text())
        if code != 0 or not match:
            raise RuntimeError(f"program run failed (exit {code}): {app.stderr_text()[-500:]}")
        first = datetime.datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
        return first - start, total, parts
    finally:
        folder.cleanup()


def run_bare(desktop, settle):
    folder = AppFolder(ui_dir=PAGE_DIR)
    try:
        start = time.time()
        proc = subprocess.Popen([BARE_PROGRAM, folder.ui_dir], env=folder.env(desktop), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        line = proc.stdout.readline()
        if not line.startswith("first-message "):
            raise RuntimeError("bare window sent no message")
        first = float(line.split()[1])
        time.sleep(max(0.0, settle - (time.time() - start)))
        total, parts = tree_pss(proc.pid)
        proc.terminate()
        proc.wait(20)
        return first - start, total, parts
    finally:
        folder.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds from start to the memory reading")
    args = parser.parse_args()
    build_bare_window()
    results = {"program": [], "bare": []}
    with Desktop() as desktop:
        for _ in range(args.runs):
            results["program"].append(run_program(desktop, args.settle))
            results["bare"].append(run_bare(desktop, args.settle))

    def summary(name):
        starts = [r[0] * 1000 for r in results[name]]
        memory = [r[1] / 1024 for r in results[name]]
        parts = results[name][-1][2]
        return statistics.median(starts), min(starts), max(starts), statistics.median(memory), parts

    program, bare = summary("program"), summary("bare")
    print(f"runs: {args.runs} each, memory read {args.settle:.1f} s after start")
    print(f"{'':14}{'start-up median (min-max)':>30}{'PSS median':>14}")
    for name, s in (("program", program), ("bare window", bare)):
        print(f"{name:14}{s[0]:>14.0f} ms ({s[1]:.0f}-{s[2]:.0f})      {s[3]:>8.1f} MiB")
    print(f"ratio         start-up {program[0] / bare[0]:.2f}x   memory {program[3] / bare[3]:.2f}x")
    for name, s in (("program", program), ("bare window", bare)):
        print(f"{name} processes (KiB PSS, last run): " + ", ".join(f"{k} {v}" for k, v in sorted(s[4].items())))


if __name__ == "__main__":
    main()
