#!/usr/bin/env python3
"""Writes the extraction benchmark's archive: about 1 GiB of many small files and a few large
ones, text-like and binary, deflated as a ZIP tool would (level 6), incompressible data as
zip tools usually leave it (stored).

usage: make_archive.py OUTPUT.zip [--scale 1.0]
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--scale", type=float, default=1.0)
    args = parser.parse_args()
    rng = random.Random(20261220)
    text = text_pool(rng, 8 * MIB)
    binary = binary_pool(rng, 8 * MIB)

    small_count = int(20000 * args.scale)
    large = [("payload/core.bin", binary, 200), ("payload/runtime.bin", binary, 180),
             ("payload/docs.txt", text, 150), ("payload/media.dat", None, 100)]
    tmp = args.output + ".part"
    summary = {"small files": 0, "small bytes": 0, "large files": 0, "large bytes": 0}
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for i in range(small_count):
            size = int(rng.expovariate(1 / 20000)) + 1
            is_text = rng.random() < 0.5
            data = sample(rng, text if is_text else binary, size)
            folder = f"app/{'res' if is_text else 'bin'}/{i % 97:02d}"
            info = zipfile.ZipInfo(f"{folder}/file{i:05d}.{'txt' if is_text else 'dll'}", (2026, 12, 20, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            info.create_system = 3
            archive.writestr(info, data)
            summary["small files"] += 1
            summary["small bytes"] += size
        for name, pool, mib in large:
            size = int(mib * MIB * args.scale)
            info = zipfile.ZipInfo(name, (2026, 12, 20, 0, 0, 0))
            info.external_attr = 0o100755 << 16
            info.create_system = 3
            info.compress_type = zipfile.ZIP_STORED if pool is None else zipfile.ZIP_DEFLATED
            with archive.open(info, "w", force_zip64=True) as out:
                left = size
                while left:
                    n = min(left, 4 * MIB)
                    out.write(rng.randbytes(n) if pool is None else sample(rng, pool, n))
                    left -= n
            summary["large files"] += 1
            summary["large bytes"] += size
    os.replace(tmp, args.output)
    summary["archive bytes"] = os.path.getsize(args.output)
    print(" ".join(f"{k}={v}" for k, v in summary.items()))


if __name__ == "__main__":
    main()
