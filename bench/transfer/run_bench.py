#!/usr/bin/env python3
"""Background-transfer benchmark: the stdio host against `curl -o`, same file, same local
nginx, as the download benchmark (bench/download) runs it, with a plain URL so that
doDownload takes the background transfer (transfer service jobs). Takes every option of
bench/download/run_bench.py; the tools default to job,curl.

    bench/transfer/run_bench.py [--build build] [--sizes 1G] [--runs 3] [--sha256]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "download"))
import run_bench as download_bench  # noqa: E402

if __name__ == "__main__":
    sys.exit(download_bench.run_benchmark(download_bench.parse_args(__doc__, "job,curl"), 0.9))
