#!/usr/bin/env python3
"""Download benchmark: the stdio host's two transfers next to curl, wget and aria2c and the
limits of the machine, same files, same local nginx, HTTP and HTTPS, near or far.

Starts nginx (Debian nginx-light) on 127.0.0.1 with its own configuration and prefix in a
temporary folder (HTTP, and HTTPS with a CA made by openssl at run time), serves files of the
sizes asked for, and downloads each one with every tool asked for, the tools' order rotating
from run to run, dirty pages synced before each one. Wall time, CPU time (user + system) and
peak resident memory of each process come from GNU time; one table per size, protocol and delay
gives the medians (and the slowest-fastest run), how many of the program's runs took the file
in parts (from each run's own log), and how many times faster each of the program's transfers
is than each tool (above 1: the program is ahead). --busy N keeps N spinning processes
running beside every run, as on a busy machine.

Tools:
  direct          the stdio host, doDownload of a pre-signed-looking URL (the direct transfer)
  job             the stdio host, doDownload of a plain URL (the background transfer)
  direct+sha256   direct, verifying the file's SHA-256 ("sha256" in the settings); job+sha256 too
  curl            curl -o FILE             wget        wget -O FILE
  aria2c-x1       aria2c, one connection   aria2c-x4   aria2c, 4 connections of 1 MiB pieces
  aria2c-x8       aria2c, 8 connections of 1 MiB pieces
  dd              limit of the disk: the same bytes, from the page cache, by dd to a fresh file in the
                  same folder, in the program's write size (256 KiB), without fsync (as the program)
  curl-null       limit of the network path: curl -o /dev/null
  curl-null-x8    limit of 8 connections: 8 curl -o /dev/null at once, each an eighth (-r)

With dd or curl-null among the tools, each table is followed by every round's ratios to the
limit (the slower of dd and curl-null in that round: both ran in the same round, so they saw the
same state of the machine) and their medians. On a shared disk one tool's runs vary by 2-4x
between rounds; the ratio within a round varies far less, so the median of the ratios is the
figure, not the ratio of the medians.

Delays (--delays): "none" connects straight to nginx; a number N goes through the loopback
delaying proxy (build/bench/vrh-delay-proxy) with N ms of round trip (N/2 each way), 0 included,
so "none,0" shows what the proxy itself costs; "lateN" holds each connection N ms before the
proxy passes it on and delays nothing after that: late headers and a fast body, as from a near
server on a busy machine.

    bench/download/run_bench.py [--build build] [--sizes 64M,1G] [--runs 3] [--sha256]
        [--tools direct,curl] [--protocols http,https] [--delays none,0,20,50] [--window BYTES]
        [--connections N] [--busy N] [--wrap 'perf record -g -o FILE']

--sha256 makes direct and job verify (the same as naming direct+sha256 and job+sha256).
Exits 1 when a program row misses its targets against curl (throughput, <= 1.3x CPU, < 32 MiB).
"""

import argparse
import base64
import hashlib
import json
import os
import shlex
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from test_server import make_test_certificates  # noqa: E402

STORAGE_HOST = "amazonaws.com"
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=bench"
PROGRAM_TOOLS = ("direct", "job", "direct+sha256", "job+sha256")
ALL_TOOLS = PROGRAM_TOOLS + ("curl", "wget", "aria2c-x1", "aria2c-x4", "aria2c-x8", "dd", "curl-null", "curl-null-x8")
LIMIT_TOOLS = ("dd", "curl-null")
# What both transfers hand the file system per write call.
WRITE_BYTES = 256 * 1024

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 256; }}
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
        listen 127.0.0.1:{tls_port} ssl;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        location /{storage}/ {{ alias {files}/; }}
        location /plain/ {{ alias {files}/; }}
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


def wait_for_port(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit(f"nothing listens on 127.0.0.1:{port}")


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


def clear(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)


def run_command(command, dest, out_dir):
    """One peer tool writing dest (None: it writes nowhere we can check)."""
    command, report = timed(command)
    start = time.monotonic()
    proc = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    cpu, peak = read_time(report)
    ok = proc.returncode == 0
    size = os.path.getsize(dest) if ok and dest else None
    clear(out_dir)
    return dict(wall=wall, cpu=cpu, rss_kib=peak, ok=ok, size=size, error=proc.stderr.decode()[-300:])


def run_curl(url, out_dir, ca=None):
    dest = os.path.join(out_dir, "curl.bin")
    tls = ["--cacert", ca] if ca else []
    return run_command(["curl", "-s", "-S", "-f", *tls, "-o", dest, url], dest, out_dir)


def run_host(stdio_host, url, out_dir, log_dir, sha256=None, ca=None, wrap=(), connections=None):
    # Marks of its work folders of its own: a doCleanUp elsewhere on the machine would otherwise
    # remove a finished run's folder before it is measured.
    runtime = out_dir + "-runtime"
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    # A log folder of the run's own: its log tells whether the file came in parts.
    run_log = tempfile.mkdtemp(prefix="run-", dir=log_dir)
    env = dict(os.environ, TMPDIR=out_dir, VRH_LOG_DIR=run_log, XDG_RUNTIME_DIR=runtime, VRH_LOG_LEVEL="DEBUG")
    if ca:
        env["VRH_CA_BUNDLE"] = ca
    config = {"url": url, "archive_name": "setup.bin"}
    if sha256:
        config["sha256"] = sha256
    if connections:
        config["connections"] = connections
    request = {"action": "doDownload", "callbackId": "bench", "fetchDownloadConfig": config}
    command, report = timed([*wrap, stdio_host])
    start = time.monotonic()
    proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    proc.stdin.write((json.dumps(request) + "\n").encode())
    proc.stdin.flush()
    record = None
    scripts = script_bytes = 0
    for line in proc.stdout:
        scripts += 1
        script_bytes += len(line)
        if line.startswith(b"window.onActionComplete"):
            payload = line.split(b"('")[1].split(b"')")[0]
            record = json.loads(base64.b64decode(payload))
            break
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
    clear(out_dir)
    log = ""
    for name in os.listdir(run_log):
        with open(os.path.join(run_log, name), errors="replace") as f:
            log += f.read()
    shutil.rmtree(run_log)
    parts = "Fetching " in log and "goes on over one connection" not in log
    return dict(wall=wall, cpu=cpu, rss_kib=peak, ok=ok, size=size, scripts=scripts, script_bytes=script_bytes,
                parts=parts, error=None if ok else record)


class Nginx:
    """nginx on two free loopback ports (HTTP, and HTTPS with a CA made now) serving the folder
    files under /plain/ and under /<storage host>/, with folders for downloads and logs; all in
    one new folder (inside work when given), removed by stop()."""

    def __init__(self, work=None):
        self.work = tempfile.mkdtemp(prefix="vrh-bench-download-", dir=work)
        prefix, self.files, self.out_dir, self.log_dir, certs = (
            os.path.join(self.work, d) for d in ("nginx", "files", "out", "logs", "certs"))
        for d in (prefix, self.files, self.out_dir, self.log_dir, certs):
            os.makedirs(d)
        self.ca, cert, key = make_test_certificates(certs)
        self.port, self.tls_port = free_port(), free_port()
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(prefix=prefix, port=self.port, tls_port=self.tls_port, cert=cert, key=key,
                                      storage=STORAGE_HOST, files=self.files))
        self.proc = subprocess.Popen(["nginx", "-p", prefix, "-c", conf], stderr=subprocess.DEVNULL)
        wait_for_port(self.port)
        wait_for_port(self.tls_port)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class Tools:
    """Runs one tool on one file by name; every run leaves out_dir empty."""

    def __init__(self, stdio_host, out_dir, log_dir, wrap=(), connections=None):
        self.stdio_host, self.out_dir, self.log_dir, self.wrap = stdio_host, out_dir, log_dir, wrap
        self.connections = connections

    def run(self, tool, base_url, name, source, digest, ca, size):
        plain = f"{base_url}/plain/{name}"
        signed = f"{base_url}/{STORAGE_HOST}/{name}{SIGNED_QUERY}"
        out = self.out_dir
        if tool in PROGRAM_TOOLS:
            url = signed if tool.startswith("direct") else plain
            return run_host(self.stdio_host, url, out, self.log_dir, digest if tool.endswith("sha256") else None, ca,
                            self.wrap, self.connections)
        dest = os.path.join(out, f"{tool}.bin")
        if tool == "curl":
            return run_curl(plain, out, ca)
        if tool == "curl-null":
            return run_command(["curl", "-s", "-S", "-f", *(["--cacert", ca] if ca else []), "-o", "/dev/null",
                                plain], None, out)
        if tool == "curl-null-x8":
            part = -(-size // 8)
            tls = f"--cacert {shlex.quote(ca)} " if ca else ""
            ranges = " ".join(f"curl -s -S -f {tls}-r {i * part}-{min(size, (i + 1) * part) - 1} -o /dev/null "
                              f"{shlex.quote(plain)} &" for i in range(8))
            return run_command(["sh", "-c", f"{ranges} wait"], None, out)
        if tool == "wget":
            tls = [f"--ca-certificate={ca}"] if ca else []
            return run_command(["wget", "-q", "--no-hsts", *tls, "-O", dest, plain], dest, out)
        if tool.startswith("aria2c-x"):
            n = tool[len("aria2c-x"):]
            tls = [f"--ca-certificate={ca}"] if ca else []
            return run_command(["aria2c", "-q", f"-x{n}", f"-s{n}", "-k1M", "--file-allocation=none",
                                "--allow-overwrite=true", "--auto-file-renaming=false", *tls,
                                "-d", out, "-o", os.path.basename(dest), plain], dest, out)
        if tool == "dd":
            # dest never exists here (every run empties out): dd creates it as the program does.
            return run_command(["dd", f"if={source}", f"of={dest}", f"bs={WRITE_BYTES}", "status=none"], dest, out)
        sys.exit(f"unknown tool {tool}")


class Proxy:
    """The delaying loopback proxy in front of target_port (rtt_ms of round trip)."""

    def __init__(self, program, target_port, rtt_ms, window, answer_delay_ms=0):
        self.proc = subprocess.Popen([program, str(target_port), "--delay-ms", str(rtt_ms / 2), "--window", str(window),
                                      "--answer-delay-ms", str(answer_delay_ms)], stdout=subprocess.PIPE)
        line = self.proc.stdout.readline().decode().split()
        if len(line) != 2 or line[0] != "port":
            sys.exit("the delaying proxy did not start")
        self.port = int(line[1])

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def print_table(title, size, tools, results):
    mib = size / (1 << 20)
    medians = {}
    for tool in tools:
        rs = results[tool]
        medians[tool] = dict(mibps=statistics.median(mib / r["wall"] for r in rs),
                             low=min(mib / r["wall"] for r in rs), high=max(mib / r["wall"] for r in rs),
                             cpu=statistics.median(r["cpu"] for r in rs),
                             rss=max(r["rss_kib"] for r in rs) / 1024,
                             scripts=rs[-1].get("scripts"), script_bytes=rs[-1].get("script_bytes"),
                             parts=sum(1 for r in rs if r.get("parts")))
    programs = [t for t in tools if t in PROGRAM_TOOLS]
    print(f"\n{title}")
    header = f"{'tool':<14}{'MiB/s':>8}{'runs':>12}{'cpu s':>8}{'peak MiB':>10}{'scripts':>9}{'script KiB':>11}"
    header += f"{'in parts':>9}"
    header += "".join(f"{p + ' x':>16}" for p in programs)
    print(header)
    for tool in tools:
        m = medians[tool]
        scripts = f"{m['scripts']:>9}{m['script_bytes'] / 1024:>11.0f}" if m["scripts"] else f"{'':>20}"
        scripts += f"{m['parts']:>9}" if tool in PROGRAM_TOOLS else f"{'':>9}"
        spread = f"{m['low']:.0f}-{m['high']:.0f}"
        line = f"{tool:<14}{m['mibps']:>8.0f}{spread:>12}{m['cpu']:>8.3f}{m['rss']:>10.1f}{scripts}"
        line += "".join(f"{medians[p]['mibps'] / m['mibps']:>16.2f}" for p in programs)
        print(line)
    return medians


def round_limits(size, tools, results):
    """Per round: (the round's limit in MiB/s, {tool: MiB/s}); the limit is the slower of the
    limit tools that ran."""
    mib = size / (1 << 20)
    limits = [t for t in LIMIT_TOOLS if t in tools]
    rounds = []
    for run in range(len(results[tools[0]])):
        speeds = {t: mib / results[t][run]["wall"] for t in tools}
        rounds.append((min(speeds[t] for t in limits), speeds))
    return rounds


def print_limit_ratios(size, tools, results):
    """Every round's ratio of each tool to the round's limit, and the medians of those ratios
    (to the limit and to each limit tool). {tool: median ratio to the limit}, empty without a
    limit tool."""
    limits = [t for t in LIMIT_TOOLS if t in tools]
    if not limits:
        return {}
    rounds = round_limits(size, tools, results)
    others = [t for t in tools if t not in limits]
    print(f"per round: MiB/s of {' and '.join(limits)}, the limit (the slower), and each tool's ratio to it")
    print(f"{'round':<7}" + "".join(f"{t:>11}" for t in limits) + f"{'limit':>8}" + "".join(f"{t:>14}" for t in others))
    for run, (limit, speeds) in enumerate(rounds):
        print(f"{run + 1:<7}" + "".join(f"{speeds[t]:>11.0f}" for t in limits) + f"{limit:>8.0f}" +
              "".join(f"{speeds[t] / limit:>13.2f}x" for t in others))
    medians = {}
    for against in (None, *limits):
        label = "the limit" if against is None else against
        line = f"median of the ratios to {label}:"
        # The limit tools' own ratios to the limit say nothing; to each other they say which bound.
        for tool in others + ([] if against is None else [t for t in limits if t != against]):
            ratios = [speeds[tool] / (limit if against is None else speeds[against]) for limit, speeds in rounds]
            median = statistics.median(ratios)
            if against is None:
                medians[tool] = median
            line += f" {tool} {median:.2f}x"
        print(line)
    return medians


def parse_args(description=None, default_tools="direct,curl"):
    parser = argparse.ArgumentParser(description=description or __doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sizes", default="64M,1G")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sha256", action="store_true", help="let the host verify the archive's SHA-256")
    parser.add_argument("--tools", default=default_tools, help=f"comma-separated, of: {','.join(ALL_TOOLS)}")
    parser.add_argument("--protocols", default="http", help="http, https or both")
    parser.add_argument("--delays", default="none", help="round trips in ms through the delaying proxy; none: direct")
    parser.add_argument("--window", type=int, default=4 << 20, help="the delayed path's TCP window in bytes")
    parser.add_argument("--work", help="folder for the files and downloads (default: a new one in /tmp)")
    parser.add_argument("--connections", type=int, help="the direct transfer's \"connections\" setting (default: "
                        "the program's own)")
    parser.add_argument("--wrap", default="", help="command the stdio host runs under (a profiler: 'strace -c -f -o F')")
    parser.add_argument("--verbose", action="store_true", help="print every run")
    parser.add_argument("--busy", type=int, default=0,
                        help="spinning processes beside every run, as on a busy machine")
    args = parser.parse_args()
    args.tool_list = []
    for tool in args.tools.split(","):
        if tool not in ALL_TOOLS:
            parser.error(f"unknown tool {tool}")
        if args.sha256 and tool in ("direct", "job"):
            tool += "+sha256"
        if tool not in args.tool_list:
            args.tool_list.append(tool)
    return args


def run_benchmark(args, min_throughput):
    """Every size, protocol and delay with every tool. 0 when every program row meets its
    targets against curl (or when curl is not among the tools)."""
    stdio_host = os.path.abspath(os.path.join(args.build, "product-downloader-stdio"))
    proxy_program = os.path.abspath(os.path.join(args.build, "bench", "vrh-delay-proxy"))
    delays = args.delays.split(",")
    if any(p in args.tool_list for p in PROGRAM_TOOLS) and not os.access(stdio_host, os.X_OK):
        sys.exit(f"no stdio host at {stdio_host}: build first")
    if any(d != "none" for d in delays) and not os.access(proxy_program, os.X_OK):
        sys.exit(f"no delaying proxy at {proxy_program}: build first")

    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.busy)]
    try:
        return run_rounds(args, min_throughput, stdio_host, proxy_program, delays)
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()


def run_rounds(args, min_throughput, stdio_host, proxy_program, delays):
    server = Nginx(args.work)
    tools = Tools(stdio_host, server.out_dir, server.log_dir, shlex.split(args.wrap), args.connections)
    summary = []
    limit_summary = []
    try:
        port, tls_port, files, ca = server.port, server.tls_port, server.files, server.ca
        load = os.getloadavg()
        print(f"nginx on 127.0.0.1:{port} (HTTP), :{tls_port} (HTTPS); {args.runs} runs per tool, order rotating; "
              f"load {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores"
              f"{f', {args.busy} spinning' if args.busy else ''}; files in {files}")
        for size_text in args.sizes.split(","):
            size = parse_size(size_text)
            name = f"file-{size_text}.bin"
            source = os.path.join(files, name)
            digest = make_file(source, size)
            subprocess.run(["cat", source], stdout=subprocess.DEVNULL, check=True)  # into the page cache
            for protocol in args.protocols.split(","):
                for delay in delays:
                    target = tls_port if protocol == "https" else port
                    late = delay.startswith("late")
                    proxy = None if delay == "none" else Proxy(proxy_program, target, 0 if late else float(delay),
                                                               args.window, float(delay[4:]) if late else 0)
                    try:
                        base_url = f"{protocol}://127.0.0.1:{proxy.port if proxy else target}"
                        file_ca = ca if protocol == "https" else None
                        results = {t: [] for t in args.tool_list}
                        for run in range(args.runs):
                            shift = run % len(args.tool_list)
                            for tool in args.tool_list[shift:] + args.tool_list[:shift]:
                                subprocess.run(["sync"])  # no run pays for the write-back of the one before
                                r = tools.run(tool, base_url, name, source, digest, file_ca, size)
                                if not r["ok"] or (r["size"] is not None and r["size"] != size):
                                    sys.exit(f"{tool} failed on {base_url}: {r}")
                                results[tool].append(r)
                                if args.verbose:
                                    print(f"  run {run} {tool}: {size / (1 << 20) / r['wall']:.0f} MiB/s, "
                                          f"cpu {r['cpu']:.3f} s, peak {r['rss_kib'] / 1024:.1f} MiB")
                    finally:
                        if proxy:
                            proxy.stop()
                    path = ("direct connection" if delay == "none" else
                            f"no delay, each connection held {delay[4:]} ms before it reaches the server" if late else
                            f"{delay} ms round trip through the proxy")
                    title = f"{size_text} over {protocol.upper()}, {path} ('x': times the program's throughput)"
                    medians = print_table(title, size, args.tool_list, results)
                    to_limit = print_limit_ratios(size, args.tool_list, results)
                    for tool in (t for t in args.tool_list if t in PROGRAM_TOOLS and t in to_limit):
                        limit_summary.append((f"{size_text} {protocol} {delay} {tool}", to_limit[tool]))
                    if "curl" in medians:
                        for tool in (t for t in args.tool_list if t in PROGRAM_TOOLS):
                            summary.append((f"{size_text} {protocol} {delay} {tool}",
                                            medians[tool]["mibps"] / medians["curl"]["mibps"],
                                            medians[tool]["cpu"] / medians["curl"]["cpu"], medians[tool]["rss"]))
            os.remove(source)
    finally:
        server.stop()
    failed = False
    if summary or limit_summary:
        print()
    for label, ratio_tp, ratio_cpu, rss in summary:
        verdict = ratio_tp >= min_throughput and ratio_cpu <= 1.3 and rss < 32
        failed |= not verdict
        print(f"{label}: throughput {ratio_tp:.2f}x curl (>= {min_throughput}), CPU {ratio_cpu:.2f}x curl (<= 1.3), "
              f"peak {rss:.1f} MiB (< 32): {'met' if verdict else 'NOT met'}")
    for label, ratio in limit_summary:
        # Shown, not judged: below some size the programs' start (about 13 ms of loading libcurl's
        # libraries here, as curl's own) weighs more than the transfer.
        print(f"{label}: {ratio:.2f}x the limit (median of the rounds; goal >= 0.9): "
              f"{'met' if ratio >= 0.9 else 'NOT met'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(run_benchmark(parse_args(), 0.95))
