#!/usr/bin/env python3
"""Deterministic benchmark corpus for Tarnwell (Python 3 standard library only).

    gen_corpus.py make DIR [--size 1G] [--seed 1]
    gen_corpus.py many DIR --files 1000000 [--seed 1]
    gen_corpus.py mutate DIR --percent 1 [--seed 1] [--save-originals DIR]
    gen_corpus.py revert DIR --save-originals DIR

The same size and seed always give the same bytes. About a quarter of the
bytes are many small text-like files, a third medium semi-compressible
binaries, a quarter a few large files (a log, a database-like file, a mixed
one) and the rest incompressible data, spread over nested folders.

`many` makes the scale corpus instead: that many small text-like files (a
few KB each, none above 64 KiB) in a tree shaped like a home folder: folders
of 5 to 60 files with up to 8 subfolders each, at most 8 levels deep.
"""
import argparse
import collections
import os
import random
import shutil
import sys

SUFFIX = {"k": 1 << 10, "m": 1 << 20, "g": 1 << 30}

WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at which but "
         "have an they you were her all she there would their we him been has when who will more no if out "
         "backup restore archive stream digest folder profile chain deflate inflate entry table trailer "
         "configuration window system network record index value result return function parameter "
         "2024 2025 0x1f 404 200 ERROR WARN INFO DEBUG user admin localhost request response").split()


def parse_size(text):
    text = text.strip().lower()
    if text and text[-1] in SUFFIX:
        return int(float(text[:-1]) * SUFFIX[text[-1]])
    return int(text)


def text_pool(rnd, lines=4000):
    pool = []
    for _ in range(lines):
        n = rnd.randint(3, 16)
        words = rnd.choices(WORDS, k=n)
        if rnd.random() < 0.3:
            words.append(str(rnd.randint(0, 10 ** rnd.randint(1, 9))))
        pool.append(" ".join(words))
    return pool


def text_bytes(rnd, pool, size):
    out, total = [], 0
    while total < size:
        line = rnd.choice(pool)
        out.append(line)
        total += len(line) + 1
    return ("\n".join(out) + "\n").encode()[:size]


def semi_binary(rnd, size):
    """Blocks of random bytes, low-entropy bytes and repeats: deflates to roughly half."""
    out = bytearray()
    blocks = []
    while len(out) < size:
        kind = rnd.random()
        n = rnd.choice((512, 1024, 4096))
        if kind < 0.35:
            block = rnd.randbytes(n)
        elif kind < 0.7:
            alphabet = bytes(rnd.randrange(256) for _ in range(rnd.randint(2, 12)))
            block = bytes(rnd.choices(alphabet, k=n))
        elif blocks:
            block = bytearray(rnd.choice(blocks))
            for _ in range(rnd.randint(0, 8)):
                block[rnd.randrange(len(block))] = rnd.randrange(256)
            block = bytes(block)
        else:
            block = bytes(n)
        blocks.append(block)
        if len(blocks) > 64:
            blocks.pop(0)
        out += block
    return bytes(out[:size])


def folder_for(rnd, root, folders):
    if folders and rnd.random() < 0.85:
        return rnd.choice(folders)
    parent = rnd.choice(folders) if folders and rnd.random() < 0.6 else root
    depth = os.path.relpath(parent, root).count(os.sep)
    if depth > 5:
        parent = root
    path = os.path.join(parent, f"dir{len(folders):04d}")
    os.makedirs(path, exist_ok=True)
    folders.append(path)
    return path


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def make(root, size, seed):
    rnd = random.Random(seed)
    os.makedirs(root, exist_ok=True)
    pool = text_pool(rnd)
    folders = []
    budgets = {"small": size * 25 // 100, "medium": size * 35 // 100, "large": size * 25 // 100}
    budgets["random"] = size - sum(budgets.values())
    files = 0

    left = budgets["small"]
    while left > 0:
        n = min(left, int(rnd.lognormvariate(8.3, 1.0)) + 1)  # ~4 KiB typical, up to ~100 KiB
        ext = rnd.choice((".txt", ".md", ".c", ".json", ".log", ".csv", ".html"))
        write(os.path.join(folder_for(rnd, root, folders), f"note{files:06d}{ext}"), text_bytes(rnd, pool, n))
        left -= n
        files += 1

    left = budgets["medium"]
    while left > 0:
        n = min(left, rnd.randint(64 << 10, 4 << 20))
        ext = rnd.choice((".bin", ".dat", ".db", ".obj", ".pdf"))
        write(os.path.join(folder_for(rnd, root, folders), f"blob{files:06d}{ext}"), semi_binary(rnd, n))
        left -= n
        files += 1

    large = os.path.join(root, "large")
    os.makedirs(large, exist_ok=True)
    parts = [budgets["large"] // 3, budgets["large"] // 3]
    parts.append(budgets["large"] - sum(parts))
    makers = [
        ("server.log", lambda n: text_bytes(rnd, pool, n)),
        ("records.db", lambda n: semi_binary(rnd, n)),
        ("mixed.img", lambda n: semi_binary(rnd, n // 2) + rnd.randbytes(n - n // 2)),
    ]
    for (name, maker), n in zip(makers, parts):
        with open(os.path.join(large, name), "wb") as f:
            for start in range(0, n, 8 << 20):
                f.write(maker(min(8 << 20, n - start)))
        files += 1

    media = os.path.join(root, "media")
    os.makedirs(media, exist_ok=True)
    left = budgets["random"]
    while left > 0:
        n = min(left, rnd.randint(256 << 10, 16 << 20))
        write(os.path.join(media, f"photo{files:06d}.jpg"), rnd.randbytes(n))
        left -= n
        files += 1
    for i in range(3):
        os.makedirs(os.path.join(root, f"empty{i}", "inside"), exist_ok=True)
    return files


def make_many(root, count, seed):
    """`count` small files in a deterministic, home-folder-like tree; returns (files, folders, bytes)."""
    rnd = random.Random(f"many-{seed}")
    pool = text_pool(rnd)
    block = text_bytes(rnd, pool, 1 << 20)
    os.makedirs(root, exist_ok=True)
    names = [w for w in WORDS if w.isalpha() and len(w) > 2]
    exts = (".txt", ".md", ".c", ".h", ".py", ".json", ".html", ".csv", ".log", ".xml")
    queue = collections.deque([(root, 0)])
    made = folders = total = 0
    while made < count:
        if not queue:  # every folder filled: start another top-level one
            queue.append((os.path.join(root, f"{rnd.choice(names)}-{folders:06d}"), 1))
        folder, depth = queue.popleft()
        if folder != root:  # made when its turn comes, so no folder stays empty
            os.mkdir(folder)
            folders += 1
        for _ in range(min(rnd.randint(5, 60), count - made)):
            n = min(64 << 10, max(64, int(rnd.lognormvariate(8.0, 0.8))))  # ~3 KiB typical
            start = rnd.randrange(len(block) - n)
            data = b"%d\n" % made + block[start:start + n]
            fd = os.open(os.path.join(folder, f"{rnd.choice(names)}{made:07d}{rnd.choice(exts)}"),
                         os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.write(fd, data)
            os.close(fd)
            made += 1
            total += len(data)
        if depth < 8:
            for _ in range(rnd.randint(0, 8) if depth > 0 else 12):
                queue.append((os.path.join(folder, f"{rnd.choice(names)}-{len(queue) + folders:06d}"), depth + 1))
    return made, folders, total


def all_files(root):
    out = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        out.extend(os.path.join(folder, f) for f in sorted(files))
    return out


def mutate(root, percent, seed, originals):
    """Changes about `percent` % of the files: a few bytes overwritten and a tail appended."""
    rnd = random.Random(f"mutate-{seed}")
    files = all_files(root)
    chosen = rnd.sample(files, max(1, round(len(files) * percent / 100)))
    if originals:
        os.makedirs(originals, exist_ok=True)
    for path in chosen:
        rel = os.path.relpath(path, root)
        if originals:
            keep = os.path.join(originals, rel)
            os.makedirs(os.path.dirname(keep), exist_ok=True)
            shutil.copy2(path, keep)
        with open(path, "r+b") as f:
            size = f.seek(0, 2)
            if size:
                f.seek(rnd.randrange(size))
                f.write(rnd.randbytes(min(16, size)))
            f.seek(0, 2)
            f.write(b"changed %d\n" % rnd.randrange(10 ** 9))
    return len(chosen)


def revert(root, originals):
    for path in all_files(originals):
        shutil.copy2(path, os.path.join(root, os.path.relpath(path, originals)))
    shutil.rmtree(originals)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    mk = sub.add_parser("make")
    mk.add_argument("dir")
    mk.add_argument("--size", default="1G", help="total bytes (suffix k, M, G); default 1G")
    mk.add_argument("--seed", type=int, default=1)
    mu = sub.add_parser("mutate")
    mu.add_argument("dir")
    mu.add_argument("--percent", type=float, default=1.0)
    mu.add_argument("--seed", type=int, default=1)
    mu.add_argument("--save-originals")
    many = sub.add_parser("many")
    many.add_argument("dir")
    many.add_argument("--files", type=int, default=1000000)
    many.add_argument("--seed", type=int, default=1)
    rv = sub.add_parser("revert")
    rv.add_argument("dir")
    rv.add_argument("--save-originals", required=True)
    args = ap.parse_args(argv)
    if args.command == "make":
        if os.path.exists(args.dir) and os.listdir(args.dir):
            ap.error(f"{args.dir} exists and is not empty")
        n = make(args.dir, parse_size(args.size), args.seed)
        print(f"{n} files, {parse_size(args.size)} bytes in {args.dir}")
    elif args.command == "many":
        if os.path.exists(args.dir) and os.listdir(args.dir):
            ap.error(f"{args.dir} exists and is not empty")
        files, folders, total = make_many(args.dir, args.files, args.seed)
        print(f"{files} files in {folders} folders, {total} bytes in {args.dir}")
    elif args.command == "mutate":
        print(f"changed {mutate(args.dir, args.percent, args.seed, args.save_originals)} files")
    else:
        revert(args.dir, args.save_originals)


if __name__ == "__main__":
    main(sys.argv[1:])
