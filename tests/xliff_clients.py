"""The XLIFF files as real clients read and write them.

Usage: /usr/bin/python3 tests/xliff_clients.py WRITER INSERT QUARLEN WORK

WRITER is format_tool, INSERT quarlen-insert, QUARLEN the quarlen program.
Run under Debian's own Python, which has translate-toolkit. For the demo
script and the odd script of tests/formats_clients.py:

- `xmllint --noout` accepts every file written (and so does validation
  against XLIFF 1.2's schema where a Debian package ships it);
- the Translate Toolkit's XLIFF store reads every unit's id, source,
  target (none) and notes as the script gives them, and each unit's
  maxbytes is the budget the JSON file gives;
- the file filled in and saved by the Translate Toolkit gives
  quarlen-insert exactly the result of the same translations in the text
  format: the same new script, the same summary, the same problems;
- a filled-in file carried over to a new version of its script by
  `quarlen extract` is accepted by xmllint and read by the Translate
  Toolkit with each translation at its reference's new place and the one
  that lost its place in the notes group.
"""

import glob
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import formats_clients as fc  # noqa: E402
from formats_clients import expect, run  # noqa: E402

from translate.storage import xliff  # noqa: E402

# Where a Debian package would put XLIFF 1.2's schema.
SCHEMAS = sorted(glob.glob("/usr/share/xml/**/xliff-core-1.2*.xsd", recursive=True))


def shown(text):
    """A text as the file holds it: each control character but tab, LF and
    CR as its picture."""
    return "".join(chr(0x2400 + ord(c)) if ord(c) < 0x20 and c not in "\t\n\r" else c for c in text)


def check_valid(path):
    r = run("xmllint", "--noout", path)
    expect(r.returncode == 0, "xmllint --noout %s: %s" % (path, r.stderr.decode()))
    for schema in SCHEMAS:
        r = run("xmllint", "--noout", "--schema", schema, path)
        expect(r.returncode == 0, "xmllint --schema %s %s: %s" % (schema, path, r.stderr.decode()))


def unit_id(u):
    return u.xmlelement.get("id")


def check_written(s, path, js):
    """The Translate Toolkit reads `path` as the script gives it, with the
    JSON file's budgets."""
    check_valid(path)
    budgets, speakers = fc.budgets_of(s, js)
    want = []
    for k, (speaker, (count, least)) in enumerate(speakers.items()):
        want.append(("name %d" % (k + 1), shown(speaker), "",
                     "speaker name of %d message%s; each of their records is checked\nbudget: %d bytes"
                     % (count, "" if count == 1 else "s", least), str(least)))
    for label, _, text, speaker in s.records:
        b = budgets[label]["max_bytes"]
        notes = ("speaker: %s\n" % shown(speaker) if speaker else "") + "budget: %d bytes" % b
        want.append((label, shown(text), "", notes, str(b)))
    store = xliff.xlifffile.parsefile(path)
    got = [(unit_id(u), u.source, u.target or "", u.getnotes(), u.xmlelement.get("maxbytes"))
           for u in store.units]
    expect(got == want, "the Translate Toolkit reads %s as the script gives it:\n%r\n%r" % (path, got, want))


def fill_toolkit(s, src, dst, english):
    names = fc.renamed(s, english)
    store = xliff.xlifffile.parsefile(src)
    for u in store.units:
        uid = unit_id(u)
        if uid.startswith("name "):
            if u.source in names:
                u.target = names[u.source]
        elif uid in english:
            u.target = shown(english[uid][1])
    store.savefile(dst)


def check_merge(quarlen, work, s, english, filled):
    """The file filled in by the Translate Toolkit carried over to new_version(s)."""
    script, moved, lost = fc.patched(work, s, english)
    path = os.path.join(work, "patched.xlf")
    shutil.copy(filled, path)
    r = run(quarlen, "extract", "--format", "xliff", script, path)
    expect(r.returncode == 0, "quarlen extract over %s: %s" % (path, r.stderr.decode()))
    check_valid(path)
    store = xliff.xlifffile.parsefile(path)
    got, notes = {}, {}
    for u in store.units:
        if not u.target or u.target == u.source:
            continue
        if unit_id(u).startswith("note "):
            notes[u.xmlelement.get("resname")] = u.target
        elif not unit_id(u).startswith("name "):
            got[u.source] = u.target
    expect(got == {shown(k): shown(v) for k, v in moved.items()},
           "the translations at their new places:\n%r\n%r" % (got, moved))
    expect(lost and notes == {k: shown(v) for k, v in lost.items()},
           "the translation with no place kept in the notes:\n%r\n%r" % (notes, lost))


def main():
    writer, insert, quarlen, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    if not SCHEMAS:
        print("no XLIFF 1.2 schema in a Debian package here: xmllint checks the files are XML")
    for name, s, english in fc.cases():
        script, (xlf, js) = fc.written(writer, work, name, s, (("xliff", "xlf"), ("json", "json")))
        check_written(s, xlf, js)

        status, problems, _, data = fc.outcome(insert, script, xlf, os.path.join(work, "same.s"))
        expect(status == 0 and not problems and data == bytes(s.data), "untouched " + xlf)

        want = fc.text_format_outcome(insert, work, name, s, english)
        filled = os.path.join(work, name + "_toolkit.xlf")
        fill_toolkit(s, xlf, filled, english)
        check_valid(filled)
        got = fc.outcome(insert, script, filled, os.path.join(work, name + "_got.s"))
        expect(got == want, "%s gives what the text format gives:\n%r\n%r" % (filled, got[:3], want[:3]))
        print("%s: %d entries, filled in by the Translate Toolkit, as the text format: %s" %
              (name, len(s.records), want[2]))
        if name == "odd":
            check_merge(quarlen, work, s, english, filled)
            print("odd: carried over to a new version of the script")


if __name__ == "__main__":
    main()
