#!/usr/bin/env python3
"""bash completion of tarnwell-cli, driven the way bash drives it: the
completion function runs on a command line with bash-completion loaded, and
what it offers is compared with what a user should see.

Environment (set by CTest): TARNWELL_CLI (the program), TARNWELL_COMPLETION
(the completion file)."""
import os
import shutil
import subprocess
import tempfile
import unittest

CLI = os.environ["TARNWELL_CLI"]
COMPLETION = os.environ["TARNWELL_COMPLETION"]
BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Sets the completion variables from the line (the cursor at its end), runs
# the function and prints the offers one per line.
DRIVER = r"""
source "$BASH_COMPLETION" && source "$COMPLETION" || exit 3
COMP_LINE=$LINE
COMP_POINT=${#LINE}
read -ra COMP_WORDS <<<"$LINE"
[[ $LINE == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_tarnwell_cli tarnwell-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
"""


class Completion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarnwell-completion-")
        home = os.path.join(cls.work, "home")
        bindir = os.path.join(cls.work, "bin")
        os.makedirs(bindir)
        os.symlink(os.path.abspath(CLI), os.path.join(bindir, "tarnwell-cli"))
        cls.env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                       PATH=bindir + ":" + os.environ["PATH"], BASH_COMPLETION=BASH_COMPLETION,
                       COMPLETION=COMPLETION)
        cls.env.pop("LD_LIBRARY_PATH", None)
        # The current folder of the completed command line.
        cls.cwd = os.path.join(cls.work, "cwd")
        os.makedirs(os.path.join(cls.cwd, "sets"))
        open(os.path.join(cls.cwd, "sets", "Docs_full_c1_s1.twa"), "w").close()
        open(os.path.join(cls.cwd, "notes.txt"), "w").close()
        for name in ("Docs", "My Photos", "Music"):
            subprocess.run(["tarnwell-cli", "save", name, "--method", "full", "--source", cls.cwd,
                            "--dest", os.path.join(cls.cwd, "sets")],
                           env=cls.env, check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def offers(self, line):
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", DRIVER], cwd=self.cwd,
                              env=dict(self.env, LINE=line), capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return sorted(o for o in done.stdout.split("\n") if o)

    def test_commands(self):
        commands = self.offers("tarnwell-cli ")
        help_text = subprocess.run(["tarnwell-cli", "--help"], env=self.env, capture_output=True,
                                   text=True).stdout
        for expected in ("profiles", "show", "save", "delete", "backup", "timepoints", "restore", "verify"):
            self.assertIn(expected, commands)
        for offered in commands:
            self.assertIn(f"\n  {offered} ", help_text)

    def test_exact_offers(self):
        cases = [
            ("tarnwell-cli ba", ["backup"]),
            ("tarnwell-cli --q", ["--quiet"]),
            ("tarnwell-cli backup ", ["Docs", "Music", r"My\ Photos"]),
            ("tarnwell-cli backup M", ["Music", r"My\ Photos"]),
            ("tarnwell-cli -q show D", ["Docs"]),
            ("tarnwell-cli backup Docs ", []),
            ("tarnwell-cli save New --method ", ["differential", "full", "incremental"]),
            ("tarnwell-cli save New --method full --level h", ["high"]),
            ("tarnwell-cli save New --source notes.txt se", ["sets"]),
            ("tarnwell-cli save New --dest se", ["sets"]),
            ("tarnwell-cli restore Docs --latest ", []),
            ("tarnwell-cli restore Docs --point ", []),
            ("tarnwell-cli restore Docs --set sets/", ["sets/Docs_full_c1_s1.twa"]),
            ("tarnwell-cli verify Mu", ["Music"]),
            ("tarnwell-cli verify sets/D", ["sets/Docs_full_c1_s1.twa"]),
            ("tarnwell-cli verify Docs --p", ["--point"]),
            ("tarnwell-cli verify --all --q", ["--quiet"]),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.offers(line), expected)

    def test_options_of_a_command(self):
        # Its own, and the program's that may follow a command (not --version).
        offered = self.offers("tarnwell-cli restore Docs --")
        for option in ("--set", "--point", "--latest", "--to", "--in-place", "--help", "--quiet"):
            self.assertIn(option, offered)
        for option in ("--method", "--version"):
            self.assertNotIn(option, offered)


if __name__ == "__main__":
    unittest.main(verbosity=2)
