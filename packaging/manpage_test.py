#!/usr/bin/env python3
"""The manual pages: they format without a warning, and they describe every
command, option and exit code the programs' own help lists (so a command
added to tarnwell-cli without its block in the page fails here).

Environment (set by CTest): TARNWELL_MAN_DIR (the built, compressed pages),
TARNWELL_VERSION, TARNWELL_CLI and, when the desktop program is built,
TARNWELL_PROGRAM_FILE."""
import gzip
import os
import re
import subprocess
import unittest

MAN_DIR = os.environ["TARNWELL_MAN_DIR"]
VERSION = os.environ["TARNWELL_VERSION"]
CLI = os.environ["TARNWELL_CLI"]
PROGRAM = os.environ.get("TARNWELL_PROGRAM_FILE") or None


def page(name):
    with gzip.open(os.path.join(MAN_DIR, name + ".1.gz"), "rt", encoding="utf-8") as f:
        return f.read()


def help_text(program, *args):
    done = subprocess.run([program, *args, "--help"], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, LC_ALL="C"))
    assert done.returncode == 0, done.stderr
    return done.stdout


def section(text, title):
    """The lines of one help section ("Subcommands:") up to the next blank line."""
    match = re.search(rf"^{re.escape(title)}\n(.*?)(?:\n\n|\Z)", text, re.S | re.M)
    return match.group(1).splitlines() if match else []


def long_options(text):
    return sorted(set(re.findall(r"^ *(?:-\w,)?(--[a-z0-9-]+)", text, re.M)) - {"--help"})


def roff_words(text):
    """The page's text with roff's escaped minus signs made plain."""
    return text.replace("\\-", "-")


def blocks(text):
    """Subsection name -> its text, for every .SS of the page."""
    parts = re.split(r'^\.SS "?', text, flags=re.M)
    return {re.match(r"[\w-]+", part).group(0): part for part in parts[1:]}


class ManPages(unittest.TestCase):
    def pages(self):
        return ["tarnwell-cli"] + (["tarnwell"] if PROGRAM else [])

    def test_pages_format_cleanly_and_carry_the_version(self):
        for name in self.pages():
            with self.subTest(page=name):
                text = page(name)
                done = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8"], input=text,
                                      capture_output=True, text=True, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                header = next(line for line in text.splitlines() if line.startswith(".TH"))
                self.assertIn(f'"Tarnwell {VERSION}"', header)

    def test_cli_page_describes_every_command_and_option(self):
        text = page("tarnwell-cli")
        commands_part = roff_words(text.split(".SH COMMANDS", 1)[1].split("\n.SH ", 1)[0])
        described = blocks(commands_part)
        top = help_text(CLI)
        commands = [line.split()[0] for line in section(top, "Subcommands:") if line.startswith("  ") and
                    not line.startswith("   ")]
        self.assertIn("backup", commands)
        for command in commands:
            with self.subTest(command=command):
                self.assertIn(command, described, f"no .SS block for {command}")
                for option in long_options(help_text(CLI, command)):
                    self.assertIn(option, described[command])
        for option in long_options(top):
            self.assertIn(option, roff_words(text.split(".SH GLOBAL OPTIONS", 1)[1].split("\n.SH ", 1)[0]))

    def test_cli_page_lists_every_exit_code(self):
        status = page("tarnwell-cli").split(".SH EXIT STATUS", 1)[1].split("\n.SH ", 1)[0]
        codes = [line.split()[0] for line in section(help_text(CLI), "Exit codes:")]
        self.assertIn("130", codes)
        self.assertEqual(re.findall(r"^\.B (\d+)$", status, re.M), codes)

    @unittest.skipUnless(PROGRAM, "the desktop program is not built")
    def test_program_page_describes_its_options(self):
        options = long_options(help_text(PROGRAM))
        self.assertIn("--version", options)
        described = roff_words(page("tarnwell").split(".SH OPTIONS", 1)[1].split("\n.SH ", 1)[0])
        for option in options:
            self.assertIn(option, described)


if __name__ == "__main__":
    unittest.main(verbosity=2)
