#!/usr/bin/env python3
"""Fails where web/, tools/ or .ci/ write the translation formats down
themselves instead of reading the library's table (translation/, which the
page is given by its module and the Python tools read through
format_table.py).

A copy of the table shows as one of these, in any tracked file of those
folders:
  - a format's name or key (its extension without the dot) as a whole
    quoted string: 'xlf', "po", `json`;
  - a name or key given a number: `xlf: 3`, `po=1`;
  - a list of formats: two or more names, keys or extensions one after the
    other, apart only by blanks, commas, "and" or "or" (or their Chinese):
    `.po, .json`,
    `txt po json`.
A file name with one extension (examples/demo.xlf) is none of these.

    check_format_names.py ROOT [--also PATH=TEXT ...]

--also adds a file of that text as if it were tracked (the check's own
test).
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import format_table  # noqa: E402

FOLDERS = ("web/", "tools/", ".ci/")

# What may stay, each narrowly: a path and a pattern of its line, with why.
ALLOWED = [
    # The game page and its Worker make the file that carries over an old
    # translation in JSON, which carries every text and name, and run a
    # command in the text format when none is given: they name the format
    # they need, as the command line's defaults do.
    ("web/game.js", r"call\('compose', \['json'|call\('gameMerge', \[path, file\.bytes, 'json'\]"),
    ("web/game_worker.js", r"format = 'txt'"),
    # The release checks and CI run the shipped programs over the demo's
    # file of each format, by its file name in examples/.
    ("tools/check_release.sh", r"^for format in po json xliff xlsx; do$"),
    (".ci/run", r"^\s*for format in po json xlf; do$"),
    # The merge fuzzer's seeds: a tag of its control byte's two top bits,
    # which model_fuzzer.cc reads as PO, JSON or a record.
    ("tools/make_merge_seeds.py", r'for tag, bits in \(\("po", 0x40\), \("json", 0x80\)'),
]


def tracked(root):
    out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", *FOLDERS], capture_output=True, check=False)
    if out.returncode != 0:
        return None
    return [p for p in out.stdout.decode("utf-8").split("\0") if p]


def patterns(rows):
    words = set()
    for row in rows:
        words.add(row.name)
        words.update(e[1:] for e in row.extensions)
    word = "(?:%s)" % "|".join(sorted(map(re.escape, words), key=len, reverse=True))
    item = r"\.?%s\b" % word
    return [
        ("a format written as a string", re.compile(r"""(['"`])%s\1""" % word)),
        ("a format given a number", re.compile(r"\b%s\s*[:=]\s*\d" % word)),
        ("a list of formats", re.compile(r"(?<![\w.])%s(?:(?:\s*[,、]\s*|\s+(?:and\s+|or\s+|和\s*)?)%s)+" % (item, item))),
    ]


def allowed(path, line):
    return any(path == p and re.search(r, line) for p, r in ALLOWED)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    files = tracked(root)
    if files is None:
        print("not a git checkout: nothing to compare", file=sys.stderr)
        return 77
    texts = {}
    rest = argv[2:]
    while rest:
        if rest[0] != "--also" or len(rest) < 2 or "=" not in rest[1]:
            print(__doc__, file=sys.stderr)
            return 2
        path, text = rest[1].split("=", 1)
        texts[path] = text
        rest = rest[2:]
    for path in files:
        if path in ("tools/format_table.py", "tools/check_format_names.py"):
            continue  # the table's reader; this check, whose words show what it finds
        try:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                texts.setdefault(path, f.read())
        except (UnicodeDecodeError, FileNotFoundError):
            continue
    checks = patterns(format_table.rows(root))
    found = 0
    for path, text in sorted(texts.items()):
        for number, line in enumerate(text.split("\n"), 1):
            for what, pattern in checks:
                m = pattern.search(line)
                if m and not allowed(path, line):
                    print("%s:%d: %s (%s), where the library's table should be read" % (path, number, what, m.group(0)))
                    found += 1
                    break
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
