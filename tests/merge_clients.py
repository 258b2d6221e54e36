"""Nothing a translator wrote is lost when a game update is merged, whatever
client saved the file in between.

Usage: /usr/bin/python3 tests/merge_clients.py QUARLEN WORK

Run under Debian's own Python, which has python3-polib and
translate-toolkit. For each format (txt, po, json) a small game of four
scripts (speakers, repeated texts, line breaks, quotes, backslashes,
control characters, a folder and a script name with spaces and quotes) is
extracted with `quarlen extract`, filled in as a translator does
(translations, renamed speakers, comments, review marks, JSON members of
the translator's own), passed through each of the clients of PASSES, and
carried over to an update of the game (records inserted, removed and
changed in three scripts, one script left as it was), and the result,
passed through the same client again, over a second update. After each
merge, for every file:

- either `quarlen extract` ends with status 0 and every translation,
  renamed speaker, comment, review mark and member of the translator's own
  is in the new file, on an entry or in its notes (txt `//` lines after the
  notes heading, PO `#~` entries, NAME.unplaced.json); or it ends with
  status 1, naming the file, and leaves it byte for byte;
- a translation whose entry the update left alone is on that same entry;
- a file a client reordered merges exactly as the same file in script
  order, passed through the same client;
- `quarlen check` reads every file: nothing but problems a translator fixes.

Then the budget comes back: a PO file that still matches its script but
lost its `#, max-length:N` flags and `#. budget:` comments, and a JSON file
that lost its "source" keys, get them back from `quarlen extract`, nothing
else changed.

Then the review marks: lines of a game changed a little (a character
added, a word replaced) keep their translations on their new entries,
marked for review with their earlier text and label; a line rewritten
entirely goes to the notes, in JSON with its old label and source. The
JSON file handed back as names and messages alone merges by its record
alike (REVIEW_FILES). msgfmt --check (with --use-fuzzy too) accepts
the PO file; polib (fuzzy, previous_msgid, previous_msgctxt, msgstr), the
Translate Toolkit (isfuzzy, prev_source, prev_msgctxt, target) and json
("fuzzy", "previous_source", "message") read each marked entry, and no
other is marked; `quarlen insert` leaves the marked ones out, and `quarlen
check --report` lists them as rows of kind review. Each client of
ACCEPT_PASSES takes the marks off: `quarlen insert` then puts those
translations in. Each client of KEEP_PASSES rewrites the file with its
marks: the same version merges with nothing changed, a later one carries
every translation and mark over, and one that changes a marked line again
marks it against its latest text and sends a rewritten one to the notes
with its mark.

A case of KNOWN_MISSING that fails is printed as "known: ..." and does not
fail the run; one that holds is printed so that it can be taken off.
"""

import copy
import csv
import glob
import json
import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import make_demo  # noqa: E402

import polib  # noqa: E402
from translate.storage import po as po_store  # noqa: E402
from translate.storage import pypo  # noqa: E402

# Cases not built yet: each fails as "known: ..." only.
KNOWN_MISSING = set()

CR_MARK = "\u240d"
NOTES_HEADING = "// quarlen: translations kept from an earlier version of the script"

failures = []
known = []


def check(holds, case, what):
    """Records a failure of `case` unless `holds`; a known-missing case is
    only printed."""
    if holds:
        return True
    if case in KNOWN_MISSING:
        known.append("%s: %s" % (case, what))
    else:
        failures.append("%s: %s" % (case, what))
    return False


def run(*args):
    return subprocess.run(list(args), capture_output=True)


# ---------------------------------------------------------------------------
# The game. An entry is (kind, text, speaker, key): the key names the entry
# across versions; an entry the update changed or added has a new one.

SAKI, TAKU = "美咲", "拓海"
RENAMED = {SAKI: "Misa", TAKU: "Taku"}
DOTS = "……。……。……。……。"

GAME_V1 = {
    "ch01.s": [
        ("word", "雨の音で目が覚めた。まだ六時だ。", None, "a1"),
        ("word", "おはようございます、先輩。\r\n今日も早いですね～", SAKI, "a2"),
        ("word", "ああ、おはよう。\"傘\"は？ C:\\path", TAKU, "a3"),
        ("word", "はい、持ってきました。はい。", SAKI, "a4"),
        ("word", DOTS, None, "a5"),
        ("word", DOTS, None, "a6"),
        ("email", "件名：明日の予定\x01十時に駅前で待ってます", None, "a7"),
        ("choice", "傘を貸す、傘を貸す", 0x200, "a8"),
        ("choice", "黙って見送る、黙って", 0x280, "a9"),
        ("word", "タブ\tと改行\nだけの行です。", None, "a10"),
    ],
    "a b/it's \"q\" 2.s": [
        ("word", "駅前は人でいっぱいだった。", SAKI, "b1"),
        ("word", "先輩、こっちです！\"こっち\"！", SAKI, "b2"),
        ("word", DOTS, None, "b3"),
        ("choice", "手を振る、手を振る", 0x300, "b4"),
        ("word", "最後の行\\です\x02。最後の行", None, "b5"),
    ],
    "same.s": [
        ("word", "変わらない行です。変わらない。", TAKU, "c1"),
        ("word", DOTS, None, "c2"),
        ("email", "件名：変わらないメール", None, "c3"),
    ],
    "sub dir/ch03.s": [
        ("word", "三章の始まり、三章の始まり。", TAKU, "d1"),
        ("word", "三章の終わり、三章の終わり。", None, "d2"),
    ],
}


def updated(v1):
    """The game as an update changed it: inserted, removed and changed
    records in three scripts, same.s as it was."""
    g = copy.deepcopy(v1)
    ch01 = [e for e in g["ch01.s"] if e[3] != "a4"]
    ch01.insert(0, ("word", "新しい最初の行です。新しい。", None, None))
    ch01[6] = ("email", "件名：予定変更\x01十一時に駅前で", None, None)  # a7 changed
    ch01.append(("choice", "新しい選択肢です", 0x380, None))
    g["ch01.s"] = ch01
    two = [e for e in g["a b/it's \"q\" 2.s"] if e[3] != "b1"]
    two[2] = ("choice", "手を挙げる、手を挙げる", 0x300, None)  # b4 changed
    two.append(("word", "追加された行です。追加。", SAKI, None))
    g["a b/it's \"q\" 2.s"] = two
    g["sub dir/ch03.s"].insert(1, ("word", "間に入った行です。間に。", None, None))
    return g


def updated_again(v2):
    """A second update: ch01 and ch03 change again, the others stay."""
    g = copy.deepcopy(v2)
    ch01 = [e for e in g["ch01.s"] if e[3] != "a2"]
    ch01.insert(3, ("word", "二度目の更新で入った行。二度目。", TAKU, None))
    ch01 = [("choice", "傘を貸さない、貸さない", 0x200, None) if e[3] == "a8" else e for e in ch01]
    g["ch01.s"] = ch01
    g["sub dir/ch03.s"] = [e for e in g["sub dir/ch03.s"] if e[3] != "d1"]
    return g


def build(entries):
    """The script of `entries` and their keys by label."""
    s = make_demo.script_of(entries)
    return s, {r[0]: e[3] for r, e in zip(s.records, entries)}


def write_game(root, game):
    """Writes the scripts; returns script name -> (Script, key by label)."""
    out = {}
    for name, entries in game.items():
        s, keys = build(entries)
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(bytes(s.data))
        out[name] = (s, keys)
    return out


# ---------------------------------------------------------------------------
# What the translator writes, by entry key.

def work_of(game, fmt):
    """key -> {"text", "comment", "review", "note"} for the entries filled in.
    The text format's ○ line holds one line: its translations have no line
    break."""
    work = {}
    k = 0
    for name in sorted(game):
        for kind, text, _, key in game[name]:
            k += 1
            if k % 5 == 4:
                continue  # left as it is
            w = {"text": ('E%d "q" \\ x' % k) if "\n" not in text else "E%d one\r\ntwo" % k}
            if k == 3:
                w["text"] = "E3\ttab"
            if fmt == "txt":
                w["text"] = w["text"].replace("\r\n", " / ")
            if k % 3 == 0:
                w["comment"] = 'C%d note, "quoted"' % k
            if k % 4 == 1:
                w["review"] = True
            if k % 3 == 1:
                w["note"] = "N%d ‹mine›" % k
            work[key] = w
    return work


def translations_root(work, fmt):
    return os.path.join(work, fmt)


def translation_files(root, fmt):
    return sorted(p for p in glob.glob(os.path.join(root, "**", "*." + fmt), recursive=True)
                  if not p.endswith(".unplaced.json"))


def script_of(root, path, fmt):
    return os.path.relpath(path, root)[:-len(fmt)] + "s"


# ---- txt ----

def fill_txt(path, scripts, work):
    s, keys = scripts
    raw = open(path, "rb").read()
    text = raw[2:].decode("utf-16-le")
    out = []
    for block in re.split(r"(?<=\r\n\r\n)(?=●)", text):
        m = re.match(r"●([^●]*)●", block)
        if not m or keys.get(m.group(1)) not in work:
            out.append(block)
            continue
        label = m.group(1)
        w = work[keys[label]]
        speaker = s.entries[label][0]
        if speaker:
            speaker = "[%s]" % RENAMED[speaker[1:-1]]
        edit = block.index("\r\n○%s○" % label)
        block = block[:edit] + "\r\n○%s○%s%s\r\n\r\n" % (label, speaker, w["text"])
        if "comment" in w:
            block = "// %s\r\n" % w["comment"] + block
        out.append(block)
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + "".join(out).encode("utf-16-le"))


def decode_txt(raw):
    if raw.startswith(b"\xff\xfe"):
        return raw[2:].decode("utf-16-le")
    if raw.startswith(b"\xfe\xff"):
        return raw[2:].decode("utf-16-be")
    if raw.startswith(b"\xef\xbb\xbf"):
        return raw[3:].decode("utf-8")
    return raw.decode("utf-8")


def txt_pass(encode):
    def apply(path):
        text = decode_txt(open(path, "rb").read())
        with open(path, "wb") as f:
            f.write(encode(text))
    return apply


TXT_PASSES = [
    ("as saved", None, None),
    ("CRLF to LF", txt_pass(lambda t: b"\xff\xfe" + t.replace("\r\n", "\n").encode("utf-16-le")), None),
    ("UTF-8 with BOM", txt_pass(lambda t: b"\xef\xbb\xbf" + t.encode("utf-8")), None),
    ("UTF-8", txt_pass(lambda t: t.encode("utf-8")), None),
    ("UTF-8, LF", txt_pass(lambda t: t.replace("\r\n", "\n").encode("utf-8")), None),
    ("UTF-16BE", txt_pass(lambda t: b"\xfe\xff" + t.encode("utf-16-be")), None),
]


def norm(t):
    return t.replace(CR_MARK, "").replace("\r", "")


def check_txt(case, path, unplaced, scripts, old_scripts, work, moved):
    """`moved`: new label -> old key for the entries the update left alone."""
    s, keys = scripts
    text = norm(decode_txt(open(path, "rb").read()))
    head, _, notes = text.partition(NOTES_HEADING)
    flat = re.sub(r"(?m)^// ?", "", text)
    for key, w in work.items():
        check(norm(w["text"]) in flat, case, "%s: translation %r lost" % (path, w["text"]))
        if "comment" in w:
            check(w["comment"] in flat, case, "%s: comment %r lost" % (path, w["comment"]))
    for label, key in moved.items():
        if key not in work:
            continue
        speaker = s.entries[label][0]
        if speaker:
            speaker = "[%s]" % RENAMED[speaker[1:-1]]
        line = "\n○%s○%s%s\n" % (label, speaker, norm(work[key]["text"]))
        check(line in head, case, "%s: %r not on its entry %s" % (path, work[key]["text"], label))


# ---- po ----

def fill_po(path, scripts, work):
    s, keys = scripts
    po = polib.pofile(path)
    for e in po:
        if e.msgctxt == "name":
            e.msgstr = RENAMED[e.msgid]
            continue
        w = work.get(keys.get(e.msgctxt))
        if not w:
            continue
        e.msgstr = w["text"].replace("\r", CR_MARK)
        if "comment" in w:
            e.tcomment = w["comment"]
        if w.get("review"):
            e.flags.append("fuzzy")
    po.save(path)


def po_tool(*args):
    def apply(path):
        r = run(*args, "-o", path + ".out", path)
        if r.returncode != 0:
            failures.append("%s on %s: %s" % (" ".join(args), path, r.stderr.decode()))
            return
        os.replace(path + ".out", path)
    return apply


def polib_save(path):
    polib.pofile(path).save(path)


def toolkit_save(path):
    pypo.pofile.parsefile(path).savefile(path)


def po_shuffled(path):
    po = polib.pofile(path)
    random.Random(path).shuffle(po)
    po.save(path)


PO_PASSES = [
    ("as saved", None, None),
    ("msgcat", po_tool("msgcat"), None),
    ("msgcat --sort-output", po_tool("msgcat", "--sort-output"), "msgcat"),
    ("msgcat --sort-by-file", po_tool("msgcat", "--sort-by-file"), "msgcat"),
    ("msgattrib", po_tool("msgattrib"), None),
    ("polib", polib_save, None),
    ("Translate Toolkit", toolkit_save, None),
    ("reordered", po_shuffled, "as saved"),
]


def check_po(case, path, unplaced, scripts, old_scripts, work, moved):
    po = polib.pofile(path)
    every = list(po)  # the obsolete entries too
    by_text = {}
    for e in every:
        by_text.setdefault(norm(e.msgstr), []).append(e)
    for key, w in work.items():
        found = by_text.get(norm(w["text"]), [])
        if not check(found, case, "%s: translation %r lost" % (path, w["text"])):
            continue
        if "comment" in w:
            check(any(w["comment"] in e.tcomment for e in found), case,
                  "%s: comment %r of %r lost" % (path, w["comment"], w["text"]))
        if w.get("review"):
            check(any("fuzzy" in e.flags for e in found), case,
                  "%s: review mark of %r lost" % (path, w["text"]))
    s, _ = scripts
    for old, new in RENAMED.items():
        if any(sp == old for _, _, _, sp in s.records):
            check(any(e.msgctxt == "name" and e.msgid == old and e.msgstr == new and not e.obsolete
                      for e in po), case, "%s: speaker %s not renamed %s" % (path, old, new))
    for label, key in moved.items():
        if key not in work:
            continue
        check(any(e.msgctxt == label and not e.obsolete and norm(e.msgstr) == norm(work[key]["text"])
                  for e in po), case, "%s: %r not on its entry %s" % (path, work[key]["text"], label))


# ---- json ----

def fill_json(path, scripts, work):
    s, keys = scripts
    with open(path, encoding="utf-8") as f:
        objects = json.load(f)
    for o in objects:
        if "name" in o:
            o["name"] = RENAMED[o["name"]]
        w = work.get(keys.get(o["label"]))
        if not w:
            continue
        o["message"] = w["text"]
        if "note" in w:
            o["note"] = w["note"]
        if "comment" in w:
            o["status"] = {"done": True, "by": [w["comment"]]}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(objects, f, ensure_ascii=False, indent=2)


def json_pass(change=None, **dump):
    def apply(path):
        with open(path, encoding="utf-8") as f:
            objects = json.load(f)
        if change:
            objects = change(objects, path)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(objects, f, **dump)
    return apply


def shuffled(objects, path):
    random.Random(path).shuffle(objects)
    return objects


def without(*keys):
    return lambda objects, path: [{k: v for k, v in o.items() if k not in keys} for o in objects]


def mt_style(objects, path):
    return [{k: v for k, v in o.items() if k in ("name", "message")} for o in objects]


JSON_PASSES = [
    ("as saved", None, None),
    ("ensure_ascii", json_pass(ensure_ascii=True), None),
    ("ensure_ascii off, tabs", json_pass(ensure_ascii=False, indent="\t"), None),
    ("indent 4, compact", json_pass(ensure_ascii=True, indent=4, separators=(",", ":")), None),
    ("shuffled", json_pass(shuffled, ensure_ascii=False, indent=2), "as saved"),
    ("no source", json_pass(without("source"), ensure_ascii=False), None),
    ("no source, shuffled", json_pass(lambda o, p: shuffled(without("source")(o, p), p),
                                      ensure_ascii=False), "no source"),
    ("no max_bytes, no label", json_pass(without("max_bytes", "name_max_bytes", "label"),
                                         ensure_ascii=False), None),
    ("name and message only", json_pass(mt_style, ensure_ascii=False), None),  # drops "note", "status"
]


def json_objects(path, unplaced):
    objects = []
    for p in [path] + unplaced:
        with open(p, encoding="utf-8") as f:
            objects += json.load(f)
    return objects


def check_json(case, path, unplaced, scripts, old_scripts, work, moved):
    objects = json_objects(path, unplaced)
    with open(path, encoding="utf-8") as f:
        placed = {o["label"]: o for o in json.load(f)}
    for key, w in work.items():
        found = [o for o in objects if norm(o.get("message", "")) == norm(w["text"])]
        if not check(found, case, "%s: translation %r lost" % (path, w["text"])):
            continue
        if "note" in w:
            check(any(o.get("note") == w["note"] for o in found), case,
                  "%s: member \"note\" %r of %r lost" % (path, w["note"], w["text"]))
        if "comment" in w:
            want = {"done": True, "by": [w["comment"]]}
            check(any(o.get("status") == want for o in found), case,
                  "%s: member \"status\" of %r lost" % (path, w["text"]))
    s, _ = scripts
    for label, _, _, speaker in s.records:
        if speaker and label in placed and moved.get(label) is not None:
            check(placed[label].get("name") == RENAMED[speaker], case,
                  "%s: %s's speaker not renamed %s" % (path, label, RENAMED[speaker]))
    for label, key in moved.items():
        if key not in work:
            continue
        o = placed.get(label, {})
        check(norm(o.get("message", "")) == norm(work[key]["text"]), case,
              "%s: %r not on its entry %s" % (path, work[key]["text"], label))
        if "note" in work[key]:
            check(o.get("note") == work[key]["note"], case,
                  "%s: member \"note\" %r not on its entry %s" % (path, work[key]["note"], label))


FORMATS = [
    ("txt", fill_txt, TXT_PASSES, check_txt),
    ("po", fill_po, PO_PASSES, check_po),
    ("json", fill_json, JSON_PASSES, check_json),
]


# ---------------------------------------------------------------------------

def snapshot(root):
    out = {}
    for p in glob.glob(os.path.join(root, "**", "*"), recursive=True):
        if os.path.isfile(p):
            out[os.path.relpath(p, root)] = open(p, "rb").read()
    for p in glob.glob(os.path.join(root, "**", ".*"), recursive=True):
        if os.path.isfile(p):
            out[os.path.relpath(p, root)] = open(p, "rb").read()
    return out


def unplaced_of(path):
    stem = path[:-len(".json")]
    return sorted(glob.glob(glob.escape(stem) + ".unplaced.json") +
                  glob.glob(glob.escape(stem) + ".*.unplaced.json"))


# Problems `quarlen check` may list after a merge: the translator's to fix.
TRANSLATOR_PROBLEMS = re.compile(r"fuzzy|review|marked|too long|bytes|cannot be encoded|code page")


# What a pass itself throws away: nobody can bring it back.
DROPPED_BY_PASS = {("json", "name and message only"): ("note", "comment")}


def merge_case(work_dir, fmt, pass_name, apply, checker, template, versions, work):
    """Carries the filled-in files, passed through `apply`, over each
    update of `versions` (game folder, entries, scripts) in turn, the pass
    applied again before each: returns the files after each merge."""
    case = "%s, %s" % (fmt, pass_name)
    dropped = DROPPED_BY_PASS.get((fmt, pass_name), ())
    work = {k: {f: v for f, v in w.items() if f not in dropped} for k, w in work.items()}
    root = os.path.join(work_dir, "%s-%s" % (fmt, re.sub(r"[^a-z0-9]+", "-", pass_name.lower())))
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(template, root)
    v1 = versions[0][2]
    results = []
    for (_, old_entries, _), (game, entries, scripts) in zip(versions, versions[1:]):
        round_case = "%s, update %d" % (case, len(results) + 1)
        for path in translation_files(root, fmt):
            if apply:
                apply(path)
        before = snapshot(root)
        r = run(QUARLEN, "extract", game, root)
        err = r.stderr.decode("utf-8", "replace")
        check(r.returncode in (0, 1), round_case, "quarlen extract status %d: %s" % (r.returncode, err))
        refused = []
        for path in translation_files(root, fmt):
            rel = os.path.relpath(path, root)
            name = script_of(root, path, fmt)
            left = open(path, "rb").read() == before[rel]
            if left and entries[name] == old_entries[name]:
                continue  # its script is as it was: the file is the translator's, as it was
            if left:
                # Left as it was: only with status 1 and a line that names it.
                check(r.returncode == 1 and path in err, round_case,
                      "%s left as it was, status %d: %s" % (rel, r.returncode, err))
                refused.append(rel)
                continue
            keys_v1 = set(v1[name][1].values())
            file_work = {k: w for k, w in work.items() if k in keys_v1}
            checker(round_case, path, unplaced_of(path) if fmt == "json" else [], scripts[name],
                    v1[name], file_work, scripts[name][1])
        if r.returncode == 1:
            check(refused, round_case, "status 1 and no file left as it was: " + err)
        c = run(QUARLEN, "check", game, root)
        lines = [line for line in c.stderr.decode("utf-8", "replace").splitlines()
                 if line.strip() and not re.match(r"[0-9]+ scripts?:", line)]
        for line in lines:
            check(not line.startswith("Error") and TRANSLATOR_PROBLEMS.search(line), round_case,
                  "quarlen check: " + line)
        print("%s: status %d%s" % (round_case, r.returncode,
                                   ", left as they were: " + ", ".join(refused) if refused else ""))
        # A file whose script is as it was stays as the client left it: only
        # the merged ones compare with another pass's.
        kept = set(os.path.relpath(p, root) for p in translation_files(root, fmt)
                   if entries[script_of(root, p, fmt)] == old_entries[script_of(root, p, fmt)])
        results.append({rel: data for rel, data in snapshot(root).items() if rel not in kept})
        if r.returncode != 0:
            break
    return results


def same_merge(case, results, twin_results, fmt):
    """The merged files of a reordered pass are those of its twin."""
    for k, (a, b) in enumerate(zip(results, twin_results)):
        for rel in sorted(set(a) | set(b)):
            if not rel.endswith((".po", ".txt", ".json")):
                continue
            check(a.get(rel) == b.get(rel), case,
                  "%s merges otherwise than in script order (update %d)" % (rel, k + 1))


def strip_budget(text):
    """A PO file without its budget lines: `#. budget:` comments and the
    max-length flags."""
    out = []
    for line in text.splitlines(True):
        if line.startswith("#. budget:"):
            continue
        if line.startswith("#,"):
            flags = [f.strip() for f in line[2:].split(",") if not f.strip().startswith("max-length:")]
            if not flags:
                continue
            line = "#, " + ", ".join(flags) + "\n"
        out.append(line)
    return "".join(out)


def budget_back(work_dir, template_po, template_json, game_v1):
    """Files that still match their scripts get back the budget a client
    dropped, nothing else changed."""
    for tool in ("msgcat", "msgattrib"):
        case = "po budget back after " + tool
        root = os.path.join(work_dir, "budget-" + tool)
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(template_po, root)
        originals = {p: polib.pofile(p) for p in translation_files(root, "po")}
        passed = {}
        for path in translation_files(root, "po"):
            with open(path, encoding="utf-8") as f:
                text = strip_budget(f.read())
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            po_tool(tool)(path)
            passed[path] = open(path, encoding="utf-8").read()
        r = run(QUARLEN, "extract", game_v1, root)
        check(r.returncode == 0, case, "status %d: %s" % (r.returncode, r.stderr.decode()))
        for path, text in passed.items():
            new = open(path, encoding="utf-8").read()
            check(strip_budget(new) == strip_budget(text), case,
                  "%s: more than the budget lines changed" % path)
            want = {(e.msgctxt, e.msgid): [f for f in e.flags if f.startswith("max-length:")]
                    for e in originals[path]}
            got = {(e.msgctxt, e.msgid): [f for f in e.flags if f.startswith("max-length:")]
                   for e in polib.pofile(path)}
            check(got == want, case, "%s: the max-length flags are not back" % path)
            check(new.count("#. budget:") == len(originals[path]), case,
                  "%s: the budget comments are not back" % path)

    case = "json source back"
    root = os.path.join(work_dir, "budget-json")
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(template_json, root)
    passed = {}
    for path in translation_files(root, "json"):
        with open(path, encoding="utf-8") as f:
            sources = [o["source"] for o in json.load(f)]
        json_pass(without("source"), ensure_ascii=False, indent=2)(path)
        with open(path, encoding="utf-8") as f:
            passed[path] = (json.load(f), sources)
    r = run(QUARLEN, "extract", game_v1, root)
    check(r.returncode == 0, case, "status %d: %s" % (r.returncode, r.stderr.decode()))
    for path, (objects, sources) in passed.items():
        with open(path, encoding="utf-8") as f:
            new = json.load(f)
        check([{k: v for k, v in o.items() if k != "source"} for o in new] == objects, case,
              "%s: a value the translator wrote changed" % path)
        check([o.get("source") for o in new] == sources, case,
              "%s: the \"source\" keys are not back" % path)


# ---------------------------------------------------------------------------
# Review marks. A line the update changed a little keeps its translation on
# its new entry, marked for review with its earlier text and label; the
# clients read those marks, and what they write with them (taken off, kept,
# rewrapped, re-serialised) merges and inserts without a translation lost.

REVIEW_LONG = ("おはようございます、先輩。今日も早いですね。"
               "雨の日の朝はいつも静かで、駅までの道に人がいない。")

REVIEW_V1 = {"ch01.s": [
    ("word", "雨の音で目が覚めた。", None, "r1"),
    ("word", REVIEW_LONG, SAKI, "r2"),
    ("word", "ああ、おはよう。\r\n傘、持ってきた？", TAKU, "r3"),
    ("email", "件名：明日の予定　十時に駅前で", None, "r4"),
    ("choice", "傘を貸す", 0x200, "r5"),
    ("word", "……えっと、それじゃ行きましょうか。", None, "r6"),
    ("word", "訳されていない行です。", None, "r7"),
    ("word", "最後の行です。", None, "r8"),
]}

# What the update does to a line, by key: changed a little (one character
# added, a word replaced), or rewritten entirely.
REVIEW_SLIGHT = {
    "r2": REVIEW_LONG.replace("静か", "静か！"),
    "r3": "ああ、おはよう。\r\n鍵、持ってきた？",
    "r5": "傘を渡す",
    "r7": "訳されていない行だ。",
}
REVIEW_REWRITTEN = {"r6": "全く違う台詞に書き直された。"}

# The translator's work, by key; r7 stays untranslated.
REVIEW_WORK = {
    "r1": "Rain woke me.",
    "r2": "Morning, senpai. Early again; quiet rainy mornings, nobody about.",
    "r3": "Oh, morning.\r\nUmbrella?",
    "r4": "Re: tomorrow 10:00",
    "r5": "Lend",
    "r6": "Um, shall we go?",
    "r8": "Last line.",
}


# The files merged over the update: each format as quarlen wrote it, and
# the JSON file as a machine-translation step hands it back, which merges
# by its record as the file with every key.
REVIEW_FILES = [
    ("po", None, None),
    ("json", None, None),
    ("json", "name and message only", json_pass(mt_style, ensure_ascii=False)),
]


def review_update(v1, first):
    """The game with `first` inserted before every line and the changes of
    REVIEW_SLIGHT and REVIEW_REWRITTEN; a key stays on its changed line."""
    changes = dict(REVIEW_SLIGHT, **REVIEW_REWRITTEN)
    return {name: [("word", first, None, "new " + first)] +
            [(kind, changes.get(key, text), extra, key) for kind, text, extra, key in entries]
            for name, entries in v1.items()}


def label_of(scripts, key):
    return next(label for label, k in scripts[1].items() if k == key)


def po_text(text):
    return text.replace("\r", CR_MARK)


def fill_review(path, fmt, keys):
    """The translations of REVIEW_WORK written in, as polib and json.dump do;
    `keys`: key by label."""
    if fmt == "po":
        po = polib.pofile(path)
        for e in po:
            if keys.get(e.msgctxt) in REVIEW_WORK:
                e.msgstr = po_text(REVIEW_WORK[keys[e.msgctxt]])
        po.save(path)
        return
    with open(path, encoding="utf-8") as f:
        objects = json.load(f)
    for o in objects:
        if keys[o["label"]] in REVIEW_WORK:
            o["message"] = REVIEW_WORK[keys[o["label"]]]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(objects, f, ensure_ascii=False, indent=2)


def review_expected(old, new, keys):
    """new label -> (old label, old text, translation) of the lines of `keys`
    kept for review between the scripts `old` and `new`."""
    out = {}
    for key in keys:
        label = label_of(old, key)
        text = next(t for lab, _, t, _ in old[0].records if lab == label)
        out[label_of(new, key)] = (label, text, REVIEW_WORK[key])
    return out


def check_review_po(case, path, expected, scripts):
    """polib and the Translate Toolkit read each kept-for-review entry with
    its mark, earlier text, earlier label and translation; no other entry
    is marked."""
    for args in (("--check",), ("--check", "--use-fuzzy")):
        r = run("msgfmt", *args, "-o", os.devnull, path)
        check(r.returncode == 0, case, "msgfmt %s %s: %s" % (" ".join(args), path, r.stderr.decode()))
    entries = {e.msgctxt: e for e in polib.pofile(path) if not e.obsolete and e.msgctxt != "name"}
    units = {u.getcontext(): u for u in po_store.pofile.parsefile(path).units
             if not u.isheader() and not u.isobsolete() and u.getcontext() != "name"}
    check(set(entries) == set(scripts[1]) == set(units), case, "%s: entries %s" % (path, sorted(entries)))
    for label, e in entries.items():
        u = units.get(label)
        want = expected.get(label)
        if want:
            old_label, old_text, translation = want
            got = (e.fuzzy, e.previous_msgctxt, e.previous_msgid, e.msgstr)
            check(got == (True, old_label, po_text(old_text), po_text(translation)), case,
                  "%s: polib reads %s as %r" % (path, label, got))
            got = (u.isfuzzy(), u.prev_source, pypo.unquotefrompo(u.prev_msgctxt), u.target)
            check(got == (True, po_text(old_text), old_label, po_text(translation)), case,
                  "%s: the Translate Toolkit reads %s as %r" % (path, label, got))
        else:
            check(not e.fuzzy and e.previous_msgid is None and e.previous_msgctxt is None, case,
                  "%s: polib reads %s as marked for review" % (path, label))
            check(not u.isfuzzy() and not u.prev_source, case,
                  "%s: the Translate Toolkit reads %s as marked for review" % (path, label))


def check_review_json(case, path, expected, scripts):
    with open(path, encoding="utf-8") as f:
        objects = {o["label"]: o for o in json.load(f)}
    check(set(objects) == set(scripts[1]), case, "%s: objects %s" % (path, sorted(objects)))
    for label, o in objects.items():
        want = expected.get(label)
        if want:
            got = (o.get("fuzzy"), o.get("previous_source"), o.get("message"))
            check(got == (True, want[1], want[2]), case, "%s: %s reads %r" % (path, label, got))
        else:
            check("fuzzy" not in o and "previous_source" not in o, case,
                  "%s: %s marked for review: %r" % (path, label, o))


def inserted(case, game, root, scripts, expected, used):
    """`quarlen insert`: each translation of `expected` is in its room of the
    new script if `used`, and the script's own text is there if not."""
    new = root + "-new"
    shutil.rmtree(new, ignore_errors=True)
    r = run(QUARLEN, "insert", game, root, new)
    if not check(r.returncode == 0, case, "quarlen insert status %d: %s" % (r.returncode, r.stderr.decode())):
        return
    s, _ = scripts
    data = open(os.path.join(new, "ch01.s"), "rb").read()
    for label, (_, _, translation) in expected.items():
        start, size = s.entries[label][1]
        if used:
            raw = translation.encode("cp932")
            want = raw + b"\0" * (size - len(raw))
        else:
            want = bytes(s.data[start:start + size])
        check(data[start:start + size] == want, case, "%s: %s holds %r" % (new, label, data[start:start + size]))


def review_report(case, game, root, expected, scripts):
    """`quarlen check --report` lists the kept-for-review entries as rows of
    kind review, read back by Python's csv: the new text, the old translation."""
    report = root + "-report.csv"
    r = run(QUARLEN, "check", game, root, "--report", report)
    check(r.returncode == 0, case, "quarlen check status %d: %s" % (r.returncode, r.stderr.decode()))
    with open(report, encoding="utf-8-sig", newline="") as f:
        rows = [row for row in csv.DictReader(f) if row["kind"] == "review"]
    got = {row["label"]: (norm(row["reference"]), norm(row["translation"])) for row in rows}
    texts = {label: text for label, _, text, _ in scripts[0].records}
    check(got == {label: (norm(texts[label]), norm(w[2])) for label, w in expected.items()}, case,
          "%s: review rows %r" % (report, got))


def msgattrib_pass(*args):
    return po_tool("msgattrib", *args)


def polib_accept(path):
    po = polib.pofile(path)
    for e in po:
        if e.fuzzy:
            e.flags.remove("fuzzy")
            e.previous_msgid = None
            e.previous_msgctxt = None
    po.save(path)


def toolkit_accept(path):
    store = po_store.pofile.parsefile(path)
    for u in store.units:
        u.markfuzzy(False)  # the #| lines stay
    store.savefile(path)


def json_accept(drop):
    def change(objects, path):
        for o in objects:
            if o.get("fuzzy"):
                if drop:
                    del o["fuzzy"], o["previous_source"]
                else:
                    o["fuzzy"] = False
        return objects
    return json_pass(change, ensure_ascii=False, indent=2)


# Clients that take the mark off: quarlen insert then puts the translation in.
ACCEPT_PASSES = [
    ("po", "polib, mark and #| lines off", polib_accept),
    ("po", "msgattrib --clear-fuzzy --clear-previous", msgattrib_pass("--clear-fuzzy", "--clear-previous")),
    ("po", "msgattrib --clear-fuzzy", msgattrib_pass("--clear-fuzzy")),
    ("po", "Translate Toolkit, mark off", toolkit_accept),
    ("json", "fuzzy false", json_accept(False)),
    ("json", "fuzzy and previous_source off", json_accept(True)),
]


def reordered_keys(objects, path):
    return [dict(reversed(list(o.items()))) for o in objects]


# Clients that keep the marks and write the file their own way.
KEEP_PASSES = [
    ("po", "polib, wrapwidth 30", lambda path: polib.pofile(path, wrapwidth=30).save(path)),
    ("po", "polib, no wrap", lambda path: polib.pofile(path, wrapwidth=0).save(path)),
    ("po", "msgcat --width=20", po_tool("msgcat", "--width=20")),
    ("po", "msgcat --no-wrap", po_tool("msgcat", "--no-wrap")),
    ("po", "msgattrib", msgattrib_pass()),
    ("po", "Translate Toolkit", toolkit_save),
    ("json", "indent 4, ensure_ascii", json_pass(ensure_ascii=True, indent=4)),
    ("json", "keys sorted", json_pass(ensure_ascii=False, sort_keys=True)),
    ("json", "keys reversed, compact", json_pass(reordered_keys, separators=(",", ":"))),
]


def po_translations(path):
    """Every msgstr of the file, with its review marks, the obsolete entries too."""
    return sorted((norm(e.msgstr), e.fuzzy, e.previous_msgid, e.previous_msgctxt)
                  for e in polib.pofile(path) if e.msgstr and e.msgctxt != "name")


def json_translations(path):
    objects = json_objects(path, unplaced_of(path))
    return sorted((norm(o["message"]), o.get("fuzzy", False), o.get("previous_source", ""))
                  for o in objects if o.get("message") not in (None, o.get("source")))


def client_pass(merged, fmt, name, apply):
    """A copy of the merged translations folder, its file passed through
    `apply`: the case, the folder and the file."""
    root = merged + "-" + re.sub(r"[^a-z0-9]+", "-", name.lower())
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(merged, root)
    path = os.path.join(root, "ch01." + fmt)
    apply(path)
    return "review, %s, %s" % (fmt, name), root, path


def extracted(case, game, root):
    r = run(QUARLEN, "extract", game, root)
    check(r.returncode == 0, case, "quarlen extract status %d: %s" % (r.returncode, r.stderr.decode()))


def review_marks(work_dir):
    game_v1 = os.path.join(work_dir, "review-game")
    v1 = write_game(game_v1, REVIEW_V1)["ch01.s"]
    v2_entries = review_update(REVIEW_V1, "新しく入った最初の行。")
    game_v2 = os.path.join(work_dir, "review-game_v2")
    v2 = write_game(game_v2, v2_entries)["ch01.s"]
    # A third version: one more line before all, the marked lines as they were.
    v3_entries = {name: [("word", "もう一行入った。", None, "new 3")] + entries
                  for name, entries in v2_entries.items()}
    game_v3 = os.path.join(work_dir, "review-game_v3")
    v3 = write_game(game_v3, v3_entries)["ch01.s"]
    # A fourth: a marked line changed a little again, another rewritten.
    again = {"r2": REVIEW_SLIGHT["r2"].replace("人が", "誰も"), "r3": "まるで関係のない別の台詞です。"}
    v4_entries = {name: [(kind, again.get(key, text), extra, key) for kind, text, extra, key in entries]
                  for name, entries in v3_entries.items()}
    game_v4 = os.path.join(work_dir, "review-game_v4")
    v4 = write_game(game_v4, v4_entries)["ch01.s"]
    expected = review_expected(v1, v2, [k for k in REVIEW_SLIGHT if k in REVIEW_WORK])
    checkers = {"po": check_review_po, "json": check_review_json}
    translations = {"po": po_translations, "json": json_translations}
    r6_label = label_of(v1, "r6")
    r6_note = (r6_label, next(t for lab, _, t, _ in v1[0].records if lab == r6_label), REVIEW_WORK["r6"])
    merged = {}
    for fmt, pass_name, apply in REVIEW_FILES:
        case = "review, " + fmt + (", " + pass_name if pass_name else "")
        root = os.path.join(work_dir, "review-" + fmt + ("-" + re.sub(r"[^a-z0-9]+", "-", pass_name)
                                                         if pass_name else ""))
        shutil.rmtree(root, ignore_errors=True)
        r = run(QUARLEN, "extract", "--format", fmt, game_v1, root)
        if not check(r.returncode == 0, case, "the first extract: " + r.stderr.decode()):
            continue
        path = os.path.join(root, "ch01." + fmt)
        fill_review(path, fmt, v1[1])
        if apply:
            apply(path)
        r = run(QUARLEN, "extract", game_v2, root)
        err = r.stderr.decode()
        check(r.returncode == 0 and "%d kept for review, 1 kept as notes" % len(expected) in err, case,
              "quarlen extract status %d: %s" % (r.returncode, err))
        checkers[fmt](case, path, expected, v2)
        kept = [t[0] for t in translations[fmt](path)]
        check(sorted(kept) == sorted(norm(t) for t in REVIEW_WORK.values()), case,
              "%s: translations %r" % (path, kept))
        if fmt == "json":
            # The rewritten line's translation is a note with its old label and source.
            notes = []
            for p in unplaced_of(path):
                with open(p, encoding="utf-8") as f:
                    notes += [(o.get("label"), o.get("source"), o.get("message")) for o in json.load(f)]
            check(notes == [r6_note], case, "%s: notes %r" % (path, notes))
        inserted(case + ", marked", game_v2, root, v2, expected, used=False)
        review_report(case, game_v2, root, expected, v2)
        if not pass_name:
            merged[fmt] = root
    for fmt, name, apply in ACCEPT_PASSES:
        if fmt in merged:
            case, root, _ = client_pass(merged[fmt], fmt, name, apply)
            inserted(case, game_v2, root, v2, expected, used=True)
    expected_v3 = {label_of(v3, v2[1][label]): w for label, w in expected.items()}
    for fmt, name, apply in KEEP_PASSES:
        if fmt not in merged:
            continue
        case, root, path = client_pass(merged[fmt], fmt, name, apply)
        passed = translations[fmt](path)
        checkers[fmt](case, path, expected, v2)
        # The same version again: the file is left as the client wrote it, or
        # merged with every translation and mark as it was.
        saved = open(path, "rb").read()
        extracted(case + ", same version", game_v2, root)
        check(open(path, "rb").read() == saved or translations[fmt](path) == passed, case,
              "%s: the same version changed translations or marks" % path)
        # A later version: the marks go on with their lines.
        extracted(case + ", a later version", game_v3, root)
        check(translations[fmt](path) == passed, case,
              "%s: a later version changed translations or marks: %r" % (path, translations[fmt](path)))
        checkers[fmt](case + ", a later version", path, expected_v3, v3)
        # Changed again: the line changed a little is marked against its
        # latest text, the one rewritten goes to the notes with its mark.
        extracted(case + ", changed again", game_v4, root)
        got = translations[fmt](path)
        check(sorted(t[0] for t in got) == sorted(t[0] for t in passed), case,
              "%s: changed again, translations %r" % (path, got))
        check(any(t[0] == norm(REVIEW_WORK["r3"]) and t[1] for t in got), case,
              "%s: changed again, the mark of the rewritten line is lost: %r" % (path, got))
        expected_v4 = dict(expected_v3, **review_expected(v3, v4, ["r2"]))
        del expected_v4[label_of(v3, "r3")]
        checkers[fmt](case + ", changed again", path, expected_v4, v4)
    print("review marks: %d kept for review, %d clients that take them off, %d that keep them" %
          (len(expected), len(ACCEPT_PASSES), len(KEEP_PASSES)))


def main():
    global QUARLEN
    QUARLEN, work_dir = sys.argv[1:3]
    shutil.rmtree(work_dir, ignore_errors=True)
    os.makedirs(work_dir)
    game_v1 = os.path.join(work_dir, "game")
    v1 = write_game(game_v1, GAME_V1)
    versions = [(game_v1, GAME_V1, v1)]
    for k, update in ((2, updated), (3, updated_again)):
        entries = update(versions[-1][1])
        game = os.path.join(work_dir, "game_v%d" % k)
        versions.append((game, entries, write_game(game, entries)))
    templates = {}
    for fmt, fill, passes, checker in FORMATS:
        work = work_of(GAME_V1, fmt)
        template = os.path.join(work_dir, "filled-" + fmt)
        r = run(QUARLEN, "extract", "--format", fmt, game_v1, template)
        if r.returncode != 0:
            failures.append("%s: the first extract: %s" % (fmt, r.stderr.decode()))
            continue
        for path in translation_files(template, fmt):
            fill(path, v1[script_of(template, path, fmt)], work)
        templates[fmt] = template
        results = {}
        for pass_name, apply, twin in passes:
            results[pass_name] = merge_case(work_dir, fmt, pass_name, apply, checker, template,
                                            versions, work)
            if twin:
                same_merge("%s, %s" % (fmt, pass_name), results[pass_name], results[twin], fmt)
    if "po" in templates and "json" in templates:
        budget_back(work_dir, templates["po"], templates["json"], game_v1)
    review_marks(work_dir)
    for case in sorted(KNOWN_MISSING):
        if not any(k.startswith(case + ":") for k in known):
            print("holds now, take it off KNOWN_MISSING: " + case)
    for k in known:
        print("known: " + k)
    for f in failures:
        print("FAILED: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
