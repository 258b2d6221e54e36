#!/usr/bin/env python3
"""Writes the seed corpus of the scan fuzzer.

Usage (from the repository root):
    python3 tools/make_fuzz_seeds.py

Writes tests/fuzz/corpus/, replacing what is there: every record kind, each
record cut at every position, the name marker, choices with large lengths,
invalid code page 932 text and the demo script. All of it is made here.
"""

import os
import shutil

HEAD = b"HEAD"


def record(signature, length, body):
    return signature + bytes([length]) + body + b"\0"


def word(text, length=None):
    return record(b"\x00\x04\x00", len(text) + 1 if length is None else length, text)


def name(text, length=None):
    return record(b"\x00\x04\x00", len(text) + 1 if length is None else length, b"\x81\x94" + text)


def email(text, length=None):
    return record(b"\x3f\x04\x00", len(text) + 1 if length is None else length, text)


def choice(text, length=None):
    w = len(text) + 1 if length is None else length
    return b"\x1d\x08" + bytes([w & 0xFF, w >> 8]) + b"ABCD" + text + b"\0"


HELLO = b"\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"  # こんにちは
ANN = b"\x83\x41\x83\x93"                            # アン

RECORDS = {
    "message": word(HELLO),
    "name_then_message": name(ANN) + word(HELLO),
    "email": email(b"Mail " + HELLO),
    "choice": choice(b"\x82\xcd\x82\xa2"),
    "zero_lengths": word(b"x", 0) + name(b"y", 0) + email(b"z", 0) + b"\x1d\x08\x00\x00ABCD",
    "empty_texts": word(b"", 1) + name(b"", 1) + email(b"", 1) + choice(b"", 1),
}

WHOLE = {
    "name_marker_only": HEAD + b"\x00\x04\x00\x02\x81\x94",
    "two_names_then_email_then_message": HEAD + name(b"A") + name(ANN) + email(b"m") + word(HELLO),
    "choice_longest_length": HEAD + choice(b"\x82\xa0" * 8, 0xFFFF),
    "choice_length_cuts_text": HEAD + choice(b"abcdefgh", 3) + word(b"after"),
    "choice_length_past_end": HEAD + choice(b"x", 0x1234) + word(b"unseen"),
    "choice_high_byte_missing": HEAD + b"\x1d\x08\x05",
    "length_past_end": HEAD + word(b"x", 0xFF),
    "name_swallows_signature": HEAD + name(b"N", 1) + b"\x00\x04\x00\x02Z\0",
    "wildcard_lookalike": HEAD + b"\x41\x04\x00\x02x\0" + email(b"real"),
    "lead_byte_at_end": HEAD + b"\x00\x04\x00\x05\x82",
    "lead_byte_before_nul": HEAD + word(b"a\x82") + email(b"\x9f"),
    "invalid_pairs": HEAD + word(b"\x82\x41\x82\x7f\x81\xff\x85\x40\xf0\x7f\xfd\xfe\xff\x80\xa0"),
    "halfwidth_and_user_defined": HEAD + word(b"\xb1\xdd\xde\xf0\x40\xf9\xfc"),
    "short_file": b"\x00\x04\x00\x01",
    "empty": b"",
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = os.path.join(root, "tests", "fuzz", "corpus")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    seeds = dict(WHOLE)
    for kind, body in RECORDS.items():
        seeds[kind] = HEAD + body
        # Cut at every position, so that each field ends the file once.
        for end in range(1, len(body)):
            seeds["%s_cut_%02d" % (kind, end)] = HEAD + body[:end]
    with open(os.path.join(root, "examples", "demo.s"), "rb") as f:
        seeds["demo"] = f.read()
    for seed, data in sorted(seeds.items()):
        with open(os.path.join(out, seed), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), os.path.relpath(out, root)))


if __name__ == "__main__":
    main()
