#!/usr/bin/env python3
"""tarnwell-cli without a person watching: --json output, stop signals,
schedules (systemd user timers) and the notification of a failed scheduled run.

Runs the real tarnwell-cli (TARNWELL_CLI) with its own HOME, XDG_DATA_HOME and
XDG_CONFIG_HOME below a temporary folder; no user systemd manager or session
bus of the machine is ever reached.
"""
import datetime
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import CLI, CliCase, make_tree, snapshot  # noqa: E402


def iso(text):
    """The moment of an ISO 8601 time with its offset; fails on anything else."""
    moment = datetime.datetime.fromisoformat(text)
    assert moment.tzinfo is not None, text
    return moment


class UnattendedCase(CliCase):
    def setUp(self):
        super().setUp()
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        # No session bus and no user manager: nothing leaves the test.
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.tmp, "runtime")
        os.makedirs(self.env["XDG_RUNTIME_DIR"])

    def events(self, *args, rc=0):
        """Runs with --json; every line of standard output must be one JSON object."""
        r = self.cli("--json", *args, rc=rc)
        events = []
        for line in r.stdout.splitlines():
            event = json.loads(line)
            self.assertIsInstance(event, dict, line)
            self.assertIn("event", event)
            iso(event["time"])
            events.append(event)
        return events

    def result(self, events):
        results = [e for e in events if e["event"] == "result"]
        self.assertEqual(len(results), 1, events)
        return results[0]


class JsonTest(UnattendedCase):
    def test_every_command_writes_json_lines(self):
        make_tree(self.src)
        self.events("save", "p", "--method", "incremental", "--dest", self.dest, "--source", self.src)
        self.assertEqual(self.events("profiles")[0]["names"], ["p"])

        events = self.events("backup", "p")
        percents = [e["percent"] for e in events if e["event"] == "progress"]
        self.assertEqual(percents, sorted(percents))
        self.assertEqual(percents[-1], 100)
        result = self.result(events)
        self.assertEqual((result["command"], result["outcome"], result["exit_code"]), ("backup", "succeeded", 0))
        self.events("backup", "p")

        points = [e for e in self.events("timepoints", "p") if e["event"] == "timepoint"]
        self.assertEqual([p["number"] for p in points], [1, 2])
        for p in points:
            self.assertLess(abs(iso(p["time"]) - datetime.datetime.now(datetime.timezone.utc)),
                            datetime.timedelta(minutes=10))
        shown, = self.events("show", "p")
        self.assertEqual((shown["event"], shown["method"], shown["sources"]), ("profile", "incremental", [self.src]))
        self.assertEqual([p["set"] for p in shown["time_points"]], [p["set"] for p in points])
        self.assertIsNone(shown["schedule"])

        out = os.path.join(self.tmp, "out")
        result = self.result(self.events("restore", "p", "--latest", "--to", out))
        self.assertEqual(result["outcome"], "succeeded")
        self.assertEqual(snapshot(os.path.join(out, "src")), snapshot(self.src))

        events = self.events("verify", "p", "--all")
        self.assertEqual([e["status"] for e in events if e["event"] == "set"], ["sound", "sound"])
        self.assertEqual(self.result(events)["sound"], 2)
        os.chmod(points[1]["set"], 0o600)
        os.remove(points[1]["set"])
        events = self.events("verify", "p", "--all", rc=1)
        self.assertEqual([e["status"] for e in events if e["event"] == "set"], ["sound", "missing"])
        self.assertEqual(self.result(events)["outcome"], "failed")

    def test_errors_and_warnings_are_events(self):
        make_tree(self.src)
        self.save("roomy", "full", "--margin", "65536")
        events = self.events("backup", "roomy")
        self.assertIn("Warning W02", next(e["text"] for e in events if e["event"] == "warning"))

        self.save("gone", "full", sources=[os.path.join(self.tmp, "no such folder")])
        events = self.events("backup", "gone", rc=1)
        self.assertIn("Error R", next(e["text"] for e in events if e["event"] == "error"))
        self.assertEqual(self.result(events)["outcome"], "failed")

        events = self.events("show", "nosuch", rc=1)
        self.assertEqual([e["event"] for e in events], ["error"])
        # A name that is not UTF-8 still gives a line that parses.
        events = self.events("show", "bad\udcff".encode("utf-8", "surrogateescape").decode("utf-8", "replace"), rc=1)
        self.assertEqual(len(events), 1)


class SignalTest(UnattendedCase):
    def test_term_and_hup_stop_a_backup_and_leave_the_profile(self):
        make_tree(self.src)
        self.save("big", "full", "--level", "max")
        self.cli("--quiet", "backup", "big")
        for i in range(40):  # 320 MiB that deflate cannot shrink: seconds of work
            with open(os.path.join(self.src, f"blob{i:02}.bin"), "wb") as f:
                f.write(os.urandom(8 << 20))
        profile = os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell", "big.dat")
        with open(profile, "rb") as f:
            before = f.read()
        sets_before = self.set_files()
        for number, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            with self.subTest(signal=number):
                started = time.time()
                proc = subprocess.Popen([CLI, "--json", "backup", "big"], env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
                deadline = started + 120
                while time.time() < deadline and proc.poll() is None:
                    # The set file this run writes (a stopped run's partial set is rewritten).
                    growing = [s for s in self.set_files() if s not in sets_before
                               and os.stat(s).st_mtime >= started and os.path.getsize(s) > (1 << 20)]
                    if growing:
                        break
                    time.sleep(0.02)
                self.assertIsNone(proc.poll(), "the backup ended before the signal")
                proc.send_signal(number)
                out, err = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, code, err)
                result = json.loads(out.splitlines()[-1])
                self.assertEqual((result["outcome"], result["exit_code"]), ("stopped", code))
                with open(profile, "rb") as f:
                    self.assertEqual(f.read(), before, "a stopped run changes nothing in the profile")
                self.assertEqual(self.cli("timepoints", "big").stdout.count("\n"), 1)


class ScheduleTest(UnattendedCase):
    def unit_files(self, name):
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "systemd", "user")
        return sorted(os.path.join(folder, n) for n in os.listdir(folder)) if os.path.isdir(folder) else []

    def test_schedules_write_units_that_systemd_accepts(self):
        analyze = shutil.which("systemd-analyze")
        if not analyze:
            self.skipTest("systemd-analyze not installed")
        os.makedirs(self.src)
        cases = [
            (["--daily", "02:30"], "daily 02:30", "*-*-* 02:30:00", "30 2 * * *"),
            (["--hourly"], "hourly", "*-*-* *:00:00", "0 * * * *"),
            (["--weekly", "sunday", "23:05"], "weekly Sun 23:05", "Sun *-*-* 23:05:00", "5 23 * * 0"),
        ]
        for name in ("Docs", "My files 100% $HOME \"q\" -x"):
            self.save(name, "full")
            for args, text, calendar, cron in cases:
                with self.subTest(name=name, schedule=text):
                    r = self.cli("schedule", name, *args)
                    self.assertIn(cron + " ", r.stdout, "the equivalent crontab line is offered")
                    self.assertIn("systemctl --user", r.stdout)
                    service, timer = self.unit_files(name)
                    with open(timer) as f:
                        timer_text = f.read()
                    with open(service) as f:
                        service_text = f.read()
                    self.assertIn(f"OnCalendar={calendar}\n", timer_text)
                    self.assertIn("Persistent=true\n", timer_text)
                    for line in ("Nice=19", "IOSchedulingClass=idle", "CPUSchedulingPolicy=idle"):
                        self.assertIn(line + "\n", service_text)
                    v = subprocess.run([analyze, "verify", service, timer], env=self.env, capture_output=True,
                                       text=True)
                    self.assertEqual(v.returncode, 0, v.stderr + service_text)
                    self.assertNotIn("tarnwell-backup", v.stderr)

                    shown = self.cli("show", name).stdout
                    self.assertIn(f"Schedule:    {text}\n", shown)
                    next_run = iso(self.events("show", name)[0]["schedule"]["next_run"])
                    now = datetime.datetime.now(datetime.timezone.utc)
                    self.assertTrue(now < next_run <= now + datetime.timedelta(days=7), next_run)

            # The unit runs this very program on this profile folder.
            with open(service) as f:
                service_text = f.read()
            self.assertIn(CLI, service_text)
            self.assertIn(self.env["XDG_DATA_HOME"], service_text)
            self.cli("schedule", name, "--off")
            self.assertEqual(self.unit_files(name), [])
            self.assertIn("Schedule:    none", self.cli("show", name).stdout)

        # Deleting a profile takes its schedule with it.
        self.cli("schedule", "Docs", "--daily", "01:00")
        self.cli("delete", "Docs")
        self.assertEqual(self.unit_files("Docs"), [])

    def test_bad_schedules_are_usage_errors(self):
        os.makedirs(self.src)
        self.save("p", "full")
        for args in (["--daily", "24:00"], ["--daily", "2:30"], ["--daily", "02:60"], ["--weekly", "Funday", "01:00"],
                     ["--weekly", "Mon"], [], ["--hourly", "--off"]):
            with self.subTest(args=args):
                r = self.cli("schedule", "p", *args, rc=2)
                self.assertTrue(r.stderr.strip())
        self.cli("schedule", "nosuch", "--hourly", rc=1)
        self.assertEqual(self.unit_files("p"), [])

    def test_a_failed_scheduled_run_notifies_the_desktop(self):
        if not (shutil.which("dbus-daemon") and shutil.which("dbus-monitor") and shutil.which("gdbus")):
            self.skipTest("dbus-daemon, dbus-monitor or gdbus not installed")
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, text=True)
        try:
            address = bus.stdout.readline().strip()
            monitor = subprocess.Popen(["dbus-monitor", "--address", address,
                                        "interface='org.freedesktop.Notifications'"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            time.sleep(0.5)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
            self.save("gone", "full", sources=[os.path.join(self.tmp, "no such folder")])
            self.cli("--quiet", "backup", "gone", rc=1)  # not scheduled: no notification
            self.cli("--quiet", "backup", "--scheduled", "gone", rc=1)
            time.sleep(0.5)
            monitor.terminate()
            seen = monitor.communicate(timeout=10)[0]
        finally:
            bus.terminate()
            bus.wait(timeout=10)
        self.assertEqual(seen.count("member=Notify"), 1, seen)
        self.assertIn("the scheduled backup of gone failed", seen)


class ExcludeTest(UnattendedCase):
    def test_excludes_shape_what_a_backup_stores(self):
        make_tree(self.src)
        cache = os.path.join(self.src, "docs", "cache")
        for rel in ("main.o", "docs/deep/x.o", "node_modules/pkg/index.js", "docs/cache/blob", "keep.c",
                    "docs/node_modules"):
            path = os.path.join(self.src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(rel)
        self.save("p", "incremental", "--exclude", "*.o", "--exclude", "node_modules/", "--exclude", cache)
        shown = self.cli("show", "p").stdout
        for pattern in ("*.o", "node_modules/", cache):
            self.assertIn(pattern, shown)
        self.assertEqual(self.events("show", "p")[0]["excludes"], ["*.o", "node_modules/", cache])

        listed = set(self.cli("ls-sources", "p").stdout.splitlines())
        self.assertEqual(self.cli("backup", "p", "--dry-run").stdout.splitlines(),
                         self.cli("ls-sources", "p").stdout.splitlines())
        table = [  # path, excluded?
            ("main.o", True), ("docs/deep/x.o", True), ("node_modules/", True), ("docs/cache/", True),
            ("keep.c", False), ("docs/node_modules", False),  # a file, and the pattern names folders only
            ("docs/deep/random.bin", False),
        ]
        for rel, excluded in table:
            with self.subTest(path=rel):
                self.assertEqual(os.path.join(self.src, rel) not in listed, excluded, sorted(listed))
        self.assertEqual(self.set_files(), [], "a dry run stores nothing")
        items = [e for e in self.events("ls-sources", "p") if e["event"] == "item"]
        self.assertEqual(len(items), len(listed))

        self.cli("--quiet", "backup", "p")
        out = os.path.join(self.tmp, "out")
        self.cli("--quiet", "restore", "p", "--latest", "--to", out)
        restored = snapshot(os.path.join(out, "src"))
        self.assertIn("keep.c", restored)
        self.assertFalse(any(k.endswith(".o") or k.startswith("node_modules") or k.startswith("docs/cache")
                             for k in restored), sorted(restored))
        last = self.events("show", "p")[0]["last_run"]
        self.assertEqual(last["outcome"], "succeeded")
        self.assertEqual(last["set"], self.set_files()[0])

        for bad in ("", "/"):
            with self.subTest(pattern=bad):
                r = self.cli("save", "p", "--method", "full", "--dest", self.dest, "--exclude", bad,
                             "--source", self.src, rc=2)
                self.assertIn("R49", r.stderr)
        self.assertEqual(len(self.events("show", "p")[0]["excludes"]), 3, "a refused save changes nothing")


class PruneTest(UnattendedCase):
    def test_prune_keeps_the_newest_chains_restorable(self):
        make_tree(self.src)
        self.save("p", "incremental")
        states = []
        for round in range(3):  # three chains of two time points each
            self.save("p", "full")
            with open(os.path.join(self.src, f"round{round}.txt"), "w") as f:
                f.write(str(round))
            self.cli("--quiet", "backup", "p")
            self.save("p", "incremental")
            with open(os.path.join(self.src, f"round{round}b.txt"), "w") as f:
                f.write(str(round))
            self.cli("--quiet", "backup", "p")
            states.append(snapshot(self.src))
        sets = self.set_files()
        self.assertEqual(len(sets), 6)
        seal = sets[0] + ".sha256"  # every set is sealed

        r = self.cli("prune", "p", "--keep-chains", "2", "--dry-run")
        self.assertIn("would remove", r.stdout)
        self.assertEqual(len(self.set_files()), 6, "a dry run removes nothing")
        self.assertTrue(os.path.exists(seal))

        # Refused while a run holds the profile: nothing is removed.
        with open(os.path.join(self.env["XDG_DATA_HOME"], "Tarnwell", "p.lock"), "a+") as held:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            r = self.cli("prune", "p", "--keep-chains", "2", rc=1)
            self.assertIn('Error R40:The profile "p" is in use', r.stderr)
        self.assertEqual(len(self.set_files()), 6)

        events = self.events("prune", "p", "--keep-chains", "2")
        removed = sorted(e["path"] for e in events if e["event"] == "removed")
        chain1 = [s for s in sets if "_c1_" in s]
        self.assertEqual(removed, sorted(chain1 + [s + ext for s in chain1 for ext in (".sha256", ".index")]))
        self.assertEqual(self.result(events)["chains"], 1)
        self.assertFalse(os.path.exists(seal))
        self.assertTrue(all(os.path.exists(s + ".sha256") for s in sets if s not in chain1))
        points = [line.split("\t")[2] for line in self.cli("timepoints", "p").stdout.splitlines()]
        self.assertEqual(sorted(points), sorted(s for s in sets if s not in chain1))
        # Every kept point restores; the last of each kept chain as it stood.
        for n, point in enumerate(points, 1):
            out = os.path.join(self.tmp, f"out{n}")
            self.cli("--quiet", "restore", "p", "--point", str(n), "--to", out)
            if n % 2 == 0:
                self.assertEqual(snapshot(os.path.join(out, "src")), states[n // 2], point)
        self.cli("verify", "p", "--all")
        self.assertIn("Removed 0 chain(s)", self.cli("prune", "p", "--keep-chains", "2").stdout)
        self.cli("prune", "p", "--keep-chains", "0", rc=2)
        # The next chain is numbered after the pruned ones: nothing collides.
        self.save("p", "full")
        self.cli("--quiet", "backup", "p")
        self.assertIn(os.path.join(self.dest, "p_full_c4_s1.twa"), self.set_files())


if __name__ == "__main__":
    unittest.main(verbosity=2)
