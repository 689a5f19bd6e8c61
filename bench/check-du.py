#!/usr/bin/env python3
"""Holds the folder sizes of a scan that counts every inode to GNU du.

    bench/check-du.py WALKER DIR [--every N] [--freed N]

WALKER is ostrel-bench-walk (Release build). It scans DIR with --every-inode
--folders and prints each folder's allocated size, apparent size, shared size
and path; for every folder (or every Nth, by path order) this runs
`du -sx -B1` and `du -sxb` on it and reports each difference. The total is
always checked. With --freed N, N folders (spread over the path order) are
also held to what deleting them frees: their size less their shared part
against `du -sx -B1 DIR` less `du -sx -B1 --exclude=FOLDER DIR` (which holds
when no file below DIR has a link outside it). Exit status 1 when anything
differs. Names with a newline cannot be told apart in the walker's output and
are skipped.
"""
import subprocess
import sys


def du(path, apparent, extra=()):
    flag = "-b" if apparent else "-B1"
    out = subprocess.run(["du", "-sx", flag, *extra, "--", path], capture_output=True, check=False).stdout
    return int(out.split(b"\t", 1)[0])


def main():
    walker, root = sys.argv[1], sys.argv[2]
    every = int(sys.argv[sys.argv.index("--every") + 1]) if "--every" in sys.argv else 1
    freed = int(sys.argv[sys.argv.index("--freed") + 1]) if "--freed" in sys.argv else 0
    out = subprocess.run([walker, "--every-inode", "--keep-files", "--folders", root],
                         capture_output=True, check=True).stdout
    rows = []
    for line in out.split(b"\n"):
        parts = line.split(b" ", 3)
        if len(parts) == 4 and parts[0].isdigit() and parts[1].isdigit():
            rows.append((int(parts[0]), int(parts[1]), parts[3].decode("utf-8", "surrogateescape"),
                         int(parts[2])))
    rows.sort(key=lambda row: row[2])
    wrong = 0
    checked = 0
    for index, (size, apparent, path, _) in enumerate(rows):
        if index % every and path != root:
            continue
        checked += 1
        for theirs, ours, what in ((du(path, False), size, "allocated"), (du(path, True), apparent, "apparent")):
            if theirs != ours:
                wrong += 1
                print(f"{what} {path}: ours {ours}, du {theirs}")
    if freed:
        total = du(root, False)
        picked = [row for row in rows if row[2] != root][:: max(1, len(rows) // freed)][:freed]
        for size, _, path, shared in picked:
            theirs = total - du(root, False, ("--exclude=" + path,))
            if theirs != size - shared:
                wrong += 1
                print(f"freed {path}: ours {size - shared} ({size} less {shared} shared), du {theirs}")
        print(f"{len(picked)} folders held to what deleting them frees")
    print(f"{checked} of {len(rows)} folders checked against du, {wrong} differences")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
