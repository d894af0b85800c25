#!/usr/bin/env python3
"""What tools/package hands out, checked as a user's machine meets it.

- The Debian package: two brands of the test's own (package names no other run uses) are built
  with tools/package, pass lintian, are installed side by side with dpkg -i, the installed stdio
  host goes through a download and an extraction, the installed window shows its page under
  Xvfb once, and dpkg -r removes every file again. Needs root (dpkg); the packages are removed
  even when a check fails.
- Signing: a throwaway certificate made with OpenSSL signs a Windows program file through
  tools/sign-windows (password from the environment and from a file, with and without a
  timestamp authority of its own on 127.0.0.1, and a key on a SoftHSM token); osslsigncode
  verify accepts it, and rejects it once one byte is altered. tools/package for Windows signs a brand's one program file.

tools/test runs this after the Linux suites; VRH_PACKAGE_BUILD_ROOT names the build folders
(default build-package-test/, kept so a later run builds only what changed).
"""

import configparser
import hashlib
import http.server
import json
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(REPO, "tests", "support"))
import stdio_host  # noqa: E402
from e2e import AppFolder, Desktop, WebDriver  # noqa: E402
from test_server import TestServer, pattern_bytes  # noqa: E402

BUILD_ROOT = os.environ.get("VRH_PACKAGE_BUILD_ROOT", os.path.join(REPO, "build-package-test"))
PAGE_ORIGIN = "vrh://app.product-downloader.invalid"


def run(*args, **kwargs):
    kwargs.setdefault("check", True)
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    return subprocess.run(list(args), **kwargs)


def dpkg(*args):
    """dpkg, waiting while another installation holds its lock (the machine is shared)."""
    for _ in range(120):
        done = run("dpkg", *args, check=False)
        if done.returncode == 0 or "lock" not in done.stderr:
            return done
        time.sleep(1)
    return done


def package_files(deb):
    """The paths a package installs (files and links, not folders)."""
    paths = []
    for line in run("dpkg-deb", "-c", deb).stdout.splitlines():
        path = line.split(" ./", 1)[1].split(" -> ")[0]
        if line[0] in "-l":
            paths.append("/" + path)
    return paths


def make_brand(folder, tag, label):
    with open(os.path.join(REPO, "branding", "demo", "branding.json"), encoding="utf-8") as f:
        brand = json.load(f)
    brand.update({"productName": f"Package Test {label} {tag}", "desktopName": f"Package Test {label} {tag}",
                  "packageName": f"vrh-pkgtest-{label.lower()}-{tag}", "logMaker": f"VrhPkgTest{label}",
                  "icons": os.path.join(REPO, "branding", "demo", "icons"), "version": "3.1.4"})
    path = os.path.join(folder, f"brand-{label}.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(brand, f)
    return path, brand


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("dpkg") and shutil.which("lintian"),
                     "needs root, dpkg and lintian (tools/setup)")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="vrh-pkgtest-")
        tag = secrets.token_hex(3)
        cls.dist = os.path.join(cls.scratch, "dist")
        cls.brands = []
        for label in ("A", "B"):
            path, brand = make_brand(cls.scratch, tag, label)
            done = run(os.path.join(REPO, "tools", "package"), "--only", "linux", "--branding", path,
                       "--dist", cls.dist, "--build-root", BUILD_ROOT, check=False)
            if done.returncode != 0:
                shutil.rmtree(cls.scratch, ignore_errors=True)
                raise AssertionError(f"tools/package failed:\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}")
            deb = os.path.join(cls.dist, f"{brand['packageName']}_{brand['version']}_amd64.deb")
            cls.brands.append((brand, deb, done.stdout))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_lintian_and_checksums(self):
        for brand, deb, output in self.brands:
            with self.subTest(brand["packageName"]):
                self.assertIn(f"package: lintian {os.path.basename(deb)}", output)
                self.assertNotRegex(output, r"(?m)^E: ")
                run("sha256sum", "-c", os.path.basename(deb) + ".sha256", cwd=self.dist)
                for program in (brand["packageName"], brand["packageName"] + "-stdio"):
                    self.assertTrue(os.path.isfile(os.path.join(self.dist, "symbols", "linux", program + ".debug")))
                fields = run("dpkg-deb", "-f", deb).stdout
                self.assertIn(f"Package: {brand['packageName']}\n", fields)
                self.assertIn("Version: 3.1.4\n", fields)
                self.assertRegex(fields, r"Depends: .*libwebkit2gtk-4\.1-0")

    def test_two_brands_install_side_by_side_run_and_leave_nothing_when_removed(self):
        names = [brand["packageName"] for brand, _, _ in self.brands]
        self.addCleanup(dpkg, "--purge", *names)
        installed = dpkg("-i", *[deb for _, deb, _ in self.brands])
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)

        for brand, deb, _ in self.brands:
            name = brand["packageName"]
            with self.subTest(name):
                program = f"/usr/lib/{name}/{name}"
                self.assertTrue(os.access(program, os.X_OK))
                self.assertEqual(os.path.realpath(f"/usr/bin/{name}"), program)
                self.assertTrue(os.path.isfile(f"/usr/share/{name}/UI/index.html"))
                entry = configparser.ConfigParser(interpolation=None)
                entry.read(f"/usr/share/applications/{name}.desktop")
                fields = entry["Desktop Entry"]
                self.assertEqual([fields["Name"], fields["Exec"], fields["Icon"], fields["StartupWMClass"]],
                                 [brand["desktopName"], name, name, name])
                for size in (16, 32, 48, 64, 128, 256):
                    self.assertTrue(os.path.isfile(f"/usr/share/icons/hicolor/{size}x{size}/apps/{name}.png"))
                self.assertTrue(os.path.isfile(f"/usr/share/icons/hicolor/scalable/apps/{name}.svg"))

        self.check_stdio_road(self.brands[0][0])
        self.check_window(self.brands[1][0])

        removed = dpkg("-r", *names)
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        for brand, deb, _ in self.brands:
            name = brand["packageName"]
            left = [path for path in package_files(deb) if os.path.lexists(path)]
            self.assertEqual(left, [], name)
            for folder in (f"/usr/lib/{name}", f"/usr/share/{name}", f"/usr/share/doc/{name}"):
                self.assertFalse(os.path.lexists(folder), folder)
            status = run("dpkg-query", "-W", "-f=${db:Status-Status}", name, check=False).stdout
            self.assertIn(status, ("", "not-installed"), name)

    def check_stdio_road(self, brand):
        """The installed stdio host: a download from a local server, its extraction, the log in
        the brand's folder and the installed page reported as the program's page folder."""
        name = brand["packageName"]
        payload = pattern_bytes(600_000, seed=29)
        archive = os.path.join(self.scratch, "product.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("Setup.sh", "#!/bin/sh\nexit 0\n")
            z.writestr("data/payload.bin", payload)
        with open(archive, "rb") as f:
            body = f.read()
        server = TestServer()
        self.addCleanup(server.stop)
        server.route("/product.zip", body=body)

        state = tempfile.mkdtemp(prefix="vrh-pkgtest-state-", dir=self.scratch)
        stdio_host.STDIO_HOST = f"/usr/lib/{name}/{name}-stdio"
        # No VRH_LOG_DIR: the log goes to the brand's own folder.
        with stdio_host.StdioHost(env={"XDG_STATE_HOME": state, "VRH_LOG_DIR": ""}) as host:
            complete, _ = host.download(server.url("/product.zip"), archive_name="product.zip",
                                        sha256=hashlib.sha256(body).hexdigest())
            self.assertEqual(complete["result"], 0, complete.record)
            download = json.loads(complete["message"])
            host.send({"action": "doUnZip", "callbackId": "unzip", "download": download})
            extracted = host.wait_complete("unzip", timeout=60)
            self.assertEqual(extracted["result"], 0, extracted.record)
            with open(os.path.join(extracted["message"], "data", "payload.bin"), "rb") as f:
                self.assertEqual(f.read(), payload)
            host.send({"action": "doGetSysInfo", "callbackId": "sys"})
            self.assertEqual(json.loads(host.wait_complete("sys")["message"])["localFolder"],
                             f"/usr/share/{name}/UI")
            host.send({"action": "doCleanUp", "callbackId": "clean"})
            host.wait_complete("clean")
            self.assertEqual(host.close_input(), 0)
        logs = os.path.join(state, brand["logMaker"].lower(), "logs")
        self.assertTrue(os.path.isdir(logs) and os.listdir(logs), logs)

    def check_window(self, brand):
        """The installed window under Xvfb: it shows the installed page and carries the
        package's name as its window class (the desktop entry's StartupWMClass)."""
        name = brand["packageName"]
        with Desktop() as desktop, AppFolder() as folder:
            folder.program = f"/usr/bin/{name}"
            app = folder.start(desktop, automation=True)
            try:
                with WebDriver(app) as page:
                    page.wait_for("return document.readyState === 'complete'")
                    self.assertEqual(page.execute("return location.href"), PAGE_ORIGIN + "/index.html")
                    self.assertTrue(page.execute("return document.body.children.length > 0"))
                wm_class = desktop.run("xprop", "-id", app.window(), "WM_CLASS")
                self.assertIn(f'"{name}"', wm_class)
            finally:
                app.kill()


def make_certificate(folder, password):
    """A self-signed code-signing certificate and its PKCS#12 file."""
    key, cert, p12 = (os.path.join(folder, n) for n in ("key.pem", "cert.pem", "cert.p12"))
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
        "-subj", "/CN=Package Test Signing", "-addext", "extendedKeyUsage=codeSigning")
    run("openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12, "-passout", f"pass:{password}")
    return cert, p12


class TimestampServer:
    """An RFC 3161 timestamp authority on 127.0.0.1: openssl ts answers each request with a
    certificate of its own (tsa.pem)."""

    CONFIG = """[ tsa ]
default_tsa = tsa_section
[ tsa_section ]
serial = {folder}/serial
crypto_device = builtin
signer_cert = {folder}/tsa.pem
certs = {folder}/tsa.pem
signer_key = {folder}/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""

    def __init__(self, folder):
        self.cert = os.path.join(folder, "tsa.pem")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", os.path.join(folder, "tsa.key"),
            "-out", self.cert, "-days", "2", "-subj", "/CN=Package Test Timestamps",
            "-addext", "extendedKeyUsage=critical,timeStamping")
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write("01\n")
        config = os.path.join(folder, "tsa.cnf")
        with open(config, "w") as f:
            f.write(self.CONFIG.format(folder=folder))

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                answer = run("openssl", "ts", "-reply", "-config", config, "-queryfile", "/dev/stdin",
                             "-out", "/dev/stdout", input=query, text=False).stdout
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(answer)))
                self.end_headers()
                self.wfile.write(answer)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


SOFTHSM_MODULE = "/usr/lib/softhsm/libsofthsm2.so"


def make_token(folder, key, cert, pin):
    """A SoftHSM token of its own (SOFTHSM2_CONF in the returned environment) holding the key
    and the certificate under the labels signkey and signcert."""
    tokens = os.path.join(folder, "tokens")
    os.makedirs(tokens)
    config = os.path.join(folder, "softhsm2.conf")
    with open(config, "w") as f:
        f.write(f"directories.tokendir = {tokens}\nobjectstore.backend = file\nlog.level = ERROR\n")
    env = dict(os.environ, SOFTHSM2_CONF=config)
    run("softhsm2-util", "--init-token", "--free", "--label", "vrhtest", "--pin", pin, "--so-pin", pin + "0", env=env)
    pkcs8 = os.path.join(folder, "key.p8")
    run("openssl", "pkcs8", "-topk8", "-nocrypt", "-in", key, "-out", pkcs8)
    run("softhsm2-util", "--import", pkcs8, "--token", "vrhtest", "--label", "signkey", "--id", "01", "--pin", pin,
        env=env)
    der = os.path.join(folder, "cert.der")
    run("openssl", "x509", "-in", cert, "-outform", "DER", "-out", der)
    run("pkcs11-tool", "--module", SOFTHSM_MODULE, "--token-label", "vrhtest", "--login", "--pin", pin,
        "--write-object", der, "--type", "cert", "--id", "01", "--label", "signcert", env=env)
    return {"SOFTHSM2_CONF": config}


def windows_program(folder):
    """A Windows program file to sign: the built one when there is one, else a small one made here."""
    built = os.path.join(REPO, "build-windows", "product-downloader.exe")
    if os.path.isfile(built):
        return built
    source = os.path.join(folder, "small.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    program = os.path.join(folder, "small.exe")
    run("x86_64-w64-mingw32-gcc", "-o", program, source)
    return program


@unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("openssl"), "needs osslsigncode and openssl")
class SigningTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vrh-signtest-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.password = secrets.token_hex(8)
        self.cert, self.p12 = make_certificate(self.folder, self.password)
        self.original = windows_program(self.folder)

    def sign(self, name, **env):
        target = os.path.join(self.folder, name)
        shutil.copy2(self.original, target)
        full_env = {k: v for k, v in os.environ.items() if not k.startswith("VRH_SIGN_")}
        full_env.update({"VRH_SIGN_PKCS12": self.p12, "VRH_SIGN_DESCRIPTION": "Package Test", **env})
        done = run(os.path.join(REPO, "tools", "sign-windows"), target, env=full_env, check=False)
        return target, done

    def verify(self, path):
        return run("osslsigncode", "verify", "-CAfile", self.cert, "-in", path, check=False)

    def test_signed_file_verifies_and_an_altered_byte_breaks_it(self):
        password_file = os.path.join(self.folder, "password")
        with open(password_file, "w") as f:
            f.write(self.password)
        cases = [("password in the environment", {"VRH_SIGN_PASSWORD": self.password}),
                 ("password in a file", {"VRH_SIGN_PASSWORD_FILE": password_file})]
        for label, env in cases:
            with self.subTest(label):
                signed, done = self.sign(label.replace(" ", "-") + ".exe", **env)
                self.assertEqual(done.returncode, 0, done.stderr)
                checked = self.verify(signed)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn("Signature verification: ok", checked.stdout)

                with open(signed, "r+b") as f:
                    f.seek(0x600)  # inside the first section, covered by the signed digest
                    byte = f.read(1)
                    f.seek(0x600)
                    f.write(bytes([byte[0] ^ 0x01]))
                broken = self.verify(signed)
                self.assertNotEqual(broken.returncode, 0, broken.stdout)
                self.assertNotIn("Signature verification: ok", broken.stdout)

    def test_a_timestamp_server_countersigns(self):
        authority = TimestampServer(self.folder)
        self.addCleanup(authority.stop)
        signed, done = self.sign("stamped.exe", VRH_SIGN_PASSWORD=self.password, VRH_SIGN_TIMESTAMP_URL=authority.url)
        self.assertEqual(done.returncode, 0, done.stderr)
        checked = run("osslsigncode", "verify", "-CAfile", self.cert, "-TSA-CAfile", authority.cert, "-in", signed,
                      check=False)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", checked.stdout)
        self.assertIn("Issuer: /CN=Package Test Timestamps", checked.stdout)

    @unittest.skipUnless(os.path.exists(SOFTHSM_MODULE) and shutil.which("pkcs11-tool"),
                         "needs softhsm2 and opensc (tools/setup)")
    def test_a_key_on_a_pkcs11_token_signs(self):
        pin = "123456"
        token = make_token(self.folder, os.path.join(self.folder, "key.pem"), self.cert, pin)
        pin_file = os.path.join(self.folder, "pin")
        with open(pin_file, "w") as f:
            f.write(pin)
        key = "pkcs11:token=vrhtest;object=signkey;type=private"
        cases = [("certificate on the token", {"VRH_SIGN_PKCS11_CERT": "pkcs11:token=vrhtest;object=signcert;type=cert"}),
                 ("certificate from a file", {"VRH_SIGN_CERTS": self.cert})]
        for label, certificate in cases:
            with self.subTest(label):
                signed, done = self.sign(label.replace(" ", "-") + ".exe", VRH_SIGN_PKCS12="",
                                         VRH_SIGN_PKCS11_MODULE=SOFTHSM_MODULE, VRH_SIGN_PKCS11_KEY=key,
                                         VRH_SIGN_PASSWORD_FILE=pin_file, **certificate, **token)
                self.assertEqual(done.returncode, 0, done.stderr)
                checked = self.verify(signed)
                self.assertIn("Signature verification: ok", checked.stdout, checked.stdout + checked.stderr)

    def test_a_wrong_password_leaves_the_file_unsigned(self):
        signed, done = self.sign("wrong.exe", VRH_SIGN_PASSWORD="not-" + self.password)
        self.assertNotEqual(done.returncode, 0)
        with open(signed, "rb") as a, open(self.original, "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertFalse(os.path.exists(signed + ".signing"))


@unittest.skipIf(os.environ.get("VRH_SKIP_WINDOWS") == "1", "VRH_SKIP_WINDOWS=1")
@unittest.skipUnless(shutil.which("osslsigncode") and shutil.which("x86_64-w64-mingw32-g++"),
                     "needs osslsigncode and mingw-w64 (tools/setup)")
class WindowsPackageTest(unittest.TestCase):
    """tools/package for Windows with a certificate: one signed program file of the brand."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="vrh-pkgtest-win-")
        password = secrets.token_hex(8)
        cls.cert, p12 = make_certificate(cls.scratch, password)
        password_file = os.path.join(cls.scratch, "password")
        with open(password_file, "w") as f:
            f.write(password)
        path, cls.brand = make_brand(cls.scratch, secrets.token_hex(3), "W")
        cls.dist = os.path.join(cls.scratch, "dist")
        env = {k: v for k, v in os.environ.items() if not k.startswith("VRH_SIGN_")}
        done = run(os.path.join(REPO, "tools", "package"), "--only", "windows", "--branding", path, "--dist", cls.dist,
                   "--build-root", BUILD_ROOT, "--pkcs12", p12, "--password-file", password_file, env=env, check=False)
        if done.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError(f"tools/package failed:\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}")
        cls.program = os.path.join(cls.dist, cls.brand["packageName"] + ".exe")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def test_one_signed_file_with_the_brand_its_checksum_and_its_symbols(self):
        checked = run("osslsigncode", "verify", "-CAfile", self.cert, "-in", self.program, check=False)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        run("sha256sum", "-c", os.path.basename(self.program) + ".sha256", cwd=self.dist)
        self.assertTrue(os.path.isfile(os.path.join(self.dist, "symbols", "windows",
                                                    os.path.basename(self.program) + ".debug")))
        self.assertFalse(os.path.exists(self.program + ".unsigned"))
        with open(self.program, "rb") as f:
            image = f.read()
        # The manifest's identity (text) and the version resource's names (UTF-16).
        identity = "HarborWorks.PackageTestW" + self.brand["packageName"].rsplit("-", 1)[1]
        self.assertIn(f'name="{identity}" version="3.1.4.0"'.encode(), image)
        for text in (self.brand["productName"], "Harbor Works", self.brand["packageName"] + ".exe", "3.1.4.0"):
            self.assertIn(text.encode("utf-16-le"), image, text)
        # The page and the loader ride inside: no file beside it is needed.
        with open(os.path.join(REPO, "UI", "index.html"), "rb") as f:
            self.assertIn(f.read(), image)


if __name__ == "__main__":
    unittest.main(verbosity=2)
