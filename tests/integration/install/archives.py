"""ZIP archives built with Python's zipfile for the extraction tests."""

import random
import zipfile


def text_bytes(size, seed=1):
    rng = random.Random(seed)
    words = [b"alpha ", b"install ", b"product ", b"setup ", b"value=", b"42\n"]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return bytes(out[:size])


def noise_bytes(size, seed=1):
    return random.Random(seed).randbytes(size)


def write_archive(path, entries):
    """entries: (name, data, options) where options may hold compress, mode, dos_attr, folder."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, options in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = (zipfile.ZIP_DEFLATED if options.get("compress", True)
                                  else zipfile.ZIP_STORED)
            if "mode" in options:
                info.create_system = 3
                info.external_attr = options["mode"] << 16
            elif "dos_attr" in options:
                info.create_system = 0
                info.external_attr = options["dos_attr"]
            if options.get("folder"):
                info.external_attr |= 0x10
            archive.writestr(info, data)


def corrupt(path, marker):
    """Flips one byte of the first occurrence of marker (stored data)."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        at = data.index(marker)
        data[at] ^= 0x5A
        f.seek(0)
        f.write(data)

