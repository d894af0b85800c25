"""Download an archive from a local server, then extract it: the archive lies in a download
work folder of this process, so the extraction deletes it."""

import io
import json
import os
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "support"))
from installer_stand_in import installer_files  # noqa: E402
from stdio_host import StdioHost, local_path  # noqa: E402
from test_server import TestServer  # noqa: E402

STORAGE_HOST = os.environ.get("VRH_OBJECT_STORAGE_HOST", "amazonaws.com")
SIGNED_QUERY = "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=abc"


def archive_bytes():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, executable in installer_files(exit_code=3):
            info = zipfile.ZipInfo(name)
            info.create_system = 3
            info.external_attr = (0o100755 if executable else 0o100644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
        archive.writestr("data/payload.txt", "payload " * 5000)
    return buffer.getvalue()


class DownloadThenUnzipTest(unittest.TestCase):
    def test_download_extract_launch(self):
        with TestServer() as server, StdioHost() as host:
            server.route(f"/{STORAGE_HOST}/product.zip", body=archive_bytes())
            host.send({"action": "doDownload", "callbackId": "d",
                       "fetchDownloadConfig": {"url": server.url(f"/{STORAGE_HOST}/product.zip{SIGNED_QUERY}"),
                                               "archive_name": "product.zip"}})
            downloaded = host.wait_complete("d", timeout=60)
            self.assertEqual(downloaded["result"], 0, downloaded.record)
            document = json.loads(downloaded["message"])
            self.assertTrue(os.path.isfile(local_path(document["des"])))

            host.send({"action": "doUnZip", "callbackId": "u", "download": document})
            extracted = host.wait_complete("u", timeout=60)
            self.assertEqual(extracted["result"], 0, extracted.record)
            dest = extracted["message"]
            self.assertFalse(os.path.exists(local_path(document["des"])))  # deleted: it was our own download
            with open(os.path.join(local_path(dest), "data", "payload.txt")) as f:
                self.assertEqual(f.read(), "payload " * 5000)

            host.send({"action": "doLaunchSetup", "callbackId": "l", "unzipdir": dest})
            self.assertEqual(host.wait_complete("l")["result"], 3)

            host.send({"action": "doCleanUp", "callbackId": "c"})
            cleaned = json.loads(host.wait_complete("c")["message"])
            self.assertEqual(cleaned, [os.path.dirname(document["des"]), dest])
            self.assertEqual(host.close_input(), 0)
            self.assertEqual(os.listdir(host.tmp_dir), [])

    def test_a_login_page_in_place_of_the_archive_is_named_as_such(self):
        # A network that wants its users to sign in first answers 200 with its own page.
        portal = b"\xef\xbb\xbf\n  <!DOCTYPE html>\n<HTML><head><title>Sign in to Hotel Wi-Fi</title></head></HTML>\n"
        with TestServer() as server, StdioHost() as host:
            server.route("/product.zip", body=portal, headers={"Content-Type": "text/html"})
            host.send({"action": "doDownload", "callbackId": "d",
                       "fetchDownloadConfig": {"url": server.url("/product.zip"), "archive_name": "product.zip"}})
            downloaded = host.wait_complete("d", timeout=60)
            self.assertEqual(downloaded["result"], 0, downloaded.record)
            host.send({"action": "doUnZip", "callbackId": "u", "download": json.loads(downloaded["message"])})
            extracted = host.wait_complete("u", timeout=60)
            self.assertEqual((extracted["result"], extracted["message"]),
                             (2, "Error reading file, can not extract installation "
                                 "(the file is an HTML page, not a ZIP archive)"))
            host.close_input()
            self.assertIn("[WARN] [Engine.Zip] The archive is an HTML page; a network login page may be in the way",
                          host.log_text())


if __name__ == "__main__":
    unittest.main()
