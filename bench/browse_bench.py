#!/usr/bin/env python3
"""Benchmarks of browsing and selective restore, against peers in the same run.

  1. ls of a 100,000-item time point (tarnwell-cli ls, time and peak RSS),
     against `find -printf` over the live source tree and `tar -tvf` of a tar
     of the same tree.
  2. The first level of the program's tree: ListTimePointItems with the
     children scope on that point, called in-process through libpellum.
  3. Restoring one 1 MB file from a 1 GB set (RunRestoreSelection,
     in-process): bytes read (/proc/self/io rchar) beyond the entry table and
     the profile file, and time, against `tar -xf` of one member of a tar of
     the same tree.
  4. versions of one path over a chain of 30 sets (ListPathVersions,
     in-process): bytes read against the sizes of the sets' entry tables and
     deleted-path records, and of the whole sets.

Usage: browse_bench.py --cli build/bin/tarnwell-cli --lib build/lib/libpellum.so
       [--items 100000] [--big-mib 1024] [--chain 30] [--work DIR] [--markdown FILE]
"""
import argparse
import ctypes
import os
import random
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time

MSG_ERROR_TEXT = 1724
ENTRY, TRAILER, DELETED = 4180, 2097, 2048

CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)
ITEM_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)
VERSION_CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)


def wide(text):
    return ctypes.create_string_buffer(text.encode("utf-16-le") + b"\0\0")


def read_wide(address):
    out = bytearray()
    while True:
        unit = ctypes.string_at(address + len(out), 2)
        if unit == b"\0\0":
            return out.decode("utf-16-le")
        out += unit


def rchar():
    with open("/proc/self/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise RuntimeError("no rchar in /proc/self/io")


class Engine:
    def __init__(self, lib):
        self.lib = ctypes.CDLL(lib)
        self.lib.PellumProcAddress.restype = ctypes.c_void_p
        self.lib.PellumProcAddress.argtypes = [ctypes.c_int32]
        self.errors = []
        self.callback = CALLBACK(self._on_message)

        def bind(ordinal, restype, *argtypes):
            return ctypes.CFUNCTYPE(restype, *argtypes)(self.lib.PellumProcAddress(ordinal))

        p = ctypes.c_void_p
        self.list_items = bind(13, ctypes.c_int64, p, p, p, ctypes.c_int32, ITEM_CALLBACK, CALLBACK, p)
        self.restore_selection = bind(14, ctypes.c_int32, p, p, p, p, ctypes.c_int32, CALLBACK, p)
        self.versions = bind(15, ctypes.c_int32, p, p, VERSION_CALLBACK, CALLBACK, p)

    def _on_message(self, message, value, context):
        if message == MSG_ERROR_TEXT:
            self.errors.append(read_wide(value))
        return 0

    def children(self, name, set_path, path):
        count = self.list_items(wide(name), wide(set_path), wide(path), 1, ITEM_CALLBACK(lambda i, c: 0),
                                self.callback, None)
        if count < 0:
            raise RuntimeError(self.errors[-1])
        return count

    def restore(self, name, set_path, destination, paths):
        buffers = [wide(p) for p in paths]
        array = (ctypes.c_void_p * len(buffers))(*[ctypes.addressof(b) for b in buffers])
        if self.restore_selection(wide(name), wide(set_path), wide(destination), array, len(buffers),
                                  self.callback, None) != 1:
            raise RuntimeError(self.errors[-1] if self.errors else "restore failed")

    def version_count(self, name, path):
        count = self.versions(wide(name), wide(path), VERSION_CALLBACK(lambda v, c: None), self.callback, None)
        if count < 0:
            raise RuntimeError(self.errors[-1])
        return count


def run_child(args, stdout=subprocess.DEVNULL):
    """(seconds, peak RSS in bytes) of a child process."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError(f"{args[0]} failed: {proc.stderr.read().decode()}")
    return seconds, usage.ru_maxrss * 1024


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def table_bytes(set_path):
    """Bytes of the entry table, trailer and deleted-path records of a set."""
    with open(set_path, "rb") as f:
        f.seek(-TRAILER, 2)
        table_offset, _, count, deleted, added, changed, kind = struct.unpack("<6QB", f.read(49))
    entries = count if kind == 0 else added + changed
    return entries * ENTRY + TRAILER + deleted * DELETED


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = args.work or tempfile.mkdtemp(prefix="tarnwell-browse-bench-")
        os.environ["HOME"] = os.path.join(self.work, "home")
        os.environ["XDG_DATA_HOME"] = os.path.join(self.work, "home", "data")
        os.makedirs(os.environ["XDG_DATA_HOME"], exist_ok=True)
        self.engine = Engine(args.lib)
        self.rows = []

    def cli(self, *args):
        subprocess.run([self.args.cli, "-q", *args], check=True, stdout=subprocess.DEVNULL)

    def profile(self, name, sources, method="full", level="none"):
        dest = os.path.join(self.work, "sets-" + name)
        os.makedirs(dest, exist_ok=True)
        self.cli("save", name, "--method", method, "--level", level, "--dest", dest, "--source", *sources)
        return dest

    def latest_set(self, name):
        out = subprocess.run([self.args.cli, "timepoints", name], check=True, capture_output=True, text=True)
        return out.stdout.splitlines()[-1].split("\t")[2]

    def row(self, work, ours, peer, peer_value, note=""):
        self.rows.append((work, ours, peer, peer_value, note))
        print(f"{work}: {ours} | {peer}: {peer_value} {note}", flush=True)

    # ------------------------------------------------------------ 1 and 2
    def listing(self):
        n = self.args.items
        src = os.path.join(self.work, "many")
        if not os.path.isdir(src):
            rnd = random.Random(1)
            # 100 folders of 100 folders of files: about n items.
            per = max(1, n // 10000)
            for a in range(100):
                for b in range(100):
                    folder = os.path.join(src, f"dir{a:03}", f"sub{b:03}")
                    os.makedirs(folder)
                    for c in range(per - 1):
                        with open(os.path.join(folder, f"file{c:03}.txt"), "wb") as f:
                            f.write(rnd.randbytes(rnd.randint(0, 200)))
        items = sum(len(d) + len(f) for _, d, f in os.walk(src)) + 1
        self.profile("Many", [src], level="normal")
        self.cli("backup", "Many")
        set_path = self.latest_set("Many")
        tar = os.path.join(self.work, "many.tar")
        subprocess.run(["tar", "-cf", tar, "-C", self.work, "many"], check=True)

        reps = self.args.reps
        ls = [run_child([self.args.cli, "ls", "Many", "--latest"]) for _ in range(reps)]
        find = [run_child(["find", src, "-printf", "%y\t%s\t%TY-%Tm-%TdT%TT\t%p\n"]) for _ in range(reps)]
        tar_list = [run_child(["tar", "-tvf", tar]) for _ in range(reps)]
        ours_s, ours_rss = median([t for t, _ in ls]), median([r for _, r in ls])
        self.row(f"ls of a {items:,}-item time point", f"{ours_s:.2f} s, {ours_rss / 2**20:.0f} MiB peak",
                 "find -printf (live tree)",
                 f"{median([t for t, _ in find]):.2f} s, ratio {ours_s / median([t for t, _ in find]):.2f}")
        self.row(f"ls of a {items:,}-item time point", f"{ours_s:.2f} s, {ours_rss / 2**20:.0f} MiB peak",
                 "tar -tvf",
                 f"{median([t for t, _ in tar_list]):.2f} s, ratio {ours_s / median([t for t, _ in tar_list]):.2f}, "
                 f"{median([r for _, r in tar_list]) / 2**20:.0f} MiB peak")

        times = []
        for _ in range(reps):
            start = time.perf_counter()
            roots = self.engine.children("Many", set_path, "")
            top = self.engine.children("Many", set_path, src)
            times.append(time.perf_counter() - start)
        self.row("program tree: first level (source roots and their children)",
                 f"{median(times):.3f} s ({roots} + {top} items)", "ls of the whole point",
                 f"{ours_s:.2f} s, ratio {median(times) / ours_s:.2f}")

    # ------------------------------------------------------------ 3
    def one_file(self):
        mib = self.args.big_mib
        src = os.path.join(self.work, "big")
        if not os.path.isdir(src):
            os.makedirs(src)
            block = os.urandom(1 << 20)
            for i in range(mib):
                with open(os.path.join(src, f"part{i:05}.bin"), "wb") as f:
                    # Different 1 MiB blocks, incompressible.
                    f.write(struct.pack("<Q", i) + block[8:])
        self.profile("Big", [src], level="none")
        self.cli("backup", "Big")
        set_path = self.latest_set("Big")
        set_size = os.path.getsize(set_path)
        table = table_bytes(set_path)
        profile_file = os.path.join(os.environ["XDG_DATA_HOME"], "Tarnwell", "Big.dat")
        chosen = os.path.join(src, f"part{mib // 2:05}.bin")

        reads, times, tables = [], [], []
        for rep in range(self.args.reps):
            out = os.path.join(self.work, f"out-big-{rep}")
            os.makedirs(out)
            before = rchar()
            start = time.perf_counter()
            self.engine.restore("Big", set_path, out, [chosen])
            times.append(time.perf_counter() - start)
            reads.append(rchar() - before)
            start = time.perf_counter()
            self.engine.children("Big", set_path, "")
            tables.append(time.perf_counter() - start)
            restored = os.path.join(out, "big", os.path.basename(chosen))
            with open(restored, "rb") as a, open(chosen, "rb") as b:
                assert a.read() == b.read(), "restored file differs"
            shutil.rmtree(out)
        beyond = median(reads) - table - os.path.getsize(profile_file)
        tar = os.path.join(self.work, "big.tar")
        if not os.path.exists(tar):
            subprocess.run(["tar", "-cf", tar, "-C", self.work, "big"], check=True)
        tar_times = []
        for rep in range(self.args.reps):
            out = os.path.join(self.work, f"out-tar-{rep}")
            os.makedirs(out)
            tar_times.append(run_child(["tar", "-xf", tar, "-C", out, "big/" + os.path.basename(chosen)])[0])
            shutil.rmtree(out)
        self.row(f"restore one 1 MiB file from a {set_size / 2**30:.2f} GiB set",
                 f"{median(times):.3f} s; table read alone {median(tables):.3f} s; "
                 f"{beyond / 2**20:.2f} MiB read beyond the entry table ({table / 2**20:.1f} MiB) and profile",
                 "tar -xf one member", f"{median(tar_times):.2f} s, ratio {median(times) / median(tar_times):.3f}")

    # ------------------------------------------------------------ 4
    def versions(self):
        src = os.path.join(self.work, "chain")
        os.makedirs(os.path.join(src, "docs"), exist_ok=True)
        rnd = random.Random(2)
        for i in range(200):
            with open(os.path.join(src, "docs", f"f{i:03}.bin"), "wb") as f:
                f.write(rnd.randbytes(20000))
        target = os.path.join(src, "docs", "tracked.txt")
        self.profile("Chain", [src], method="incremental", level="normal")
        for k in range(self.args.chain):
            with open(target, "w") as f:
                f.write(f"version {k % 10}\n")  # ten distinct contents, repeated
            # A changing 4 MiB file so that the sets carry real streams.
            with open(os.path.join(src, "bulk.bin"), "wb") as f:
                f.write(rnd.randbytes(4 << 20))
            self.cli("backup", "Chain")
        dest = os.path.join(self.work, "sets-Chain")
        sets = [os.path.join(dest, n) for n in os.listdir(dest) if n.endswith(".twa")]
        tables = sum(table_bytes(s) for s in sets)
        total = sum(os.path.getsize(s) for s in sets)
        profile_file = os.path.join(os.environ["XDG_DATA_HOME"], "Tarnwell", "Chain.dat")
        reads, times = [], []
        for _ in range(self.args.reps):
            before = rchar()
            start = time.perf_counter()
            count = self.engine.version_count("Chain", target)
            times.append(time.perf_counter() - start)
            reads.append(rchar() - before)
        read = median(reads) - os.path.getsize(profile_file)
        self.row(f"versions of one path over a chain of {len(sets)} sets",
                 f"{median(times):.3f} s, {count} versions, {read / 2**20:.2f} MiB read",
                 "entry tables + deleted paths / whole sets",
                 f"{tables / 2**20:.2f} MiB / {total / 2**20:.1f} MiB (read/tables {read / tables:.2f})")

    def markdown(self):
        lines = ["| Work | Tarnwell | Peer | Peer |", "|---|---|---|---|"]
        for work, ours, peer, value, note in self.rows:
            lines.append(f"| {work} | {ours} | {peer} | {value} {note}|")
        return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--items", type=int, default=100000)
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--chain", type=int, default=30)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--work")
    parser.add_argument("--markdown")
    parser.add_argument("--keep", action="store_true", help="keep the generated data")
    args = parser.parse_args()
    bench = Bench(args)
    try:
        bench.listing()
        bench.one_file()
        bench.versions()
    finally:
        if not args.keep and not args.work:
            for folder, dirs, files in os.walk(bench.work):
                for name in dirs + files:
                    p = os.path.join(folder, name)
                    if not os.path.islink(p):
                        os.chmod(p, 0o700)
            shutil.rmtree(bench.work, ignore_errors=True)
    text = bench.markdown()
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
