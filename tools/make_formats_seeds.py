#!/usr/bin/env python3
"""Writes the seed corpus of the PO and JSON fuzz target.

Usage (from the repository root):
    python3 tools/make_formats_seeds.py

Writes tests/fuzz/formats_corpus/, replacing what is there. Each seed is
N (2 bytes, little-endian), a script of N bytes, then control bytes. The
target also replays the inserter's seeds, which are laid out the same way;
these add what the two formats make of their own: one speaker in several
records, two names that decode alike, texts with CR, LF, quotes and
backslashes, and whole PO and JSON files, some damaged, as the control
bytes. All of it is made here.
"""

import json
import os
import random
import shutil

import make_fuzz_seeds as scan

HEAD = scan.HEAD

SCRIPTS = {
    "speaker_twice": HEAD + scan.name(b"Ann") + scan.word(b"one") + scan.email(b"mail")
    + scan.name(b"Ann") + scan.word(b"two") + scan.name(b"Bob") + scan.word(b"three"),
    # 0x85 0x40 and 0x86 0x40 are unmapped pairs: both names decode to one "・".
    "names_decode_alike": HEAD + scan.name(b"\x85\x40") + scan.word(b"a") + scan.name(b"\x86\x40")
    + scan.word(b"b"),
    "escapes": HEAD + scan.word(b"q\"uote\\back\tslash") + scan.word(b"line\r\nbreak\n")
    + scan.email(b"\rbare CR") + scan.choice(b"#, fuzzy"),
    "empty_texts": HEAD + scan.word(b"") + scan.name(b"") + scan.word(b"x") + scan.choice(b""),
}

SMALL = HEAD + scan.name(b"Ann") + scan.word(b"one") + scan.word(b"two") + scan.email(b"three")


def po(entries, name_msgstr="Bo"):
    out = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'
    out += 'msgctxt "name"\nmsgid "Ann"\nmsgstr "%s"\n' % name_msgstr
    for label, msgid, msgstr in entries:
        out += '\nmsgctxt "%s"\nmsgid "%s"\nmsgstr "%s"\n' % (label, msgid, msgstr)
    return out


ENTRIES = [("0001", "one", "uno"), ("0002", "two", "dos"), ("0003 Msg", "three", "tres")]
OBJECTS = [{"label": "0001", "name": "Bo", "message": "uno"}, {"label": "0002", "message": "dos"},
           {"label": "0003 Msg", "message": "tres"}]
def xliff(entries, name_target="Bo", extra=""):
    out = ('<?xml version="1.0" encoding="UTF-8"?>\n<xliff version="1.2" '
           'xmlns="urn:oasis:names:tc:xliff:document:1.2">\n<file original="s.s" '
           'source-language="ja" datatype="plaintext"><body>\n')
    out += ('<trans-unit id="name 1"><source>Ann</source><target>%s</target></trans-unit>\n'
            % name_target)
    for label, source, target in entries:
        out += ('<trans-unit id="%s" xml:space="preserve"><source>%s</source>'
                '<target state="translated">%s</target></trans-unit>\n' % (label, source, target))
    return out + extra + "</body></file></xliff>\n"


FILES = {
    "po_whole": po(ENTRIES),
    "po_fuzzy": po(ENTRIES).replace('msgctxt "0002"', '#, fuzzy\nmsgctxt "0002"'),
    "po_plural": po(ENTRIES).replace('msgstr "dos"', 'msgid_plural "twos"\nmsgstr[0] "dos"'),
    "po_continued": po(ENTRIES).replace('msgstr "uno"', 'msgstr ""\n"u"\n"no\\r\\n"'),
    "po_missing": po(ENTRIES[:2]),
    "po_twice": po(ENTRIES + ENTRIES[:1]),
    "po_obsolete": po(ENTRIES) + '\n#~ msgctxt "0009"\n#~ msgid "old"\n#~ msgstr "viejo"\n',
    "po_broken": po(ENTRIES).replace('msgstr "dos"', 'msgstr "dos'),
    "json_whole": json.dumps(OBJECTS),
    "json_indented": json.dumps(OBJECTS, indent=2, ensure_ascii=True),
    "json_short": json.dumps(OBJECTS[:2]),
    "json_no_labels": json.dumps([{k: v for k, v in o.items() if k != "label"} for o in OBJECTS]),
    "json_broken": json.dumps(OBJECTS)[:-3],
    "json_not_array": json.dumps(OBJECTS[0]),
    "xliff_whole": xliff(ENTRIES),
    "xliff_review": xliff(ENTRIES).replace('state="translated">dos', 'state="needs-review-translation">dos'),
    "xliff_escapes": xliff(ENTRIES).replace(">uno<", ">u&amp;n&lt;o&#13;\n\u2401<"),
    "xliff_markup": xliff(ENTRIES).replace(">dos<", '>d<ph id="1">x</ph>os<'),
    "xliff_missing": xliff(ENTRIES[:2]),
    "xliff_twice": xliff(ENTRIES + ENTRIES[:1]),
    "xliff_notes": xliff(ENTRIES, extra='<group id="quarlen-notes" translate="no"><trans-unit '
                         'id="note 1" resname="0009"><source>old</source><target>viejo</target>'
                         '</trans-unit></group>'),
    "xliff_broken": xliff(ENTRIES).replace("</target>", "</targe>", 1),
}


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    out = os.path.join(root, "tests", "fuzz", "formats_corpus")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    seeds = {}
    for name, script in sorted(SCRIPTS.items()):
        rng = random.Random(name)
        length = len(script).to_bytes(2, "little")
        seeds[name] = length + script
        for k in range(4):
            seeds["%s_edits_%d" % (name, k)] = length + script + bytes(rng.randrange(256) for _ in range(40))
    for name, text in sorted(FILES.items()):
        seeds["file_" + name] = len(SMALL).to_bytes(2, "little") + SMALL + text.encode("utf-8")
    for seed, data in sorted(seeds.items()):
        with open(os.path.join(out, seed), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(seeds), os.path.relpath(out, root)))


if __name__ == "__main__":
    main()
