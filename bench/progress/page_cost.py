#!/usr/bin/env python3
"""What the page pays for the progress scripts, in the real web view.

First the scripts are captured from the stdio host, with the time each arrived: a direct
download from the download benchmark's nginx and an extraction of one of the extraction
benchmark's archives (as run_bench.py of this folder does). Then, for each case, the real page
(UI/, with a product.json of its own) runs in build/bench/vrh-page-replay-host under a
private Xvfb: the program's window, web view and routing table, with the download and
extraction engines replaced by a replay of the captured script texts at the times they
arrived, posted to the window from a worker thread as the engines post theirs. The only
change to the texts is the callback id, which the page picks. Cases:

- throttled: the scripts as the program sends them today;
- unthrottled: one report per 256 KiB block of the download, one per entry of the
  extraction (the captured first report as the template, done counted up), spread evenly
  over the captured reports' span, then the captured completion;
- first and last only: the floor, the same span with a determinate bar and no news.

Each window's page starts as by its Start button once it draws steadily; for an extraction
the download's captured completion comes first. Measured per case (medians of --runs runs,
each a fresh window), from the first script to two frames after the last:
- handlers ms: time inside window.onActionProgress/onActionComplete (performance.now(),
  which WebKit rounds to 1 ms, around the page's routines: decoding, the step machine, the
  DOM update);
- page s: from the first report's start to the page's handling of the last script, and
  lag ms: how much later than the last script went out that was;
- main, web, UI ms: CPU time (utime+stime from /proc) of the web process's main thread, of
  the whole web process and of the window's own process; main ms/s is main less the floor's,
  per second of the span;
- frames, dropped, longest: animation frames, the 60 Hz frames missed between them, and the
  longest gap.

    cmake --build build && dbus-run-session -- bench/progress/page_cost.py --size 1G --shape files1k --runs 3

--sweep SECONDS measures only the indeterminate bar's sweep: CPU of the web process's main
thread, of the whole web process and of the window over that long, with no report, in each of
--runs fresh windows.
"""

import argparse
import base64
import importlib.util
import json
import os
import queue
import statistics
import subprocess
import sys
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from e2e import AppFolder, Desktop  # noqa: E402


def load(name, path):
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


scripts = load("progress_bench", os.path.join(HERE, "run_bench.py"))
download = scripts.download
install = scripts.install
shell = load("shell_bench", os.path.join(ROOT, "bench", "shell", "run_bench.py"))

BLOCK = 256 * 1024
# A checksum, since the page fetches nothing over plain http without one (the replay checks none).
PRODUCT = {"productName": "Bench", "url": "http://127.0.0.1:9/setup.zip", "archive_name": "setup.zip",
           "sha256": "0" * 64, "requiredSpaceMB": 0, "autoStart": False}
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
VERBOSE = False

# Wraps the page's two report routines and watches the animation frames. Sent with the page's
# first message (its routines exist by then); says when the page draws steadily (its first
# frames take a second under Xvfb): after half a second of frames on time. Counts from the
# first report after reset(). One line each when sent: no // comments inside.
INSTRUMENT = """(() => {
  const b = window.vrhBench = { calls: 0, busy: 0, first: null, last: null, frames: 0, dropped: 0, longest: 0, late: [],
    reset() { Object.assign(b, { calls: 0, busy: 0, first: null, last: null, frames: 0, dropped: 0, longest: 0, late: [] }); } };
  const wrap = (name) => {
    const inner = window[name];
    window[name] = (payload) => {
      const start = performance.now();
      if (b.first === null) b.first = start;
      try { inner(payload); } finally { const end = performance.now(); b.busy += end - start; b.calls++; b.last = end; }
    };
  };
  wrap('onActionProgress');
  wrap('onActionComplete');
  let previous = null;
  let steady = 0;
  const frame = (now) => {
    if (previous !== null && steady >= 0) steady = now - previous < 25 ? steady + 1 : 0;
    if (steady >= 30) {
      steady = -1;
      window.chrome.webview.postMessage({ action: 'vrhBenchReady' });
    }
    if (previous !== null && b.first !== null && b.rendered === undefined) {
      const gap = now - previous;
      b.frames++;
      b.longest = Math.max(b.longest, gap);
      b.dropped += Math.max(0, Math.round(gap / (1000 / 60)) - 1);
      if (gap > 25 && b.late.length < 20) b.late.push([Math.round(previous - b.first), Math.round(gap)]);
    }
    previous = now;
    if (b.rendered === undefined) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
})();"""

# Runs after the last report: two frames later everything it changed has been drawn.
REPORT = """requestAnimationFrame(() => requestAnimationFrame(() => {
  const b = window.vrhBench;
  b.rendered = performance.now();
  window.chrome.webview.postMessage({ action: 'vrhBenchStats', calls: b.calls, busy: b.busy, first: b.first,
    last: b.last, rendered: b.rendered, frames: b.frames, dropped: b.dropped, longest: b.longest, late: b.late });
}));"""


# --- script texts ---

def split_script(line):
    """(head, record text, tail) of one script line: head('<base64>')tail."""
    text = line.decode().rstrip("\n")
    head, rest = text.split("('", 1)
    payload, tail = rest.split("')", 1)
    return head, base64.b64decode(payload).decode(), tail


def compact(record):
    """The program's record text: compact JSON, keys in byte order, UTF-8."""
    return json.dumps(record, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def script_of(head, record, tail):
    return f"{head}('{base64.b64encode(compact(record).encode()).decode()}'){tail}"


def decode_lines(lines):
    """[(head, record, tail)]; checks that re-encoding gives back the program's exact texts."""
    decoded = []
    for line in lines:
        head, text, tail = split_script(line)
        record = json.loads(text)
        if script_of(head, record, tail).encode() != line.rstrip(b"\n"):
            sys.exit(f"the record encoding differs from the program's: {line[:120]!r}")
        decoded.append((head, record, tail))
    return decoded


class Capture:
    """The scripts of one request as the stdio host sent them, with their arrival times."""

    def __init__(self, lines, times):
        self.decoded = decode_lines(lines)
        self.times = times
        self.progress = [i for i, (h, _, _) in enumerate(self.decoded) if h.endswith("onActionProgress && window.onActionProgress")]
        if not self.progress or not self.decoded[-1][0].endswith("onActionComplete"):
            sys.exit("a capture without progress reports or completion")

    def span(self):
        return self.times[-1] - self.times[self.progress[0]]

    def throttled(self):
        """[(seconds from the request, record)]: the program's own scripts."""
        return list(zip(self.times, self.decoded))[self.progress[0]:]

    def spread(self, dones_and_messages):
        """One report per (done, message or None), evenly over the captured reports' span, with
        the first captured report as the template; then the captured completion."""
        head, template, tail = self.decoded[self.progress[0]]
        first, last = self.times[self.progress[0]], self.times[self.progress[-1]]
        count = len(dones_and_messages)
        out = []
        for i, (done, message) in enumerate(dones_and_messages):
            record = dict(template, done=done)
            if message is not None:
                record["message"] = message
            out.append((first + (last - first) * i / max(1, count - 1), (head, record, tail)))
        out.append((self.times[-1], self.decoded[-1]))
        return out

    def ends(self):
        """The first report and the completion only, at their times: the page's cost of showing
        a determinate bar for the span without news (an indeterminate one animates)."""
        return [(self.times[self.progress[0]], self.decoded[self.progress[0]]), (self.times[-1], self.decoded[-1])]


def capture_download(stdio_host, size_text):
    server = download.Nginx()
    try:
        size = download.parse_size(size_text)
        name = f"file-{size_text}.bin"
        download.make_file(os.path.join(server.files, name), size)
        url = f"http://127.0.0.1:{server.port}/{download.STORAGE_HOST}/{name}{download.SIGNED_QUERY}"
        env = dict(os.environ, TMPDIR=server.out_dir, VRH_LOG_DIR=server.log_dir)
        request = {"action": "doDownload", "callbackId": "bench",
                   "fetchDownloadConfig": {"url": url, "archive_name": "setup.bin"}}
        lines, _, _, times = scripts.run_host(stdio_host, request, env)
        return Capture(lines, times), size
    finally:
        server.stop()


def capture_extraction(stdio_host, work, shape, scale):
    archive = scripts.prepare_archive(work, shape, scale)
    out = os.path.join(work, "page-cost-out")
    os.makedirs(out, exist_ok=True)
    try:
        env = dict(os.environ, TMPDIR=out, VRH_LOG_DIR=os.path.join(out, ".logs"))
        request = {"action": "doUnZip", "callbackId": "bench", "download": {"des": archive}}
        lines, _, _, times = scripts.run_host(stdio_host, request, env)
    finally:
        subprocess.run(["rm", "-rf", out], check=True)
    with zipfile.ZipFile(archive) as z:
        entries = [(info.filename, info.file_size) for info in z.infolist()]
    return Capture(lines, times), entries


# --- the page ---

def cpu_ms(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) * 1000.0 / CLOCK_TICK


def window_cpu(pid):
    """{"ui": CPU ms of the window's own process, "web": of its web processes, "main": of the
    web processes' main threads (where the page's scripts, style and layout run)}."""
    web = [p for p in shell.process_tree(pid) if p != pid and shell.process_name(p).startswith("WebKitWebProces")]
    return {"ui": cpu_ms(pid), "web": sum(cpu_ms(p) for p in web),
            "main": sum(cpu_ms(f"{p}/task/{p}") for p in web)}


class Window:
    """The replay host under one desktop, with the real page and a product of the benchmark's."""

    def __init__(self, desktop, program):
        self.folder = AppFolder(ui_dir=os.path.join(ROOT, "UI"), files={"product.json": json.dumps(PRODUCT)},
                                program=program)
        self.proc = subprocess.Popen([self.folder.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=self.folder.env(desktop))
        self.messages = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if VERBOSE:
                print(f"page: {line[:200].decode(errors='replace').strip()}", file=sys.stderr)
            self.messages.put(json.loads(line))

    def wait_for(self, action, timeout=30):
        """The next message of the page with that action (None: any)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                message = self.messages.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"the page sent no {action}")
            if action is None or message.get("action") == action:
                return message

    def send(self, text):
        # One line is one script.
        self.proc.stdin.write(" ".join(text.split("\n")).encode() + b"\n")
        self.proc.stdin.flush()

    def close(self):
        try:
            self.proc.stdin.close()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.folder.cleanup()


def replay(window, schedule, cbid):
    """Sends the schedule [(seconds, (head, record, tail))] at its times; returns the second
    the last script went out, from the first."""
    texts = [(t, script_of(h, dict(r, cbid=cbid), tail)) for t, (h, r, tail) in schedule]
    start = time.monotonic()
    i = 0
    while i < len(texts):
        now = time.monotonic() - start
        batch = []
        while i < len(texts) and texts[i][0] <= now:
            batch.append(texts[i][1])
            i += 1
        if batch:
            window.proc.stdin.write(("\n".join(batch) + "\n").encode())
            window.proc.stdin.flush()
        elif texts[i][0] - now > 0.0005:
            time.sleep(min(texts[i][0] - now, 0.005))
    return time.monotonic() - start


def run_case(desktop, program, step, schedule, download_completion):
    """One fresh window: the page starts its road, the engine of step is replayed."""
    window = Window(desktop, program)
    try:
        window.wait_for(None)
        window.send(INSTRUMENT)
        window.wait_for("vrhBenchReady")
        window.send("window.productDownloader.start();")  # the Start button
        cbid = window.wait_for("doDownload")["callbackId"]
        if step == "extract":
            head, record, tail = download_completion
            window.send(script_of(head, dict(record, cbid=cbid), tail))
            cbid = window.wait_for("doUnZip")["callbackId"]
        # The engine starts as the request arrives: the replay's times count from here.
        window.send("window.vrhBench.reset();")
        before = window_cpu(window.proc.pid)
        sent = replay(window, schedule, cbid)
        window.send(REPORT)
        stats = window.wait_for("vrhBenchStats", timeout=600)
        after = window_cpu(window.proc.pid)
        for key in after:
            stats[key] = after[key] - before[key]
        stats["sent"] = sent
        return stats
    finally:
        window.close()


def sweep_cost(desktop, program, seconds):
    """CPU ms of the indeterminate bar's sweep alone: the page has asked for the download and
    no report has come, for seconds, in one fresh window."""
    window = Window(desktop, program)
    try:
        window.wait_for(None)
        window.send("window.productDownloader.start();")  # the Start button
        window.wait_for("doDownload")
        time.sleep(0.5)  # past the step's first frames
        before = window_cpu(window.proc.pid)
        time.sleep(seconds)
        after = window_cpu(window.proc.pid)
        return {key: after[key] - before[key] for key in after}
    finally:
        window.close()


def main():
    parser = argparse.ArgumentParser()
    scripts.add_options(parser)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cases", default="", help="only the cases whose label holds this text")
    parser.add_argument("--verbose", action="store_true", help="print the page's messages (the stats list the late frames: [ms after the first report, gap ms])")
    parser.add_argument("--sweep", type=float, default=0,
                        help="only measure the indeterminate bar's sweep for this many seconds in each of --runs windows")
    args = parser.parse_args()
    global VERBOSE
    VERBOSE = args.verbose
    stdio_host = os.path.abspath(os.path.join(args.build, "product-downloader-stdio"))
    program = os.path.abspath(os.path.join(args.build, "bench", "vrh-page-replay-host"))
    for path in (stdio_host, program):
        if not os.access(path, os.X_OK):
            sys.exit(f"no {path}: build first")

    if args.sweep > 0:
        with Desktop() as desktop:
            for _ in range(args.runs):
                cpu = sweep_cost(desktop, program, args.sweep)
                print(f"sweep {args.sweep:.1f} s: main {cpu['main']:.0f} ms, web {cpu['web']:.0f} ms, UI {cpu['ui']:.0f} ms")
        return

    fetched, size = capture_download(stdio_host, args.size)
    unpacked, entries = capture_extraction(stdio_host, args.work, args.shape, args.scale)
    blocks = [(min(size, BLOCK * (k + 1)), None) for k in range((size + BLOCK - 1) // BLOCK)]
    written, total = [], 0
    for name, length in entries:
        total += length
        written.append((total, name))
    cases = [
        (f"direct download {args.size}, throttled", "download", fetched.throttled(), fetched.span()),
        (f"direct download {args.size}, unthrottled", "download", fetched.spread(blocks), fetched.span()),
        (f"direct download {args.size}, first and last only", "download", fetched.ends(), fetched.span()),
        (f"extraction {len(entries)} entries, throttled", "extract", unpacked.throttled(), unpacked.span()),
        (f"extraction {len(entries)} entries, unthrottled", "extract", unpacked.spread(written), unpacked.span()),
        (f"extraction {len(entries)} entries, first and last only", "extract", unpacked.ends(), unpacked.span()),
    ]
    cases = [c for c in cases if args.cases in c[0] or c[0].endswith("first and last only")]

    results = {}
    with Desktop() as desktop:
        for _ in range(args.runs):
            for label, step, schedule, _ in cases:
                results.setdefault(label, []).append(run_case(desktop, program, step, schedule, fetched.decoded[-1]))

    def median(label, key):
        return statistics.median(r[key] for r in results[label])

    print(f"runs: {args.runs} each, medians; span: from the first report to the completion as captured")
    print(f"{'case':<46}{'scripts':>8}{'span s':>8}{'page s':>8}{'lag ms':>8}{'handlers ms':>12}{'main ms':>9}"
          f"{'web ms':>8}{'UI ms':>7}{'main ms/s':>10}{'frames':>8}{'dropped':>8}{'longest ms':>11}")
    floor = {step: median(label, "main") for label, step, _, _ in cases if label.endswith("first and last only")}
    for label, step, schedule, span in cases:
        page = (median(label, "last") - median(label, "first")) / 1000
        lag = statistics.median((r["last"] - r["first"]) / 1000 - (r["sent"] - schedule[0][0]) for r in results[label])
        extra = (median(label, "main") - floor[step]) / span if step in floor else float("nan")
        print(f"{label:<46}{len(schedule):>8}{span:>8.2f}{page:>8.2f}{lag * 1000:>8.0f}{median(label, 'busy'):>12.0f}"
              f"{median(label, 'main'):>9.0f}{median(label, 'web'):>8.0f}{median(label, 'ui'):>7.0f}{extra:>10.1f}"
              f"{median(label, 'frames'):>8.0f}{median(label, 'dropped'):>8.0f}{median(label, 'longest'):>11.0f}")

if __name__ == "__main__":
    main()
