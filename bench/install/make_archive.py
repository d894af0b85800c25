#!/usr/bin/env python3
"""Writes an extraction benchmark's archive, deflated as a ZIP tool would (level 6),
incompressible data as zip tools usually leave it (stored). Shapes:

  mixed        about 1 GiB: 20000 small files (exponential sizes around 20 KB, half text-like,
               half executable-like) in 194 folders and 4 large ones (20004 entries)
  big4         4 big deflated entries of 256 MiB each (1 GiB), binary and text alternating
  big16        16 big deflated entries of 64 MiB each (1 GiB), binary and text alternating
  files10k     100000 files of 7-13 KiB (about 978 MiB), 100 to a folder
  files1k      100000 files of 0.5-1.5 KiB (about 98 MiB), 100 to a folder
  files1k-500k 500000 files of 0.5-1.5 KiB (about 488 MiB), 100 to a folder

--scale multiplies the sizes of big4's and big16's entries and the number of files of the others.

usage: make_archive.py OUTPUT.zip [--shape mixed] [--scale 1.0]
"""

import argparse
import os
import random
import zipfile

MIB = 1 << 20
WORDS = (b"install product setup value config runtime library module service version "
         b"default element resource license update package manifest component <item id=\"42\"/> "
         b"{\"key\": \"value\", \"n\": 17} the of and to in for is on that by this with\n").split(b" ")


def text_pool(rng, size):
    out = bytearray()
    while len(out) < size:
        line = b" ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 14)))
        out += line + b"\n"
    return bytes(out[:size])


def binary_pool(rng, size):
    """Executable-like bytes: random runs mixed with repeated tables and zero padding."""
    out = bytearray()
    table = rng.randbytes(4096)
    while len(out) < size:
        kind = rng.random()
        n = rng.randint(256, 16384)
        if kind < 0.45:
            out += rng.randbytes(n)
        elif kind < 0.8:
            start = rng.randrange(len(table))
            out += (table[start:] + table[:start]) * (n // len(table) + 1)
        else:
            out += bytes(n)
    return bytes(out[:size])


def sample(rng, pool, size):
    """size bytes made of random slices of pool, so files differ but keep the pool's ratio."""
    out = bytearray()
    while len(out) < size:
        n = min(size - len(out), rng.randint(4096, 65536))
        start = rng.randrange(0, len(pool) - n)
        out += pool[start:start + n]
    return bytes(out)


SHAPES = ("mixed", "big4", "big16", "files10k", "files1k", "files1k-500k")


def entry_info(name, mode):
    info = zipfile.ZipInfo(name, (2026, 12, 20, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = mode << 16
    info.create_system = 3
    return info


def write_big(archive, entries, rng, summary):
    """entries: (name, pool or None for random bytes stored, size); streamed in 4 MiB pieces."""
    for name, pool, size in entries:
        info = entry_info(name, 0o100755)
        info.compress_type = zipfile.ZIP_STORED if pool is None else zipfile.ZIP_DEFLATED
        with archive.open(info, "w", force_zip64=True) as out:
            left = size
            while left:
                n = min(left, 4 * MIB)
                out.write(rng.randbytes(n) if pool is None else sample(rng, pool, n))
                left -= n
        summary["large files"] += 1
        summary["large bytes"] += size


def write_mixed(archive, rng, text, binary, scale, summary):
    small_count = int(20000 * scale)
    for i in range(small_count):
        size = int(rng.expovariate(1 / 20000)) + 1
        is_text = rng.random() < 0.5
        data = sample(rng, text if is_text else binary, size)
        folder = f"app/{'res' if is_text else 'bin'}/{i % 97:02d}"
        archive.writestr(entry_info(f"{folder}/file{i:05d}.{'txt' if is_text else 'dll'}", 0o100644), data)
        summary["small files"] += 1
        summary["small bytes"] += size
    large = [("payload/core.bin", binary, 200), ("payload/runtime.bin", binary, 180),
             ("payload/docs.txt", text, 150), ("payload/media.dat", None, 100)]
    write_big(archive, [(name, pool, int(mib * MIB * scale)) for name, pool, mib in large], rng, summary)


def write_files(archive, rng, text, binary, count, low, high, summary):
    """count files of low..high bytes, half text-like, 100 to a folder, 10 folders to a parent."""
    for i in range(count):
        size = rng.randint(low, high)
        is_text = i % 2 == 0
        data = sample(rng, text if is_text else binary, size)
        name = f"tree/{i // 1000:03d}/{i // 100 % 10}/file{i:06d}.{'txt' if is_text else 'dll'}"
        archive.writestr(entry_info(name, 0o100644), data)
        summary["small files"] += 1
        summary["small bytes"] += size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--shape", choices=SHAPES, default="mixed")
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    rng = random.Random(20261220)
    text = text_pool(rng, 8 * MIB)
    binary = binary_pool(rng, 8 * MIB)
    tmp = args.output + ".part"
    summary = {"small files": 0, "small bytes": 0, "large files": 0, "large bytes": 0}
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        if args.shape == "mixed":
            write_mixed(archive, rng, text, binary, args.scale, summary)
        elif args.shape in ("big4", "big16"):
            parts = 4 if args.shape == "big4" else 16
            size = int(1024 // parts * MIB * args.scale)
            write_big(archive, [(f"payload/part{i}.{'bin' if i % 2 == 0 else 'txt'}", binary if i % 2 == 0 else text,
                                 size) for i in range(parts)], rng, summary)
        else:
            count = {"files10k": 100000, "files1k": 100000, "files1k-500k": 500000}[args.shape]
            low, high = (7 * 1024, 13 * 1024) if args.shape == "files10k" else (512, 1536)
            write_files(archive, rng, text, binary, int(count * args.scale), low, high, summary)
    os.replace(tmp, args.output)
    summary["archive bytes"] = os.path.getsize(args.output)
    print(" ".join(f"{k}={v}" for k, v in summary.items()))


if __name__ == "__main__":
    main()
