#!/usr/bin/env python3
"""Runs tarnwell-cli.exe under Wine against real folders.

The program comes from CMake (TARNWELL_CLI_EXE), Wine from the environment
(WINEPREFIX, made by scripts/test-windows.sh). Folders live below a Unix
temporary folder and reach the program as drive Z: paths. Each test uses
profile names of its own and removes them.
"""
import os
import shutil
import struct
import time
import subprocess
import tempfile
import unittest
import uuid

from cli_test import ENTRY, TRAILER, snapshot

CLI = os.environ.get("TARNWELL_CLI_EXE", "")
WINE = shutil.which("wine") or shutil.which("wine64") or "wine"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def cli(*args, check=True):
    env = dict(os.environ, WINEDEBUG="-all")
    result = subprocess.run([WINE, CLI, *args], capture_output=True, env=env, timeout=300)
    out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    err = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
    if check and result.returncode != 0:
        raise AssertionError(f"{args} ended with {result.returncode}: {out}{err}")
    return result.returncode, out, err


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


LINUX_CLI = os.environ.get("TARNWELL_LINUX_CLI", "")


def entries(path):
    """{relative path with '/': (attributes, fileSize, storedSize, checksum, creation, write, access, fullPath)}
    of a full set file."""
    with open(path, "rb") as f:
        data = f.read()
    table_offset, _, count = struct.unpack_from("<3Q", data, len(data) - TRAILER)
    out = {}
    for i in range(count):
        at = table_offset + i * ENTRY
        rel = data[at:at + 2048].decode("utf-16-le").split("\0", 1)[0]
        full = data[at + 2048:at + 4096].decode("utf-16-le").split("\0", 1)[0]
        attributes, size, stored = struct.unpack_from("<IQQ", data, at + 4096)
        checksum = data[at + 4116:at + 4148]
        creation, write, access = struct.unpack_from("<3Q", data, at + 4156)
        out[rel.replace("\\", "/")] = (attributes, size, stored, checksum, creation, write, access, full)
    return out


class WindowsCli(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarnwell-wincli-")
        self.name = "w" + uuid.uuid4().hex[:12]

    def tearDown(self):
        cli("delete", self.name, check=False)
        for folder, dirs, files in os.walk(self.dir):
            for entry in dirs + files:
                os.chmod(os.path.join(folder, entry), 0o700)
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_backups_restore_each_time_point(self):
        src = os.path.join(self.dir, "src", "Docs")
        write(os.path.join(src, "a.txt"), b"alpha\n")
        write(os.path.join(src, "sub", "deep", "b.bin"), os.urandom(300000))
        write(os.path.join(src, "caf\u00e9 \u00fcber.txt"), "unicode name".encode())
        write(os.path.join(src, "empty.txt"), b"")
        os.makedirs(os.path.join(src, "hollow"))
        dest = os.path.join(self.dir, "dest")
        os.makedirs(dest)
        cli("save", self.name, "--method", "incremental", "--source", windows_path(src), "--dest", windows_path(dest))
        cli("backup", self.name)
        first = snapshot(src)

        write(os.path.join(src, "a.txt"), b"alpha, changed\n")
        write(os.path.join(src, "sub", "new.txt"), b"added\n")
        os.remove(os.path.join(src, "empty.txt"))
        cli("backup", self.name)
        second = snapshot(src)

        self.assertEqual(sorted(os.listdir(dest)), sorted(
            [f"{self.name}_full_c1_s1.twa", f"{self.name}_inc_c1_s2.twa"] +
            [f"{self.name}_full_c1_s1.twa.{x}" for x in ("index", "sha256")] +
            [f"{self.name}_inc_c1_s2.twa.{x}" for x in ("index", "sha256")] +
            [f"{self.name}.tarnwell-profile", f"{self.name}.tarnwell-profile.sha256"]))
        _, points, _ = cli("timepoints", self.name)
        self.assertEqual(len(points.strip().splitlines()), 2, points)
        # Set paths are the platform's: backslashes below drive Z:.
        self.assertIn(windows_path(dest) + "\\" + self.name + "_full_c1_s1.twa", points)

        for point, expected in (("1", first), ("2", second)):
            out = os.path.join(self.dir, "out" + point)
            os.makedirs(out)
            cli("restore", self.name, "--point", point, "--to", windows_path(out))
            self.assertEqual(snapshot(os.path.join(out, "Docs")), expected, f"time point {point}")
        _, report, _ = cli("verify", self.name, "--all")
        self.assertIn("2 sound, 0 damaged", report)

    def test_missing_source_fails_with_its_text(self):
        dest = os.path.join(self.dir, "dest")
        os.makedirs(dest)
        missing = windows_path(os.path.join(self.dir, "nowhere"))
        cli("save", self.name, "--method", "full", "--source", missing, "--dest", windows_path(dest))
        code, out, err = cli("backup", self.name, check=False)
        self.assertNotEqual(code, 0)
        self.assertIn("Error R", out + err)
        self.assertEqual([f for f in os.listdir(dest) if f.endswith(".twa")], [])

    @unittest.skipUnless(LINUX_CLI, "TARNWELL_LINUX_CLI names no Linux build of the CLI")
    def test_same_tree_on_linux_and_windows(self):
        src = os.path.join(self.dir, "src", "Tree")
        write(os.path.join(src, "a.txt"), b"alpha\n" * 1000)
        write(os.path.join(src, "sub", "b.bin"), os.urandom(70000))
        write(os.path.join(src, "sub", "empty"), b"")
        os.makedirs(os.path.join(src, "hollow"))
        # Last access after the change time that setting it makes: reading
        # the files during the two backups leaves it as it is (relatime).
        now = int(time.time())
        for folder, dirs, files in os.walk(src, topdown=False):
            for entry in dirs + files:
                os.utime(os.path.join(folder, entry), (now + 3600, now - 3600))
        os.utime(src, (now + 3600, now - 3600))
        home = os.path.join(self.dir, "home")
        linux_env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
        linux_dest, windows_dest = os.path.join(self.dir, "linux"), os.path.join(self.dir, "windows")
        os.makedirs(linux_dest)
        os.makedirs(windows_dest)

        def linux(*args):
            subprocess.run([LINUX_CLI, *args], env=linux_env, check=True, capture_output=True, timeout=300)

        linux("save", self.name, "--method", "full", "--source", src, "--dest", linux_dest)
        linux("backup", self.name)
        cli("save", self.name, "--method", "full", "--source", windows_path(src), "--dest", windows_path(windows_dest))
        cli("backup", self.name)

        set_name = f"{self.name}_full_c1_s1.twa"
        on_linux = entries(os.path.join(linux_dest, set_name))
        on_windows = entries(os.path.join(windows_dest, set_name))
        self.assertEqual(sorted(on_linux), sorted(on_windows))
        for rel in on_linux:
            lin, win = on_linux[rel], on_windows[rel]
            # Sizes, stored streams' lengths, digests, last-write and last-access times agree.
            self.assertEqual(lin[1:4] + lin[5:7], win[1:4] + win[5:7], rel)
            # The creation time is the file system's birth time on Linux; Wine
            # reports the last-write time in its place.
            self.assertIn(win[4], (lin[4], lin[5]), rel)
            # The attribute words differ: POSIX mode in the high half on Linux.
            self.assertEqual(lin[0] & 0x10, win[0] & 0x10, rel)
            self.assertEqual(win[0] >> 16, 0, rel)
            # The full paths are each platform's spelling of one place.
            self.assertEqual(windows_path(lin[7]), win[7], rel)

        # Each restores on its own platform.
        linux_out, windows_out = os.path.join(self.dir, "linux-out"), os.path.join(self.dir, "windows-out")
        os.makedirs(linux_out)
        os.makedirs(windows_out)
        linux("restore", self.name, "--latest", "--to", linux_out)
        cli("restore", self.name, "--latest", "--to", windows_path(windows_out))
        self.assertEqual(snapshot(os.path.join(linux_out, "Tree")), snapshot(src))
        self.assertEqual(snapshot(os.path.join(windows_out, "Tree")), snapshot(src))


if __name__ == "__main__":
    if not CLI:
        raise SystemExit("TARNWELL_CLI_EXE is not set")
    unittest.main()
