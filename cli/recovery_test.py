#!/usr/bin/env python3
"""Recovery from the backup drive alone, through the real tarnwell-cli.

A lost profile folder is rebuilt from the set files in the destination (save
adopts them, import reads the profile copy kept there); damage to a set file,
its seal or a profile is reported, never restored as something else; more than
512 time points stay reachable.
"""
import ctypes
import os
import shutil
import struct
import tempfile
import unittest

from cli_test import CLI, ENGINE_CALLBACK, ENTRY, TRAILER, CliCase, engine_function, make_tree, snapshot


def flip(path, offset):
    """Flips one bit of the byte at offset (negative: from the end)."""
    os.chmod(path, 0o600)
    with open(path, "r+b") as f:
        f.seek(offset, os.SEEK_END if offset < 0 else os.SEEK_SET)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0x01]))


def table_offset(path):
    with open(path, "rb") as f:
        f.seek(-TRAILER, os.SEEK_END)
        return struct.unpack("<Q", f.read(8))[0]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class ScenarioTest(CliCase):
    """Full + 3 incremental + differential; the profile folder is lost."""

    def change(self, step):
        write(os.path.join(self.src, "docs", f"added {step}.txt"), f"new in step {step}\n" * step)
        write(os.path.join(self.src, "docs", "note 0.txt"), f"rewritten in step {step}\n")
        if step == 3:
            shutil.rmtree(os.path.join(self.src, "docs", "deep"))

    def test_profile_rebuilt_by_save_and_by_import(self):
        make_tree(self.src)
        self.save("P", "incremental")
        snapshots = []
        for step in range(4):
            if step:
                self.change(step)
            self.cli("backup", "P", "-q")
            snapshots.append(snapshot(self.src))
        self.save("P", "differential")
        self.change(4)
        self.cli("backup", "P", "-q")
        snapshots.append(snapshot(self.src))
        names = [os.path.basename(p) for p in self.set_files()]
        self.assertEqual(names, ["P_diff_c1_s5.twa", "P_full_c1_s1.twa", "P_inc_c1_s2.twa",
                                 "P_inc_c1_s3.twa", "P_inc_c1_s4.twa"])
        profiles = os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell")

        # The profile is made again under its name: save adopts the sets.
        shutil.rmtree(profiles)
        self.save("P", "incremental")
        self.restore_every_point("P", snapshots)
        self.change(5)
        self.cli("backup", "P", "-q")
        self.assertTrue(os.path.exists(os.path.join(self.dest, "P_inc_c1_s6.twa")))
        snapshots.append(snapshot(self.src))
        self.restore_every_point("P", snapshots)

        # Separately: the profile comes back from the copy beside the sets,
        # with the method and sources it had (incremental by now).
        shutil.rmtree(profiles)
        self.cli("import", self.dest)
        shown = self.cli("show", "P").stdout
        self.assertIn("incremental", shown)
        self.assertIn(self.src, shown)
        self.restore_every_point("P", snapshots)
        self.change(6)
        self.cli("backup", "P", "-q")
        self.assertTrue(os.path.exists(os.path.join(self.dest, "P_inc_c1_s7.twa")))
        snapshots.append(snapshot(self.src))
        self.restore_every_point("P", snapshots)
        r = self.cli("verify", "P", "--all")
        self.assertIn("7 sound", r.stdout)

        # An existing name is never overwritten; another name is.
        r = self.cli("import", self.dest, rc=1)
        self.assertIn("R46", r.stderr)
        self.cli("import", self.dest, "--name", "Q")
        self.assertEqual(len(self.cli("timepoints", "Q").stdout.splitlines()), 7)

    def test_drive_mounted_elsewhere(self):
        make_tree(self.src)
        self.save("P", "differential")
        self.cli("backup", "P", "-q")
        self.change(1)
        self.cli("backup", "P", "-q")
        expected = snapshot(self.src)
        moved = os.path.join(self.tmp, "other mount")
        os.rename(self.dest, moved)
        shutil.rmtree(os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell"))
        self.cli("import", moved)
        self.assertIn(moved, self.cli("show", "P").stdout)
        target = os.path.join(self.tmp, "restored")
        self.cli("restore", "P", "--latest", "--to", target, "-q")
        self.assertEqual(snapshot(os.path.join(target, "src")), expected)


class LeftoverTest(CliCase):
    def test_unrecorded_set_files_never_block_a_backup(self):
        write(os.path.join(self.src, "a.txt"), "one\n")
        self.save("P", "incremental")
        self.cli("backup", "P", "-q")
        write(os.path.join(self.src, "a.txt"), "two\n")
        self.cli("backup", "P", "-q")
        # The profile forgets its history (deleted and saved again while the
        # sets stay): the next backup meets P_full_c1_s1.twa, read-only.
        profiles = os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell")
        os.remove(os.path.join(profiles, "P.dat"))
        os.remove(os.path.join(profiles, "P.dat.sha256"))
        # An unfinished leftover of a killed run at the next set's name.
        leftover = os.path.join(self.dest, "P_inc_c1_s3.twa")
        write(leftover, "half a set")
        self.cli("adopt", "P", rc=1)  # no profile to adopt into
        self.save("P", "incremental")
        write(os.path.join(self.src, "a.txt"), "three\n")
        self.cli("backup", "P", "-q")
        points = self.cli("timepoints", "P").stdout.splitlines()
        self.assertEqual([p.split("\t")[2] for p in points],
                         [os.path.join(self.dest, n) for n in
                          ("P_full_c1_s1.twa", "P_inc_c1_s2.twa", "P_inc_c1_s3.twa")])
        target = os.path.join(self.tmp, "r")
        self.cli("restore", "P", "--latest", "--to", target, "-q")
        with open(os.path.join(target, "src", "a.txt")) as f:
            self.assertEqual(f.read(), "three\n")

    def test_adopt_reports_a_gap(self):
        write(os.path.join(self.src, "a.txt"), "x\n")
        self.save("P", "incremental")
        for i in range(4):
            write(os.path.join(self.src, "a.txt"), f"{i}\n")
            self.cli("backup", "P", "-q")
        missing = os.path.join(self.dest, "P_inc_c1_s3.twa")
        os.chmod(missing, 0o600)
        os.rename(missing, os.path.join(self.tmp, "away.twa"))
        os.remove(os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell", "P.dat"))
        r = self.save("P", "incremental")
        self.assertIn("W03", r.stderr)
        self.assertIn("P_inc_c1_s4.twa", r.stderr)
        self.assertEqual(len(self.cli("timepoints", "P").stdout.splitlines()), 2)
        # The chain goes on at set 3; the stale set 4 is older than the new
        # set 3, so the backup after that starts a new chain.
        self.cli("backup", "P", "-q")
        r = self.cli("backup", "P")
        self.assertIn("P_inc_c1_s4.twa", r.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.dest, "P_full_c2_s1.twa")))
        self.cli("verify", "P", "--all")


class DamageTest(CliCase):
    """One flipped bit at a time; each is reported, exit 1."""

    def setUp(self):
        super().setUp()
        make_tree(self.src)
        self.save("P", "incremental")
        self.cli("backup", "P", "-q")
        self.full = os.path.join(self.dest, "P_full_c1_s1.twa")

    def test_flipped_bits(self):
        size = os.path.getsize(self.full)
        table = table_offset(self.full)
        cases = [
            # name, file, offset, restore reports it, words in the text
            ("entry table", self.full, table + ENTRY + 10, True, ["R44", self.full, "entry table"]),
            ("trailer", self.full, size - TRAILER + 48, True, ["R44", self.full, "trailer"]),
            ("stream", self.full, 5, False, [self.full]),
            ("seal, file digest", self.full + ".sha256", 3, False, ["seal", self.full]),
            ("seal, table digest", self.full + ".sha256", -20, True, ["R44", self.full, "seal"]),
        ]
        pristine = {}
        for p in (self.full, self.full + ".sha256"):
            with open(p, "rb") as f:
                pristine[p] = f.read()
        for name, path, offset, restoreSees, words in cases:
            with self.subTest(name):
                for p, data in pristine.items():
                    os.chmod(p, 0o600)
                    with open(p, "wb") as f:
                        f.write(data)
                flip(path, offset)
                r = self.cli("verify", "P", rc=1)
                self.assertIn("DAMAGED", r.stdout)
                for word in words:
                    if word != "R44":
                        self.assertIn(word, r.stdout)
                target = os.path.join(self.tmp, "restored " + name)
                r = self.cli("restore", "P", "--latest", "--to", target, rc=1 if restoreSees else None)
                if restoreSees:
                    for word in words:
                        self.assertIn(word, r.stderr)
                    self.assertEqual(os.listdir(target) if os.path.exists(target) else [], [])
                elif name == "stream":
                    self.assertEqual(r.returncode, 1, r.stderr)

    def test_damaged_table_under_a_later_point(self):
        # The full set's table is read once, while the restore map and the
        # next backup's base state are built; the seal still decides first.
        with open(os.path.join(self.src, "later.txt"), "w") as f:
            f.write("added after the full backup\n")
        self.cli("backup", "P", "-q")
        flip(self.full, table_offset(self.full) + 2 * ENTRY + 10)
        target = os.path.join(self.tmp, "restored later")
        r = self.cli("restore", "P", "--latest", "--to", target, rc=1)
        for word in ("R44", self.full, "entry table"):
            self.assertIn(word, r.stderr)
        self.assertFalse(os.path.exists(target) and os.listdir(target))
        r = self.cli("backup", "P", rc=1)
        self.assertIn("R44", r.stderr)

    def test_damaged_profile_is_not_a_missing_one(self):
        profile = os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell", "P.dat")
        with open(profile, "rb") as f:
            data = f.read()
        sources = struct.unpack_from("<i", data, 2048)[0]
        chain_count = 2052 + 2048 * sources + 2073
        flip(profile, chain_count)
        for command in (["timepoints", "P"], ["show", "P"], ["backup", "P"],
                        ["restore", "P", "--latest", "--to", os.path.join(self.tmp, "r")]):
            with self.subTest(command[0]):
                r = self.cli(*command, rc=1)
                self.assertIn("R03", r.stderr)
                self.assertIn(profile, r.stderr)
                self.assertIn("damaged", r.stderr)
        r = self.cli("show", "absent", rc=1)
        self.assertIn("R03", r.stderr)
        self.assertIn("not found", r.stderr)
        self.assertNotIn("damaged", r.stderr)


class LimitsTest(CliCase):
    def test_latest_of_515_backups_is_the_newest(self):
        # Each backup is made cheap, not fewer: a one-file tree, full sets,
        # every folder on a memory file system where flushing costs nothing,
        # and the backups run in this process through the engine library the
        # CLI uses (no process start per backup). Only restores go through the
        # CLI. The engine fixes its profile folder on first use, so this is the
        # only test that loads the library into this process.
        shm = tempfile.mkdtemp(prefix="tarnwell-515-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
        self.addCleanup(shutil.rmtree, shm, True)
        for var in ("HOME", "XDG_DATA_HOME"):
            self.env[var] = os.environ[var] = os.path.join(shm, var.lower())
            os.makedirs(self.env[var])
        self.src = os.path.join(shm, "src")
        self.dest = os.path.join(shm, "dest")
        os.makedirs(self.dest)
        counter = os.path.join(self.src, "n.txt")
        write(counter, "0")
        self.save("P", "full")

        callback_type = ENGINE_CALLBACK
        run_backup = engine_function(5, ctypes.c_void_p, callback_type, ctypes.c_void_p)
        errors = []

        def on_message(message, value, context):
            if message == 1724:  # MSG_ERROR_TEXT
                errors.append(ctypes.wstring_at(value))
            return 0

        callback = callback_type(on_message)
        name = ctypes.create_string_buffer("P".encode("utf-16-le") + b"\0\0")
        for i in range(1, 516):
            with open(counter, "w") as f:
                f.write(str(i))
            self.assertEqual(run_backup(ctypes.addressof(name), callback, None), 1, errors)

        points = self.cli("timepoints", "P").stdout.splitlines()
        self.assertEqual(len(points), 515)
        self.assertTrue(points[-1].endswith("P_full_c515_s1.twa"), points[-1])
        for args, expected in ((["--latest"], "515"), (["--point", "514"], "514"), (["--point", "1"], "1")):
            target = os.path.join(shm, "restored " + expected)
            self.cli("restore", "P", *args, "--to", target, "-q")
            with open(os.path.join(target, "src", "n.txt")) as f:
                self.assertEqual(f.read(), expected)

    def test_destination_too_long_for_set_paths_is_refused_at_save(self):
        write(os.path.join(self.src, "a.txt"), "x")
        deep = os.path.join(self.dest, *(["d" * 50] * 4))
        os.makedirs(deep)
        self.cli("save", "P", "--method", "full", "--source", self.src, "--dest", deep, rc=1)
        self.cli("show", "P", rc=1)

    def test_sources_with_one_final_name_each_keep_their_folder(self):
        alice = os.path.join(self.tmp, "alice", "Documents")
        bob = os.path.join(self.tmp, "bob", "Documents")
        write(os.path.join(alice, "a.txt"), "alice's\n")
        write(os.path.join(bob, "a.txt"), "bob's\n")
        self.save("P", "incremental", sources=[alice, bob])
        self.cli("backup", "P", "-q")
        write(os.path.join(bob, "b.txt"), "bob's second\n")
        self.cli("backup", "P", "-q")
        for point in ("1", "2"):
            target = os.path.join(self.tmp, "r" + point)
            self.cli("restore", "P", "--point", point, "--to", target, "-q")
            below = os.path.join(target, "Drive(root)")
            self.assertEqual(snapshot(os.path.join(below, alice.lstrip("/"))), snapshot(alice))
            expected_bob = snapshot(bob)
            if point == "1":
                del expected_bob["b.txt"]
            self.assertEqual(snapshot(os.path.join(below, bob.lstrip("/"))), expected_bob)

    def test_verify_of_a_profile_creates_no_folder(self):
        profiles = os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell")
        self.cli("verify", "nobody", rc=1)
        self.cli("timepoints", "nobody", rc=1)
        self.cli("profiles")
        self.assertFalse(os.path.exists(profiles))


if __name__ == "__main__":
    unittest.main(verbosity=2)
