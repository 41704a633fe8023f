#!/usr/bin/env python3
"""Times tarnwell-cli against tar|gzip, tar|pigz, restic and borg in one run.

    bench/run.sh [--corpus DIR | --size 1G --seed 1] [--reps 3] [--cli PATH]
                 [--work DIR] [--markdown FILE]

Every repetition starts from fresh state (empty destination, new profile, new
repositories). Per repetition, on the same corpus and a warm page cache (the
corpus is read again before every step that reads it, and the report notes
how much of it had left the cache before ours):

  full backup (level Normal)    vs tar|gzip -6, tar|pigz -6 -p 2, restic backup, borg create -C zlib,6
  nothing changed (inc, diff)   vs restic backup and borg create of the unchanged tree
  after changing ~1 % of files  (incremental) vs restic backup, borg create
  full restore into an empty folder vs tar -xzf, restic restore, borg extract
  restore of the chain's latest time point (incremental, after the 1 % run)
                                vs restic restore latest, borg extract of that archive

Every timed restore, ours and the peers', starts right after a tree like the
corpus was removed from the folder it writes into (the tree of the restore
before it, else an untimed copy of the corpus), so that none of them meets a
folder that held nothing for a while when the others do not.

With --baseline-cli, a second tarnwell-cli (say, the one before a change) runs
the same works in the same repetitions, and a second table compares the two.

Each command runs under /usr/bin/time -v for its peak memory (for a pipeline:
the largest process of it). The table shows medians and ratios ours / peer
(below 1 means we are faster or smaller), plus archive size against gzip -6.
Peers that are not installed are left out with a note.
"""
import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_corpus  # noqa: E402

GNU_TIME = "/usr/bin/time"


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="tarnwell-bench-"))
        os.makedirs(self.work, exist_ok=True)
        self.cli = os.path.abspath(args.cli)
        # (label, cli, profile): ours, and the baseline when given.
        self.clis = [("tarnwell", self.cli, "bench")]
        if args.baseline_cli:
            self.clis.append(("before", os.path.abspath(args.baseline_cli), "bench-before"))
        home = os.path.join(self.work, "home")
        os.makedirs(home, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "BORG_BASE_DIR": os.path.join(home, "borg"),
            "BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK": "yes",
            "BORG_RELOCATED_REPO_ACCESS_IS_OK": "yes",
        })
        password_file = os.path.join(home, "restic-password")
        with open(password_file, "w") as f:
            f.write(os.urandom(16).hex() + "\n")
        os.chmod(password_file, 0o600)
        self.env["RESTIC_PASSWORD_FILE"] = password_file
        self.times = {}    # (work, tool) -> [seconds]
        self.memory = {}   # (work, tool) -> [kbytes]
        self.cpu = {}      # (work, tool) -> [percent of one core]
        self.sizes = {}    # name -> [bytes]
        self.notes = []
        self.cached = {}   # step -> [share of the corpus in the page cache before it was warmed again]
        self.peers = {name: shutil.which(name) for name in ("gzip", "pigz", "restic", "borg", "tar")}
        self.have_time = os.access(GNU_TIME, os.X_OK)
        if not self.have_time:
            self.notes.append("/usr/bin/time missing: no memory figures")

    # ------------------------------------------------------------ running

    def run(self, work, tool, command, cwd=None, record=True):
        """Runs a shell-free command list (or a shell string) and records time and memory."""
        memfile = os.path.join(self.work, "time.out")
        shell = isinstance(command, str)
        full = command
        if self.have_time:
            full = [GNU_TIME, "-v", "-o", memfile] + (["sh", "-c", command] if shell else command)
            shell = False
        if record:
            # Every timed step starts with nothing of the steps before still
            # waiting to be written: their writeback would land on whoever runs next.
            os.sync()
        start = time.monotonic()
        r = subprocess.run(full, shell=shell, cwd=cwd, env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
        seconds = time.monotonic() - start
        if r.returncode != 0:
            raise RuntimeError(f"{work} / {tool} failed ({r.returncode}): {command}\n"
                               f"{r.stdout.decode(errors='replace')[-2000:]}\n{r.stderr.decode(errors='replace')[-2000:]}")
        if record:
            self.times.setdefault((work, tool), []).append(seconds)
            if self.have_time:
                with open(memfile) as f:
                    report = f.read()
                m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
                if m:
                    self.memory.setdefault((work, tool), []).append(int(m.group(1)))
                m = re.search(r"Percent of CPU this job got: (\d+)%", report)
                if m:
                    self.cpu.setdefault((work, tool), []).append(int(m.group(1)))
        return seconds

    def optional(self, work, tool, command):
        """A run of ours the engine may not offer yet (incremental/differential): noted, not fatal."""
        try:
            self.run(work, tool, command)
        except RuntimeError as error:
            if "not available in this version" not in str(error):
                raise
            note = f"{tool}: not measured, the engine has no such run yet"
            if note not in self.notes:
                self.notes.append(note)

    def ours(self, *args, cli=None):
        return [cli or self.cli, "--quiet", *args]

    # ------------------------------------------------------------ steps

    def fresh(self, path):
        if os.path.exists(path):
            for folder, dirs, files in os.walk(path):
                for name in dirs + files:
                    p = os.path.join(folder, name)
                    if not os.path.islink(p):
                        os.chmod(p, 0o700)
            shutil.rmtree(path)
        os.makedirs(path)
        return path

    def restore_start(self, out, corpus):
        """Gives every timed restore the same start: a tree like the corpus is
        removed from `out` just before (the tree the restore before left, else
        a copy made here, untimed). On this VM the same restore takes about
        0.8 s more system time into a folder that held nothing for a while
        than right after a like tree was deleted there; without this, the
        first restore of each repetition met the slow case and every one
        after it the quick one."""
        if not os.path.isdir(out) or not os.listdir(out):
            shutil.rmtree(out, ignore_errors=True)
            shutil.copytree(corpus, os.path.join(out, "copy"), symlinks=True)
        return self.fresh(out)

    def warm(self, corpus, step=None):
        """Reads the corpus into the page cache; with a step, first notes how much of it had left."""
        if step:
            share = cached_share(corpus)
            if share is not None:
                self.cached.setdefault(step, []).append(share)
        for folder, _, files in os.walk(corpus):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    while f.read(1 << 20):
                        pass

    def repetition(self, corpus, rep):
        parent, name = os.path.split(corpus.rstrip("/"))
        out = os.path.join(self.work, "out")
        dests = {}
        # Ours and the baseline take turns at going first: the one that goes
        # second restores into the pages the first one's tree has just given
        # back, which on some machines are much quicker to take again.
        clis = self.clis if rep % 2 == 0 else list(reversed(self.clis))
        for label, cli, profile in clis:
            dest = dests[label] = self.fresh(os.path.join(self.work, "dest-" + label))
            subprocess.run(self.ours("delete", profile, cli=cli), env=self.env, capture_output=True)
            self.run("-", "-", self.ours("save", profile, "--method", "incremental", "--level", "normal",
                                         "--source", corpus, "--dest", dest, cli=cli), record=False)
            # Ours: full, then nothing changed (incremental, differential), then restore.
            self.warm(corpus, "full backup")
            self.run("full backup", label, self.ours("backup", profile, cli=cli))
            full_set = os.path.join(dest, profile + "_full_c1_s1.twa")
            if label == "tarnwell":
                self.sizes.setdefault("tarnwell set file", []).append(os.path.getsize(full_set))
                self.sizes.setdefault("tarnwell stored streams", []).append(stored_stream_bytes(full_set))
            self.warm(corpus, "nothing changed")
            self.optional("unchanged", label + " inc", self.ours("backup", profile, cli=cli))
            self.run("-", "-", self.ours("save", profile, "--method", "differential", "--level", "normal",
                                         "--source", corpus, "--dest", dest, cli=cli), record=False)
            self.optional("unchanged", label + " diff", self.ours("backup", profile, cli=cli))
            self.restore_start(out, corpus)
            self.run("full restore", label, self.ours("restore", profile, "--set", full_set, "--to", out, cli=cli))

        tgz = os.path.join(self.work, "corpus.tar.gz")
        if self.peers["tar"] and self.peers["gzip"]:
            self.warm(corpus)
            self.run("full backup", "tar|gzip -6",
                     f"tar -cf - -C '{parent}' '{name}' | gzip -6 > '{tgz}'")
            self.sizes.setdefault("tar.gz (gzip -6)", []).append(os.path.getsize(tgz))
            self.restore_start(out, corpus)
            self.run("full restore", "tar -xzf", ["tar", "-xzf", tgz, "-C", out])
        if self.peers["tar"] and self.peers["pigz"]:
            self.warm(corpus)
            self.run("full backup", "tar|pigz -6 -p 2",
                     f"tar -cf - -C '{parent}' '{name}' | pigz -6 -p 2 > '{tgz}.pigz'")
            os.remove(tgz + ".pigz")

        restic_repo = os.path.join(self.work, "restic")
        if self.peers["restic"]:
            self.fresh(restic_repo)
            self.run("-", "-", ["restic", "-r", restic_repo, "init", "--repository-version", "2"],
                     record=False)
            self.warm(corpus)
            self.run("full backup", "restic", ["restic", "-r", restic_repo, "backup", "-q", corpus])
            self.sizes.setdefault("restic repository", []).append(tree_bytes(restic_repo))
            self.warm(corpus)
            self.run("unchanged", "restic", ["restic", "-r", restic_repo, "backup", "-q", corpus])
            self.restore_start(out, corpus)
            self.run("full restore", "restic",
                     ["restic", "-r", restic_repo, "restore", "-q", "latest", "--target", out])
        borg_repo = os.path.join(self.work, "borg")
        if self.peers["borg"]:
            shutil.rmtree(borg_repo, ignore_errors=True)
            self.run("-", "-", ["borg", "init", "-e", "none", borg_repo], record=False)
            self.warm(corpus)
            self.run("full backup", "borg", ["borg", "create", "-C", "zlib,6", f"{borg_repo}::a", name],
                     cwd=parent)
            self.sizes.setdefault("borg repository", []).append(tree_bytes(borg_repo))
            self.warm(corpus)
            self.run("unchanged", "borg", ["borg", "create", "-C", "zlib,6", f"{borg_repo}::b", name],
                     cwd=parent)
            self.restore_start(out, corpus)
            self.run("full restore", "borg", ["borg", "extract", f"{borg_repo}::a"], cwd=out)

        # About 1 % of the files change; each tool backs up on top of its state.
        originals = os.path.join(self.work, "originals")
        shutil.rmtree(originals, ignore_errors=True)
        gen_corpus.mutate(corpus, 1.0, rep, originals)
        # The steps before fill the page cache with sets, repositories and
        # restored trees: every tool starts each step that reads the corpus on
        # a warm corpus again (what had left is noted for ours).
        self.warm(corpus, "1% changed")
        try:
            for label, cli, profile in clis:
                self.run("-", "-", self.ours("save", profile, "--method", "incremental", "--level", "normal",
                                             "--source", corpus, "--dest", dests[label], cli=cli), record=False)
                self.optional("1% changed", label + " inc", self.ours("backup", profile, cli=cli))
            if self.peers["restic"]:
                self.run("1% changed", "restic", ["restic", "-r", restic_repo, "backup", "-q", corpus])
            if self.peers["borg"]:
                self.run("1% changed", "borg", ["borg", "create", "-C", "zlib,6", f"{borg_repo}::c", name],
                         cwd=parent)
        finally:
            gen_corpus.revert(corpus, originals)
        # The latest time point restored: for us the whole chain (full set and
        # the incremental and differential sets on top of it).
        for label, cli, profile in clis:
            self.restore_start(out, corpus)
            self.run("chain restore", label, self.ours("restore", profile, "--latest", "--to", out, cli=cli))
        if self.peers["restic"]:
            self.restore_start(out, corpus)
            self.run("chain restore", "restic",
                     ["restic", "-r", restic_repo, "restore", "-q", "latest", "--target", out])
        if self.peers["borg"]:
            self.restore_start(out, corpus)
            self.run("chain restore", "borg", ["borg", "extract", f"{borg_repo}::c"], cwd=out)
        shutil.rmtree(out, ignore_errors=True)

    # ------------------------------------------------------------ report

    def median(self, table, key):
        values = table.get(key)
        return statistics.median(values) if values else None

    def report(self, corpus_text):
        rows = [
            ("full backup (Normal)", ("full backup", "tarnwell"),
             [("full backup", p) for p in ("tar|gzip -6", "tar|pigz -6 -p 2", "restic", "borg")]),
            ("nothing changed, incremental", ("unchanged", "tarnwell inc"),
             [("unchanged", p) for p in ("restic", "borg")]),
            ("nothing changed, differential", ("unchanged", "tarnwell diff"),
             [("unchanged", p) for p in ("restic", "borg")]),
            ("~1 % of files changed, incremental", ("1% changed", "tarnwell inc"),
             [("1% changed", p) for p in ("restic", "borg")]),
            ("full restore into an empty folder", ("full restore", "tarnwell"),
             [("full restore", p) for p in ("tar -xzf", "restic", "borg")]),
            ("latest time point of a chain restored", ("chain restore", "tarnwell"),
             [("chain restore", p) for p in ("restic", "borg")]),
        ]
        lines = []
        lines.append(f"Corpus: {corpus_text}. Repetitions: {self.args.reps}; figures are medians.")
        lines.append("")
        lines.append("| Work | Tarnwell | Peer | Peer time | Ratio ours/peer | Tarnwell peak RSS | Peer peak RSS |")
        lines.append("|---|---:|---|---:|---:|---:|---:|")
        for title, ours_key, peer_keys in rows:
            ours_t = self.median(self.times, ours_key)
            ours_m = self.median(self.memory, ours_key)
            for peer in peer_keys:
                peer_t = self.median(self.times, peer)
                if peer_t is None:
                    continue
                peer_m = self.median(self.memory, peer)
                ratio = f"{ours_t / peer_t:.2f}" if ours_t and peer_t else "-"
                peer_name = peer[1].replace("|", "\\|")
                lines.append(f"| {title} | {fmt_s(ours_t)} | {peer_name} | {fmt_s(peer_t)} | {ratio} | "
                             f"{fmt_mem(ours_m)} | {fmt_mem(peer_m)} |")
        cpu = [f"{title} {self.median(self.cpu, key):.0f} %" for title, key, _ in rows if self.cpu.get(key)]
        if cpu:
            lines.append("")
            lines.append("Tarnwell CPU use (user + system time over elapsed time, 200 % = both cores of a "
                         "2-core machine): " + "; ".join(cpu) + ".")
        lines.append("")
        lines.append("| Size | Bytes (median) | Ratio to tar.gz (gzip -6) |")
        lines.append("|---|---:|---:|")
        gz = self.median(self.sizes, "tar.gz (gzip -6)")
        for name in ("tarnwell set file", "tarnwell stored streams", "tar.gz (gzip -6)", "restic repository",
                     "borg repository"):
            value = self.median(self.sizes, name)
            if value is None:
                continue
            ratio = f"{value / gz:.3f}" if gz else "-"
            lines.append(f"| {name} | {int(value):,} | {ratio} |")
        if len(self.clis) > 1:
            lines.append("")
            lines.append(f"Against the baseline engine ({self.clis[1][1]}), same run:")
            lines.append("")
            lines.append("| Work | Tarnwell | Before | Ratio now/before | Tarnwell peak RSS | Before peak RSS |")
            lines.append("|---|---:|---:|---:|---:|---:|")
            for title, (work, tool), _ in rows:
                suffix = tool[len("tarnwell"):]
                now_t, before_t = self.median(self.times, (work, tool)), self.median(self.times, (work, "before" + suffix))
                if now_t is None or before_t is None:
                    continue
                lines.append(f"| {title} | {fmt_s(now_t)} | {fmt_s(before_t)} | {now_t / before_t:.2f} | "
                             f"{fmt_mem(self.median(self.memory, (work, tool)))} | "
                             f"{fmt_mem(self.median(self.memory, (work, 'before' + suffix)))} |")
        for step, shares in self.cached.items():
            self.notes.append(f"corpus in the page cache before the {step} step (then read again): "
                              + ", ".join(f"{share:.0%}" for share in shares))
        if self.notes:
            lines.append("")
            lines.extend(f"- {note}" for note in self.notes)
        return "\n".join(lines)


def stored_stream_bytes(path):
    """Sum of the stored stream sizes of a full set (its data region)."""
    with open(path, "rb") as f:
        f.seek(-2097, 2)
        table_offset, = struct.unpack("<Q", f.read(8))
    return table_offset


def cached_share(root):
    """Share of the files' bytes in the page cache (util-linux fincore), or None without fincore."""
    if not shutil.which("fincore"):
        return None
    paths = [os.path.join(d, n) for d, _, files in os.walk(root) for n in files]
    cached = total = 0
    for start in range(0, len(paths), 2000):
        r = subprocess.run(["fincore", "--bytes", "--noheadings", "--raw", "--output", "RES,SIZE",
                            *paths[start:start + 2000]], capture_output=True, text=True)
        for line in r.stdout.splitlines():
            res, size = line.split()
            cached, total = cached + min(int(res), int(size)), total + int(size)
    return cached / total if total else None


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(d, n)) for d, _, files in os.walk(root) for n in files)


def fmt_s(seconds):
    return "-" if seconds is None else f"{seconds:.2f} s"


def fmt_mem(kbytes):
    return "-" if kbytes is None else f"{kbytes / 1024:.0f} MiB"


def machine_text():
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            kb = int(re.search(r"MemTotal:\s+(\d+)", f.read()).group(1))
            mem = f", {kb / 1024 / 1024:.0f} GiB memory"
    except (OSError, AttributeError):
        pass
    return f"{platform.machine()}, {os.cpu_count()} cores{mem}, {platform.platform()}"


def default_cli():
    return os.path.join(os.path.dirname(HERE), "build", "bin", "tarnwell-cli")


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--corpus", help="an existing folder to measure on (left unchanged at the end)")
    ap.add_argument("--size", default="1G", help="size of the generated corpus (default 1G)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--cli", default=default_cli())
    ap.add_argument("--baseline-cli", help="a second tarnwell-cli timed on the same works in the same run")
    ap.add_argument("--work", help="scratch folder (default: a new temporary folder, removed afterwards)")
    ap.add_argument("--markdown", default="tarnwell-bench.md",
                    help="also write the table here (default: tarnwell-bench.md in the current folder)")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = ap.parse_args(argv)
    if not os.access(args.cli, os.X_OK):
        ap.error(f"no tarnwell-cli at {args.cli} (build it or pass --cli)")

    bench = Bench(args)
    try:
        if args.corpus:
            corpus = os.path.abspath(args.corpus)
            corpus_text = f"{corpus} ({tree_bytes(corpus):,} bytes)"
            bench.notes.append("the given folder is changed and put back during the 1 % run")
        else:
            corpus = os.path.join(bench.work, "corpus")
            size = gen_corpus.parse_size(args.size)
            files = gen_corpus.make(corpus, size, args.seed)
            corpus_text = f"generated, {size:,} bytes in {files} files (seed {args.seed})"
        bench.warm(corpus)
        for rep in range(args.reps):
            print(f"repetition {rep + 1} of {args.reps}...", file=sys.stderr, flush=True)
            bench.repetition(corpus, rep)
        table = bench.report(corpus_text)
        load = os.getloadavg()
        header = (f"# Tarnwell benchmark\n\n{datetime.date.today().isoformat()} on {machine_text()}; "
                  f"load average at the end {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}.\n"
                  f"Page cache warm; restic repository v2 (compression auto, always encrypted); "
                  f"borg repository without encryption.\n\n")
        print(header + table)
        markdown = args.markdown
        with open(markdown, "w") as f:
            f.write(header + table + "\n")
        print(f"\n(written to {markdown})", file=sys.stderr)
    finally:
        if not args.keep and not args.work:
            bench.fresh(bench.work)
            shutil.rmtree(bench.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
