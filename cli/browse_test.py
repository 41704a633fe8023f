#!/usr/bin/env python3
"""tarnwell-cli ls, versions and restore --include against real folders.

One incremental chain of three points: a file changes at point 2, is deleted
at point 3; a link and an empty folder are there throughout.
"""
import datetime
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

CLI = os.environ.get("TARNWELL_CLI", "")
ISO = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")


class BrowseCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        assert CLI and os.path.exists(CLI), "TARNWELL_CLI must name the built tarnwell-cli"
        cls.tmp = tempfile.mkdtemp(prefix="tarnwell-browse-")
        cls.env = dict(os.environ)
        for var in ("HOME", "XDG_DATA_HOME"):
            cls.env[var] = os.path.join(cls.tmp, var.lower())
            os.makedirs(cls.env[var])
        cls.src = os.path.join(cls.tmp, "src")
        os.makedirs(os.path.join(cls.src, "docs", "empty"))
        os.makedirs(os.path.join(cls.tmp, "dest"))
        cls.write("docs/a.txt", b"first")
        cls.write("docs/b.txt", b"b" * 5000)
        os.symlink("docs/a.txt", os.path.join(cls.src, "link"))
        cls.run_cli("save", "P", "--method", "incremental", "--source", cls.src,
                    "--dest", os.path.join(cls.tmp, "dest"))
        cls.run_cli("-q", "backup", "P")
        cls.write("docs/a.txt", b"second, longer")
        cls.run_cli("-q", "backup", "P")
        os.remove(os.path.join(cls.src, "docs", "a.txt"))
        cls.run_cli("-q", "backup", "P")

    @classmethod
    def tearDownClass(cls):
        for folder, dirs, files in os.walk(cls.tmp):
            for name in dirs + files:
                p = os.path.join(folder, name)
                if not os.path.islink(p):
                    os.chmod(p, 0o700)
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def write(cls, relative, data):
        with open(os.path.join(cls.src, relative), "wb") as f:
            f.write(data)

    @classmethod
    def run_cli(cls, *args, rc=0):
        r = subprocess.run([CLI, *args], env=cls.env, capture_output=True, text=True, timeout=120)
        assert rc is None or r.returncode == rc, f"{args}: {r.returncode}\n{r.stdout}\n{r.stderr}"
        return r

    def ls(self, *args):
        lines = self.run_cli("ls", "P", *args).stdout.splitlines()
        return [line.split("\t") for line in lines]

    def test_ls_lists_kind_size_time_and_path(self):
        rows = self.ls("--point", "2")
        for row in rows:
            self.assertEqual(4, len(row), row)
            self.assertRegex(row[2], ISO)
        s = self.src
        self.assertEqual([(r[0], r[1], r[3]) for r in rows], [
            ("d", "0", s), ("d", "0", s + "/docs"), ("f", "14", s + "/docs/a.txt"), ("f", "5000", s + "/docs/b.txt"),
            ("d", "0", s + "/docs/empty"), ("l", str(len("docs/a.txt")), s + "/link")])
        # The last-write time is the file's own, with the local offset.
        self.assertEqual(os.path.getmtime(os.path.join(s, "docs", "b.txt")) // 1,
                         datetime.datetime.fromisoformat(rows[3][2]).timestamp())
        # Below one path; the latest point no longer holds a.txt.
        self.assertEqual([r[3] for r in self.ls("--latest", os.path.join(s, "docs"))],
                         [s + "/docs", s + "/docs/b.txt", s + "/docs/empty"])

    def test_a_path_not_in_the_point_is_a_numbered_error(self):
        a = os.path.join(self.src, "docs", "a.txt")
        for args in (["ls", "P", "--latest", a], ["restore", "P", "--latest", "--to", os.path.join(self.tmp, "x"),
                                                   "--include", a]):
            with self.subTest(args=args[0]):
                r = self.run_cli(*args, rc=1)
                self.assertIn("Error R38:The path is not in the backup at this time point: " + a, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "x", "src")))
        r = self.run_cli("versions", "P", os.path.join(self.src, "never"), rc=1)
        self.assertIn("Error R48:", r.stderr)
        for args in (["ls", "P"], ["ls", "P", "--point", "1", "--latest"], ["versions", "P"]):
            self.run_cli(*args, rc=2)

    def test_restore_include_writes_only_the_chosen_items(self):
        out = os.path.join(self.tmp, "out")
        self.run_cli("-q", "restore", "P", "--point", "2", "--to", out,
                     "--include", os.path.join(self.src, "docs", "a.txt"), "--include", os.path.join(self.src, "link"))
        found = sorted(os.path.relpath(os.path.join(d, n), out) for d, ds, fs in os.walk(out) for n in ds + fs)
        self.assertEqual(found, ["src", "src/docs", "src/docs/a.txt", "src/link"])
        with open(os.path.join(out, "src", "docs", "a.txt"), "rb") as f:
            self.assertEqual(b"second, longer", f.read())
        self.assertEqual("docs/a.txt", os.readlink(os.path.join(out, "src", "link")))

    def test_versions_lists_each_content_once(self):
        rows = [line.split("\t") for line in
                self.run_cli("versions", "P", os.path.join(self.src, "docs", "a.txt")).stdout.splitlines()]
        self.assertEqual([(r[0], r[2], r[3]) for r in rows], [
            ("1", "5", hashlib.sha256(b"first").hexdigest()),
            ("2", "14", hashlib.sha256(b"second, longer").hexdigest())])
        for row in rows:
            self.assertRegex(row[1], ISO)

    def test_json_gives_the_same_items_and_versions_as_events(self):
        def events(*args, rc=0):
            return [json.loads(line) for line in self.run_cli("--json", *args, rc=rc).stdout.splitlines()]

        rows = self.ls("--point", "2")
        listed = events("ls", "P", "--point", "2")
        self.assertEqual(listed[-1]["event"], "result")
        self.assertEqual((listed[-1]["outcome"], listed[-1]["exit_code"], listed[-1]["count"]),
                         ("succeeded", 0, len(rows)))
        items = listed[:-1]
        self.assertEqual([(i["event"], i["kind"], str(i["bytes"]), i["modified"], i["path"]) for i in items],
                         [("item", *row) for row in rows])
        b = next(i for i in items if i["path"].endswith("/b.txt"))
        self.assertEqual((b["folder"], b["sha256"]), (False, hashlib.sha256(b"b" * 5000).hexdigest()))
        self.assertTrue(os.path.isfile(b["set"]), b["set"])
        self.assertTrue(next(i for i in items if i["kind"] == "d")["folder"])

        a = os.path.join(self.src, "docs", "a.txt")
        versions = events("versions", "P", a)
        self.assertEqual([(v["event"], v["first_point"], v["last_point"], v["bytes"], v["sha256"])
                          for v in versions[:-1]],
                         [("version", 1, 1, 5, hashlib.sha256(b"first").hexdigest()),
                          ("version", 2, 2, 14, hashlib.sha256(b"second, longer").hexdigest())])
        self.assertEqual(versions[-1]["count"], 2)

        # A path not in the point: an error event, then the failed result.
        failed = events("ls", "P", "--latest", a, rc=1)
        self.assertEqual([e["event"] for e in failed], ["error", "result"])
        self.assertIn("R38", failed[0]["text"])
        self.assertEqual((failed[1]["outcome"], failed[1]["exit_code"]), ("failed", 1))
        self.assertNotIn("count", failed[1])


if __name__ == "__main__":
    unittest.main()
