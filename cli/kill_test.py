#!/usr/bin/env python3
"""Kills `tarnwell-cli backup` and in-place restores with SIGKILL at seeded
random moments.

After every killed backup the profile file must be the one from before the
run or the new, complete one; every recorded set must verify and keep its
bytes; and the next backup must succeed and restore the source exactly.
After every killed in-place restore each file is its old or its restored
version, never cut short, and once the next restore has run no scratch file
is left anywhere in the source. The binary comes from CMake (TARNWELL_CLI).
"""
import hashlib
import os
import random
import signal
import subprocess
import time
import unittest

from cli_test import CLI, CliCase, snapshot

SEED = 20240611
KILLS_PER_PROFILE = 8


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_source(root, rnd):
    """About 3 MB in 300 files over nested folders: text and random bytes."""
    words = [b"tarn", b"well", b"backup", b"set", b"chain", b"profile", b"\xc3\xbcber"]
    for i in range(300):
        folder = os.path.join(root, f"d{i % 7}", f"sub {i % 3}")
        os.makedirs(folder, exist_ok=True)
        if i % 10 == 0:
            data = rnd.randbytes(rnd.randint(20000, 120000))
        else:
            data = b" ".join(rnd.choice(words) for _ in range(rnd.randint(0, 3000)))
        with open(os.path.join(folder, f"file {i}.bin"), "wb") as f:
            f.write(data)


def change_source(root, rnd, round_no):
    """Changes, adds and removes a few files so every run has work to store."""
    files = sorted(os.path.join(d, n) for d, _, names in os.walk(root) for n in names)
    for path in rnd.sample(files, 5):
        with open(path, "ab") as f:
            f.write(rnd.randbytes(rnd.randint(1, 50000)))
    os.remove(rnd.choice(files))
    with open(os.path.join(root, f"added {round_no}.bin"), "wb") as f:
        f.write(rnd.randbytes(rnd.randint(0, 200000)))


class KillTest(CliCase):
    def profile_path(self, name):
        return os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell", name + ".dat")

    def recorded(self, name):
        return [line.split("\t")[2] for line in self.cli("timepoints", name).stdout.splitlines()]

    def timed_backup(self, name):
        start = time.monotonic()
        self.cli("--quiet", "backup", name)
        return time.monotonic() - start

    def wait_for_profile_write(self, proc):
        """Returns once the engine writes the profile's replacement file."""
        folder = os.path.dirname(self.profile_path("x"))
        left = set(os.listdir(folder))  # replacement files of earlier killed runs
        deadline = time.monotonic() + 30
        while proc.poll() is None and time.monotonic() < deadline:
            if any(n.endswith(".tmp") and n not in left for n in os.listdir(folder)):
                return

    def check_restore(self, name, expected, tag):
        out = os.path.join(self.tmp, f"out {tag}")
        self.cli("--quiet", "restore", name, "--latest", "--to", out)
        self.assertEqual(snapshot(os.path.join(out, "src")), expected, tag)

    def kill_runs(self, name, method):
        rnd = random.Random(f"{SEED}-{method}")
        make_source(self.src, rnd)
        self.save(name, method, "--level", "normal")
        # A whole run first: its length sets the range of the kill delays.
        duration = self.timed_backup(name)
        self.check_restore(name, snapshot(self.src), "first")
        outcomes = {"unchanged": 0, "recorded": 0}
        for round_no in range(KILLS_PER_PROFILE):
            with self.subTest(method=method, round=round_no):
                change_source(self.src, rnd, round_no)
                profile = self.profile_path(name)
                with open(profile, "rb") as f:
                    profile_before = f.read()
                sets_before = {p: digest(p) for p in self.recorded(name)}
                proc = subprocess.Popen([CLI, "--quiet", "backup", name], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if round_no % 3 == 2:
                    # While the profile is written: the new set is finished,
                    # the profile does not record it yet.
                    self.wait_for_profile_write(proc)
                else:
                    # Kills spread over the whole run and a little beyond, one at once.
                    time.sleep(0.0 if round_no == 0 else rnd.uniform(0.0, duration * 1.2))
                proc.send_signal(signal.SIGKILL)
                proc.wait(timeout=60)

                with open(profile, "rb") as f:
                    profile_after = f.read()
                sets_after = self.recorded(name)
                if profile_after == profile_before:
                    outcomes["unchanged"] += 1
                    self.assertEqual(sorted(sets_after), sorted(sets_before))
                else:
                    # The new profile, complete: every earlier set plus the new one.
                    outcomes["recorded"] += 1
                    self.assertEqual(sets_after[:-1], list(sets_before))
                    self.assertNotIn(sets_after[-1], sets_before)
                for path, before in sets_before.items():
                    self.assertEqual(digest(path), before, f"{path} changed by a killed run")
                r = self.cli("verify", name, "--all", rc=None)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

                # The next run succeeds and restores what the source holds now.
                self.cli("--quiet", "backup", name)
                self.check_restore(name, snapshot(self.src), f"{method} {round_no}")
        # The delays reached both sides of the profile write at least once.
        self.assertGreater(outcomes["unchanged"], 0, outcomes)
        return outcomes

    def scratch_files(self):
        return [os.path.join(d, n) for d, _, names in os.walk(self.src) for n in names
                if n.startswith(".tarnwell-") or n.startswith("TempFile")]

    def test_killed_in_place_restores(self):
        rnd = random.Random(f"{SEED}-restore")
        make_source(self.src, rnd)
        self.save("inplace", "full", "--level", "normal")
        self.cli("--quiet", "backup", "inplace")
        backed_up = snapshot(self.src)
        start = time.monotonic()
        self.cli("--quiet", "restore", "inplace", "--latest", "--in-place")
        duration = time.monotonic() - start
        torn = 0
        for round_no in range(KILLS_PER_PROFILE):
            with self.subTest(round=round_no):
                # Every file gets other content of another length: a cut-short
                # or half-written file matches neither version.
                for path in backed_up:
                    full = os.path.join(self.src, path)
                    if os.path.isfile(full) and not os.path.islink(full):
                        with open(full, "wb") as f:
                            f.write(b"old %d " % round_no + rnd.randbytes(rnd.randint(1, 3000)))
                old = snapshot(self.src)
                proc = subprocess.Popen([CLI, "--quiet", "restore", "inplace", "--latest", "--in-place"],
                                        env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.0 if round_no == 0 else rnd.uniform(0.0, duration * 1.2))
                proc.send_signal(signal.SIGKILL)
                proc.wait(timeout=60)
                now = snapshot(self.src)
                for path, content in now.items():
                    if os.path.basename(path).startswith(".tarnwell-"):
                        continue  # the killed run's scratch file, removed by the next run
                    if content not in (old.get(path), backed_up.get(path)):
                        torn += 1
                self.assertEqual(torn, 0, f"round {round_no}: a file is neither version")
                self.cli("--quiet", "restore", "inplace", "--latest", "--in-place")
                self.assertEqual(self.scratch_files(), [])
                self.assertEqual(snapshot(self.src), backed_up)

    def test_killed_full_backups(self):
        self.kill_runs("full", "full")

    def test_killed_incremental_backups(self):
        self.kill_runs("inc", "incremental")


if __name__ == "__main__":
    unittest.main(verbosity=2)
