#!/usr/bin/env python3
"""The offsite copy through rclone, against a real SFTP server on 127.0.0.1.

Each test starts `rclone serve sftp` of a temporary folder with a user and a
password and points a temporary rclone configuration at it (RCLONE_CONFIG):
a chain copied offsite is restored after the destination is lost, and
imported after the profile folder is lost too; an upload cut off by the
server's end is reported and completed by the next run; a set altered offsite
is caught by `offsite --check` and by the fetch before a restore.
"""
import ctypes
import os
import secrets
import shutil
import socket
import subprocess
import time
import unittest

from cli_test import CLI, ENGINE_CALLBACK, CliCase, engine_function, make_tree, snapshot

RCLONE = shutil.which("rclone")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read(path):
    with open(path, "rb") as f:
        return f.read()


class SftpServer:
    """`rclone serve sftp` of folder on a fixed loopback port (restartable)."""

    def __init__(self, folder, env):
        self.folder, self.env = folder, env
        self.port = free_port()
        self.user, self.password = "tarn", secrets.token_hex(12)
        self.process = None

    def start(self):
        log = self.folder + ".log"
        with open(log, "w") as f:
            self.process = subprocess.Popen(
                [RCLONE, "serve", "sftp", self.folder, "--addr", f"127.0.0.1:{self.port}",
                 "--user", self.user, "--pass", self.password],
                env=self.env, stdout=subprocess.DEVNULL, stderr=f)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and self.process.poll() is None:
            with open(log) as f:
                if "listening on" in f.read():
                    return
            time.sleep(0.05)
        raise AssertionError("rclone serve sftp did not start: " + open(log).read())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)
        self.process = None


class OffsiteCase(CliCase):
    # rclone keeps the server's host keys in its cache folder: made once for all tests.
    cache = None

    @classmethod
    def setUpClass(cls):
        assert RCLONE, "rclone is not installed (scripts/setup.sh test installs it)"
        cls.cache = os.path.join(os.path.dirname(CLI), "offsite-test-cache")
        os.makedirs(cls.cache, exist_ok=True)

    def setUp(self):
        super().setUp()
        self.env["XDG_CACHE_HOME"] = self.cache
        self.served = os.path.join(self.tmp, "served")
        os.makedirs(self.served)
        self.server = SftpServer(self.served, self.env)
        self.server.start()
        self.obscured = subprocess.run([RCLONE, "obscure", self.server.password], env=self.env,
                                       capture_output=True, text=True, check=True).stdout.strip()
        config = os.path.join(self.tmp, "rclone.conf")
        with open(config, "w") as f:
            f.write(f"[offsite]\ntype = sftp\nhost = 127.0.0.1\nport = {self.server.port}\n"
                    f"user = {self.server.user}\npass = {self.obscured}\n")
        # A lost server fails fast instead of after rclone's usual retries.
        self.env.update(RCLONE_CONFIG=config, RCLONE_RETRIES="1", RCLONE_LOW_LEVEL_RETRIES="1",
                        RCLONE_CONTIMEOUT="5s")
        self.remote_folder = os.path.join(self.served, "backups")

    def tearDown(self):
        self.server.stop()
        super().tearDown()

    def cli(self, *args, rc=0, timeout=300):
        r = super().cli(*args, rc=rc, timeout=timeout)
        for secret in (self.server.password, self.obscured):
            self.assertNotIn(secret, r.stdout + r.stderr, f"{args} printed a secret")
        return r

    def remote_names(self):
        return sorted(os.listdir(self.remote_folder)) if os.path.isdir(self.remote_folder) else []

    def local_names(self):
        """The destination's files that the offsite copy mirrors: all but the
        browsing indexes beside the sets, which stay local."""
        return sorted(n for n in os.listdir(self.dest) if not n.endswith(".twa.index"))


class OffsiteRecoveryTest(OffsiteCase):
    def test_chain_restored_from_offsite_then_imported_from_it_alone(self):
        make_tree(self.src)
        self.save("P", "incremental", "--offsite", "offsite:backups")
        self.assertIn("Offsite:     offsite:backups", self.cli("show", "P").stdout)
        snapshots = []
        for step in range(3):
            if step:
                with open(os.path.join(self.src, "docs", f"step {step}.txt"), "w") as f:
                    f.write(f"step {step}\n" * 100)
                os.remove(os.path.join(self.src, "docs", f"note {step}.txt"))
            self.cli("backup", "P", "-q")
            snapshots.append(snapshot(self.src))
        self.save("P", "differential", "--offsite", "offsite:backups")
        shutil.rmtree(os.path.join(self.src, "docs", "deep"))
        self.cli("backup", "P", "-q")
        snapshots.append(snapshot(self.src))

        local = self.local_names()
        self.assertEqual(local, self.remote_names())
        self.assertEqual(len([n for n in local if n.endswith(".twa")]), 4, local)
        for name in local:
            self.assertEqual(read(os.path.join(self.dest, name)), read(os.path.join(self.remote_folder, name)), name)
        self.assertIn("is complete and matches its seals", self.cli("offsite", "P", "--check").stdout)

        # The backup drive is lost. Listing time point 2 fetches its chain up
        # to it, no more; every time point comes back.
        shutil.rmtree(self.dest)
        listed = self.cli("ls", "P", "--point", "2").stdout
        self.assertIn("step 1.txt", listed)
        self.assertEqual(sorted(n for n in os.listdir(self.dest) if n.endswith(".twa")),
                         ["P_full_c1_s1.twa", "P_inc_c1_s2.twa"])
        latest = os.path.join(self.tmp, "latest")
        self.cli("restore", "P", "--latest", "--to", latest, "-q")
        self.assertEqual(snapshot(os.path.join(latest, "src")), snapshots[-1])
        self.restore_every_point("P", snapshots)
        for name in os.listdir(self.dest):
            if name.endswith(".twa"):
                self.assertEqual(os.stat(os.path.join(self.dest, name)).st_mode & 0o777, 0o400, name)

        # The computer is lost too: the profile comes back from offsite alone.
        shutil.rmtree(self.dest)
        shutil.rmtree(os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell"))
        elsewhere = os.path.join(self.tmp, "new drive")
        self.cli("import", "offsite:backups", "--dest", elsewhere)
        shown = self.cli("show", "P").stdout
        self.assertIn(f"Destination: {elsewhere}", shown)
        self.assertIn("Offsite:     offsite:backups", shown)
        self.restore_every_point("P", snapshots)
        r = self.cli("import", "offsite:backups", rc=1)
        self.assertIn("R46", r.stderr)

        # Without --dest the sets go where the profile copy says they were.
        self.cli("import", "offsite:backups", "--name", "Q")
        self.assertEqual(sorted(os.listdir(self.dest)), sorted(os.listdir(elsewhere)))
        self.cli("backup", "Q", "-q")

    def test_prune_removes_the_same_chains_offsite(self):
        make_tree(self.src)
        self.save("P", "full", "--offsite", "offsite:backups")
        for _ in range(3):
            self.cli("backup", "P", "-q")
        shown = self.cli("prune", "P", "--keep-chains", "1").stdout
        for chain in (1, 2):
            for name in (f"P_full_c{chain}_s1.twa", f"P_full_c{chain}_s1.twa.sha256"):
                self.assertIn(f"offsite:backups/{name}  (chain {chain})", shown)
        self.assertEqual(self.remote_names(), self.local_names())
        self.assertEqual(self.remote_names(), ["P.tarnwell-profile", "P.tarnwell-profile.sha256",
                                               "P_full_c3_s1.twa", "P_full_c3_s1.twa.sha256"])
        self.cli("offsite", "P", "--check")


class OffsiteFailureTest(OffsiteCase):
    def test_upload_cut_off_by_the_server_is_completed_by_the_next_run(self):
        os.makedirs(self.src)
        with open(os.path.join(self.src, "big.bin"), "wb") as f:
            f.write(os.urandom(3 << 20))
        self.save("P", "incremental", "--offsite", "offsite:backups")
        slow = dict(self.env, RCLONE_BWLIMIT="400k")
        backup = subprocess.Popen([CLI, "backup", "P"], env=slow, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        uploading = os.path.join(self.remote_folder, "P_full_c1_s1.twa")
        deadline = time.monotonic() + 60
        while not (os.path.exists(uploading) and os.path.getsize(uploading) > 0) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.server.stop()
        out, err = backup.communicate(timeout=120)
        self.assertEqual(backup.returncode, 0, err)
        self.assertIn("Warning W06", err)
        self.assertIn("R52", err)
        for secret in (self.server.password, self.obscured):
            self.assertNotIn(secret, out + err)
        local = os.path.join(self.dest, "P_full_c1_s1.twa")
        self.assertLess(os.path.getsize(uploading), os.path.getsize(local), "the upload was not cut off")
        self.cli("verify", "P")

        self.server.start()
        r = self.cli("offsite", "P")
        self.assertIn("uploaded\tP_full_c1_s1.twa\n", r.stdout)
        self.assertEqual(read(uploading), read(local))
        self.assertEqual(self.local_names(), self.remote_names())
        self.cli("offsite", "P", "--check")

    def test_altered_offsite_set_is_caught_by_check_and_by_the_fetch(self):
        make_tree(self.src)
        self.save("P", "full", "--offsite", "offsite:backups")
        self.cli("backup", "P", "-q")
        remote_set = os.path.join(self.remote_folder, "P_full_c1_s1.twa")
        good = read(remote_set)

        def alter():
            with open(remote_set, "r+b") as f:
                f.seek(len(good) // 2)
                f.write(bytes([good[len(good) // 2] ^ 0x10]))

        alter()
        r = self.cli("offsite", "P", "--check", rc=1)
        self.assertIn("damaged\tP_full_c1_s1.twa", r.stderr)
        self.assertIn("R53", r.stderr)
        # The sound local set replaced it.
        self.assertIn("uploaded\tP_full_c1_s1.twa\n", r.stdout)
        self.assertEqual(read(remote_set), good)
        self.cli("offsite", "P", "--check")

        # With the local set gone, the altered copy is refused, never restored.
        alter()
        shutil.rmtree(self.dest)
        target = os.path.join(self.tmp, "restored")
        r = self.cli("restore", "P", "--latest", "--to", target, rc=1)
        self.assertIn("R53", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dest, "P_full_c1_s1.twa")))
        self.assertFalse(os.path.exists(os.path.join(target, "src")))
        r = self.cli("offsite", "P", "--check", rc=1)
        self.assertIn("damaged\tP_full_c1_s1.twa", r.stderr)

    def test_clear_errors(self):
        make_tree(self.src)
        self.save("P", "full")
        bare = dict(self.env, PATH=os.path.join(self.tmp, "no-programs"))
        cases = [
            (["save", "P", "--method", "full", "--dest", self.dest, "--source", self.src, "--offsite", "no-colon"],
             self.env, "R55"),
            (["save", "P", "--method", "full", "--dest", self.dest, "--source", self.src, "--offsite", "-x:y"],
             self.env, "R55"),
            # A password belongs in rclone's configuration: never kept, never shown.
            (["save", "P", "--method", "full", "--dest", self.dest, "--source", self.src, "--offsite",
              f":sftp,host=127.0.0.1,port={self.server.port},user={self.server.user},pass={self.obscured}:b"],
             self.env, "R55"),
            (["offsite", "P"], self.env, "R54"),
            (["import", "offsite:nothing-here"], self.env, "R47"),
            (["import", "nosuchremote:backups"], self.env, "R52"),
        ]
        for args, env, expected in cases:
            r = subprocess.run([CLI, *args], env=env, capture_output=True, text=True)
            self.assertEqual(r.returncode, 1, f"{args}: {r.stderr}")
            self.assertIn(expected, r.stderr, args)
            self.assertNotIn(self.obscured, r.stdout + r.stderr)
        self.assertIn("Offsite:     (none)", self.cli("show", "P").stdout)

        # Without rclone: the backup is kept and says why it is not offsite.
        self.save("P", "full", "--offsite", "offsite:backups")
        r = subprocess.run([CLI, "backup", "P"], env=bare, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("W06", r.stderr)
        self.assertIn("R51", r.stderr)
        r = subprocess.run([CLI, "offsite", "P"], env=bare, capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("R51", r.stderr)
        self.cli("offsite", "P")
        self.cli("save", "P", "--method", "full", "--dest", self.dest, "--source", self.src, "--no-offsite")
        self.assertIn("Offsite:     (none)", self.cli("show", "P").stdout)

    def test_remote_test_lists_the_folder(self):
        """TestOffsite (ordinal 34), the profile dialog's "Test" button."""
        os.makedirs(self.remote_folder)
        for name in ("a", "b"):
            with open(os.path.join(self.remote_folder, name), "w") as f:
                f.write(name)
        callback_type = ENGINE_CALLBACK
        test_offsite = engine_function(34, ctypes.c_char_p, callback_type, ctypes.c_void_p)
        errors = []

        def on_message(message, value, context):
            if message == 1724:  # MSG_ERROR_TEXT
                units = ctypes.cast(value, ctypes.POINTER(ctypes.c_uint16))
                length = 0
                while units[length]:
                    length += 1
                errors.append(ctypes.string_at(value, 2 * length).decode("utf-16-le"))
            return 0

        callback = callback_type(on_message)
        saved = dict(os.environ)
        os.environ.update({k: v for k, v in self.env.items() if k.startswith("RCLONE_") or k == "XDG_CACHE_HOME"})
        try:
            self.assertEqual(test_offsite("offsite:backups".encode("utf-16-le") + b"\0\0", callback, None), 2)
            self.assertEqual(test_offsite("offsite:nothing".encode("utf-16-le") + b"\0\0", callback, None), 0)
            self.assertEqual(errors, [])
            self.server.stop()
            self.assertEqual(test_offsite("offsite:backups".encode("utf-16-le") + b"\0\0", callback, None), -1)
            self.assertEqual(len(errors), 1)
            self.assertTrue(errors[0].startswith("Error R52:"), errors)
        finally:
            os.environ.clear()
            os.environ.update(saved)


if __name__ == "__main__":
    unittest.main()
