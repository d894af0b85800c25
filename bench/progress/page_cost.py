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
  extraction (the captured report as the template, done counted up), spread evenly over the
  captured span;
- no reports: only the completion, at the end of the same span (what the page costs idle).

Measured per case (medians of --runs runs, each a fresh window):
- handlers ms: main-thread time inside window.onActionProgress/onActionComplete
  (performance.now() around the page's routines: decoding, the step machine, the DOM update);
- page span: from the first script's start to the page's handling of the last one
  (its acknowledgement), and lag: how much later than the last script was sent that is;
- CPU ms of the web process and of the window's own process over the replay (utime+stime
  from /proc, from just before the first script to the page's report after the next frames);
  "CPU over idle, ms/s" is both together less the no-reports case, per second of the span;
- frames dropped: gaps between animation frames beyond one 60 Hz frame, from the first
  script to the frame after the last.

    cmake --build build && bench/progress/page_cost.py --size 1G --shape files1k --runs 3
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

BLOCK = 256 * 1024
PRODUCT = {"productName": "Bench", "url": "http://127.0.0.1:9/setup.zip", "archive_name": "setup.zip",
           "requiredSpaceMB": 0, "autoStart": True}
CLOCK_TICK = os.sysconf("SC_CLK_TCK")

# Wraps the page's two report routines and watches the animation frames. Sent once the page
# waits for the engine's reports; counts from the first report on.
INSTRUMENT = """(() => {
  const b = window.vrhBench = { calls: 0, busy: 0, first: null, last: null, frames: 0, dropped: 0, longest: 0 };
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
  const frame = (now) => {
    if (previous !== null && b.first !== null && b.rendered === undefined) {
      const gap = now - previous;
      b.frames++;
      b.longest = Math.max(b.longest, gap);
      b.dropped += Math.max(0, Math.round(gap / (1000 / 60)) - 1);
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
    last: b.last, rendered: b.rendered, frames: b.frames, dropped: b.dropped, longest: b.longest });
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
        """[(seconds from the first report, record)]: the program's own scripts."""
        start = self.times[self.progress[0]]
        return [(t - start, d) for t, d in zip(self.times, self.decoded)][self.progress[0]:]

    def spread(self, dones_and_messages):
        """One report per (done, message or None), evenly over the captured reports' span, with
        the first captured report as the template; then the captured completion."""
        head, template, tail = self.decoded[self.progress[0]]
        last = self.times[self.progress[-1]] - self.times[self.progress[0]]
        count = len(dones_and_messages)
        out = []
        for i, (done, message) in enumerate(dones_and_messages):
            record = dict(template, done=done)
            if message is not None:
                record["message"] = message
            out.append((last * i / max(1, count - 1), (head, record, tail)))
        out.append((self.span(), self.decoded[-1]))
        return out

    def idle(self):
        return [(self.span(), self.decoded[-1])]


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
    os.makedirs(work, exist_ok=True)
    archive = install.archive_path(work, shape, scale)
    if not os.path.exists(archive):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "install", "make_archive.py"), archive,
                        "--shape", shape, "--scale", str(scale)], check=True)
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


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except OSError:
                continue
    found, todo = [], list(children.get(root, []))
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def window_cpu(pid):
    """(CPU ms of the window's own process, CPU ms of its web processes)."""
    web = sum(cpu_ms(p) for p in descendants(pid) if process_name(p).startswith("WebKitWebProces"))
    return cpu_ms(pid), web


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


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
            self.messages.put(json.loads(line))

    def wait_for(self, action, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            try:
                message = self.messages.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"the page sent no {action}")
            if message.get("action") == action:
                return message

    def send(self, text):
        self.proc.stdin.write(text.encode() + b"\n")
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
        cbid = window.wait_for("doDownload")["callbackId"]
        if step == "extract":
            head, record, tail = download_completion
            window.send(script_of(head, dict(record, cbid=cbid), tail))
            cbid = window.wait_for("doUnZip")["callbackId"]
        time.sleep(0.5)  # the page's start-up chatter settles
        window.send(INSTRUMENT)
        time.sleep(0.2)
        before = window_cpu(window.proc.pid)
        sent = replay(window, schedule, cbid)
        window.send(REPORT)
        stats = window.wait_for("vrhBenchStats", timeout=600)
        after = window_cpu(window.proc.pid)
        stats["ui_cpu"] = after[0] - before[0]
        stats["web_cpu"] = after[1] - before[1]
        stats["sent"] = sent
        return stats
    finally:
        window.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--size", default="1G")
    parser.add_argument("--shape", default="files1k")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--work", default=os.environ.get("VRH_BENCH_DIR", "/tmp/vrh-bench-install"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    stdio_host = os.path.abspath(os.path.join(args.build, "product-downloader-stdio"))
    program = os.path.abspath(os.path.join(args.build, "bench", "vrh-page-replay-host"))
    for path in (stdio_host, program):
        if not os.access(path, os.X_OK):
            sys.exit(f"no {path}: build first")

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
        (f"direct download {args.size}, no reports", "download", fetched.idle(), fetched.span()),
        (f"extraction {len(entries)} entries, throttled", "extract", unpacked.throttled(), unpacked.span()),
        (f"extraction {len(entries)} entries, unthrottled", "extract", unpacked.spread(written), unpacked.span()),
        (f"extraction {len(entries)} entries, no reports", "extract", unpacked.idle(), unpacked.span()),
    ]

    results = {}
    with Desktop() as desktop:
        for _ in range(args.runs):
            for label, step, schedule, _ in cases:
                results.setdefault(label, []).append(run_case(desktop, program, step, schedule, fetched.decoded[-1]))

    def median(label, key):
        return statistics.median(r[key] for r in results[label])

    print(f"runs: {args.runs} each, medians; span: the captured reports' span")
    print(f"{'case':<44}{'scripts':>8}{'span s':>8}{'page s':>8}{'lag ms':>8}{'handlers ms':>13}"
          f"{'web CPU ms':>12}{'UI CPU ms':>11}{'CPU over idle ms/s':>20}{'dropped':>9}")
    idle = {}
    for label, step, schedule, span in cases:
        if label.endswith("no reports"):
            idle[step] = median(label, "web_cpu") + median(label, "ui_cpu")
    for label, step, schedule, span in cases:
        page = (median(label, "last") - median(label, "first")) / 1000
        lag = statistics.median((r["last"] - r["first"]) / 1000 - r["sent"] + schedule[0][0] for r in results[label]) * 1000
        cpu = median(label, "web_cpu") + median(label, "ui_cpu")
        over = (cpu - idle[step]) / span
        print(f"{label:<44}{len(schedule):>8}{span:>8.2f}{page:>8.2f}{lag:>8.0f}{median(label, 'busy'):>13.1f}"
              f"{median(label, 'web_cpu'):>12.0f}{median(label, 'ui_cpu'):>11.0f}{over:>20.1f}{median(label, 'dropped'):>9.0f}")


if __name__ == "__main__":
    main()
