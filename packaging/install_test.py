#!/usr/bin/env python3
"""The installed tree: `cmake --install` into a temporary prefix, the prefix
moved elsewhere (the library is found relative to the programs), then the
programs run from there with no LD_LIBRARY_PATH and a private HOME.

Environment (set by CTest): TARNWELL_BUILD_DIR, TARNWELL_VERSION,
TARNWELL_PRIVATE_LIBDIR (the engine's folder below the prefix) and
TARNWELL_PROGRAM_FILE (the desktop program, empty when it is not built)."""
import filecmp
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

BUILD = os.environ["TARNWELL_BUILD_DIR"]
VERSION = os.environ["TARNWELL_VERSION"]
LIBDIR = os.environ["TARNWELL_PRIVATE_LIBDIR"]
PROGRAM = bool(os.environ.get("TARNWELL_PROGRAM_FILE"))
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(args, env=None, **kwargs):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=120, **kwargs)


def dynamic_section(path):
    """(SONAME, RUNPATH) of an ELF file as readelf shows them."""
    out = run(["readelf", "-d", path]).stdout
    soname = re.search(r"\(SONAME\).*\[(.*)\]", out)
    runpath = re.search(r"\((?:RUNPATH|RPATH)\).*\[(.*)\]", out)
    return (soname.group(1) if soname else None, runpath.group(1) if runpath else None)


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", header[16:24])


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnwell-install-")
        staged = os.path.join(cls.work, "staged")
        done = run(["cmake", "--install", BUILD, "--prefix", staged])
        if done.returncode != 0:
            raise RuntimeError("cmake --install failed:\n" + done.stdout + done.stderr)
        # Moved after installing: nothing may point at the install-time prefix.
        cls.prefix = os.path.join(cls.work, "moved")
        os.rename(staged, cls.prefix)
        home = os.path.join(cls.work, "home")
        os.makedirs(home)
        cls.env = {
            "PATH": os.path.join(cls.prefix, "bin") + ":/usr/bin:/bin",
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "LANG": "C.UTF-8",
        }
        cls.programs = ["tarnwell-cli"] + (["tarnwell"] if PROGRAM else [])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_engine_library_is_private_and_versioned(self):
        libdir = self.path(LIBDIR)
        self.assertEqual(sorted(os.listdir(libdir)), ["libpellum.so.0", "libpellum.so." + VERSION])
        self.assertEqual(os.readlink(os.path.join(libdir, "libpellum.so.0")), "libpellum.so." + VERSION)
        self.assertEqual(dynamic_section(os.path.join(libdir, "libpellum.so.0"))[0], "libpellum.so.0")
        self.assertEqual(sorted(os.listdir(self.path("bin"))), sorted(self.programs))

    def test_programs_load_the_installed_library(self):
        library = os.path.realpath(self.path(LIBDIR, "libpellum.so.0"))
        for program in self.programs:
            with self.subTest(program=program):
                binary = self.path("bin", program)
                runpath = dynamic_section(binary)[1] or ""
                self.assertTrue(runpath.startswith("$ORIGIN/"), runpath)
                self.assertNotIn(BUILD, runpath)
                ldd = run(["ldd", binary], env=self.env)
                self.assertEqual(ldd.returncode, 0, ldd.stderr)
                self.assertNotIn("not found", ldd.stdout)
                line = next(l for l in ldd.stdout.splitlines() if "libpellum" in l)
                loaded = line.split("=>")[1].split("(")[0].strip()
                self.assertEqual(os.path.realpath(loaded), library, line)

    def test_version_matches_the_package(self):
        for program in self.programs:
            with self.subTest(program=program):
                done = run([program, "--version"], env=self.env)
                self.assertEqual((done.returncode, done.stdout), (0, f"{program} {VERSION}\n"), done.stderr)
        # The newest release in the metainfo is this version (release notes kept up).
        if PROGRAM:
            tree = ET.parse(self.path("share/metainfo/org.tarnwell.Tarnwell.metainfo.xml"))
            self.assertEqual(tree.find("releases/release").get("version"), VERSION)

    def test_backup_and_restore_with_the_installed_cli(self):
        source = os.path.join(self.work, "data")
        os.makedirs(os.path.join(source, "sub"))
        with open(os.path.join(source, "a.txt"), "w") as f:
            f.write("alpha\n" * 1000)
        with open(os.path.join(source, "sub", "b.bin"), "wb") as f:
            f.write(os.urandom(70000))
        dest = os.path.join(self.work, "sets")
        os.makedirs(dest)
        restored = os.path.join(self.work, "restored")
        steps = [
            ["save", "Inst", "--method", "incremental", "--source", source, "--dest", dest],
            ["backup", "Inst"],
            ["restore", "Inst", "--latest", "--to", restored],
        ]
        for step in steps:
            done = run(["tarnwell-cli", "--quiet"] + step, env=self.env)
            self.assertEqual(done.returncode, 0, f"{step}: {done.stderr}")
        copy = os.path.join(restored, "data")  # each source below the folder by its name
        comparison = filecmp.dircmp(source, copy)
        self.assertEqual((comparison.left_only, comparison.right_only, comparison.diff_files), ([], [], []))
        self.assertTrue(filecmp.cmp(os.path.join(source, "sub", "b.bin"),
                                    os.path.join(copy, "sub", "b.bin"), shallow=False))

    @unittest.skipUnless(PROGRAM, "the desktop program is not built")
    def test_desktop_integration(self):
        desktop = self.path("share/applications/org.tarnwell.Tarnwell.desktop")
        metainfo = self.path("share/metainfo/org.tarnwell.Tarnwell.metainfo.xml")
        for check in (["desktop-file-validate", desktop], ["appstreamcli", "validate", "--no-net", metainfo]):
            with self.subTest(check=check[0]):
                done = run(check)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # The entry's icon and command are what the tree installs.
        with open(desktop) as f:
            entry = dict(line.strip().split("=", 1) for line in f if "=" in line)
        self.assertTrue(os.path.isfile(self.path("bin", entry["Exec"].split()[0])))
        icons = self.path("share/icons/hicolor")
        self.assertTrue(os.path.isfile(os.path.join(icons, "scalable/apps", entry["Icon"] + ".svg")))
        sizes = [d for d in os.listdir(icons) if d != "scalable"]
        self.assertIn("48x48", sizes)
        for folder in sizes:
            with self.subTest(icon=folder):
                width, height = png_size(os.path.join(icons, folder, "apps", entry["Icon"] + ".png"))
                self.assertEqual(f"{width}x{height}", folder)
        launchable = ET.parse(metainfo).find("launchable").text
        self.assertEqual(launchable, os.path.basename(desktop))

    @unittest.skipUnless(PROGRAM, "the desktop program is not built")
    def test_help_page_where_the_program_looks(self):
        self.assertTrue(filecmp.cmp(self.path("share/doc/tarnwell/tarnwell-help.html"),
                                    os.path.join(SOURCE, "program/help/tarnwell-help.html"), shallow=False))


if __name__ == "__main__":
    unittest.main(verbosity=2)
