"""The PO and JSON files as real clients read and write them.

Usage: /usr/bin/python3 tests/formats_clients.py WRITER INSERT QUARLEN WORK

WRITER is format_tool, INSERT quarlen-insert, QUARLEN the quarlen program.
Run under Debian's own Python, which has python3-polib and
translate-toolkit. For the demo script and a script of odd texts (CR LF,
tabs, quotes, backslashes, control characters, empty and long texts, one
speaker in several records), built here with tools/make_demo.py's Script,
which knows every record's offset, text and room:

- msgfmt --check accepts every PO file written;
- polib and the Translate Toolkit read every entry with the context,
  source, flags, extracted comments and place that the script gives;
- Python's json reads every JSON file written with the same entries;
- the files filled in and saved back by polib, by the Translate Toolkit
  and by json.dump (ensure_ascii on and off, other indentations) give
  quarlen-insert exactly the result of the same translations in the text
  format: the same new script, the same summary, the same problems;
- a filled-in file carried over to a new version of its script by
  `quarlen extract` is accepted by msgfmt and read by polib with each
  translation at its reference's new place and the one that lost its place
  as an obsolete entry (PO), or by json with that one in NAME.unplaced.json;
- a PO file written for a script of an odd name (quotes, backslashes,
  control characters, line breaks, spaces of every kind, "%" and "+",
  characters outside the BMP, bytes that are not UTF-8) is accepted by
  msgfmt, and polib and the Translate Toolkit read the same header and the
  same "#:" references from it.
"""

import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import make_demo  # noqa: E402

import polib  # noqa: E402
from translate.storage import pypo  # noqa: E402

CR_MARK = "\u240d"


def odd_script():
    s = make_demo.Script()
    s.other(b"\x10\x02")
    s.name("Ann")
    s.word("Line one\r\nline two")
    s.word("tab\there \"quoted\" back\\slash \x01 \x7f")
    s.word("")
    s.email("a bare\rCR and a trailing LF\n")
    s.word("\nstarts with a line feed")
    s.name("拓海")
    s.word("長い" * 60)
    s.word("ﾃｽﾄ %d %s {0} #, msgid \"x\"")
    s.choice("Yes", 0x100)
    s.name("Ann")
    s.word("x" * 200)
    return s


def translations(s, fitting):
    """label -> (new speaker or None, new text): some fit, one keeps the
    reference; unless `fitting`, some do not fit and one has a character
    without a code in cp932."""
    out = {}
    for i, (label, _, text, speaker) in enumerate(s.records):
        room = s.entries[label][1][1]
        if text.startswith("\n") or text.endswith("\n"):
            continue  # msgfmt wants a translation that begins and ends as its text: no line of it
        if label.endswith(" Cho"):
            new = "Si"[: max(room - 1, 0)]  # lost in the new version of the script
        elif i % 4 == 0:
            new = ("T%d \"q\" \\ \t" % i)[: max(room - 1, 0)]
        elif i % 4 == 1:
            new = "A\rB"[: max(room - 1, 0)]
        elif i % 4 == 2:
            new = text
        elif fitting:
            continue
        else:
            new = "x" * (room + 3)
        out[label] = ("Al" if speaker == "Ann" else None, new)
    if not fitting:
        out["0003"] = (out["0003"][0], "Caf\u00e9")
    return out


def run(*args):
    return subprocess.run(list(args), capture_output=True)


def fail(what):
    print("FAILED: " + what)
    sys.exit(1)


def expect(holds, what):
    if not holds:
        fail(what)


def check_written_po(s, path, script_name):
    r = run("msgfmt", "--check", "-o", os.devnull, path)
    expect(r.returncode == 0, "msgfmt --check %s: %s" % (path, r.stderr.decode()))
    speakers = {}
    for label, _, _, speaker in s.records:
        if speaker:
            b = make_demo.budget(s, s.entries[label][2])
            count, least = speakers.get(speaker, (0, b))
            speakers[speaker] = (count + 1, min(least, b))
    want = []
    for speaker, (count, least) in speakers.items():
        want.append(("name", speaker, ["max-length:%d" % least],
                     "speaker name of %d message%s; each of their records is checked\nbudget: %d bytes"
                     % (count, "" if count == 1 else "s", least), []))
    for label, offset, text, speaker in s.records:
        b = make_demo.budget(s, s.entries[label][1])
        comment = ("speaker: %s\n" % speaker if speaker else "") + "budget: %d bytes" % b
        want.append((label, text.replace("\r", CR_MARK), ["max-length:%d" % b], comment,
                     [(script_name, str(offset))]))

    po = polib.pofile(path)
    expect(po.metadata.get("Content-Type") == "text/plain; charset=UTF-8", "polib: the charset")
    expect(po.metadata.get("X-Generator", "").startswith("quarlen "), "polib: X-Generator")
    got = [(e.msgctxt, e.msgid, e.flags, e.comment, e.occurrences) for e in po]
    expect(got == want, "polib reads %s as the script gives it:\n%r\n%r" % (path, got, want))

    store = pypo.pofile.parsefile(path)
    units = [u for u in store.units if not u.isheader()]
    got = [(u.getcontext(), u.source, [f.strip()[3:] for f in u.typecomments],
            u.getnotes("developer"), [tuple(loc.rsplit(":", 1)) for loc in u.getlocations()])
           for u in units]
    expect(got == want, "the Translate Toolkit reads %s as the script gives it:\n%r\n%r"
           % (path, got, want))


# Script names a file system may hold: what the header shows of each is its
# text with every control character as its picture ("\u240d" for a CR)
# and a line separator as "\u2424", and what "#:" shows is that with "_"
# for white space (clients split a reference there), "%" and "+" (the
# Toolkit decodes it as a URL) and U+2068/U+2069 (gettext's isolation).
ODD_NAMES = [b'ch1 "prologue".s', b"back\\slash.s", b"tab\there.s", b"a\nb\rc\r\nd.s",
             b"\x01\x1f\x7f.s", "\x0b\x0c\x85\u2028\u2029.s".encode(),
             "第一\u3000\xa0C++ 100%41.s".encode(), "\u2068isolated\u2069.s".encode(),
             "scenario/\U0001F600.s".encode(), b"x.s:7",
             b"\xff\xe3\x81\xed\xa0\x80\xf4\x8f.s", b""]


def shown_name(name):
    out = []
    for c in name.decode("utf-8", "replace"):
        if ord(c) < 0x20:
            c = chr(0x2400 + ord(c))
        elif c == "\x7f":
            c = "\u2421"
        elif c in "\x85\u2028\u2029":
            c = "\u2424"
        out.append(c)
    return "".join(out)


def reference_name(name):
    return "".join("_" if c.isspace() or c in "%+\u2068\u2069" else c for c in shown_name(name))


def check_script_names(writer, work, s):
    """The PO file of `s` under each of ODD_NAMES, as the clients read it."""
    script = os.path.join(work, "names.s")
    with open(script, "wb") as f:
        f.write(bytes(s.data))
    for k, name in enumerate(ODD_NAMES):
        path = os.path.join(work, "name%d.po" % k)
        r = subprocess.run([writer.encode(), b"po", script.encode(), name, path.encode()],
                           capture_output=True)
        expect(r.returncode == 0, "writing %s for %r" % (path, name))
        shown = shown_name(name)
        check_written_po(s, path, reference_name(name))
        comment = ("Translation of %s: the speaker names first (msgctxt \"name\"), then every\n"
                   "text in the order of the script. An empty msgstr keeps the script's text." % shown)
        po = polib.pofile(path)
        expect(po.metadata.get("Project-Id-Version") == shown and po.header == comment,
               "polib reads the name %r as %r: %r, %r" % (name, shown, po.metadata, po.header))
        store = pypo.pofile.parsefile(path)
        expect(store.parseheader().get("Project-Id-Version") == shown and
               store.header().getnotes("translator") == comment,
               "the Translate Toolkit reads the name %r as %r: %r, %r"
               % (name, shown, store.parseheader(), store.header().getnotes("translator")))


def check_written_json(s, path):
    with open(path, encoding="utf-8") as f:
        objects = json.load(f)
    expect(objects == json.loads(make_demo.json_file(s)), "json reads %s as the script gives it" % path)


def budgets_of(s, js):
    """The budgets the JSON file `js` of `s` gives: label -> its object, and
    speaker -> (how many records they speak, the least of their names' budgets)."""
    with open(js, encoding="utf-8") as f:
        budgets = {o["label"]: o for o in json.load(f)}
    speakers = {}
    for label, _, _, speaker in s.records:
        if speaker:
            b = budgets[label]["name_max_bytes"]
            count, least = speakers.get(speaker, (0, b))
            speakers[speaker] = (count + 1, min(least, b))
    return budgets, speakers


def renamed(s, english):
    """Old speaker name -> new one, as the translations give them."""
    names = {}
    for label, (name, _) in english.items():
        if name:
            names[s.entries[label][0][1:-1]] = name
    return names


def text_file(s, english):
    """The text format with the same translations, as make_demo's demo_en.txt;
    a renamed speaker is renamed on every record, as PO has one entry for it."""
    names = renamed(s, english)
    out = [make_demo.HEADER]
    for block in s.blocks:
        label = block[1:block.index("●", 1)]
        reference = block[:block.index("\r\n○" + label + "○")]
        speaker = s.entries[label][0]
        if label not in english and speaker[1:-1] not in names:
            out.append(block)
            continue
        text = english[label][1] if label in english else next(
            t for l, _, t, _ in s.records if l == label)
        assert "\n" not in text, "the text format's ○ line holds one line"
        if speaker[1:-1] in names:
            speaker = "[%s]" % names[speaker[1:-1]]
        out.append("%s\r\n○%s○%s%s\r\n\r\n" % (reference, label, speaker, text))
    return b"\xff\xfe" + "".join(out).encode("utf-16-le")


def outcome(insert, script, translation, new):
    """What quarlen-insert makes of a file: status, its problems without
    their lines and columns (each format has its own: PO and JSON count
    columns within the text), the summary, the new script."""
    if os.path.exists(new):
        os.remove(new)
    r = run(insert, script, translation, new)
    lines = r.stderr.decode("utf-8").splitlines()
    problems = [re.sub(r"at column [0-9]+", "at column N",
                       line.split(", ", 1)[1] if line.startswith("line ") else line)
                for line in lines[:-1]]
    summary = lines[-1].rsplit(";", 1)[0] if lines else ""
    data = open(new, "rb").read() if os.path.exists(new) else None
    return (r.returncode, problems, summary, data)


def fill_polib(s, src, dst, english):
    names = renamed(s, english)
    po = polib.pofile(src)
    for e in po:
        if e.msgctxt == "name":
            e.msgstr = names.get(e.msgid, "")
        elif e.msgctxt in english:
            e.msgstr = english[e.msgctxt][1].replace("\r", CR_MARK)
    po.save(dst)


def fill_toolkit(s, src, dst, english):
    names = renamed(s, english)
    store = pypo.pofile.parsefile(src)
    for u in store.units:
        if u.isheader():
            continue
        if u.getcontext() == "name":
            if u.source in names:
                u.target = names[u.source]
        elif u.getcontext() in english:
            u.target = english[u.getcontext()][1].replace("\r", CR_MARK)
    store.savefile(dst)


def fill_json(src, dst, english, **dump):
    with open(src, encoding="utf-8") as f:
        objects = json.load(f)
    for o in objects:
        name, text = english.get(o["label"], (None, None))
        if name:
            o["name"] = name
        if text is not None:
            o["message"] = text
        del o["max_bytes"]
    with open(dst, "w", encoding="utf-8") as f:
        json.dump(objects, f, **dump)


def new_version(s):
    """`s` as a game patch changes it: a record first, the first choice gone."""
    t = make_demo.Script()
    t.word("A new first line")
    for label, _, text, speaker in s.records:
        if label.endswith(" Cho"):
            continue
        if speaker:
            t.name(speaker)
        if label.endswith(" Msg"):
            t.email(text)
        else:
            t.word(text)
    return t


def patched(work, s, english):
    """new_version(s) written as WORK/patched.s; its path, and where a merge
    puts the translations of `english`: text -> translation for the entries
    still in the script, label -> translation for those that are not."""
    t = new_version(s)
    script = os.path.join(work, "patched.s")
    with open(script, "wb") as f:
        f.write(bytes(t.data))
    moved, lost = {}, {}
    kept = set(text for _, _, text, _ in t.records)
    for label, _, text, _ in s.records:
        new = english.get(label, (None, None))[1]
        if new is None or new == text:
            continue
        (moved if text in kept and not label.endswith(" Cho") else lost)[text if text in kept else label] = new
    return script, moved, lost


def check_merge(quarlen, work, s, english):
    """The filled-in files of `s` carried over to new_version(s)."""
    script, moved, lost = patched(work, s, english)
    for kind in ("po", "json"):
        path = os.path.join(work, "patched." + kind)
        shutil.copy(os.path.join(work, "odd_polib.po" if kind == "po" else "odd_dump1.json"), path)
        r = run(quarlen, "extract", "--format", kind, script, path)
        expect(r.returncode == 0, "quarlen extract over %s: %s" % (path, r.stderr.decode()))
        if kind == "po":
            r = run("msgfmt", "--check", "-o", os.devnull, path)
            expect(r.returncode == 0, "msgfmt --check on the merged file: " + r.stderr.decode())
            po = polib.pofile(path)
            got = {e.msgid.replace(CR_MARK, "\r"): e.msgstr.replace(CR_MARK, "\r")
                   for e in po.translated_entries() if e.msgctxt != "name" and e.msgstr != e.msgid}
            obsolete = {e.msgctxt: e.msgstr.replace(CR_MARK, "\r") for e in po.obsolete_entries()}
        else:
            with open(path, encoding="utf-8") as f:
                objects = json.load(f)
            got = {o["source"]: o["message"] for o in objects if o["message"] != o["source"]}
            unplaced = os.path.join(work, "patched.unplaced.json")
            with open(unplaced, encoding="utf-8") as f:
                obsolete = {o["label"]: o["message"] for o in json.load(f)}
        expect(got == moved, "%s: the translations at their new places:\n%r\n%r" % (kind, got, moved))
        expect(lost and obsolete == lost,
               "%s: the translation with no place kept:\n%r\n%r" % (kind, obsolete, lost))


def cases():
    """(name, script, translations) of each run: the demo, the odd script,
    and the odd script with translations that do not all go in."""
    odd = odd_script()
    return [("demo", make_demo.demo(), make_demo.ENGLISH), ("odd", odd, translations(odd, True)),
            ("odd_problems", odd, translations(odd, False))]


def written(writer, work, name, s, kinds):
    """Writes `s` as WORK/NAME.s and, through the writer, its file of each
    (format, extension) of `kinds`; the script's path and the files'."""
    script = os.path.join(work, name + ".s")
    with open(script, "wb") as f:
        f.write(bytes(s.data))
    paths = []
    for kind, extension in kinds:
        path = os.path.join(work, name + "." + extension)
        r = run(writer, kind, script, "demo.s", path)
        expect(r.returncode == 0, "writing " + path)
        paths.append(path)
    return script, paths


def text_format_outcome(insert, work, name, s, english):
    """quarlen-insert's outcome on the text format with `english`: status 1
    for the case of problems, 0 otherwise."""
    txt = os.path.join(work, name + "_filled.txt")
    with open(txt, "wb") as f:
        f.write(text_file(s, english))
    want = outcome(insert, os.path.join(work, name + ".s"), txt, os.path.join(work, name + "_txt.s"))
    expect(want[0] == (1 if name.endswith("problems") else 0) and want[2],
           "the text format's run: %r" % (want[:3],))
    return want


def main():
    writer, insert, quarlen, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    for name, s, english in cases():
        script, (po, js) = written(writer, work, name, s, (("po", "po"), ("json", "json")))
        check_written_po(s, po, "demo.s")
        check_written_json(s, js)

        # The untouched files give the script back.
        for path in (po, js):
            status, problems, _, data = outcome(insert, script, path, os.path.join(work, "same.s"))
            expect(status == 0 and not problems and data == bytes(s.data), "untouched " + path)

        want = text_format_outcome(insert, work, name, s, english)
        filled = []
        for tool, fill in (("polib", fill_polib), ("toolkit", fill_toolkit)):
            path = os.path.join(work, "%s_%s.po" % (name, tool))
            fill(s, po, path, english)
            filled.append(path)
        for k, dump in enumerate(({"ensure_ascii": True}, {"ensure_ascii": False, "indent": 2},
                                  {"ensure_ascii": True, "indent": "\t"},
                                  {"ensure_ascii": False, "indent": 4, "separators": (",", ": ")})):
            path = os.path.join(work, "%s_dump%d.json" % (name, k))
            fill_json(js, path, english, **dump)
            filled.append(path)
        for path in filled:
            got = outcome(insert, script, path, os.path.join(work, name + "_got.s"))
            expect(got == want, "%s gives what the text format gives:\n%r\n%r" % (path, got[:3], want[:3]))
        print("%s: %d entries, %d files filled in by the clients, as the text format: %s" %
              (name, len(s.records), len(filled), want[2]))
        if name == "odd":
            check_merge(quarlen, work, s, english)
            print("odd: carried over to a new version of the script")
            check_script_names(writer, work, s)
            print("odd: written under %d names of odd characters" % len(ODD_NAMES))


if __name__ == "__main__":
    main()
