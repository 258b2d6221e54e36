"""Real faults on a real machine: kills, a full disk, a temporary folder
that cannot be had, links, two runs at once and a workbook bomb.

Usage: /usr/bin/python3 tests/faults.py QUARLEN WORK GROUP...

QUARLEN is the quarlen program, WORK a folder of this test's own (emptied
first), GROUP one or more of the groups below, or `all`. Run under Debian's
own Python, which has polib and openpyxl. QUARLEN_FAULTS_SEED=N repeats
the random moments of a run; the seed is printed at the start either way.

kills_extract, kills_insert_fill
    A generated game of forty scripts (three folders, a name with a space
    and one with "%20", lines that every script shares, speakers, e-mails
    and choices) and an update of it. `extract` over translations in txt,
    po, json (its "source" and "label" keys dropped, so that only the
    record beside it pairs) and xlsx, and into a folder not there yet;
    `insert` into a NEW that holds an older build; `fill` over files of
    three formats. Each run is started and killed after a random delay
    from 0 to its length (mostly SIGKILL, now and then SIGINT or SIGTERM),
    now and then its next run too, then run again. Right after a kill
    every file is the old one or the new one, byte for byte, besides the
    staged ones and the journal; with no journal, all old or all new. The
    next run says what it completed, rolled back or removed, and leaves
    the folder byte for byte as an uninterrupted run does, with nothing
    staged, kept aside or journalled; so do a second run and one with
    --jobs 1.
disk
    As root: TRANSLATIONS and NEW on a small tmpfs, the free room swept
    from none to more than a run writes, then the inodes: `extract` (a
    merge, in txt, json and xlsx), `insert` and `fill` either do the whole
    run or end with status 1, saying what could not be written for want of
    room; `insert` leaves every old file as it was, `extract` and `fill`
    each script's files all old (the script named) or all new; nothing
    staged or scratch is left; each file the run says it wrote is so; and
    with room again the next run leaves what a run with room does.
tmpdir
    `quarlen extract --format xlsx`, fresh and with a merge, with TMPDIR
    missing and a file, and as root read-only and full (tmpfs), and /tmp
    itself read-only and full in a mount namespace of its own: status 0,
    the same workbooks as with a usable TMPDIR, read by openpyxl, and
    nothing new in the temporary folder.
links
    A link inside NEW (a folder of it to the game's own, one deeper, a
    script's place to the game's script, NEW itself to the game) for
    `insert`, and inside TRANSLATIONS (a folder to one outside, a file's
    place to a file outside) for `extract` and `fill`: status 1 (2 for NEW
    itself the game, a wrong argument), a message naming the link, nothing
    written through it, and what the run says it wrote it wrote.
together
    Two `quarlen extract` at once on one TRANSLATIONS folder, with a JSON
    merge that writes unplaced notes, thirty times: never two sets of
    notes, each run does the work or is refused with the message that
    another run is writing, and the folder ends as one run leaves it. A
    folder held by another process (flock): `extract`, `insert` and `fill`
    wait, then refuse with status 1 and write nothing; let go in time,
    they do their work.
bomb
    Eight workbooks whose sheet inflates to 160 MiB each (blanks, rows of
    one long text, rows of many small cells), checked with `quarlen check
    --jobs 8`: each is read or refused by its name with a figure, the run
    does not crash, and its peak resident memory (the kernel's count for
    that process) stays within the memory budget that the program's help
    names, and a margin; with no budget named, the figure is printed as
    known and does not fail the run.

Cases that need root are skipped, with the reason printed, when not root;
a group with nothing but skipped cases ends with status 77.
"""

import fcntl
import hashlib
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import make_demo  # noqa: E402

import openpyxl  # noqa: E402
import polib  # noqa: E402

STAGED = re.compile(r"\.quarlen-\d+-\d+(\.old)?$")
JOURNAL = ".quarlen-journal"
BUSY = "another run of quarlen is writing to '%s': run this again when it has finished"

failures = []
skipped = []
passed = [0]


def expect(holds, what):
    """Records a failure unless `holds`; True when it holds."""
    if holds:
        passed[0] += 1
        return True
    failures.append(what)
    print("FAILED: " + what, flush=True)
    return False


def skip(what):
    skipped.append(what)
    print("skipped: " + what, flush=True)


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def run(*args, env=None, timeout=120):
    return subprocess.run([str(a) for a in args], capture_output=True, env=env, timeout=timeout)


def said(r):
    return (r.stdout + r.stderr).decode("utf-8", "replace")


# ---------------------------------------------------------------------------
# The game: scripts of our own making, and an update of it.

PHRASES = ["雨の音で目が覚めた", "まだ六時だ", "おはようございます、先輩", "今日も早いですね",
           "傘、持ってきた？", "駅前は人でいっぱいだった", "先輩、こっちです", "えっと、それじゃ",
           "行きましょうか", "明日の予定は", "十時に駅前で待ってます", "メールは既読のままだ",
           "窓の外は晴れていた", "鞄を忘れた", "少し遅れます", "また明日"]
SHARED = ["……。", "はい。", "そうですね。", "ええっ！？", "ありがとう。", "ごめんなさい。"]
SPEAKERS = ["美咲", "拓海", "先生"]
RENAMED = {"美咲": "Misa", "拓海": "Taku", "先生": "Sei"}


def script_names(count):
    names = []
    for i in range(count):
        folder = ("scenario", "scenario/day two", "extras")[i % 3]
        stem = "ch%02d" % i
        if i == 1:
            stem = "ch 01 with space"
        if i == 2:
            stem = "odd%20name"
        names.append("%s/%s.s" % (folder, stem))
    return names


def first_version(count, records, rng):
    """name -> entries, each (kind, text, speaker or choice target, key)."""
    game = {}
    for i, name in enumerate(script_names(count)):
        entries = []
        for k in range(records):
            key = "%d.%d" % (i, k)
            if k % 9 == 4:
                entries.append(("word", SHARED[(k // 9) % len(SHARED)], None, key))
            elif k % 13 == 7:
                entries.append(("email", "件名：%s　%s%d" % (PHRASES[k % 16], PHRASES[i % 16], k), None, key))
            elif k % 17 == 11:
                entries.append(("choice", "%sする%d" % (PHRASES[(i + k) % 16][:4], k), 0x200 + k, key))
            else:
                text = "%s、%s。%d-%d" % (PHRASES[rng.randrange(16)], PHRASES[rng.randrange(16)], i, k)
                speaker = SPEAKERS[(i + k) % 3] if k % 3 else None
                entries.append(("word", text, speaker, key))
        game[name] = entries
    return game


def updated(game):
    """The game after an update: in two scripts of three, a record removed,
    one added, one changed a little (for review), one rewritten entirely
    (its translation to the notes); the third left as it was."""
    new = {}
    for i, (name, entries) in enumerate(sorted(game.items())):
        entries = list(entries)
        if i % 3 != 2:
            del entries[5]
            entries.insert(2, ("word", "新しい行です。%d" % i, SPEAKERS[i % 3], None))
            kind, text, extra, _ = entries[8]
            if kind == "word" and text not in SHARED:
                entries[8] = (kind, text + "よ", extra, None)
            entries[12] = ("word", "まったく別の行に書き換えた%d。" % i, None, None)
        new[name] = entries
    return new


def build(entries):
    return make_demo.script_of(entries)


def write_game(root, game):
    for name, entries in game.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(bytes(build(entries).data))


def translation_of(text, part="all"):
    """One translation for each reference, the same in every file, so that
    `fill` meets no conflict; short enough for every room. With part
    "shared", only the lines that several scripts share are translated;
    with "unique", only the others."""
    shared = text in SHARED
    if (part == "shared" and not shared) or (part == "unique" and shared):
        return None
    digest = hashlib.sha1(text.encode("utf-8")).hexdigest()[:6]
    if text.startswith("件名") or len(text.encode("cp932")) < 12:
        return "T" + digest[:3]
    return "Tr %s ok" % digest


# ---------------------------------------------------------------------------
# A translator's work on each format, as its tools save it.

def fill_txt(path, part):
    raw = open(path, "rb").read()
    text = raw[2:].decode("utf-16-le")
    out = []
    for block in re.split(r"(?<=\r\n\r\n)(?=●)", text):
        m = re.match(r"●([^●]*)●(\[[^\]]*\])?(.*?)\r\n○", block, re.S)
        if not m:
            out.append(block)
            continue
        label, speaker, reference = m.group(1), m.group(2) or "", m.group(3)
        new = translation_of(reference, part)
        if new is None:
            out.append(block)
            continue
        if speaker:
            speaker = "[%s]" % RENAMED[speaker[1:-1]]
        edit = block.index("\r\n○%s○" % label)
        out.append(block[:edit] + "\r\n○%s○%s%s\r\n\r\n" % (label, speaker, new))
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + "".join(out).encode("utf-16-le"))


def fill_po(path, part):
    po = polib.pofile(path)
    for e in po:
        if e.msgctxt == "name":
            e.msgstr = RENAMED[e.msgid]
            continue
        new = translation_of(e.msgid, part)
        if new is not None:
            e.msgstr = new
    po.save(path)


def fill_json(path, part, strip=False):
    """Filled in as a tool dumps it; with `strip`, the tool dropped the
    objects' "source" and "label" keys."""
    objects = json.load(open(path, encoding="utf-8"))
    for o in objects:
        new = translation_of(o["source"], part)
        if new is not None:
            o["message"] = new
        if "name" in o:
            o["name"] = RENAMED[o["name"]]
        if strip:
            del o["source"], o["label"]
    with open(path, "w", encoding="utf-8") as f:
        json.dump(objects, f, ensure_ascii=False, indent=2)


def fill_xlsx(path, part):
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    for row in sheet.iter_rows(min_row=2):
        label, reference = row[0].value, row[3].value or ""
        if label.startswith("name "):
            row[4].value = RENAMED[reference]
        else:
            new = translation_of(reference, part)
            if new is not None:
                row[4].value = new
    book.save(path)


FILLERS = {"txt": fill_txt, "po": fill_po, "json": fill_json,
           "json-stripped": lambda p, part: fill_json(p, part, strip=True), "xlsx": fill_xlsx}


def extension(fmt):
    return fmt.split("-")[0]


def translate(quarlen, game, root, fmt, part="all"):
    """Extracts `game` into `root` in `fmt` and fills it in."""
    r = run(quarlen, "extract", "--format", extension(fmt), game, root)
    assert r.returncode == 0, "extract %s: %s" % (fmt, said(r))
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith("." + extension(fmt)) and not name.startswith("."):
                FILLERS[fmt](os.path.join(folder, name), part)


# ---------------------------------------------------------------------------
# Folders as bytes.

def snapshot(root):
    """relative path -> bytes of every file below `root` (links as
    "link:TARGET")."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = b"link:" + os.readlink(path).encode()
            else:
                with open(path, "rb") as f:
                    out[rel] = f.read()
    return out


def leftovers(files):
    """The staged, kept-aside and journal files among `files`."""
    return sorted(p for p in files if STAGED.search(p) or os.path.basename(p) == JOURNAL)


def differences(got, want, limit=6):
    """What differs between two snapshots, in a few words."""
    out = []
    for p in sorted(set(got) | set(want)):
        if p not in got:
            out.append("missing %s" % p)
        elif p not in want:
            out.append("extra %s (%d bytes)" % (p, len(got[p])))
        elif got[p] != want[p]:
            out.append("%s differs (%d bytes, %d wanted)" % (p, len(got[p]), len(want[p])))
    return "; ".join(out[:limit]) + ("; ..." if len(out) > limit else "") if out else "none"


def restore(root, files):
    """Makes `root` hold exactly `files`, as snapshot() gave them."""
    if os.path.lexists(root):
        shutil.rmtree(root)
    os.makedirs(root)
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def copy_folder(source, target):
    """`target` made a copy of `source`, times and links kept; with no
    `source`, removed."""
    if os.path.lexists(target):
        shutil.rmtree(target)
    if source:
        shutil.copytree(source, target, symlinks=True)


# ---------------------------------------------------------------------------
# Kills at random moments.

def timed(args):
    start = time.monotonic()
    r = run(*args)
    return r, time.monotonic() - start


def start_and_kill(args, delay, how=signal.SIGKILL):
    """Starts `args`, kills it after `delay` seconds with the signal `how`;
    whether it ended by itself first."""
    p = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(delay)
    p.send_signal(how)
    p.wait()
    return p.returncode >= 0


def judge_killed(case, snap, old, new):
    """The folder right after a kill: each file the old one or the new one
    byte for byte; without a journal, all old or all new. Its state in one
    word."""
    known = set(old) | set(new)
    left = leftovers(snap)
    rest = {p: d for p, d in snap.items() if p in known}
    journal = JOURNAL in snap
    strangers = sorted(p for p in snap if p not in known and p not in left)
    expect(not strangers, "%s: right after the kill the folder holds files that neither the old folder "
           "nor the new one has, nor staged ones: %s" % (case, ", ".join(
               "%s (%d bytes)" % (p, len(snap[p])) for p in strangers[:5])))
    for p, data in sorted(rest.items()):
        if data != old.get(p) and data != new.get(p):
            expect(False, "%s: right after the kill %s is neither the old file nor the new one "
                          "(%d bytes; old %s, new %s)" % (case, p, len(data),
                                                          len(old[p]) if p in old else "none",
                                                          len(new[p]) if p in new else "none"))
    for p in sorted(set(old) & set(new)):
        expect(p in rest, "%s: right after the kill %s, in the old folder and the new one, is missing"
               % (case, p))
    if rest == old and not journal:
        state = "untouched" if not left else "staged"
    elif rest == new and not journal:
        state = "done" if not left else "done, staged left"
    elif journal:
        state = "journal"
    else:
        state = "mixed"
        expect(False, "%s: right after the kill, with no journal, the folder mixes old and new files: %s"
               % (case, differences(rest, new)))
    return state, left, journal


def kill_loop(case, args, folder, before, kills, rng, status=0):
    """Runs `args`, which writes `folder`, from the copy `before`, `kills`
    times killed after a random delay, then again; compares with an
    uninterrupted run."""
    copy_folder(before, folder)
    old = snapshot(folder)
    lengths = []
    for _ in range(3):
        copy_folder(before, folder)
        r, length = timed(args)
        lengths.append(length)
    new = snapshot(folder)
    if not expect(r.returncode == status, "%s: the uninterrupted run ends with %d: %s"
                  % (case, r.returncode, said(r)[-2000:])):
        return
    expect(not leftovers(new), "%s: an uninterrupted run leaves %s" % (case, leftovers(new)))
    expect(new != old, "%s: the uninterrupted run changes the folder" % case)
    again = run(*args)
    expect(again.returncode == status and snapshot(folder) == new,
           "%s: a second uninterrupted run changes nothing: status %d, %s; %s"
           % (case, again.returncode, differences(snapshot(folder), new), said(again)[-1000:]))
    one_job = list(args[:2]) + ["--jobs", "1"] + list(args[2:])
    copy_folder(before, folder)
    r = run(*one_job)
    expect(r.returncode == status and snapshot(folder) == new,
           "%s: with --jobs 1 the run ends with %d and writes other files: %s"
           % (case, r.returncode, differences(snapshot(folder), new)))
    length = sorted(lengths)[1]
    states = {}
    landed = n = 0
    # A kill that comes after the run ended by itself does not count.
    while landed < kills and n < 3 * kills:
        n += 1
        copy_folder(before, folder)
        # Uniform over the run, and as often in its last third, where the
        # files are staged, flushed and put in place.
        delay = rng.uniform(0, length) if n % 2 else rng.uniform(length * 2 / 3, length)
        # Mostly SIGKILL; now and then Ctrl-C or a plain kill, which the
        # program may take as it likes, but must leave things as well.
        how = (signal.SIGKILL, signal.SIGKILL, signal.SIGKILL, signal.SIGINT, signal.SIGTERM)[n % 5]
        finished = start_and_kill(args, delay, how)
        snap = snapshot(folder)
        what = "%s, kill %d (%s) after %.1f ms" % (case, n, how.name, delay * 1000)
        state, left, journal = judge_killed(what, snap, old, new)
        if finished:
            state = "ended first"
        else:
            landed += 1
        states[state] = states.get(state, 0) + 1
        # Now and then the run that completes it is killed too.
        if n % 4 == 3:
            start_and_kill(args, rng.uniform(0, length))
            snap2 = snapshot(folder)
            judge_killed(what + ", its next run killed as well", snap2, old, new)
        r = run(*args)
        out = said(r)
        expect(r.returncode == status, "%s: the run after the kill ends with %d: %s"
               % (what, r.returncode, out[-2000:]))
        if n % 4 != 3:
            if journal:
                expect(re.search(r"^(completed|rolled back) the run that was stopped in '[^\n]*'", out, re.M),
                       "%s: a journal was left, and the next run does not say it completed or rolled "
                       "it back: %s" % (what, out[:1000]))
            elif left:
                m = re.search(r"^removed (\d+) files? that a stopped run left in '", out, re.M)
                expect(m and int(m.group(1)) == len(left),
                       "%s: %d staged files were left (%s), and the next run says %r"
                       % (what, len(left), ", ".join(left[:3]), m.group(0) if m else out[:600]))
        after = snapshot(folder)
        expect(after == new, "%s (%s): after the next run the folder is not what an uninterrupted run "
               "leaves: %s" % (what, state, differences(after, new)))
        expect(not leftovers(after), "%s: after the next run %s are left" % (what, leftovers(after)))
    print("%s: %d kills in %d runs of some %.0f ms: %s" % (
        case, landed, n, length * 1000, ", ".join("%d %s" % (v, k) for k, v in sorted(states.items()))),
        flush=True)
    return landed


def kill_game(work, rng, scripts=40, records=60):
    """The game and its update, written under WORK; their folders."""
    v1 = first_version(scripts, records, rng)
    v2 = updated(v1)
    write_game(os.path.join(work, "game"), v1)
    write_game(os.path.join(work, "game_v2"), v2)
    return os.path.join(work, "game"), os.path.join(work, "game_v2")


def has_xlsx(quarlen):
    """Whether this build writes workbooks."""
    return re.search(r"--format \S*xlsx", said(run(quarlen, "extract", "--help"))) is not None


def group_kills_extract(quarlen, work, rng):
    game, game_v2 = kill_game(work, rng)
    formats = [("txt", 20), ("po", 15), ("json-stripped", 25), ("xlsx", 20)]
    if not has_xlsx(quarlen):
        skip("kills_extract: xlsx: this build writes no workbooks")
        formats.pop()
    for fmt, kills in formats:
        before = os.path.join(work, "before_" + fmt)
        translate(quarlen, game, before, fmt)
        kill_loop("extract over %s" % fmt, [quarlen, "extract", game_v2, os.path.join(work, "tr_" + fmt)],
                  os.path.join(work, "tr_" + fmt), before, kills, rng)
    # A first extraction, into a folder the run makes.
    kill_loop("extract into a new folder, json", [quarlen, "extract", "--format", "json", game_v2,
                                                  os.path.join(work, "tr_fresh")],
              os.path.join(work, "tr_fresh"), None, 10, rng)


def group_kills_insert_fill(quarlen, work, rng):
    game, _ = kill_game(work, rng)
    full = os.path.join(work, "full")
    translate(quarlen, game, full, "txt")
    part = os.path.join(work, "part")
    translate(quarlen, game, part, "txt", "unique")
    before = os.path.join(work, "before_new")
    r = run(quarlen, "insert", game, part, before)
    assert r.returncode == 0, said(r)
    kill_loop("insert", [quarlen, "insert", game, full, os.path.join(work, "new")],
              os.path.join(work, "new"), before, 20, rng)

    # fill over files of three formats: a script of four translates all,
    # the others all but the lines that scripts share.
    mixed = os.path.join(work, "before_fill")
    roots = {}
    for fmt in ("txt", "po", "json"):
        for part_name in ("all", "unique"):
            root = os.path.join(work, "fill_%s_%s" % (fmt, part_name))
            translate(quarlen, game, root, fmt, part_name)
            roots[fmt, part_name] = root
    for i, name in enumerate(script_names(40)):
        fmt = ("txt", "po", "json")[i % 3]
        root = roots[fmt, "all" if i % 4 == 0 else "unique"]
        stem = name[:-2]
        folder, base = os.path.split(stem)
        for rel in (stem + "." + fmt, os.path.join(folder, "." + base + ".json.quarlen")):
            if os.path.exists(os.path.join(root, rel)) and (fmt == "json" or not rel.endswith(".quarlen")):
                os.makedirs(os.path.dirname(os.path.join(mixed, rel)), exist_ok=True)
                shutil.copy2(os.path.join(root, rel), os.path.join(mixed, rel))
    kill_loop("fill", [quarlen, "fill", game, os.path.join(work, "tr_fill")],
              os.path.join(work, "tr_fill"), mixed, 20, rng)


# ---------------------------------------------------------------------------
# A nearly full disk.

PAGE = 4096


class Tmpfs:
    """A tmpfs of its own at `path`, unmounted at the end."""

    def __init__(self, path, options):
        self.path = path
        os.makedirs(path, exist_ok=True)
        r = run("mount", "-t", "tmpfs", "-o", options, "tmpfs", path)
        if r.returncode != 0:
            raise RuntimeError("mount -t tmpfs -o %s: %s" % (options, said(r)))

    def __enter__(self):
        return self

    def __exit__(self, *rest):
        r = run("umount", self.path)
        if r.returncode != 0:
            run("umount", "-l", self.path)


def free_bytes(path):
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def fill_disk(mount, leave):
    """Writes a filler file in `mount` that leaves `leave` bytes free."""
    size = max(free_bytes(mount) - leave, 0) // PAGE * PAGE
    with open(os.path.join(mount, "filler"), "wb") as f:
        chunk = b"\0" * (1 << 20)
        while size > 0:
            f.write(chunk[:min(size, len(chunk))])
            size -= min(size, len(chunk))
    return free_bytes(mount)


def fill_inodes(mount, leave):
    """Empty files in `mount` until no inode is left, then `leave` of them
    removed."""
    folder = os.path.join(mount, "inodes")
    os.makedirs(folder)
    made = 0
    try:
        while True:
            open(os.path.join(folder, "%d" % made), "wb").close()
            made += 1
    except OSError:
        pass
    for k in range(min(leave, made)):
        os.remove(os.path.join(folder, "%d" % (made - 1 - k)))


def group_of(path):
    """The files of one script go in together: its translation file, the
    JSON file's record and its unplaced notes share this key."""
    folder, name = os.path.split(path)
    if name.startswith(".") and name.endswith(".json.quarlen"):
        name = name[1:-len(".json.quarlen")]
    name = re.sub(r"(\.\d+)?\.unplaced\.json$", "", name)
    return os.path.join(folder, re.sub(r"\.(txt|po|json|xlf|xlsx|s)$", "", name))


def some(items, limit=3):
    """A few of `items`, for a message."""
    items = list(items)
    return "; ".join(items[:limit]) + ("; and %d more" % (len(items) - limit) if len(items) > limit else "")


def sheet_rows_of(data):
    """How many rows openpyxl reads on the first sheet of a workbook's
    bytes, or why it reads none."""
    import io
    try:
        return "%d rows" % len(list(openpyxl.load_workbook(io.BytesIO(data)).worksheets[0].iter_rows()))
    except Exception as e:  # noqa: BLE001 - openpyxl's own errors
        return "unreadable (%s)" % e


def judge_failed_run(case, r, folder, snap, old, new, all_or_none):
    """A run in a full folder: status 0 with the uninterrupted result, or
    status 1 naming what could not be written, each script's files all old
    or all new (with `all_or_none`, every file old), nothing staged; what
    the run says it wrote, it wrote. The outcome in a word or two."""
    out = said(r)
    left = leftovers(snap)
    expect(not left, "%s: staged files are left: %s" % (case, some(left)))
    tmp = sorted(p for p in snap if os.path.basename(p).startswith("tmp."))
    expect(not tmp, "%s: scratch files are left: %s" % (case, some(tmp)))
    rest = {p: d for p, d in snap.items() if p not in left and p not in tmp}
    untrue = []
    for m in re.finditer(r"^(filled|wrote|merged|mended) '([^'\n]*)'", out, re.M):
        p = os.path.relpath(m.group(2), folder)
        if p not in new or rest.get(p) != new[p]:
            untrue.append("%s '%s' (%s)" % (m.group(1), p, "as it was" if rest.get(p) == old.get(p) else "not so"))
    expect(not untrue, "%s: status %d, and the run says it wrote what it did not: %s"
           % (case, r.returncode, some(untrue)))
    if r.returncode == 0:
        expect(rest == new, "%s: status 0, but the folder is not what a run with room leaves: %s"
               % (case, differences(rest, new)))
        return "done"
    expect(r.returncode == 1, "%s: ends with status %d: %s" % (case, r.returncode, out[-1500:]))
    expect("No space left on device" in out and re.search(r"^Error: cannot (write|put|flush|make)", out, re.M),
           "%s: status %d, and the message does not say what could not be written for want of room: %s"
           % (case, r.returncode, out[-1500:]))
    if all_or_none:
        expect(rest == old, "%s: status 1, and the folder is not as it was: %s" % (case, differences(rest, old)))
        return "refused"
    groups, strange = {}, []
    for p in sorted(set(old) | set(new) | set(rest)):
        state = ("old" if rest.get(p) == old.get(p) else "") + ("new" if rest.get(p) == new.get(p) else "")
        if not state:
            strange.append("%s (%s)" % (p, "openpyxl reads %s, the run with room wrote %s"
                                       % (sheet_rows_of(rest[p]), sheet_rows_of(new[p]))
                                       if p.endswith(".xlsx") and p in rest and p in new else
                                       "%s bytes" % (len(rest[p]) if p in rest else "missing")))
        groups.setdefault(group_of(p), []).append((p, state))
    expect(not strange, "%s: status 1, and files are neither the old ones nor what a run with room writes: %s"
           % (case, some(strange)))
    # Where the run put nothing in place it need not name every script.
    whole = re.search(r"no translation file was changed|nothing is filled|nothing written", out)
    mixed, unnamed = [], []
    changed = 0
    for key, files in sorted(groups.items()):
        states = set(s for _, s in files if s != "oldnew")
        if not states:
            continue
        changed += 1
        if "old" in states and "new" in states:
            mixed.append("%s: %s" % (key, ", ".join("%s %s" % f for f in files)))
        if states == {"old"} and not whole and os.path.basename(key) not in out:
            unnamed.append(key)
    expect(not mixed, "%s: the files of one script are some old, some new: %s" % (case, some(mixed)))
    expect(not unnamed, "%s: scripts' files are left as they were, and the run does not name them: %s"
           % (case, some(unnamed)))
    kept = sum(1 for files in groups.values() if set(s for _, s in files if s != "oldnew") == {"old"})
    return "refused" if kept == changed else "partly written"


def disk_sweep(case, mount, args, folder_name, before, all_or_none, inodes=False):
    """Runs `args`, which writes mount/FOLDER_NAME, from `before`, with
    less and less room left on the tmpfs at `mount`."""
    folder = os.path.join(mount, folder_name)
    filler = os.path.join(mount, "filler")

    def reset_room():
        for path in (filler, os.path.join(mount, "inodes")):
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)

    def reset():
        reset_room()
        copy_folder(before, folder)

    reset()
    old = snapshot(folder)
    r = run(*args)
    new = snapshot(folder)
    if not expect(r.returncode == 0 and new != old, "%s: the run with room ends with %d: %s"
                  % (case, r.returncode, said(r)[-1500:])):
        return
    changed = [p for p in new if new[p] != old.get(p)]
    pages = sum((len(new[p]) + PAGE - 1) // PAGE for p in changed) + 1
    if inodes:
        points = sorted(set([0, 1, 2, len(changed) // 2, len(changed), len(changed) + 1, len(changed) + 4]))
    else:
        points = sorted(set([0, 1, 2, pages // 4, pages // 2, pages - 2, pages - 1, pages, pages + 1,
                             pages + 8]))
    outcomes = []
    for leave in points:
        reset()
        if inodes:
            fill_inodes(mount, leave)
            what = "%s with %d inodes left" % (case, leave)
        else:
            got = fill_disk(mount, leave * PAGE)
            what = "%s with %d KiB left" % (case, got // 1024)
        r = run(*args)
        outcome = judge_failed_run(what, r, folder, snapshot(folder), old, new, all_or_none)
        outcomes.append("%d: %s" % (leave, outcome))
        if outcome != "done":
            # Room again: the next run does the rest.
            reset_room()
            r = run(*args)
            expect(r.returncode == 0 and snapshot(folder) == new,
                   "%s, then with room again: status %d, and the folder is not what a run with room leaves: "
                   "%s; %s" % (what, r.returncode, differences(snapshot(folder), new), said(r)[-800:]))
    print("%s, %d files to write (%d pages): %s" % (case, len(changed), pages, ", ".join(outcomes)), flush=True)


def group_disk(quarlen, work, rng):
    if not is_root():
        skip("disk: mounting a tmpfs needs root")
        return
    game, game_v2 = kill_game(work, rng, scripts=24, records=40)
    mount = os.path.join(work, "mnt")
    with Tmpfs(mount, "size=16m,nr_inodes=4000"):
        formats = ["txt", "json", "xlsx"]
        if not has_xlsx(quarlen):
            skip("disk: xlsx: this build writes no workbooks")
            formats.pop()
        for fmt in formats:
            before = os.path.join(work, "before_" + fmt)
            translate(quarlen, game, before, fmt)
            args = [quarlen, "extract", game_v2, os.path.join(mount, "tr")]
            disk_sweep("extract over %s" % fmt, mount, args, "tr", before, False)
            if fmt == "json":
                disk_sweep("extract over json", mount, args, "tr", before, False, inodes=True)

        full = os.path.join(work, "full")
        translate(quarlen, game, full, "txt")
        part = os.path.join(work, "part")
        translate(quarlen, game, part, "txt", "unique")
        before = os.path.join(work, "before_new")
        r = run(quarlen, "insert", game, part, before)
        assert r.returncode == 0, said(r)
        args = [quarlen, "insert", game, full, os.path.join(mount, "new")]
        disk_sweep("insert", mount, args, "new", before, True)
        disk_sweep("insert", mount, args, "new", before, True, inodes=True)

        before = os.path.join(work, "before_fill")
        for i, name in enumerate(script_names(24)):
            src = os.path.join(full if i % 4 == 0 else part, name[:-2] + ".txt")
            os.makedirs(os.path.dirname(os.path.join(before, name)), exist_ok=True)
            shutil.copy2(src, os.path.join(before, name[:-2] + ".txt"))
        args = [quarlen, "fill", game, os.path.join(mount, "tr")]
        disk_sweep("fill", mount, args, "tr", before, False)


# ---------------------------------------------------------------------------
# Workbook bombs.

BOMB_PARTS = {
    "[Content_Types].xml": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" '
        'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '</Types>'),
    "_rels/.rels": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
    "xl/workbook.xml": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
        '<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>'),
    "xl/_rels/workbook.xml.rels": (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
        'relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'),
}
SHEET_HEAD = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
              '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
              '<row r="1"><c r="A1" t="inlineStr"><is><t>label</t></is></c>'
              '<c r="D1" t="inlineStr"><is><t>reference</t></is></c>'
              '<c r="E1" t="inlineStr"><is><t>translation</t></is></c></row>')
SHEET_TAIL = "</sheetData></worksheet>"
# What fills the sheet, repeated: blanks; rows of one long text; rows of
# many small cells.
BOMB_FILLINGS = {
    "blanks": " " * 4096,
    "long texts": '<row><c t="inlineStr"><is><t>%s</t></is></c></row>' % ("あ" * 2000),
    "many cells": "<row>" + '<c t="inlineStr"><is><t>x</t></is></c>' * 200 + "</row>",
}


def deflated_part(head, unit, count, tail):
    """The raw deflate stream of `head`, `count` times `unit` and `tail`,
    and the CRC-32 and size of what it inflates to. Each `unit` is
    deflated once, after a full flush, and its bytes repeated: a sheet of
    a GiB is made in a moment."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    block = c.compress(unit) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(unit) + c.flush(zlib.Z_FULL_FLUSH)
    assert again == block, "a unit deflates the same after a full flush"
    crc = zlib.crc32(head)
    for _ in range(count - 1):
        crc = zlib.crc32(unit, crc)
    last = c.compress(tail) + c.flush()
    crc = zlib.crc32(unit, crc)
    crc = zlib.crc32(tail, crc)
    data = first + block * (count - 1) + again + last
    return data, crc, len(head) + len(unit) * count + len(tail)


def write_zip(path, parts):
    """A zip of `parts`, (name, (deflated, crc, size)) each, as a plain
    writer lays it down."""
    with open(path, "wb") as f:
        directory = []
        for name, (data, crc, size) in parts:
            name = name.encode()
            offset = f.tell()
            f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(data), size,
                                len(name), 0) + name)
            f.write(data)
            directory.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0x21, crc,
                                         len(data), size, len(name), 0, 0, 0, 0, 0, offset) + name)
        start = f.tell()
        for entry in directory:
            f.write(entry)
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(directory), len(directory),
                            f.tell() - start, start, 0))


def make_bomb(path, filling, inflated, extra=0, claimed=None):
    """A workbook whose sheet inflates to some `inflated` bytes of
    `filling`; with `extra`, also a part of that many zeros that no
    reader needs; with `claimed`, its directory says the sheet unpacks to
    that many bytes."""
    unit = filling.encode("utf-8")
    unit *= max(1, (1 << 20) // len(unit))
    parts = []
    for name, text in BOMB_PARTS.items():
        parts.append((name, deflated_part(b"", text.encode(), 1, b"")))
    data, crc, size = deflated_part(SHEET_HEAD.encode(), unit, max(1, inflated // len(unit)), SHEET_TAIL.encode())
    parts.append(("xl/worksheets/sheet1.xml", (data, crc, claimed or size)))
    if extra:
        parts.append(("xl/media/image1.bin", deflated_part(b"", b"\0" * (1 << 20), extra >> 20, b"")))
    write_zip(path, parts)


def peak_of(args):
    """Runs `args`; its result, and its peak resident memory in bytes as
    the kernel counted it for that process alone."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([str(a) for a in args], stdout=out, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        r = subprocess.CompletedProcess(args, p.returncode, out.read(), err.read())
    return r, usage.ru_maxrss * 1024


def watched_peak(args, ceiling):
    """As peak_of, but the run is killed should its resident memory pass
    `ceiling` bytes, so that the test never takes the machine's memory;
    then also whether it was."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([str(a) for a in args], stdout=out, stderr=err)
        stopped = False
        while True:
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            try:
                with open("/proc/%d/status" % p.pid) as f:
                    rss = int(re.search(r"^VmRSS:\s+(\d+) kB", f.read(), re.M).group(1)) * 1024
            except (OSError, AttributeError):
                rss = 0
            if rss > ceiling and not stopped:
                p.kill()
                stopped = True
            time.sleep(0.01)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        r = subprocess.CompletedProcess(args, p.returncode, out.read(), err.read())
    return r, usage.ru_maxrss * 1024, stopped


FIGURE = r"(\d+(?:\.\d+)?) ?(bytes|KiB|MiB|GiB|TiB)"
UNITS = {"bytes": 1, "KiB": 1 << 10, "MiB": 1 << 20, "GiB": 1 << 30, "TiB": 1 << 40}


def group_bomb(quarlen, work, rng):
    """Eight workbooks that inflate to 160 MiB each, one whose parts unpack
    to 1.3 GiB, which costs more than any budget of a run (at most 8 GiB),
    so that its refusal names the budget, and one whose directory lies."""
    names = ["bomb%d" % i for i in range(8)] + ["huge", "liar"]
    game = os.path.join(work, "game")
    write_game(game, {n + ".s": [("word", "爆弾の行%d。" % i, SPEAKERS[0], None), ("word", "次の行。", None, None)]
                      for i, n in enumerate(names)})
    # The same game with ordinary workbooks: what the program takes for
    # itself, files aside.
    plain = os.path.join(work, "plain")
    r = run(quarlen, "extract", "--format", "xlsx", game, plain)
    assert r.returncode == 0, said(r)
    _, base = peak_of([quarlen, "check", "--jobs", "8", game, plain])

    tr = os.path.join(work, "tr")
    os.makedirs(tr)
    inflated = 160 << 20
    kinds = list(BOMB_FILLINGS)
    for i, name in enumerate(names[:-2]):
        make_bomb(os.path.join(tr, name + ".xlsx"), BOMB_FILLINGS[kinds[i % len(kinds)]], inflated)
    huge = os.path.join(tr, "huge.xlsx")
    make_bomb(huge, BOMB_FILLINGS["blanks"], 1000 << 20, extra=300 << 20)
    # One whose directory says its sheet is of 1 MiB, where it inflates to
    # 160: an estimate made from the directory must not be all there is.
    make_bomb(os.path.join(tr, "liar.xlsx"), BOMB_FILLINGS["long texts"], inflated, claimed=1 << 20)
    sizes = ", ".join("%s %d KiB" % (k, os.path.getsize(os.path.join(tr, names[i] + ".xlsx")) // 1024)
                      for i, k in enumerate(kinds))
    # With no budget of its own the run holds every sheet at once; past
    # this it is stopped rather than let it take the machine.
    ceiling = 12 << 30
    start = time.monotonic()
    r, peak, stopped = watched_peak([quarlen, "check", "--jobs", "8", game, tr], ceiling)
    took = time.monotonic() - start
    out = said(r)
    expect(not stopped, "bomb: quarlen check --jobs 8 over %d workbooks passed %d GiB of resident memory and "
           "was stopped" % (len(names), ceiling >> 30))
    expect(r.returncode in (0, 1), "bomb: quarlen check ends with status %d (a signal when negative): %s"
           % (r.returncode, out[-1500:]))
    budget = None
    refused = {}
    for name in names:
        path = os.path.join(tr, name + ".xlsx")
        lines = [line for line in out.splitlines() if path in line]
        expect(lines, "bomb: the run says nothing of %s" % path)
        for line in lines:
            if re.search(r"memory", line):
                refused[name] = line
                expect(re.search(FIGURE, line), "bomb: %s is refused without the figure: %s" % (path, line))
                m = re.search(r"memory budget of " + FIGURE, line)
                if m:
                    budget = int(float(m.group(1)) * UNITS[m.group(2)])
    figure = ("peak %d MiB over nine workbooks that inflate to %d MiB each (%s; one of them with a directory "
              "that says 1 MiB) and one to 1.3 GiB (%d KiB), "
              "in %.1f s; the program alone, over ordinary workbooks, %d MiB"
              % (peak >> 20, inflated >> 20, sizes, os.path.getsize(huge) // 1024, took, base >> 20))
    if "huge" not in refused:
        # The budget is not wired yet: the figure is printed, and the
        # test does not fail.
        print("known: %s is read, not refused as costing more than a run's memory budget; %s"
              % (huge, figure), flush=True)
        return
    expect(budget, "bomb: the refusal of %s does not say the run's budget: %s" % (huge, refused["huge"]))
    if not budget:
        return
    # The margin: what the program takes with no file of weight (code,
    # libraries, the allocator's arenas of eight threads), and a tenth of
    # the budget for what no estimate of a file's cost counts exactly.
    margin = base + budget // 10
    expect(peak <= budget + margin, "bomb: %s, over the budget of %d MiB and a margin of %d MiB"
           % (figure, budget >> 20, margin >> 20))
    print("bomb: %s; budget %d MiB; refused: %s" % (figure, budget >> 20, ", ".join(sorted(refused))), flush=True)


# ---------------------------------------------------------------------------
# A temporary folder that cannot be had.

def check_workbooks(case, root):
    """openpyxl reads every workbook below `root`; how many."""
    count = 0
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith(".xlsx"):
                count += 1
                path = os.path.join(folder, name)
                try:
                    sheet = openpyxl.load_workbook(path).worksheets[0]
                    expect(sheet.cell(row=1, column=1).value == "label" and sheet.max_row > 1,
                           "%s: openpyxl reads %s, but not its rows" % (case, path))
                except Exception as e:  # noqa: BLE001 - openpyxl's own errors
                    expect(False, "%s: openpyxl cannot read %s: %s" % (case, path, e))
    return count


def group_tmpdir(quarlen, work, rng):
    game, game_v2 = kill_game(work, rng, scripts=6, records=30)
    before = os.path.join(work, "before")
    translate(quarlen, game, before, "xlsx")
    # What a run with a usable TMPDIR writes, fresh and merged.
    usable = os.path.join(work, "usable")
    os.makedirs(usable)
    env = dict(os.environ, TMPDIR=usable)
    r = run(quarlen, "extract", "--format", "xlsx", game_v2, os.path.join(work, "want_fresh"), env=env)
    assert r.returncode == 0, said(r)
    want_fresh = snapshot(os.path.join(work, "want_fresh"))
    copy_folder(before, os.path.join(work, "want_merged"))
    r = run(quarlen, "extract", "--format", "xlsx", game_v2, os.path.join(work, "want_merged"), env=env)
    assert r.returncode == 0, said(r)
    want_merged = snapshot(os.path.join(work, "want_merged"))
    expect(not os.listdir(usable), "tmpdir: a run with a usable TMPDIR leaves %s in it" % os.listdir(usable))

    cases = []  # (name, environment, temporary folder to watch, command prefix)
    missing = "/nonexistent" if not os.path.lexists("/nonexistent") else os.path.join(work, "no such folder")
    cases.append(("TMPDIR missing", dict(os.environ, TMPDIR=missing), None, []))
    not_folder = os.path.join(work, "not_a_folder")
    open(not_folder, "wb").close()
    cases.append(("TMPDIR a file", dict(os.environ, TMPDIR=not_folder), None, []))
    mounts = []
    if is_root():
        ro = os.path.join(work, "tmp_ro")
        mounts.append(Tmpfs(ro, "ro,size=1m"))
        cases.append(("TMPDIR read-only", dict(os.environ, TMPDIR=ro), ro, []))
        full = os.path.join(work, "tmp_full")
        mounts.append(Tmpfs(full, "size=64k"))
        fill_disk(full, 0)
        cases.append(("TMPDIR full", dict(os.environ, TMPDIR=full), full, []))
        if os.path.realpath(work).startswith("/tmp/") or not shutil.which("unshare"):
            skip("tmpdir: /tmp itself read-only and full: WORK lies in /tmp, or there is no unshare")
        else:
            env = {k: v for k, v in os.environ.items() if k not in ("TMPDIR", "TMP", "TEMP")}
            for what, options in (("read-only", "ro,size=1m"), ("full", "size=4k")):
                prefix = ["unshare", "-m", "sh", "-c",
                          'mount -t tmpfs -o %s tmpfs /tmp && head -c 4096 /dev/zero > /tmp/filler 2>/dev/null; '
                          'exec "$@"' % options, "sh"]
                cases.append(("/tmp %s, no TMPDIR" % what, env, None, prefix))
    else:
        ro = os.path.join(work, "tmp_ro")
        os.makedirs(ro)
        os.chmod(ro, 0o500)
        cases.append(("TMPDIR not writable", dict(os.environ, TMPDIR=ro), ro, []))
        skip("tmpdir: a full TMPDIR and a read-only /tmp need root (a tmpfs)")
    try:
        for name, env, watched, prefix in cases:
            seen = snapshot(watched) if watched else None
            fresh = os.path.join(work, "fresh")
            if os.path.exists(fresh):
                shutil.rmtree(fresh)
            r = run(*(prefix + [quarlen, "extract", "--format", "xlsx", game_v2, fresh]), env=env)
            case = "tmpdir, %s, fresh" % name
            if expect(r.returncode == 0, "%s: quarlen extract --format xlsx ends with %d: %s"
                      % (case, r.returncode, said(r)[-1500:])):
                got = snapshot(fresh)
                expect(got == want_fresh, "%s: not the workbooks of a usable TMPDIR: %s"
                       % (case, differences(got, want_fresh)))
                check_workbooks(case, fresh)
            merged = os.path.join(work, "merged")
            copy_folder(before, merged)
            r = run(*(prefix + [quarlen, "extract", "--format", "xlsx", game_v2, merged]), env=env)
            case = "tmpdir, %s, merged" % name
            if expect(r.returncode == 0, "%s: quarlen extract --format xlsx ends with %d: %s"
                      % (case, r.returncode, said(r)[-1500:])):
                got = snapshot(merged)
                expect(got == want_merged, "%s: not the workbooks of a usable TMPDIR: %s"
                       % (case, differences(got, want_merged)))
                check_workbooks(case, merged)
            if watched:
                expect(snapshot(watched) == seen, "%s: the temporary folder changed: %s"
                       % (name, differences(snapshot(watched), seen)))
            print("tmpdir, %s: fresh and merged, status 0, the same workbooks" % name, flush=True)
    finally:
        for m in mounts:
            m.__exit__()
        if not is_root():
            os.chmod(ro, 0o700)


# ---------------------------------------------------------------------------
# Links inside NEW and TRANSLATIONS.

def group_links(quarlen, work, rng):
    game, game_v2 = kill_game(work, rng, scripts=6, records=20)
    full = os.path.join(work, "full")
    translate(quarlen, game, full, "txt")
    game_before = snapshot(game)

    def refused(case, r, link, watched, written):
        out = said(r)
        expect(r.returncode == 1, "%s: ends with status %d: %s" % (case, r.returncode, out[-1500:]))
        words = re.sub(r"'[^'\n]*'", "''", out)
        expect(re.search(r"\blink\b", words) and "'%s'" % link in out,
               "%s: the message does not name the link %s: %s" % (case, link, out[-1500:]))
        for root, files in watched:
            got = snapshot(root)
            expect(got == files, "%s: %s changed through the link: %s" % (case, root, differences(got, files)))
        expect(not leftovers(snapshot(work)), "%s: staged files are left: %s" % (case, leftovers(snapshot(work))))
        said_lines = [line for line in out.splitlines() if re.search(r"\blink\b", re.sub(r"'[^']*'", "", line))]
        # What the run says it wrote, it wrote: the others' files are
        # written, where the run puts in place each script's that could be.
        root, earlier = written
        now = snapshot(root)
        for m in re.finditer(r"^(filled|wrote|merged|mended) '([^'\n]*)'", out, re.M):
            p = os.path.relpath(m.group(2), root)
            expect(not os.path.islink(os.path.dirname(m.group(2))) and p in now and now[p] != earlier.get(p),
                   "%s: the run says %r, but %s is as it was" % (case, m.group(0)[:200], p))
        print("%s: status %d, refused: %s" % (case, r.returncode, (said_lines or [""])[0][:200]))

    # A folder of NEW that is a link to the game's own folder.
    new = os.path.join(work, "new")
    os.makedirs(new)
    os.symlink("../game/scenario", os.path.join(new, "scenario"))
    r = run(quarlen, "insert", game, full, new)
    refused("links, insert, NEW/scenario a link to the game's", r, os.path.join(new, "scenario"),
            [(game, game_before)], (new, {}))
    # One deeper, and a script's own place a link to the game's script.
    shutil.rmtree(new)
    os.makedirs(os.path.join(new, "scenario"))
    os.symlink("../../game/scenario/day two", os.path.join(new, "scenario", "day two"))
    r = run(quarlen, "insert", game, full, new)
    refused("links, insert, NEW/scenario/day two a link", r, os.path.join(new, "scenario", "day two"),
            [(game, game_before)], (new, {}))
    shutil.rmtree(new)
    os.makedirs(os.path.join(new, "scenario"))
    os.symlink(os.path.join(game, "scenario", "ch00.s"), os.path.join(new, "scenario", "ch00.s"))
    r = run(quarlen, "insert", game, full, new)
    refused("links, insert, NEW/scenario/ch00.s a link to the game's script", r,
            os.path.join(new, "scenario", "ch00.s"), [(game, game_before)], (new, {}))

    # NEW itself a link to the game.
    os.symlink("game", os.path.join(work, "new_link"))
    r = run(quarlen, "insert", game, full, os.path.join(work, "new_link"))
    expect(r.returncode == 2 and snapshot(game) == game_before,
           "links, insert, NEW a link to the game: status %d, the game %s: %s"
           % (r.returncode, differences(snapshot(game), game_before), said(r)[-800:]))

    # A folder of TRANSLATIONS that is a link to a folder outside it, which
    # holds translation files that a run would change.
    for command, game_of in (("extract", game_v2), ("fill", game)):
        tr = os.path.join(work, "tr_" + command)
        outside = os.path.join(work, "outside_" + command)
        part = os.path.join(work, "part_" + command)
        translate(quarlen, game, part, "txt", "unique" if command == "fill" else "all")
        copy_folder(part, tr)
        if command == "fill":
            # One file that translates the shared lines, for fill to take.
            shutil.copy2(os.path.join(full, "scenario", "ch00.txt"), os.path.join(tr, "scenario", "ch00.txt"))
        shutil.move(os.path.join(tr, "extras"), outside)
        os.symlink(os.path.relpath(outside, tr), os.path.join(tr, "extras"))
        seen, earlier = snapshot(outside), snapshot(tr)
        r = run(quarlen, command, game_of, tr)
        refused("links, %s, TRANSLATIONS/extras a link outside" % command, r, os.path.join(tr, "extras"),
                [(outside, seen)], (tr, earlier))
        # A translation file's own place a link to a file outside.
        os.remove(os.path.join(tr, "extras"))
        copy_folder(outside, os.path.join(tr, "extras"))
        target = os.path.join(outside, "ch05.txt")
        os.remove(os.path.join(tr, "extras", "ch05.txt"))
        os.symlink(target, os.path.join(tr, "extras", "ch05.txt"))
        seen, earlier = snapshot(outside), snapshot(tr)
        r = run(quarlen, command, game_of, tr)
        refused("links, %s, TRANSLATIONS/extras/ch05.txt a link outside" % command, r,
                os.path.join(tr, "extras", "ch05.txt"), [(outside, seen)], (tr, earlier))


# ---------------------------------------------------------------------------
# Two runs at once.

def group_together(quarlen, work, rng):
    game, game_v2 = kill_game(work, rng, scripts=30, records=60)
    before = os.path.join(work, "before")
    translate(quarlen, game, before, "json")
    tr = os.path.join(work, "tr")
    copy_folder(before, tr)
    args = [quarlen, "extract", game_v2, tr]
    r, length = timed(args)
    want = snapshot(tr)
    expect(r.returncode == 0 and any(p.endswith(".unplaced.json") for p in want),
           "together: the merge writes unplaced notes: %s" % said(r)[-1000:])
    busy = BUSY % tr
    outcomes = {}
    for n in range(30):
        copy_folder(before, tr)
        first = subprocess.Popen([str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if n % 3:
            time.sleep(rng.uniform(0, length))
        second = subprocess.Popen([str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        results = []
        for p in (first, second):
            out, err = p.communicate()
            results.append((p.returncode, (out + err).decode("utf-8", "replace")))
        case = "together, round %d" % (n + 1)
        for status, out in results:
            expect(status == 0 or (status == 1 and busy in out),
                   "%s: a run ends with %d, and not refused as busy: %s" % (case, status, out[-1500:]))
        expect(any(s == 0 for s, _ in results), "%s: neither run did the work: %s" % (case, results))
        got = snapshot(tr)
        doubled = sorted(p for p in got if re.search(r"\.\d+\.unplaced\.json$", p))
        expect(not doubled, "%s: two sets of notes: %s" % (case, ", ".join(doubled[:4])))
        expect(got == want, "%s: the folder is not what one run leaves: %s" % (case, differences(got, want)))
        key = "/".join(sorted("done" if s == 0 else "refused" for s, _ in results))
        outcomes[key] = outcomes.get(key, 0) + 1
    print("together: 30 rounds of two runs over a run of %.0f ms: %s" % (
        length * 1000, ", ".join("%d %s" % (v, k) for k, v in sorted(outcomes.items()))), flush=True)

    # The folder held by another process: each command waits, then refuses
    # and writes nothing; let go in time, the run does its work.
    full = os.path.join(work, "full")
    translate(quarlen, game, full, "txt")
    folders = {"extract": (tr, [quarlen, "extract", game_v2, tr], before),
               "insert": (os.path.join(work, "new"), [quarlen, "insert", game, full, os.path.join(work, "new")],
                          None),
               "fill": (os.path.join(work, "tr_fill"), [quarlen, "fill", game, os.path.join(work, "tr_fill")],
                        full)}
    for let_go in (None, 1.0):
        held, running = {}, {}
        for command, (folder, cmd, source) in folders.items():
            if source:
                copy_folder(source, folder)
            else:
                if os.path.exists(folder):
                    shutil.rmtree(folder)
                os.makedirs(folder)
            held[command] = (os.open(folder, os.O_RDONLY | os.O_DIRECTORY), snapshot(folder))
            fcntl.flock(held[command][0], fcntl.LOCK_EX)
        start = time.monotonic()
        for command, (folder, cmd, _) in folders.items():
            running[command] = subprocess.Popen([str(a) for a in cmd], stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE)
        if let_go:
            time.sleep(let_go)
            for fd, _ in held.values():
                os.close(fd)
        for command, p in running.items():
            out, err = p.communicate()
            took = time.monotonic() - start
            out = (out + err).decode("utf-8", "replace")
            folder = folders[command][0]
            if let_go is None:
                case = "together, %s into a folder another process holds" % command
                expect(p.returncode == 1 and (BUSY % folder) in out,
                       "%s: ends with %d, not refused with %r: %s" % (case, p.returncode, BUSY % folder, out[-800:]))
                expect(1.5 <= took <= 10, "%s: refused after %.1f s, not after waiting a few seconds" % (case, took))
                expect(snapshot(folder) == held[command][1], "%s: the folder changed: %s"
                       % (case, differences(snapshot(folder), held[command][1])))
                print("%s: refused after %.1f s" % (case, took), flush=True)
            else:
                case = "together, %s into a folder let go after %.0f s" % (command, let_go)
                expect(p.returncode == 0 and took >= let_go,
                       "%s: ends with %d after %.1f s: %s" % (case, p.returncode, took, out[-800:]))
        if let_go is None:
            for fd, _ in held.values():
                os.close(fd)
    expect(snapshot(tr) == want, "together, extract after the folder was let go: not what one run leaves: %s"
           % differences(snapshot(tr), want))


# ---------------------------------------------------------------------------

GROUPS = {
    "kills_extract": group_kills_extract,
    "kills_insert_fill": group_kills_insert_fill,
    "disk": group_disk,
    "tmpdir": group_tmpdir,
    "links": group_links,
    "together": group_together,
    "bomb": group_bomb,
}


def main():
    if len(sys.argv) < 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    quarlen, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    groups = list(GROUPS) if sys.argv[3:] == ["all"] else sys.argv[3:]
    unknown = [g for g in groups if g not in GROUPS]
    if unknown:
        print("no such group: %s (the groups: %s)" % (", ".join(unknown), ", ".join(GROUPS)), file=sys.stderr)
        return 2
    seed = int(os.environ.get("QUARLEN_FAULTS_SEED") or random.SystemRandom().randrange(1 << 32))
    print("seed %d (QUARLEN_FAULTS_SEED=%d repeats it)" % (seed, seed), flush=True)
    if os.path.exists(work):
        shutil.rmtree(work)
    os.makedirs(work)
    for group in groups:
        start = time.monotonic()
        folder = os.path.join(work, group)
        os.makedirs(folder)
        GROUPS[group](quarlen, folder, random.Random("%d %s" % (seed, group)))
        print("%s: %.1f s" % (group, time.monotonic() - start), flush=True)
    for s in skipped:
        print("skipped: " + s)
    if failures:
        print("\n%d failed checks (seed %d):" % (len(failures), seed))
        for f in failures:
            print("  " + f)
    print("%d passed, %d failed" % (passed[0], len(failures)))
    if failures:
        return 1
    # Every case skipped: so ctest says, by SKIP_RETURN_CODE.
    return 77 if skipped and passed[0] == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
