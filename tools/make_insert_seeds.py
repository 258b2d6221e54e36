#!/usr/bin/env python3
"""Writes the seed corpus of the insertion fuzzer.

Usage (from the repository root):
    python3 tools/make_insert_seeds.py

Writes tests/fuzz/insert_corpus/, replacing what is there. Each seed is
N (2 bytes, little-endian), a script of N bytes, then control bytes, which
insert_fuzzer.cc reads as an encoding byte and edits of three or more bytes
each (entry, kind of edit, count, characters). The scripts are the scan
fuzzer's seeds and a few with speakers, rooms larger than their texts and
texts that fill their rooms; a last few carry whole translation files,
some damaged, as their control bytes. All of it is made here.
"""

import os
import random
import shutil

import make_fuzz_seeds as scan

HEAD = scan.HEAD

SCRIPTS = {
    "message": HEAD + scan.word(scan.HELLO),
    "speaker": HEAD + scan.name(scan.ANN) + scan.word(scan.HELLO),
    "email": HEAD + scan.email(b"Mail " + scan.HELLO),
    "choice": HEAD + scan.choice(b"\x82\xcd\x82\xa2"),
    "all_kinds": HEAD + scan.name(scan.ANN) + scan.word(scan.HELLO) + scan.email(b"m")
    + scan.choice(b"yes") + scan.word(b"plain"),
    # Rooms wider than their texts: junk after the NUL that must stay unless replaced.
    "wide_rooms": HEAD + scan.name(b"Bob", 9) + b"junk\x01" + scan.word(b"hi", 8)
    + b"tail\x02" + scan.choice(b"go", 7) + b"more\x03",
    # Texts that fill their rooms, with a NUL or something else right after.
    "full_rooms": HEAD + b"\x00\x04\x00\x03abc" + b"\x00" + b"\x3f\x04\x00\x02xy\x07"
    + b"\x1d\x08\x02\x00ABCDzz\x00",
    "cut_at_end": HEAD + scan.name(b"N") + b"\x00\x04\x00\x20long text cut",
    "text_with_breaks": HEAD + scan.word(b"a\r\nb") + scan.word(b"c\n") + scan.word(b"d\r")
    + scan.email(b"e\r\r\nf"),
    "name_ends_in_lead_byte": HEAD + scan.name(b"A\x82") + scan.word(b"x"),
    "speaker_with_bracket": HEAD + scan.name(b"x]y") + scan.word(b"z"),
    "demo": open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples",
                              "demo.s"), "rb").read(),
}


def edit(rng, entries):
    """One edit: entry, kind (text kind, speaker mode, one less), then characters."""
    op = rng.randrange(256)
    out = bytes([rng.randrange(entries), op])
    if (op >> 3) & 3 == 1:
        out += bytes([rng.randrange(8)])  # the new name's kind
        out += bytes([rng.randrange(6)] + [rng.randrange(256) for _ in range(6)])
    out += bytes([rng.randrange(12)] + [rng.randrange(256) for _ in range(12)])
    return out


# A script of plain ASCII texts and translation files for it, whole or
# damaged, that the target also reads as the control bytes themselves.
SMALL = HEAD + scan.name(b"Ann") + scan.word(b"one") + scan.word(b"two") + scan.email(b"three") \
    + scan.choice(b"four")
OPENING = "\ufeff// comment\r\n\r\n"


def block(label, text, new=None):
    return "\u25cf%s\u25cf%s\r\n\u25cb%s\u25cb%s\r\n\r\n" % (
        label, text, label, text if new is None else new)


BLOCKS = [block("0001", "[Ann]one", "[Bo]uno"), block("0002", "two", "dos"),
          block("0003 Msg", "three", "tres"), block("0004 Cho", "four", "cuatro")]
FILES = {
    "whole": OPENING + "".join(BLOCKS),
    "second_block": OPENING + BLOCKS[0] + BLOCKS[1] + BLOCKS[1] + BLOCKS[2] + BLOCKS[3],
    "missing_block": OPENING + BLOCKS[0] + BLOCKS[2] + BLOCKS[3],
    "edit_line_alone": OPENING + "\u25cb0001\u25cbx\r\n" + "".join(BLOCKS),
    "no_edit_line": OPENING + "\u25cf0001\u25cf[Ann]one\r\n\r\n" + "".join(BLOCKS[1:]),
    "wrong_label": OPENING + BLOCKS[0].replace("0001", "0009") + "".join(BLOCKS[1:]),
    "malformed_speaker": OPENING + block("0001", "[Ann]one", "Bo]uno") + "".join(BLOCKS[1:]),
    "lf_only": (OPENING + "".join(BLOCKS)).replace("\r\n", "\n"),
}
ENCODINGS = {"le": "utf-16-le", "be": "utf-16-be", "utf8": "utf-8"}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = os.path.join(root, "tests", "fuzz", "insert_corpus")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    seeds = {}
    for name, script in sorted(SCRIPTS.items()):
        rng = random.Random(name)
        length = len(script).to_bytes(2, "little")
        seeds[name] = length + script
        for encoding in range(4):
            tail = bytes([encoding]) + b"".join(edit(rng, 6) for _ in range(1 + encoding))
            seeds["%s_edits_%d" % (name, encoding)] = length + script + tail
        # Each kind of text once on the first entry, with and without a new speaker.
        for kind in range(8):
            for speaker in (0, 1, 3):
                op = kind | speaker << 3
                tail = bytes([0, 0, op]) + (bytes([kind, 3, 65, 66, 67]) if speaker == 1 else b"")
                tail += bytes([5, 10, 160, 240, 250, 70])
                seeds["%s_kind_%d_speaker_%d" % (name, kind, speaker)] = length + script + tail
    for name, script in sorted(scan.RECORDS.items()):
        body = HEAD + script
        seeds["record_" + name] = len(body).to_bytes(2, "little") + body + b"\x00\x00\x02\x04abcd"
    for name, text in sorted(FILES.items()):
        for encoding, codec in sorted(ENCODINGS.items()):
            data = text.encode(codec)
            if encoding == "utf8" and name == "whole":
                data = data[3:]  # without its mark
            seeds["file_%s_%s" % (name, encoding)] = len(SMALL).to_bytes(2, "little") + SMALL + data
    for seed, data in sorted(seeds.items()):
        with open(os.path.join(out, seed), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), os.path.relpath(out, root)))


if __name__ == "__main__":
    main()
