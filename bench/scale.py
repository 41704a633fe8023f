#!/usr/bin/env python3
"""The scale case: tarnwell-cli against restic on many small files and on a
few large ones, with peak memory and the cost per item. Optional and slow:
never part of the test suite.

    bench/scale.sh [--files 100000,1000000] [--large 10G] [--work DIR]
                   [--cli PATH] [--markdown FILE] [--keep]

For each file count a corpus of that many small files (gen_corpus.py many)
is made in DIR; with --large also one of a few large files of that total
size. On each corpus, one after the other and on a warm page cache:

  full backup                   ours (level Normal) vs restic backup
  nothing changed               ours incremental    vs restic backup
  ~1 % of the files changed     ours incremental    vs restic backup
  full restore (empty folder)   ours, the full set  vs restic restore of the first snapshot

Each command runs under /usr/bin/time -v for its peak memory. The report
gives times, ratios ours / restic, peak RSS, and for the small-file corpora
the cost per item (time and peak memory) between the smallest and the
largest count. Disk use: each step's outputs are removed before the next
tool writes its own, so at most the corpus, one set or repository and one
restored tree exist at a time (about 4.5x the corpus for 1,000,000 files).
"""
import argparse
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_corpus  # noqa: E402
from run import Bench, default_cli, fmt_mem, fmt_s, machine_text  # noqa: E402

WORKS = ("full backup", "nothing changed", "1% changed", "full restore")


class Scale(Bench):
    def __init__(self, args):
        args.baseline_cli = None
        super().__init__(args)
        self.rows = []  # (corpus label, items, work, ours s, restic s, ours KiB, restic KiB)
        self.restic = shutil.which("restic")

    def measure(self, label, corpus, items):
        """The four works on one corpus, ours then restic's; fills self.rows."""
        dest, repo, out = (os.path.join(self.work, name) for name in ("dest", "restic", "out"))
        ours, peer = {}, {}
        originals = os.path.join(self.work, "originals")
        shutil.rmtree(originals, ignore_errors=True)

        # Ours: full set, nothing changed, 1 %, restore of the full set.
        self.fresh(dest)
        subprocess.run(self.ours("delete", "scale"), env=self.env, capture_output=True)
        self.run("-", "-", self.ours("save", "scale", "--method", "incremental", "--level", "normal",
                                     "--source", corpus, "--dest", dest), record=False)
        self.warm(corpus)
        ours["full backup"] = self.timed("full backup", self.ours("backup", "scale"))
        self.warm(corpus)
        ours["nothing changed"] = self.timed("nothing changed", self.ours("backup", "scale"))
        gen_corpus.mutate(corpus, 1.0, 0, originals)
        self.warm(corpus)
        ours["1% changed"] = self.timed("1% changed", self.ours("backup", "scale"))
        gen_corpus.revert(corpus, originals)
        self.fresh(out)
        ours["full restore"] = self.timed("full restore", self.ours(
            "restore", "scale", "--set", os.path.join(dest, "scale_full_c1_s1.twa"), "--to", out))
        self.fresh(out)
        self.fresh(dest)

        if self.restic:
            self.fresh(repo)
            self.run("-", "-", ["restic", "-r", repo, "init", "--repository-version", "2"], record=False)
            self.warm(corpus)
            peer["full backup"] = self.timed("full backup", ["restic", "-r", repo, "backup", "-q", corpus])
            self.warm(corpus)
            peer["nothing changed"] = self.timed("nothing changed", ["restic", "-r", repo, "backup", "-q", corpus])
            gen_corpus.mutate(corpus, 1.0, 0, originals)
            self.warm(corpus)
            peer["1% changed"] = self.timed("1% changed", ["restic", "-r", repo, "backup", "-q", corpus])
            gen_corpus.revert(corpus, originals)
            first = json.loads(subprocess.run(["restic", "-r", repo, "snapshots", "--json"], env=self.env,
                                              capture_output=True, check=True).stdout)[0]["id"]
            self.fresh(out)
            peer["full restore"] = self.timed("full restore",
                                              ["restic", "-r", repo, "restore", "-q", first, "--target", out])
            self.fresh(out)
            self.fresh(repo)
        for work in WORKS:
            t, m = ours[work]
            pt, pm = peer.get(work, (None, None))
            self.rows.append((label, items, work, t, pt, m, pm))
            print(f"{label}: {work}: ours {fmt_s(t)} {fmt_mem(m)}, restic {fmt_s(pt)} {fmt_mem(pm)}",
                  file=sys.stderr, flush=True)

    def timed(self, work, command):
        """Seconds and peak RSS (KiB) of one command."""
        self.times.pop((work, "x"), None)
        self.memory.pop((work, "x"), None)
        seconds = self.run(work, "x", command)
        memory = self.memory.get((work, "x"), [None])[-1]
        return seconds, memory

    def report(self):
        lines = ["| Corpus | Items | Work | Tarnwell | restic | Ratio ours/restic | Tarnwell peak RSS | restic peak RSS |",
                 "|---|---:|---|---:|---:|---:|---:|---:|"]
        for label, items, work, t, pt, m, pm in self.rows:
            ratio = f"{t / pt:.2f}" if t and pt else "-"
            lines.append(f"| {label} | {items:,} | {work} | {fmt_s(t)} | {fmt_s(pt)} | {ratio} | "
                         f"{fmt_mem(m)} | {fmt_mem(pm)} |")
        small = sorted({(items, label) for label, items, *_ in self.rows if label.startswith("small")})
        if len(small) >= 2:
            (n0, l0), (n1, l1) = small[0], small[-1]
            lines += ["", f"Cost per further item, from {n0:,} to {n1:,} items (ours; restic beside):", "",
                      "| Work | Time per item | Peak RSS per item | restic time per item | restic RSS per item |",
                      "|---|---:|---:|---:|---:|"]
            by = {(label, work): row for label, _, work, *row in self.rows}
            for work in WORKS:
                t0, pt0, m0, pm0 = by[(l0, work)]
                t1, pt1, m1, pm1 = by[(l1, work)]
                n = n1 - n0

                def per(a, b, scale=1.0, unit=""):
                    return "-" if a is None or b is None else f"{(b - a) * scale / n:.1f}{unit}"
                lines.append(f"| {work} | {per(t0, t1, 1e6, ' µs')} | {per(m0, m1, 1024, ' B')} | "
                             f"{per(pt0, pt1, 1e6, ' µs')} | {per(pm0, pm1, 1024, ' B')} |")
        if self.notes:
            lines += [""] + [f"- {note}" for note in self.notes]
        return "\n".join(lines)


def make_large(root, size, seed):
    """A few large files (1 GiB each, the last one shorter): text, semi-binary and random 64 KiB runs."""
    import random
    rnd = random.Random(f"large-{seed}")
    pool = gen_corpus.text_pool(rnd)
    text = gen_corpus.text_bytes(rnd, pool, 4 << 20)
    semi = gen_corpus.semi_binary(rnd, 4 << 20)
    os.makedirs(root, exist_ok=True)
    run, left, index = 64 << 10, size, 0
    while left > 0:
        n = min(left, 1 << 30)
        with open(os.path.join(root, f"volume{index:02d}.img"), "wb") as f:
            for _ in range(0, n, run):
                kind = rnd.random()
                source = text if kind < 0.4 else semi if kind < 0.75 else None
                if source is None:
                    f.write(rnd.randbytes(run))
                else:
                    start = rnd.randrange(len(source) - run)
                    f.write(source[start:start + run])
            f.truncate(n)
        left -= n
        index += 1
    return index


def count_items(root):
    """Folders and files below root, root itself included (the items of a backup of it)."""
    return 1 + sum(len(files) + len(dirs) for _, dirs, files in os.walk(root))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--files", default="100000,1000000", help="file counts of the small-file corpora")
    ap.add_argument("--large", help="total size of the large-file corpus (say 10G); none without it")
    ap.add_argument("--cli", default=default_cli())
    ap.add_argument("--work", help="scratch folder (default: a new temporary folder, removed afterwards)")
    ap.add_argument("--markdown", default="tarnwell-scale.md")
    ap.add_argument("--keep", action="store_true", help="keep the corpora for another run")
    args = ap.parse_args(argv)
    if not os.access(args.cli, os.X_OK):
        ap.error(f"no tarnwell-cli at {args.cli} (build it or pass --cli)")
    own_work = not args.work
    args.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="tarnwell-scale-"))
    scale = Scale(args)
    corpora = []
    try:
        for count in (int(c) for c in args.files.split(",") if c):
            corpus = os.path.join(args.work, f"small-{count}")
            if not os.path.isdir(corpus):
                print(f"making {count:,} files...", file=sys.stderr, flush=True)
                gen_corpus.make_many(corpus, count, 1)
            corpora.append((f"small files, {count:,}", corpus))
        if args.large:
            corpus = os.path.join(args.work, f"large-{args.large}")
            if not os.path.isdir(corpus):
                print(f"making {args.large} of large files...", file=sys.stderr, flush=True)
                make_large(corpus, gen_corpus.parse_size(args.large), 1)
            corpora.append((f"large files, {args.large}", corpus))
        for label, corpus in corpora:
            scale.measure(label, corpus, count_items(corpus))
            if not args.keep:
                scale.fresh(corpus)
                os.rmdir(corpus)
        load = os.getloadavg()
        header = (f"# Tarnwell scale benchmark\n\n{datetime.date.today().isoformat()} on {machine_text()}; "
                  f"load average at the end {load[0]:.1f} / {load[1]:.1f} / {load[2]:.1f}.\n\n")
        text = header + scale.report()
        print(text)
        with open(args.markdown, "w") as f:
            f.write(text + "\n")
    finally:
        if own_work and not args.keep:
            scale.fresh(args.work)
            shutil.rmtree(args.work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
