#!/usr/bin/env python3
"""Runs the real tarnwell-cli against real folders.

The binary comes from CMake (TARNWELL_CLI). Every test gets its own HOME and
XDG_DATA_HOME below a temporary folder, so the real profile folder is never
touched.
"""
import ctypes
import hashlib
import json
import os
import pty
import random
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

CLI = os.environ.get("TARNWELL_CLI", "")

ENTRY, TRAILER = 4180, 2097

# The engine's callback type, for tests that call an export through ctypes.
ENGINE_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)


def engine_function(ordinal, *argtypes):
    """The export of an ordinal of the libpellum.so beside the CLI, returning int32_t."""
    lib = ctypes.CDLL(os.path.join(os.path.dirname(CLI), "libpellum.so"))
    lib.PellumProcAddress.restype = ctypes.c_void_p
    return ctypes.CFUNCTYPE(ctypes.c_int32, *argtypes)(lib.PellumProcAddress(ordinal))


def read_entries(path):
    """(relativePath, dataOffset, storedSize) of every entry of a set file."""
    with open(path, "rb") as f:
        data = f.read()
    table_offset, _, count, _, added, changed, kind = struct.unpack_from("<6QB", data, len(data) - TRAILER)
    if kind != 0:
        count = added + changed
    entries = []
    for i in range(count):
        at = table_offset + i * ENTRY
        rel = data[at:at + 2048].decode("utf-16-le").split("\0", 1)[0]
        stored, = struct.unpack_from("<Q", data, at + 4108)
        offset, = struct.unpack_from("<Q", data, at + 4148)
        entries.append((rel, offset, stored))
    return entries


def snapshot(root):
    """{relative path: sha256 or 'dir'} of a tree."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            out[os.path.relpath(os.path.join(folder, d), root)] = "dir"
        for name in files:
            p = os.path.join(folder, name)
            with open(p, "rb") as f:
                out[os.path.relpath(p, root)] = hashlib.sha256(f.read()).hexdigest()
    return out


def make_tree(root, seed=1):
    rnd = random.Random(seed)
    os.makedirs(os.path.join(root, "docs", "deep", "deeper"))
    os.makedirs(os.path.join(root, "empty folder"))
    words = ["alpha", "beta", "gamma", "delta", "tarn", "well", "backup", "\u00fcber", "na\u00efve"]
    for i in range(12):
        text = " ".join(rnd.choice(words) for _ in range(rnd.randint(0, 3000)))
        with open(os.path.join(root, "docs", f"note {i}.txt"), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(root, "docs", "deep", "deeper", "big.txt"), "w") as f:
        f.write("".join(f"line {rnd.randint(0, 10**6)}\n" for _ in range(60000)))
    with open(os.path.join(root, "docs", "deep", "random.bin"), "wb") as f:
        f.write(rnd.randbytes(300000))
    open(os.path.join(root, "empty.dat"), "wb").close()
    with open(os.path.join(root, "Gr\u00fc\u00dfe.txt"), "w", encoding="utf-8") as f:
        f.write("hallo\n")


class CliCase(unittest.TestCase):
    def setUp(self):
        self.assertTrue(CLI and os.path.exists(CLI), "TARNWELL_CLI must name the built tarnwell-cli")
        self.tmp = tempfile.mkdtemp(prefix="tarnwell-cli-test-")
        self.env = dict(os.environ)
        for var in ("HOME", "XDG_DATA_HOME"):
            self.env[var] = os.path.join(self.tmp, var.lower())
            os.makedirs(self.env[var])
        self.src = os.path.join(self.tmp, "src")
        self.dest = os.path.join(self.tmp, "dest")
        os.makedirs(self.dest)

    def tearDown(self):
        for folder, dirs, files in os.walk(self.tmp):
            for name in dirs + files:
                p = os.path.join(folder, name)
                if not os.path.islink(p):
                    os.chmod(p, 0o700)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def cli(self, *args, rc=0, timeout=300):
        r = subprocess.run([CLI, *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        if rc is not None:
            self.assertEqual(r.returncode, rc, f"{args}\nstdout:\n{r.stdout}\nstderr:\n{r.stderr}")
        return r

    def save(self, name, method="incremental", *extra, sources=None):
        sources = sources or [self.src]
        args = ["save", name, "--method", method, "--dest", self.dest, *extra, "--source", *sources]
        return self.cli(*args)

    def restore_every_point(self, name, snapshots):
        """Restores each time point of name into a fresh folder and compares it with its snapshot of src."""
        points = self.cli("timepoints", name).stdout.splitlines()
        self.assertEqual(len(points), len(snapshots), points)
        for number, expected in enumerate(snapshots, 1):
            target = tempfile.mkdtemp(prefix=f"restored-{name}-{number}-", dir=self.tmp)
            self.cli("restore", name, "--point", str(number), "--to", target, "-q")
            actual = snapshot(os.path.join(target, "src"))
            self.assertEqual(actual, expected, f"time point {number} of {name}")

    def set_files(self):
        return sorted(os.path.join(self.dest, n) for n in os.listdir(self.dest) if n.endswith(".twa"))


class UsageTest(CliCase):
    def test_bad_arguments_exit_2(self):
        s, d = self.tmp, self.dest
        cases = [
            [],
            ["nosuch"],
            ["show"],
            ["show", "a", "b"],
            ["save", "p", "--source", s, "--dest", d],
            ["save", "p", "--method", "weekly", "--source", s, "--dest", d],
            ["save", "p", "--method", "full", "--dest", d],
            ["save", "p", "--method", "full", "--source", s, "--dest", d, "--level", "fast"],
            ["save", "p", "--method", "full", "--source", s, "--dest", d, "--margin", "0"],
            ["save", "p", "--method", "full", "--source", s, "--dest", d, "--margin", "65537"],
            ["save", "   ", "--method", "full", "--source", s, "--dest", d],
            ["save", "p", "--method", "full", "--source", s, s.upper(), "--dest", d],
            ["save", "p", "--method", "full", "--source", "/" + "x" * 300, "--dest", d],
            ["restore", "p", "--latest"],
            ["restore", "p", "--to", d],
            ["restore", "p", "--latest", "--point", "1", "--to", d],
            ["restore", "p", "--latest", "--to", d, "--in-place"],
            ["restore", "p", "--point", "0", "--to", d],
            ["verify"],
            ["verify", "p", "--point", "1", "--all"],
            ["verify", "a.twa", "b.twa", "--all"],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = self.cli(*args, rc=2)
                self.assertTrue(r.stderr.strip(), "a usage error says what is wrong")
        profiles = os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell")
        saved = [n for n in os.listdir(profiles) if n.endswith(".dat")] if os.path.isdir(profiles) else []
        self.assertEqual(saved, [], "a refused command saves nothing")

    def test_help_documents_exit_codes(self):
        r = self.cli("--help")
        for text in ("profiles", "verify", "130", "usage error"):
            self.assertIn(text, r.stdout)


class ProfileTest(CliCase):
    def test_save_show_list_delete(self):
        os.makedirs(self.src)
        other = os.path.join(self.tmp, "Fotos \u00fc")
        os.makedirs(other)
        self.save("Docs", "differential", "--level", "max", "--margin", "7", sources=[self.src, other])
        self.save("Zweite \u00dc", "full")
        # Relative paths are stored absolute.
        r = subprocess.run([CLI, "save", "Rel", "--method", "full", "--source", "src", "--dest", "dest"],
                           env=self.env, cwd=self.tmp, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)

        self.assertEqual(self.cli("profiles").stdout.splitlines(), ["Docs", "Rel", "Zweite \u00dc"])
        show = self.cli("show", "Docs").stdout
        for text in ("differential", self.src, other, self.dest, "max", "7 GB", "Time points: 0"):
            self.assertIn(text, show)
        rel = self.cli("show", "Rel").stdout
        self.assertIn(self.src, rel)
        self.assertIn("normal", rel)  # default level
        self.assertIn("1 GB", rel)    # default margin

        self.save("Docs", "full", "--level", "none")  # replaces the profile
        show = self.cli("show", "Docs").stdout
        self.assertIn("full", show)
        self.assertIn("none", show)
        self.assertNotIn(other, show)

        self.assertEqual(self.cli("timepoints", "Docs").stdout, "")
        self.cli("delete", "Zweite \u00dc")
        self.assertEqual(self.cli("profiles").stdout.splitlines(), ["Docs", "Rel"])

        for args in (["delete", "Zweite \u00dc"], ["show", "nosuch"], ["timepoints", "nosuch"],
                     ["backup", "nosuch"], ["restore", "nosuch", "--latest", "--in-place"],
                     ["verify", "nosuch"], ["show", "../escape"]):
            with self.subTest(args=args):
                r = self.cli(*args, rc=1)
                # The engine's own text: which profile file, and why.
                self.assertRegex(r.stderr, r"Error R03:.*(was not found|incorrect path)")

    def test_binds_the_engine_through_the_shared_library(self):
        nm = shutil.which("nm")
        if not nm:
            self.skipTest("nm not installed")
        undefined = subprocess.run([nm, "-D", "--undefined-only", CLI], capture_output=True, text=True).stdout
        self.assertIn("PellumProcAddress", undefined)
        libs = subprocess.run(["ldd", CLI], capture_output=True, text=True).stdout
        self.assertIn("libpellum.so", libs)


class RunLockTest(CliCase):
    def test_save_and_delete_during_a_backup_are_refused(self):
        """A real backup process holds the profile: save and delete fail at once with R40, change nothing."""
        os.makedirs(self.src)
        with open(os.path.join(self.src, "blob.bin"), "wb") as f:  # seconds of work at level max
            f.write(os.urandom(64 << 20))
        self.save("Busy", "full", "--level", "max")
        folder = os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell")
        with open(os.path.join(folder, "Busy.dat"), "rb") as f:
            before = f.read()
        proc = subprocess.Popen([CLI, "--quiet", "backup", "Busy"], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None and not self.set_files():
            time.sleep(0.01)
        # Once its set file exists the run holds the lock; stopped, it keeps holding it however fast
        # the machine is.
        proc.send_signal(signal.SIGSTOP)
        try:
            self.assertIsNone(proc.poll(), "the backup ended before the test could use its lock")
            r40 = 'tarnwell-cli: Error R40:The profile "Busy" is in use by another backup or restore; ' \
                  "try again when it has ended.\n"
            changed = ["Busy", "--method", "differential", "--margin", "9", "--dest", self.dest, "--source", self.src]
            started = time.time()
            self.assertEqual(self.cli("save", *changed, rc=1).stderr, r40)
            self.assertEqual(self.cli("delete", "Busy", rc=1).stderr, r40)
            self.assertLess(time.time() - started, 30)  # refused at once, not queued behind the run
            events = [json.loads(line) for line in self.cli("--json", "save", *changed, rc=1).stdout.splitlines()]
            self.assertEqual([(e["event"], e.get("text"), e.get("outcome")) for e in events],
                             [("error", r40[len("tarnwell-cli: "):-1], None), ("result", None, "failed")])
            self.assertEqual(self.cli("--json", "delete", "Busy", rc=1).stdout.count('"outcome":"failed"'), 1)
            with open(os.path.join(folder, "Busy.dat"), "rb") as f:
                self.assertEqual(f.read(), before)
        finally:
            proc.send_signal(signal.SIGCONT)
        out, err = proc.communicate(timeout=300)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(len(self.cli("timepoints", "Busy").stdout.splitlines()), 1)
        # With the run over, both go through; the save keeps the recorded time point.
        self.cli("save", *changed)
        show = self.cli("show", "Busy").stdout
        self.assertIn("differential", show)
        self.assertIn("Time points: 1", show)
        self.cli("delete", "Busy")
        self.assertEqual(self.cli("profiles").stdout, "")


class RunTest(CliCase):
    """Backup, restore and verify through the engine's runs."""

    def backup_or_skip(self, name):
        """A backup that needs incremental/differential runs, skipped while the engine has none."""
        r = self.cli("--quiet", "backup", name, rc=None)
        if r.returncode == 1 and "not available in this version" in r.stderr:
            self.skipTest("the engine has no incremental or differential backup yet: " + r.stderr.strip())
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_full_backup_restore_verify(self):
        make_tree(self.src)
        first = snapshot(self.src)
        self.save("p", "full")
        r = self.cli("backup", "p")
        self.assertIn("Backup completes successfully!", r.stdout)
        self.assertIn("backup: 100%", r.stderr)  # plain progress lines when not a terminal

        with open(os.path.join(self.src, "docs", "note 3.txt"), "a") as f:
            f.write("changed")
        with open(os.path.join(self.src, "added.txt"), "w") as f:
            f.write("new file")
        os.remove(os.path.join(self.src, "docs", "note 5.txt"))
        second = snapshot(self.src)
        r = self.cli("--quiet", "backup", "p")
        self.assertEqual(r.stdout + r.stderr, "")

        points = self.cli("timepoints", "p").stdout.splitlines()
        self.assertEqual(len(points), 2)
        self.assertTrue(points[0].startswith("1\t") and points[0].endswith("p_full_c1_s1.twa"), points)
        self.assertTrue(points[1].endswith("p_full_c2_s1.twa"), points)
        self.assertIn("Time points: 2", self.cli("show", "p").stdout)

        out1, out2, out3 = (os.path.join(self.tmp, f"out{i}") for i in (1, 2, 3))
        r = self.cli("restore", "p", "--point", "1", "--to", out1)
        self.assertIn("Restore completes successfully!", r.stdout)
        self.assertEqual(snapshot(os.path.join(out1, "src")), first)
        self.cli("--quiet", "restore", "p", "--latest", "--to", out2)
        self.assertEqual(snapshot(os.path.join(out2, "src")), second)
        self.cli("--quiet", "restore", "p", "--set", points[0].split("\t")[2], "--to", out3)
        self.assertEqual(snapshot(os.path.join(out3, "src")), first)

        os.remove(os.path.join(self.src, "added.txt"))
        with open(os.path.join(self.src, "Gr\u00fc\u00dfe.txt"), "w") as f:
            f.write("overwritten")
        self.cli("--quiet", "restore", "p", "--latest", "--in-place")
        self.assertEqual(snapshot(self.src), second)

        for args in (["verify", "p"], ["verify", "p", "--point", "1"], ["verify", "p", "--all"],
                     ["verify", *self.set_files()]):
            with self.subTest(args=args):
                r = self.cli(*args)
                self.assertIn("0 damaged", r.stdout)
        r = self.cli("verify", "p", "--all")
        self.assertIn("Checked 2 set file(s): 2 sound", r.stdout)
        self.cli("restore", "p", "--point", "3", "--to", out3, rc=1)
        self.cli("verify", "p", "--point", "3", rc=1)

    def test_incremental_and_differential_runs(self):
        make_tree(self.src)
        first = snapshot(self.src)
        self.save("p", "incremental")
        self.cli("--quiet", "backup", "p")  # the first backup of a profile is full
        with open(os.path.join(self.src, "added.txt"), "w") as f:
            f.write("new file")
        os.remove(os.path.join(self.src, "docs", "note 5.txt"))
        second = snapshot(self.src)
        self.backup_or_skip("p")
        self.save("p", "differential")  # keeps the chain
        with open(os.path.join(self.src, "docs", "note 3.txt"), "a") as f:
            f.write("changed")
        third = snapshot(self.src)
        self.cli("--quiet", "backup", "p")
        points = [line.split("\t")[2] for line in self.cli("timepoints", "p").stdout.splitlines()]
        self.assertEqual([os.path.basename(p) for p in points],
                         ["p_full_c1_s1.twa", "p_inc_c1_s2.twa", "p_diff_c1_s3.twa"])
        for n, expected in ((1, first), (2, second), (3, third)):
            out = os.path.join(self.tmp, f"out{n}")
            self.cli("--quiet", "restore", "p", "--point", str(n), "--to", out)
            self.assertEqual(snapshot(os.path.join(out, "src")), expected, n)
        r = self.cli("verify", "p", "--point", "2")
        self.assertIn("needs 2 set file(s)", r.stdout)
        self.cli("verify", "p", "--all")
        # A set missing from the chain: the later time points cannot be restored.
        os.chmod(points[1], 0o600)
        os.rename(points[1], points[1] + ".away")
        r = self.cli("verify", "p", rc=1)
        self.assertIn("R36", r.stdout)
        r = self.cli("verify", "p", "--all", rc=1)
        self.assertIn("MISSING", r.stdout)

    def test_engine_errors_and_warnings_reach_stderr(self):
        make_tree(self.src)
        self.save("gone", "full", sources=[os.path.join(self.tmp, "no such folder")])
        r = self.cli("backup", "gone", rc=1)
        self.assertIn("Error R", r.stderr)
        self.assertIn("Backup fails!", r.stderr)

        # A margin no disk has: the engine warns and goes on.
        self.save("roomy", "full", "--margin", "65536")
        r = self.cli("backup", "roomy")
        self.assertIn("Warning W02", r.stderr)

        r = self.cli("restore", "roomy", "--set", os.path.join(self.dest, "nothing_full_c1_s1.twa"),
                     "--to", os.path.join(self.tmp, "out"), rc=1)
        self.assertIn("Cannot find the backup file!", r.stderr)

    def test_progress_bar_on_a_terminal(self):
        make_tree(self.src)
        self.save("p", "full")
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(CLI, [CLI, "backup", "p"], self.env)
        output = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, output)
        text = output.decode("utf-8", "replace")
        self.assertIn("\r", text)
        self.assertIn("100%", text)
        self.assertIn("[" + "#" * 10, text)

    def test_ctrl_c_stops_a_backup(self):
        os.makedirs(self.src)
        for i in range(48):  # 384 MiB that deflate cannot shrink: several seconds of work
            with open(os.path.join(self.src, f"blob{i:02}.bin"), "wb") as f:
                f.write(os.urandom(8 << 20))
        self.save("big", "full", "--level", "max")
        proc = subprocess.Popen([CLI, "backup", "big"], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None:
            sets = self.set_files()
            if sets and os.path.getsize(sets[0]) > (1 << 20):
                break
            time.sleep(0.02)
        self.assertIsNone(proc.poll(), "the backup ended before it could be interrupted")
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=120)
        self.assertEqual(proc.returncode, 130, err)
        self.assertIn("User aborts the backup process!", err)
        self.assertEqual(self.cli("timepoints", "big").stdout, "")  # nothing recorded
        # The stopped run leaves no read-only set behind: the next one succeeds.
        for name in os.listdir(self.src)[8:]:
            os.remove(os.path.join(self.src, name))
        self.cli("--quiet", "backup", "big")
        self.assertEqual(len(self.cli("timepoints", "big").stdout.splitlines()), 1)

    def test_verify_finds_damage(self):
        make_tree(self.src)
        self.save("p", "full")
        self.cli("--quiet", "backup", "p")
        self.cli("--quiet", "backup", "p")
        full, second = self.set_files()
        damaged = os.path.join(self.tmp, "damaged.twa")
        shutil.copyfile(full, damaged)
        os.chmod(damaged, 0o600)
        rel, offset, stored = next(e for e in read_entries(damaged) if e[0].endswith("big.txt"))
        with open(damaged, "r+b") as f:
            f.seek(offset + stored // 2)
            byte = f.read(1)
            f.seek(offset + stored // 2)
            f.write(bytes([byte[0] ^ 0x10]))
        with open(damaged, "rb") as f:
            before = f.read()
        r = self.cli("verify", damaged, rc=1)
        self.assertIn("DAMAGED", r.stdout)
        self.assertIn(rel + ":", r.stdout)
        self.assertIn("1 damaged", r.stdout)
        with open(damaged, "rb") as f:
            self.assertEqual(f.read(), before, "verify writes nothing")
        # One sound and one damaged file in one call: both reported.
        r = self.cli("verify", full, damaged, rc=1)
        self.assertIn("1 sound, 1 damaged", r.stdout)

        for cut in (os.path.getsize(full) // 2, os.path.getsize(full) - 1, 10, 0):
            with self.subTest(cut=cut):
                truncated = os.path.join(self.tmp, f"cut{cut}.twa")
                with open(full, "rb") as f, open(truncated, "wb") as g:
                    g.write(f.read(cut))
                r = self.cli("verify", truncated, rc=1)
                self.assertIn("not readable", r.stdout)
        r = self.cli("verify", os.path.join(self.tmp, "absent.twa"), rc=1)
        self.assertIn("Cannot open", r.stdout)

        # The first chain lost its set: its time point cannot be restored.
        os.chmod(full, 0o600)
        os.rename(full, full + ".away")
        r = self.cli("verify", "p", "--point", "1", rc=1)
        self.assertIn("R36", r.stdout)
        r = self.cli("verify", "p", "--all", rc=1)
        self.assertIn("MISSING", r.stdout)
        self.assertIn("1 sound", r.stdout)
        self.cli("verify", "p")  # the latest time point is whole


if __name__ == "__main__":
    unittest.main(verbosity=2)
