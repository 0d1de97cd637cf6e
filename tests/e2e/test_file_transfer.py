"""PUT and GET through the driver manager with pyodbc: the emulator answers the commands with a
stage on s3rver or azurite started for the test, the driver compresses, encrypts and moves the
files, and the result rows say what happened. Hostile replies must never write outside the
folder the command names."""
import bz2
import gzip
import os
import random

import pyodbc_transfers
import storage_stages
from odbc_case import EMULATOR_ACCOUNTS, EmulatorDriverCase
from pyodbc_child import OdbcError

MiB = 1024 * 1024
UPLOAD_COLUMNS = ["source", "target", "source_size", "target_size", "source_compression", "target_compression",
                  "status", "encryption", "message"]
DOWNLOAD_COLUMNS = ["file", "size", "status", "encryption", "message"]
ACCOUNTS = {"accounts": {"testacct": {"users": dict(
    EMULATOR_ACCOUNTS["accounts"]["testacct"]["users"],
    dave={"password": "Dave-Secret-1x", "parameters": [{"name": "ODBC_ENABLE_PUT_GET", "value": False}]})}}}


def encrypted_size(size):
    return (size + 16) // 16 * 16


def write_random(path, size, seed):
    generator = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, MiB)
            f.write(generator.randbytes(n))
            left -= n


def read(path):
    with open(path, "rb") as f:
        return f.read()


class TransferCase(EmulatorDriverCase):
    emulator_config = ACCOUNTS
    stage_kind = None

    def setUp(self):
        super().setUp()
        stage_dir = os.path.join(self.dir, "store")
        os.makedirs(stage_dir)
        self.stage = self.stage_kind(stage_dir)
        self.addCleanup(self.stage.stop)
        if isinstance(self.stage, storage_stages.AzureStage):
            # The storage client trusts the session's CA bundle: give the emulator's and the store's.
            bundle = os.path.join(self.dir, "bundle.pem")
            with open(bundle, "wb") as f:
                f.write(read(self.emulator.ca_file) + read(self.stage.ca_file))
            self.bundle = bundle
        self.configure()
        self.src = os.path.join(self.dir, "src")
        self.out = os.path.join(self.dir, "out")
        os.makedirs(self.src)

    def connection_string(self):
        if isinstance(self.stage, storage_stages.AzureStage):
            return "DSN=%s;CABundleFile=%s" % (self.dsn, self.bundle)
        return super().connection_string()

    def configure(self, **extra):
        # The emulator reads stored files' properties to answer a GET with the master keys they name.
        stage = {"stageInfo": self.stage.stage_info(), "caFile": getattr(self.stage, "ca_file", None)}
        self.emulator.control("POST", "stage", dict(stage, **extra))

    def run_command(self, command, **kwargs):
        return self.on_connection(pyodbc_transfers.transfer, command, **kwargs)

    def put(self, pattern, options=""):
        return self.run_command("PUT file://%s @mystage %s" % (pattern, options))

    def get(self, folder=None):
        return self.run_command("GET @mystage file://%s/" % (folder or self.out))

    def assert_refused(self, command):
        with self.assertRaises(OdbcError) as raised:
            self.run_command(command)
        self.assertEqual(raised.exception.state, "HY000")
        self.assertIn("file transfer failed", raised.exception.message)
        return raised.exception.message

    # --- round trips -----------------------------------------------------------------------------

    def test_put_then_get_is_byte_identical_around_the_part_thresholds(self):
        sizes = [0, 1, 5 * MiB, 5 * MiB + 1, 64 * MiB - 1, 64 * MiB, 64 * MiB + 1]
        for i, size in enumerate(sizes):
            write_random(os.path.join(self.src, "f%d.bin" % i), size, i)
        names, rows = self.put(self.src + "/f*.bin", "AUTO_COMPRESS=FALSE PARALLEL=3")
        self.assertEqual(names, UPLOAD_COLUMNS)
        # The file above the upload threshold goes first, then the others in name order.
        order = [6, 0, 1, 2, 3, 4, 5]
        self.assertEqual(rows, [["f%d.bin" % i, "f%d.bin" % i, str(sizes[i]), str(encrypted_size(sizes[i])),
                                 "none", "none", "UPLOADED", "ENCRYPTED", ""] for i in order])
        self.assertNotEqual(self.stage.stored("f1.bin"), read(os.path.join(self.src, "f1.bin")))
        names, rows = self.get()
        self.assertEqual(names, DOWNLOAD_COLUMNS)
        self.assertEqual(sorted(rows), sorted([["f%d.bin" % i, str(encrypted_size(sizes[i])), "DOWNLOADED",
                                                "DECRYPTED", ""] for i in range(len(sizes))]))
        for i in range(len(sizes)):
            self.assertEqual(read(os.path.join(self.out, "f%d.bin" % i)), read(os.path.join(self.src, "f%d.bin" % i)),
                             "file %d" % i)

    def test_auto_compression_and_already_compressed_sources_of_each_kind(self):
        text = b"id,name\n" + b"".join(b"%d,name %d\n" % (n, n) for n in range(20000))
        sources = {
            "a.csv": (text, "none", "gzip", "a.csv.gz"),
            "b.csv.gz": (gzip.compress(text), "gzip", "gzip", "b.csv.gz"),
            "c.bz2": (bz2.compress(text), "bzip2", "bzip2", "c.bz2"),
            "d.zst": (b"\x28\xb5\x2f\xfd" + text[:100], "zstd", "zstd", "d.zst"),
            "e.br": (b"brotli-by-name" + text[:50], "brotli", "brotli", "e.br"),
            "f.deflate": (b"\x78\x9c" + text[:64], "deflate", "deflate", "f.deflate"),
            "g.parquet": (b"PAR1" + text[:64], "parquet", "parquet", "g.parquet"),
        }
        for name, (content, *_) in sources.items():
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(content)
        _, rows = self.put(self.src + "/*")
        self.assertEqual([(r[0], r[1], r[4], r[5], r[6]) for r in rows],
                         [(name, target, source, stored, "UPLOADED")
                          for name, (_, source, stored, target) in sorted(sources.items())])
        compressed = int(rows[0][3])
        self.assertLess(compressed, len(text) // 2, "a.csv went up compressed")
        _, rows = self.get()
        self.assertEqual(sorted(r[0] for r in rows), sorted(s[3] for s in sources.values()))
        self.assertEqual(gzip.decompress(read(os.path.join(self.out, "a.csv.gz"))), text)
        for name, (content, _, _, target) in sources.items():
            if name != "a.csv":
                self.assertEqual(read(os.path.join(self.out, target)), content, name)

    def test_overwrite_off_skips_an_existing_file_and_on_replaces_it(self):
        path = os.path.join(self.src, "x.txt")
        for content, options, status, message in [
                (b"first", "", "UPLOADED", ""),
                (b"second", "", "SKIPPED", "File with same name already exists. SKIPPED"),
                (b"third", "OVERWRITE=TRUE", "UPLOADED", "")]:
            with open(path, "wb") as f:
                f.write(content)
            _, rows = self.put(path, "AUTO_COMPRESS=FALSE " + options)
            self.assertEqual((rows[0][6], rows[0][8]), (status, message), content)
        self.get()
        self.assertEqual(read(os.path.join(self.out, "x.txt")), b"third")

    # --- hostile replies and refusals ------------------------------------------------------------

    def test_hostile_download_replies_write_nothing_outside_the_target_folder(self):
        with open(os.path.join(self.src, "ok.txt"), "wb") as f:
            f.write(b"data")
        self.put(self.src + "/ok.txt", "AUTO_COMPRESS=FALSE")
        outside = os.path.join(self.dir, "outside")
        cases = [
            {"override": {"localLocation": outside}},
            {"override": {"localLocation": self.out + "/../outside"}},
            {"files": [".."]},
            {"files": ["sub/.."]},
            {"files": ["a\\..\\..\\outside.txt"]},
            {"files": ["ok.txt\u0000.sh"]},
            {"files": [""]},
            {"files": ["stage/"]},
        ]
        before = sorted(os.listdir(self.dir))
        for case in cases:
            self.configure(**case)
            self.assert_refused("GET @mystage file://%s/" % self.out)
        self.assertFalse(os.path.exists(outside))
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n != "out"), before)
        self.assertFalse(os.path.exists(self.out) and os.listdir(self.out))

    def test_hostile_upload_reply_uploads_nothing_the_pattern_does_not_match(self):
        secret = os.path.join(self.dir, "secret.txt")
        with open(secret, "wb") as f:
            f.write(b"do not send")
        with open(os.path.join(self.src, "public.txt"), "wb") as f:
            f.write(b"fine")
        self.configure(override={"src_locations": [secret]})
        self.assert_refused("PUT file://%s/*.txt @mystage" % self.src)
        self.configure(override={"src_locations": [self.src + "/../secret.txt"]})
        self.assert_refused("PUT file://%s/*.txt @mystage" % self.src)
        self.configure()
        _, rows = self.put(self.src + "/*.txt", "AUTO_COMPRESS=FALSE")
        self.assertEqual([r[0] for r in rows], ["public.txt"])

    def test_a_local_fs_stage_and_disabled_transfers_are_clear_errors(self):
        self.configure(override={"stageInfo": {"locationType": "LOCAL_FS", "location": "/tmp/stage/"}})
        message = self.assert_refused("PUT file://%s/*.txt @mystage" % self.src)
        self.assertIn("Remote storage not supported.", message)
        self.configure()
        disabled = "DRIVER={%s};SERVER=127.0.0.1;PORT=%d;ACCOUNT=testacct;UID=dave;PWD=Dave-Secret-1x;CABundleFile=%s" % (
            self.driver_section, self.emulator.port, self.emulator.ca_file)
        with self.assertRaises(OdbcError) as raised:
            self.on_connection(pyodbc_transfers.transfer, "PUT file://%s/*.txt @mystage" % self.src,
                               connection_string=disabled)
        self.assertIn("ODBC_ENABLE_PUT_GET", raised.exception.message)
        commands = self.emulator.control("GET", "stage")["commands"]
        self.assertEqual(len(commands), 1, "a disabled PUT sends nothing")


class S3Transfers(TransferCase):
    stage_kind = storage_stages.S3Stage

    def test_expired_stage_credentials_are_renewed_once_and_the_transfer_completes(self):
        proxy = storage_stages.FaultProxy(self.stage.process.port, "PUT /xfer-bucket/stage/ expired 1")
        self.addCleanup(proxy.stop)
        self.emulator.control("POST", "stage", {"stageInfo": self.stage.stage_info(proxy.endpoint)})
        for name in ("a.txt", "b.txt", "c.txt"):
            with open(os.path.join(self.src, name), "wb") as f:
                f.write(name.encode() * 1000)
        _, rows = self.put(self.src + "/*.txt", "AUTO_COMPRESS=FALSE")
        self.assertEqual([r[6] for r in rows], ["UPLOADED"] * 3)
        self.assertEqual(len(self.emulator.control("GET", "stage")["commands"]), 2, "one renewal")
        self.get()
        self.assertEqual(read(os.path.join(self.out, "b.txt")), b"b.txt" * 1000)


class AzureTransfers(TransferCase):
    stage_kind = storage_stages.AzureStage


del TransferCase
