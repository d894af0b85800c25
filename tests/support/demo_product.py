"""A small product for the demo and the end-to-end tests: an installer archive, and a copy
of the program whose page folder carries product settings that point at it.

    archive, sha = make_installer_archive(folder, record_path, payload_size=8 << 20)
    program = make_program_copy(build_dir, folder, product_settings(url, archive, sha))
"""

import hashlib
import json
import os
import shutil
import stat
import zipfile

LAUNCHER = "install.sh"
ARCHIVE_NAME = "VornhalStudioDemo.zip"

_INSTALLER = """#!/bin/sh
# Demo installer: records where and how it was started, then ends with its exit code.
record='{record}'
{{
  echo "started in $(pwd)"
  for arg in "$@"; do printf 'arg: %s\\n' "$arg"; done
}} > "$record"
sleep {seconds}
echo "exit {exit_code}" >> "$record"
exit {exit_code}
"""


def make_installer_archive(folder, record_path, exit_code=0, payload_size=4 << 20, seconds=1,
                           name=ARCHIVE_NAME, unpacked_extra=0):
    """Writes the archive into folder; returns (path, sha256 hex)."""
    path = os.path.join(folder, name)
    script = _INSTALLER.format(record=record_path.replace("'", "'\\''"), exit_code=int(exit_code),
                               seconds=seconds)
    with zipfile.ZipFile(path, "w") as archive:
        info = zipfile.ZipInfo(LAUNCHER)
        info.external_attr = (stat.S_IFREG | 0o755) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        archive.writestr(info, script)
        archive.writestr("README.txt", "Vornhal Studio demo product.\n", compress_type=zipfile.ZIP_DEFLATED)
        # Incompressible payload, so the download and the extraction take visible time.
        block = hashlib.sha256(b"demo").digest() * 2048
        data = bytearray()
        counter = 0
        while len(data) < payload_size:
            data += hashlib.sha256(block + counter.to_bytes(8, "little")).digest() * 1024
            counter += 1
        archive.writestr("resources/studio-data.bin", bytes(data[:payload_size]),
                         compress_type=zipfile.ZIP_STORED)
        archive.writestr("resources/lib/plugins/readme.txt", "plug-ins go here\n")
        if unpacked_extra:
            # Compresses to almost nothing but takes a moment to write out.
            archive.writestr("resources/studio-samples.dat", bytes(unpacked_extra),
                             compress_type=zipfile.ZIP_DEFLATED, compresslevel=1)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    return path, digest


def product_settings(url, sha256, **overrides):
    settings = {
        "productName": "Vornhal Studio Demo",
        "url": url,
        "archive_name": ARCHIVE_NAME,
        "sha256": sha256,
        "requiredSpaceMB": 64,
        "launcherName": LAUNCHER,
        "skuSettings": {"installerArgs": '--mode unattended --edition "Demo Edition"'},
        "autoStart": True,
    }
    settings.update(overrides)
    return settings


def make_program_copy(build_dir, folder, settings, program_name="product-downloader"):
    """Copies the program (program_name: the branding's package name) and its page folder into
    folder/app with the given product.json; returns the program's path. The build's own UI
    folder stays untouched."""
    app = os.path.join(folder, "app")
    if os.path.exists(app):
        shutil.rmtree(app)
    os.makedirs(app)
    program = os.path.join(app, program_name)
    shutil.copy2(os.path.join(build_dir, program_name), program)
    shutil.copytree(os.path.join(build_dir, "UI"), os.path.join(app, "UI"))
    with open(os.path.join(app, "UI", "product.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f, indent=2)
    return program
