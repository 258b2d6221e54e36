#!/usr/bin/env python3
"""Writes the seed corpus of the merge fuzzer.

Usage (from the repository root):
    python3 tools/make_merge_seeds.py

Writes tests/fuzz/merge_corpus/, replacing what is there. Each seed is
N (2 bytes, little-endian), N control bytes, then bytes that merge_fuzzer.cc
also reads as an old translation file of their own. The control bytes build
the old script, the edits that make the new one, and the translator's work
on the old file, one byte at a time; the seeds draw them from sets of values
that steer those choices: records from the pool of repeated texts, edits that
only keep or only keep and insert, edits that keep or change, any byte at
all, and a few hundred records.
The trailing bytes are nothing, the inserter's seed files (whole and damaged)
or noise. The seeds other than those of files come again for the PO and the
JSON file, and the JSON file with the record of its script, chosen by the top
two bits of N. All of it is made here.
"""

import os
import random
import shutil

import make_insert_seeds as insert

# The values each profile draws its control bytes from. A byte below 224
# picks a text of the pool; an edit keeps its record when the byte is 0-3
# modulo 8, and inserts one before it at 6 or 7.
PROFILES = {
    "pool": [b for b in range(224)],
    "keep": [b for b in range(224) if b % 8 < 4],
    "insert": [b for b in range(224) if b % 8 in (0, 1, 2, 3, 6, 7)],
    "any": list(range(256)),
    # Edits that keep or change, a changed text mostly touched a little
    # (a character added, a word replaced) when its byte is odd and 128
    # or more: lines whose translations are kept for review.
    "change": [b for b in range(256) if b % 8 in (0, 1, 2, 3, 5)],
}


def control(rng, values, length, many=False):
    data = bytes(rng.choice(values) for _ in range(length))
    if many:  # the second byte at 240 or more adds two hundred records
        data = data[:1] + bytes([250]) + data[2:]
    return data


def seed(data, tail=b""):
    return len(data).to_bytes(2, "little") + data + tail


def write_seeds(root, out, seeds):
    """Writes each seed to a file of its name in `out`, and says how many."""
    for name, data in sorted(seeds.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), os.path.relpath(out, root)))


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = os.path.join(root, "tests", "fuzz", "merge_corpus")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    seeds = {}
    for name, values in sorted(PROFILES.items()):
        rng = random.Random(name)
        for length in (8, 32, 96, 256, 600):
            seeds["%s_%d" % (name, length)] = seed(control(rng, values, length))
        seeds["%s_many" % name] = seed(control(rng, values, 2400, many=True))
    # Old files of their own, read against the new script of a small edit.
    rng = random.Random("files")
    for name, text in sorted(insert.FILES.items()):
        for encoding, codec in sorted(insert.ENCODINGS.items()):
            data = control(rng, PROFILES["pool"], 64)
            seeds["file_%s_%s" % (name, encoding)] = seed(data, text.encode(codec))
    for k in range(4):
        noise = bytes(rng.randrange(256) for _ in range(40 + 60 * k))
        seeds["noise_%d" % k] = seed(control(rng, PROFILES["any"], 48), noise)
    # The same control bytes for the PO and JSON files, and JSON with its
    # record: the top two bits of N's high byte choose the format.
    for name, data in sorted(seeds.items()):
        if name.startswith("file_"):
            continue
        for tag, bits in (("po", 0x40), ("json", 0x80), ("record", 0xC0)):
            seeds["%s_%s" % (tag, name)] = data[:1] + bytes([data[1] | bits]) + data[2:]
    write_seeds(root, out, seeds)


if __name__ == "__main__":
    main()
