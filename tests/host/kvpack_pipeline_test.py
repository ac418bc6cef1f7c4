#!/usr/bin/env python3
"""kvpack in build pipelines, run as a pipeline runs it: reproducible images, progress on a
terminal and in a log, --json read by a JSON parser, payloads with many problems, merged
folders and links, and kvpack --version. kvpack takes the stubs and runtime folders the build
put beside it.

    kvpack_pipeline_test.py KVPACK SCRATCH [unittest arguments]
"""
import json
import os
import pty
import random
import select
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

KVPACK = None
SCRATCH = None
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO_PAYLOAD = os.path.join(SOURCE, "tools", "demo", "payload")
EPOCH_2000 = 946684800
FILETIME_1970 = 116444736000000000


def run(args, cwd=None, env=None, umask=None):
    """kvpack with the arguments; the finished process with text output."""
    def child():
        if umask is not None:
            os.umask(umask)
    full_env = dict(os.environ)
    full_env.pop("SOURCE_DATE_EPOCH", None)
    full_env.update(env or {})
    return subprocess.run([KVPACK] + args, cwd=cwd, env=full_env, preexec_fn=child,
                          capture_output=True, text=True, errors="replace")


def scratch(name):
    path = os.path.join(SCRATCH, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mtime=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def document(command, image):
    """The JSON of kvpack list or verify --json, and the process."""
    done = run([command, "--json", image])
    return json.loads(done.stdout), done


def iso(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def copy_tree_reordered(source, target, umask):
    """A copy of source whose folders list their names in another order where the file system
    lists them in the order they were made (entries made in reverse order), made under the umask
    given, with the modification times of the source and access times of now."""
    old = os.umask(umask)
    try:
        for root, dirs, files in os.walk(source):
            rel = os.path.relpath(root, source)
            os.makedirs(os.path.join(target, rel), exist_ok=True)
            for name in sorted(dirs, reverse=True):
                os.makedirs(os.path.join(target, rel, name), exist_ok=True)
            for name in sorted(files, reverse=True):
                with open(os.path.join(target, rel, name), "wb") as f:
                    f.write(read(os.path.join(root, name)))
    finally:
        os.umask(old)
    for root, dirs, files in os.walk(source, topdown=False):
        rel = os.path.relpath(root, source)
        for name in files + dirs + ["."]:
            st = os.stat(os.path.join(root, name))
            os.utime(os.path.join(target, rel, name), ns=(time.time_ns(), st.st_mtime_ns))


def listing_orders(tree):
    return [os.listdir(root) for root, _, _ in sorted(os.walk(tree))]


def seven_zip_number(value):
    """The 7z format's number: as many leading one bits in the first byte as bytes follow."""
    for extra in range(9):
        if extra == 8 or value < 1 << (7 * (extra + 1)):
            first = (0xFF00 >> extra) & 0xFF
            if extra < 8:
                first |= value >> (8 * extra)
            return bytes([first]) + value.to_bytes(8, "little")[:extra]


def copy_archive(name_units, data):
    """A 7z archive of one file stored with the Copy method, named by the UTF-16 units given
    (which need not be valid UTF-16)."""
    name = b"".join(struct.pack("<H", u) for u in name_units) + b"\0\0"
    n = seven_zip_number
    header = (b"\x01\x04"
              + b"\x06" + n(0) + n(1) + b"\x09" + n(len(data)) + b"\x00"
              + b"\x07\x0b" + n(1) + b"\x00" + n(1) + b"\x01\x00"
              + b"\x0c" + n(len(data)) + b"\x0a\x01" + struct.pack("<I", zlib.crc32(data)) + b"\x00"
              + b"\x00"
              + b"\x05" + n(1) + b"\x11" + n(len(name) + 1) + b"\x00" + name + b"\x00"
              + b"\x00")
    start = struct.pack("<QQI", len(data), len(header), zlib.crc32(header))
    return (b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(start)) + start
            + data + header)


class ReproducibleTest(unittest.TestCase):
    """The demo package built twice, in two folders, with everything varied that may vary."""

    def build(self, payload, cwd, out, env, umask, extra=()):
        args = ["build", "--payload", payload, "--out", out, "--title", "Demo Package",
                "--label", "Demo Package Setup", "--description", "Demo Package",
                "--product", "Demo Package", "--company", "Demo Makers",
                "--assembly-name", "Demo.Package", "--quiet"] + list(extra)
        done = run(args, cwd=cwd, env=env, umask=umask)
        self.assertEqual(0, done.returncode, done.stderr)
        return read(out)

    def test_a_varied_second_build_gives_the_same_bytes(self):
        first = scratch("repro-first")
        payload1 = os.path.join(first, "payload")
        shutil.copytree(DEMO_PAYLOAD, payload1)
        os.utime(os.path.join(payload1, "Main", "readme1.txt"), ns=(1, 1500000000123456789))
        # The second copy on a file system that lists names in the order they were made, if the
        # machine has one, so that the order differs from the first copy's.
        base2 = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else SCRATCH
        second = tempfile.mkdtemp(prefix="kvpack-repro-", dir=base2)
        self.addCleanup(shutil.rmtree, second, True)
        payload2 = os.path.join(second, "a", "deeper", "payload")
        copy_tree_reordered(payload1, payload2, 0o077)
        self.assertNotEqual(os.stat(os.path.join(payload1, "Main", "readme1.txt")).st_mode,
                            os.stat(os.path.join(payload2, "Main", "readme1.txt")).st_mode)
        if listing_orders(payload1) == listing_orders(payload2):
            print("note: the listing order of the payload could not be varied on this machine")

        image1 = self.build(payload1, first, os.path.join(first, "Demo.exe"),
                            {"TZ": "UTC", "LC_ALL": "C.UTF-8"}, 0o022)
        # The second build: another folder, time zone, locale and umask, and one processor as 7zz
        # sees it (where taskset is at hand).
        runner = ["taskset", "-c", "0"] if shutil.which("taskset") else []
        done = subprocess.run(
            runner + [KVPACK, "build", "--payload", payload2, "--out", os.path.join(second, "Other.exe"),
                      "--title", "Demo Package", "--label", "Demo Package Setup",
                      "--description", "Demo Package", "--product", "Demo Package",
                      "--company", "Demo Makers", "--assembly-name", "Demo.Package", "--quiet"],
            cwd=second, env=dict(os.environ, TZ="KVT-9", LC_ALL="C"),
            preexec_fn=lambda: os.umask(0o077), capture_output=True, text=True)
        self.assertEqual(0, done.returncode, done.stderr)
        image2 = read(os.path.join(second, "Other.exe"))
        self.assertEqual(len(image1), len(image2))
        self.assertEqual(image1, image2, "a second build of the same payload differs")

        # One byte of one file changed (its time kept): other bytes.
        changed = os.path.join(payload2, "Tools64", "tool3.txt")
        st = os.stat(changed)
        data = bytearray(read(changed))
        data[5] ^= 1
        write(changed, bytes(data))
        os.utime(changed, ns=(st.st_atime_ns, st.st_mtime_ns))
        image3 = self.build(payload2, second, os.path.join(second, "Changed.exe"), {}, 0o022)
        self.assertNotEqual(image1, image3)

    def test_times_follow_source_date_epoch(self):
        root = scratch("repro-times")
        payload = os.path.join(root, "payload")
        write(os.path.join(payload, "old.txt"), "old", mtime=1000000000)
        write(os.path.join(payload, "sub", "new.txt"), "new", mtime=2000000000)
        os.utime(os.path.join(payload, "sub"), (1900000000, 1900000000))
        out = os.path.join(root, "p.exe")
        cases = [
            ("no epoch: the runtime at 2000-01-01, the payload's own times", {}, [],
             EPOCH_2000, {"old.txt": 1000000000, "sub": 1900000000, "sub/new.txt": 2000000000}),
            ("an epoch: the runtime at it, the payload's own times", {"SOURCE_DATE_EPOCH": "1500000000"}, [],
             1500000000, {"old.txt": 1000000000, "sub": 1900000000, "sub/new.txt": 2000000000}),
            ("--clamp-times: no time after the epoch", {"SOURCE_DATE_EPOCH": "1500000000"},
             ["--clamp-times"], 1500000000,
             {"old.txt": 1000000000, "sub": 1500000000, "sub/new.txt": 1500000000}),
        ]
        for name, env, options, runtime_time, payload_times in cases:
            with self.subTest(name):
                done = run(["build", "--payload", payload, "--out", out, "-q"] + options, env=env)
                self.assertEqual(0, done.returncode, done.stderr)
                doc, _ = document("list", out)
                self.assertEqual({iso(runtime_time)}, {e["time"] for e in doc["runtime"]["entries"]})
                self.assertEqual({k: iso(v) for k, v in payload_times.items()},
                                 {e["name"]: e["time"] for e in doc["payload"]["entries"]})
        os.remove(out)
        for env, expected in [({}, "needs SOURCE_DATE_EPOCH"),
                              ({"SOURCE_DATE_EPOCH": "yesterday"}, "not a number of seconds")]:
            done = run(["build", "--payload", payload, "--out", out, "--clamp-times"], env=env)
            self.assertEqual(2, done.returncode)
            self.assertIn(expected, done.stderr)
            self.assertFalse(os.path.exists(out))


def make_large_payload(root):
    """Some 12 MB that take 7zz a few seconds at its strongest level: random words, repeated."""
    rng = random.Random(7)
    words = [bytes(rng.randrange(97, 123) for _ in range(rng.randrange(3, 12))) for _ in range(4000)]
    for i in range(3):
        chunks = []
        size = 0
        while size < 4 << 20:
            chunk = b" ".join(rng.choice(words) for _ in range(64)) + bytes(rng.randrange(256) for _ in range(64))
            chunks.append(chunk)
            size += len(chunk)
        write(os.path.join(root, "part%d.bin" % i), b"".join(chunks))


class ProgressTest(unittest.TestCase):
    """What kvpack build prints while it works, on a terminal, into a log and when quiet."""

    @classmethod
    def setUpClass(cls):
        cls.root = scratch("progress")
        cls.payload = os.path.join(cls.root, "payload")
        make_large_payload(cls.payload)
        cls.out = os.path.join(cls.root, "p.exe")

    def test_on_a_terminal_the_progress_line_is_rewritten_in_place(self):
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm"
            os.execv(KVPACK, [KVPACK, "build", "--payload", self.payload, "--out", self.out])
        output = b""
        while True:
            ready, _, _ = select.select([fd], [], [], 120)
            if not ready:
                break
            try:
                data = os.read(fd, 4096)
            except OSError:
                break
            if not data:
                break
            output += data
        _, status = os.waitpid(pid, 0)
        self.assertEqual(0, os.waitstatus_to_exitcode(status), output)
        text = output.decode(errors="replace")
        updates = [part for part in text.split("\r") if "%" in part]
        percents = sorted({int(u.split("%")[0].split()[-1]) for u in updates})
        self.assertGreaterEqual(len(percents), 3, "few progress updates: %r" % text)
        self.assertIn(100, percents)
        self.assertTrue(any("B/s  " in u and " left" in u for u in updates), text)
        self.assertIn("of 12.", text)
        self.assertIn("\x1b[K", text)
        lines = text.replace("\r\n", "\n").rstrip("\n").split("\n")
        self.assertIn("package image written", lines[-1])

    def test_in_a_log_one_line_per_phase(self):
        log = os.path.join(self.root, "build.log")
        with open(log, "w") as f:
            code = subprocess.run([KVPACK, "build", "--payload", self.payload, "--out", self.out],
                                  stdout=f, stderr=f).returncode
        output = read(log).decode()
        self.assertEqual(0, code, output)
        for control in "\r\b\x1b":
            self.assertNotIn(control, output)
        phases = ["kvpack: scanning the payload",
                  "kvpack: compressing the payload: 3 files, 12.",
                  "kvpack: making the runtime archive: ",
                  "kvpack: writing and checking " + self.out,
                  self.out + ": package image written: 3 files"]
        lines = output.splitlines()
        self.assertEqual(len(phases), len(lines), output)
        for phase, line in zip(phases, lines):
            self.assertTrue(line.startswith(phase), line)

    def test_quiet_prints_nothing_on_success_and_errors_only(self):
        empty = os.path.join(self.root, "with-empty")
        os.makedirs(os.path.join(empty, "hollow"), exist_ok=True)
        write(os.path.join(empty, "a.txt"), "a")
        done = run(["build", "--payload", empty, "--out", self.out, "--quiet"])
        self.assertEqual((0, "", ""), (done.returncode, done.stdout, done.stderr))
        os.remove(self.out)
        done = run(["build", "--payload", os.path.join(self.root, "missing"), "--out", self.out, "-q"])
        self.assertEqual(1, done.returncode)
        self.assertEqual(1, len(done.stderr.splitlines()), done.stderr)
        self.assertIn(self.out + " not written", done.stderr)
        self.assertFalse(os.path.exists(self.out))

    def test_levels(self):
        sizes = {}
        for level in ("0", "1", "9"):
            out = os.path.join(self.root, "level%s.exe" % level)
            done = run(["build", "--payload", self.payload, "--out", out, "--level", level, "-q"])
            self.assertEqual(0, done.returncode, done.stderr)
            doc, verified = document("verify", out)
            self.assertEqual(0, verified.returncode, verified.stderr)
            sizes[level] = doc["payload"]["size"]
        self.assertGreaterEqual(sizes["0"], 12 << 20, "level 0 stores")
        self.assertLess(sizes["9"], sizes["1"])
        self.assertLess(sizes["1"], sizes["0"])
        for bad in ("10", "x", "-1"):
            done = run(["build", "--payload", self.payload, "--out", self.out, "--level", bad])
            self.assertEqual(2, done.returncode, bad)


class JsonTest(unittest.TestCase):
    """list --json and verify --json over plain, 64-bit, signed, customised and damaged images."""

    @classmethod
    def setUpClass(cls):
        cls.root = scratch("json")
        cls.payload = os.path.join(cls.root, "payload")
        write(os.path.join(cls.payload, "readme.txt"), "hello\r\n", mtime=1302005228)
        write(os.path.join(cls.payload, "Docs", "Übersicht — ñ.txt"), "ü\r\n", mtime=1600000000)
        write(os.path.join(cls.payload, "Docs", "locked.txt"), "locked\r\n", mtime=1600000000)
        os.chmod(os.path.join(cls.payload, "Docs", "locked.txt"), 0o444)
        os.utime(os.path.join(cls.payload, "Docs"), (1500000000, 1500000000))
        cls.images = {}
        for arch in ("x86", "x64"):
            out = os.path.join(cls.root, arch + ".exe")
            done = run(["build", "--arch", arch, "--payload", cls.payload, "--out", out, "-q"])
            assert done.returncode == 0, done.stderr
            cls.images[arch] = out
        cls.version = run(["--version"]).stdout.split()[1]

    def check_layout(self, doc, image, arch):
        self.assertEqual(image, doc["file"])
        self.assertEqual(arch, doc["architecture"])
        self.assertEqual(self.version, doc["stub"]["version"])
        self.assertEqual(doc["stub"]["size"], doc["header"]["offset"])
        self.assertEqual(18, doc["header"]["size"])
        self.assertEqual(doc["header"]["offset"] + doc["header"]["size"], doc["payload"]["offset"])
        self.assertEqual(doc["header"]["payloadSize"], doc["payload"]["size"])
        self.assertEqual(doc["payload"]["offset"] + doc["payload"]["size"], doc["runtime"]["offset"])
        self.assertEqual(doc["declaredSize"], doc["runtime"]["offset"] + doc["runtime"]["size"])
        self.assertEqual(doc["header"]["declaredSize"], doc["declaredSize"])
        self.assertEqual(os.path.getsize(image), doc["actualSize"])
        data = read(image)
        self.assertEqual(b"KV", data[doc["header"]["offset"]:doc["header"]["offset"] + 2])
        self.assertEqual(b"7z\xbc\xaf\x27\x1c", data[doc["payload"]["offset"]:doc["payload"]["offset"] + 6])
        self.assertEqual(b"7z\xbc\xaf\x27\x1c", data[doc["runtime"]["offset"]:doc["runtime"]["offset"] + 6])
        library = doc["runtime"]["library"]
        self.assertEqual({"architecture": arch, "version": self.version}, library)

    def test_plain_images_of_both_architectures(self):
        for arch, image in self.images.items():
            with self.subTest(arch):
                listed, done = document("list", image)
                self.assertEqual(0, done.returncode, done.stderr)
                verified, done = document("verify", image)
                self.assertEqual(0, done.returncode, done.stderr)
                self.assertEqual({"outcome": "intact", "reason": None}, verified.pop("verify"))
                self.assertEqual(listed, verified)
                self.check_layout(listed, image, arch)
                self.assertIsNone(listed["signature"])
                entries = {e["name"]: e for e in listed["payload"]["entries"]}
                self.assertEqual({"Docs": (True, 0, "2017-07-14T02:40:00Z", 0x10, None),
                                  "Docs/locked.txt": (False, 8, "2020-09-13T12:26:40Z", 0x21, 0),
                                  "Docs/Übersicht — ñ.txt": (False, 4, "2020-09-13T12:26:40Z", 0x20, 0),
                                  "readme.txt": (False, 7, "2011-04-05T12:07:08Z", 0x20, 0)},
                                 {k: (e["folder"], e["size"], e["time"], e["attributes"], e["block"])
                                  for k, e in entries.items()})
                self.assertEqual({"files": 3, "folders": 1, "bytes": 19, "blocks": [19]},
                                 {k: listed["payload"][k] for k in ("files", "folders", "bytes", "blocks")})
                runtime = [e["name"] for e in listed["runtime"]["entries"]]
                self.assertIn("ZUDada.dll", runtime)
                self.assertEqual(len(runtime), len(listed["runtime"]["blocks"]))
                settings = listed["settings"]
                self.assertEqual(("Package", "Package Setup", "default", "1.0.0.0"),
                                 (settings["title"], settings["label"], settings["icon"],
                                  settings["file-version"]))
                self.assertEqual((None, False, [], False),
                                 (settings["dest"], settings["fixed-dest"], settings["run"],
                                  settings["unattended"]))

    def test_the_authors_settings(self):
        icon = os.path.join(self.root, "author.ico")
        subprocess.run(["bash", "-c", 'source "$1"; make_icon "$2" 16:16:32 32:32:8', "sh",
                        os.path.join(SOURCE, "tests", "data", "lib", "icons.sh"), icon], check=True)
        out = os.path.join(self.root, "settings.exe")
        texts = {"title": "Ächt Title", "label": "Setup \"quoted\"", "description": "Describes",
                 "company": "Makers & Co", "product": "The Product", "copyright": "(C) us",
                 "trademarks": "TM", "web-address": "https://example.org/",
                 "assembly-name": "Acme.Setup", "assembly-description": "An <xml> text"}
        args = ["build", "--payload", self.payload, "--out", out, "--icon", icon, "-q",
                "--dest", "%USERPROGRAMS%\\C#%x", "--fixed-dest", "--run", "Read", "readme.txt",
                "--run-ticked", "Start it", '"Docs\\locked.txt" --now', "--unattended",
                "--file-version", "2.3.4.5"]
        for key, value in texts.items():
            args += ["--" + key, value]
        done = run(args)
        self.assertEqual(0, done.returncode, done.stderr)
        settings, _ = document("list", out)
        runs = [{"caption": "Read", "program": "readme.txt", "arguments": "", "ticked": False},
                {"caption": "Start it", "program": "Docs\\locked.txt", "arguments": "--now",
                 "ticked": True}]
        expected = dict(texts, icon="custom", dest="%USERPROGRAMS%\\C#%x", run=runs,
                        unattended=True, **{"fixed-dest": True, "file-version": "2.3.4.5",
                                            "product-version": "2.3.4.5"})
        self.assertEqual(expected, {k: v for k, v in settings["settings"].items() if k in expected})

    def test_a_signed_image(self):
        image = self.images["x64"]
        key = os.path.join(self.root, "signer.key")
        cert = os.path.join(self.root, "signer.pem")
        signed = os.path.join(self.root, "signed.exe")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "30", "-subj", "/CN=Pipeline Signer"],
                       check=True, capture_output=True)
        if os.path.exists(signed):
            os.remove(signed)
        subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", image,
                        "-out", signed], check=True, capture_output=True)
        doc, done = document("verify", signed)
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertEqual("intact", doc["verify"]["outcome"])
        signature = doc["signature"]
        self.assertEqual(os.path.getsize(signed), signature["offset"] + signature["size"])
        self.assertEqual(doc["declaredSize"] + signature["padding"], signature["offset"])
        self.assertLess(signature["padding"], 8)
        self.assertEqual(os.path.getsize(image), doc["declaredSize"])

    def test_damaged_images_keep_their_exit_code(self):
        image = self.images["x86"]
        listed, _ = document("list", image)
        data = read(image)
        flipped = bytearray(data)
        flipped[listed["runtime"]["offset"] + listed["runtime"]["size"] - 300] ^= 0xFF
        cases = [
            ("a flipped runtime byte", bytes(flipped), "damaged", "runtime archive", True),
            ("one byte more", data + b"x", "damaged", "declares %d bytes" % len(data), False),
            ("cut after the stub", data[:listed["header"]["offset"] + 5], "damaged",
             "ends before the package header", False),
        ]
        for name, content, outcome, reason, has_payload in cases:
            with self.subTest(name):
                path = os.path.join(self.root, "damaged.exe")
                write(path, content)
                doc, done = document("verify", path)
                self.assertEqual(1, done.returncode)
                self.assertEqual(1, len(done.stderr.splitlines()), done.stderr)
                self.assertIn(path, done.stderr)
                self.assertEqual(outcome, doc["verify"]["outcome"])
                self.assertIn(reason, doc["verify"]["reason"])
                self.assertEqual("x86", doc["architecture"])
                self.assertEqual(has_payload, doc["payload"] is not None)
                self.assertEqual(len(content), doc["actualSize"])
        doc, done = document("verify", os.path.join(self.root, "none.exe"))
        self.assertEqual(1, done.returncode)
        self.assertEqual("unreadable", doc["verify"]["outcome"])
        self.assertIsNone(doc["architecture"])

    def test_names_that_are_not_utf16_are_escaped(self):
        image = self.images["x86"]
        listed, _ = document("list", image)
        data = read(image)
        runtime = data[listed["runtime"]["offset"]:]
        payload = copy_archive([0xD800, ord("x"), 0x4E2D, 0xDC00], b"lone surrogates")
        stub = data[:listed["header"]["offset"]]
        total = len(stub) + 18 + len(payload) + len(runtime)
        path = os.path.join(self.root, "surrogates.exe")
        write(path, stub + b"KV" + struct.pack("<QQ", len(payload), total) + payload + runtime)
        done = run(["verify", "--json", path])
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertIn('"name": "\\ud800x\u4e2d\\udc00"', done.stdout)
        doc = json.loads(done.stdout)
        self.assertEqual("\ud800x\u4e2d\udc00", doc["payload"]["entries"][0]["name"])


class PayloadTest(unittest.TestCase):
    """The payload as a new user meets it: every problem at once, merged folders, links."""

    def build(self, payloads, *options):
        out = os.path.join(SCRATCH, "payload-test.exe")
        if os.path.exists(out):
            os.remove(out)
        args = ["build", "--out", out] + list(options)
        for p in payloads:
            args += ["--payload", p]
        return run(args), out

    def test_every_problem_in_one_run(self):
        root = scratch("problems")
        write(os.path.join(root, "Same.txt"), "a")
        write(os.path.join(root, "same.txt"), "b")
        os.symlink("nothing", os.path.join(root, "dangling"))
        os.makedirs(os.path.join(root, "folder"))
        write(os.path.join(root, "folder", "x"), "x")
        os.symlink("folder", os.path.join(root, "to-folder"))
        for i in range(30):
            os.symlink("gone", os.path.join(root, "more%02d" % i))
        done, out = self.build([root])
        self.assertEqual(1, done.returncode)
        # The phase, 20 problems, the rest counted, the verdict.
        lines = done.stderr.splitlines()
        self.assertEqual(23, len(lines), done.stderr)
        self.assertEqual("kvpack: scanning the payload", lines[0])
        self.assertIn("dangling leads nowhere", lines[1])
        self.assertIn("... and 13 more problems", lines[21])
        self.assertEqual("kvpack: %s not written: the payload has 33 problems (listed above)" % out,
                         lines[22])
        self.assertFalse(os.path.exists(out))

    def test_merged_payload_folders(self):
        root = scratch("merge")
        one, two = os.path.join(root, "one"), os.path.join(root, "two")
        write(os.path.join(one, "docs", "a.txt"), "a")
        write(os.path.join(two, "docs", "b.txt"), "b")
        write(os.path.join(two, "top.txt"), "t")
        done, out = self.build([one, two], "-q")
        self.assertEqual(0, done.returncode, done.stderr)
        doc, _ = document("list", out)
        self.assertEqual(["docs", "docs/a.txt", "docs/b.txt", "top.txt"],
                         sorted(e["name"] for e in doc["payload"]["entries"]))
        write(os.path.join(two, "DOCS", "c.txt"), "c")
        write(os.path.join(two, "Top.TXT", "inner"), "a folder against a file")
        write(os.path.join(one, "top.txt"), "a file")
        done, out = self.build([one, two])
        self.assertEqual(1, done.returncode)
        self.assertIn("%s/docs and %s/DOCS would both be" % (one, two), done.stderr)
        self.assertIn("%s/top.txt and %s/Top.TXT would both be" % (one, two), done.stderr)
        self.assertIn("a file and a folder", done.stderr)
        self.assertFalse(os.path.exists(out))

    def test_links_to_folders_and_loops(self):
        root = scratch("links")
        write(os.path.join(root, "real", "inner.txt"), "i")
        os.symlink("real", os.path.join(root, "alias"))
        done, out = self.build([root])
        self.assertEqual(1, done.returncode)
        self.assertIn("alias leads to a folder", done.stderr)
        self.assertIn("--follow-links", done.stderr)
        done, out = self.build([root], "--follow-links", "-q")
        self.assertEqual(0, done.returncode, done.stderr)
        doc, _ = document("list", out)
        self.assertEqual(["alias", "alias/inner.txt", "real", "real/inner.txt"],
                         sorted(e["name"] for e in doc["payload"]["entries"]))
        os.symlink("..", os.path.join(root, "real", "parent"))
        done, out = self.build([root], "--follow-links")
        self.assertEqual(1, done.returncode)
        self.assertIn("real/parent leads back to a folder that holds it (a loop)", done.stderr)
        self.assertFalse(os.path.exists(out))

    def test_an_empty_folder_is_named(self):
        root = scratch("empty")
        write(os.path.join(root, "a.txt"), "a")
        os.makedirs(os.path.join(root, "hollow", "deeper"))
        done, out = self.build([root])
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertIn('kvpack: note: the payload folder "hollow" holds no files; the package '
                      'creates no empty folders', done.stderr)
        self.assertNotIn("hollow/deeper", done.stderr)


class VersionTest(unittest.TestCase):
    def test_versions_of_kvpack_its_products_and_7zz(self):
        done = run(["--version"])
        self.assertEqual(0, done.returncode)
        lines = done.stdout.splitlines()
        version = lines[0].split()[1]
        self.assertRegex(lines[0], r"^kvpack \d+\.\d+\.\d+ \(LZMA SDK \d+\.\d+\)$")
        bin_dir = os.path.dirname(os.path.realpath(KVPACK))
        sdk = lines[0].split("LZMA SDK ")[1].rstrip(")")
        self.assertEqual([
            "x86 stub:    %s/kvsfx.exe %s (LZMA SDK %s)" % (bin_dir, version, sdk),
            "x86 library: %s/runtime/ZUDada.dll %s" % (bin_dir, version),
            "x64 stub:    %s/x64/kvsfx.exe %s (LZMA SDK %s)" % (bin_dir, version, sdk),
            "x64 library: %s/x64/runtime/ZUDada.dll %s" % (bin_dir, version),
        ], lines[1:5])
        self.assertRegex(lines[5], r"^7zz: +\S+7zz \d+\.\d+$")


if __name__ == "__main__":
    KVPACK = os.path.abspath(sys.argv[1])
    SCRATCH = os.path.abspath(sys.argv[2])
    os.makedirs(SCRATCH, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
