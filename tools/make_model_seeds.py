#!/usr/bin/env python3
"""Writes the seed corpus of the model fuzzer.

Usage (from the repository root):
    python3 tools/make_model_seeds.py

Writes tests/fuzz/model_corpus/, replacing what is there. Each seed is a
format byte (the format's place in the library's table, format_table.py)
and control bytes that model_fuzzer.cc reads one at a time to build a
script and what a translator wrote for it: any byte at all, bytes that leave most entries untranslated,
and bytes that translate most of them with comments and members.
"""

import os
import random
import shutil

import format_table
import make_merge_seeds as merge

# The values each profile draws its control bytes from. The first bit of
# an entry's byte gives it a text, bits 3-4 comments, bit 5 members (JSON) or elements (XLIFF).
PROFILES = {
    "any": list(range(256)),
    "sparse": [b for b in range(256) if b & 1 == 0],
    "full": [b for b in range(256) if b & 0x39 == 0x39],
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = os.path.join(root, "tests", "fuzz", "model_corpus")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    seeds = {}
    for fmt, row in enumerate(format_table.rows(root)):
        tag = row.name
        for name, values in sorted(PROFILES.items()):
            rng = random.Random(tag + name)
            for length in (8, 64, 256, 1024):
                data = bytes(rng.choice(values) for _ in range(length))
                seeds["%s_%s_%d" % (tag, name, length)] = bytes([fmt]) + data
    merge.write_seeds(root, out, seeds)


if __name__ == "__main__":
    main()
