#!/usr/bin/env python3
"""Fails when a tracked source file is not in docs/source-layout.md.

Each room's section ("## app/") names its files in backticks: `game.cc`,
or `game.h`, `.cc` for a pair, or `fuzz/records_fuzzer.cc` below the room.
A file is named when its section holds its name, its path within the
room, or, for a .h/.cc/.js pair, its stem with another of those.

    check_source_layout.py ROOT [--also PATH ...]

--also adds paths as if they were tracked (the check's own test).
"""
import os
import re
import subprocess
import sys

ROOMS = ("base", "codepage", "script", "translation", "app", "web", "tools", "bench", "tests")
# What a room holds that is no source: test inputs, fuzz corpora and the
# inputs that once failed a fuzzer.
NOT_SOURCE = re.compile(r"^tests/data/|corpus/|regressions/")
PAIRED = (".h", ".cc", ".js")


def tracked(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=False)
    if out.returncode != 0:
        return None
    return [p for p in out.stdout.decode("utf-8").split("\0") if p]


def sections(text):
    """The text of each room's section, by room."""
    found = {}
    for match in re.finditer(r"^## (\S+)/\s*$(.*?)(?=^## |\Z)", text, re.M | re.S):
        found[match.group(1)] = match.group(2)
    return found


def named(path, section):
    inside = path.split("/", 1)[1]
    leaf = os.path.basename(path)
    names = set(re.findall(r"`([^`\s]+)`", section))
    if leaf in names or inside in names:
        return True
    stem, ext = os.path.splitext(leaf)
    if ext in PAIRED:
        return any(stem + other in names for other in PAIRED)
    return False


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    also = argv[argv.index("--also") + 1:] if "--also" in argv else []
    files = tracked(root)
    if files is None:
        print("not a git checkout: nothing to compare", file=sys.stderr)
        return 77
    with open(os.path.join(root, "docs", "source-layout.md"), encoding="utf-8") as f:
        rooms = sections(f.read())
    missing = []
    for path in files + also:
        room = path.split("/", 1)[0]
        if room not in ROOMS or "/" not in path or NOT_SOURCE.search(path):
            continue
        if not named(path, rooms.get(room, "")):
            missing.append(path)
    for path in missing:
        print(f"docs/source-layout.md does not name {path} (in its section '## {path.split('/', 1)[0]}/')")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
