"""`quarlen merge-file` as git's merge driver, with real branches merged by
real `git merge`, in every format, the workbook too.

Usage: python3 tests/git_merge.py QUARLEN EXAMPLES WORK

For each format a repository holds the translation files that
`quarlen extract --format F` writes for EXAMPLES/game, with the driver set
in its config and `.gitattributes`. Then, each case on two branches made
from that commit, merged with `git merge`:

- each side alone: two translators change entries side by side, which git's
  own merge of lines would give as a conflict; both changes are in the file;
- both the same: no conflict;
- removed on one side: a translation taken back on one side, another added
  on the other; the taking back stays;
- both different: git reports the conflict (status not 0), the file holds
  ours and theirs, and no conflict markers;
- a game update on one side: `quarlen extract` over EXAMPLES/game_v2 on one
  branch, a translation on the other; the merge has the translation on the
  updated file, clean.

After every merge `quarlen check` reads the merged files (status 0, or 1
for the problems of a conflict marked for review).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

QUARLEN, EXAMPLES, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
FORMATS = ["txt", "po", "json", "xliff", "xlsx"]
EXTENSION = {"txt": "txt", "po": "po", "json": "json", "xliff": "xlf", "xlsx": "xlsx"}
# The sheet of a workbook that holds the entries, its cells' texts inline.
SHEET = "xl/worksheets/sheet1.xml"
FILE = "scenario/ch01"
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def run(args, cwd, ok=(0,)):
    p = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if p.returncode not in ok:
        fail("%s: status %d\n%s%s" % (" ".join(args), p.returncode, p.stdout, p.stderr))
    return p


def git(repo, *args, ok=(0,)):
    return run(["git"] + list(args), repo, ok)


def read(path):
    if path.endswith(".xlsx"):
        with zipfile.ZipFile(path) as z:
            return z.read(SHEET).decode("utf-8"), "xlsx"
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\xff\xfe":
        return data.decode("utf-16"), "utf-16"
    return data.decode("utf-8"), "utf-8"


def write(path, text, encoding):
    if encoding == "xlsx":
        with zipfile.ZipFile(path) as z:
            parts = [(info, z.read(info.filename)) for info in z.infolist()]
        with zipfile.ZipFile(path, "w") as z:
            for info, data in parts:
                z.writestr(info, text.encode("utf-8") if info.filename == SHEET else data)
        return
    data = text.encode("utf-16-le") if encoding == "utf-16" else text.encode("utf-8")
    with open(path, "wb") as f:
        f.write((b"\xff\xfe" if encoding == "utf-16" else b"") + data)


def set_translation(fmt, path, label, text):
    """Gives the entry `label` the translation `text`; None takes it back."""
    content, encoding = read(path)
    if fmt == "txt":
        lines = content.split("\r\n")
        ref = next(i for i, l in enumerate(lines) if l.startswith("●%s●" % label))
        lines[ref + 1] = "○%s○" % label + (lines[ref][len(label) + 2:] if text is None else text)
        content = "\r\n".join(lines)
    elif fmt == "po":
        lines = content.split("\n")
        at = lines.index('msgctxt "%s"' % label)
        while not lines[at].startswith("msgstr "):
            at += 1
        lines[at] = 'msgstr "%s"' % ("" if text is None else text)
        content = "\n".join(lines)
    elif fmt == "json":
        lines = content.split("\n")
        at = next(i for i, l in enumerate(lines) if '"label":"%s"' % label in l)
        o = json.loads(lines[at].rstrip(","))
        value = o["source"] if text is None else text
        lines[at] = re.sub(r'"message":"(?:[^"\\]|\\.)*"', lambda m: '"message":' + json.dumps(value, ensure_ascii=False),
                           lines[at], count=1)
        content = "\n".join(lines)
    elif fmt == "xlsx":
        # The row whose label cell (column A) is `label`; its translation in column E.
        def row_of(m):
            n = m.group(1)
            if not re.search(r'<c r="A%s"[^>]*><is><t(?: [^>]*)?>%s</t></is></c>' % (n, re.escape(label)), m.group(0)):
                return m.group(0)
            row = re.sub(r'<c r="E%s"[^>]*?(?:/>|>.*?</c>)' % n, "", m.group(0), flags=re.S)
            if text is None:
                return row
            cell = '<c r="E%s" t="inlineStr"><is><t>%s</t></is></c>' % (n, text)
            return re.sub(r'(<c r="D%s"[^>]*?(?:/>|>.*?</c>))' % n, lambda d: d.group(1) + cell, row, count=1,
                          flags=re.S)
        content = re.sub(r'<row r="(\d+)"[^>]*>.*?</row>', row_of, content, flags=re.S)
    else:
        unit = re.compile(r'(<trans-unit id="%s"[^>]*>\s*<source>.*?</source>)(\s*<target[^>]*>.*?</target>)?' %
                          re.escape(label), re.S)
        content = unit.sub(lambda m: m.group(1) + ("" if text is None else "\n        <target>%s</target>" % text),
                           content, count=1)
    write(path, content, encoding)


def start(fmt, name):
    repo = os.path.join(WORK, fmt, name)
    os.makedirs(repo)
    git(repo, "init", "-q", "-b", "main")
    git(repo, "config", "user.name", "Tester")
    git(repo, "config", "user.email", "tester@example.org")
    git(repo, "config", "merge.quarlen.driver", "'%s' merge-file %%O %%A %%B --name %%P" % QUARLEN)
    with open(os.path.join(repo, ".gitattributes"), "w") as f:
        f.write("*.%s merge=quarlen\n" % EXTENSION[fmt])
    run([QUARLEN, "extract", "--format", fmt, os.path.join(EXAMPLES, "game"), "tr"], repo)
    git(repo, "add", "-A")
    git(repo, "commit", "-qm", "extracted")
    return repo


def on_branch(repo, branch, edit, message):
    git(repo, "checkout", "-q", "-b", branch, "main")
    edit()
    git(repo, "commit", "-qam", message)


def check_merged(fmt, repo, what, present, absent=()):
    content, _ = read(os.path.join(repo, "tr", FILE + "." + EXTENSION[fmt]))
    for text in present:
        if text not in content:
            fail("%s %s: '%s' is not in the merged file" % (fmt, what, text))
    for text in absent:
        if text in content:
            fail("%s %s: '%s' is still in the merged file" % (fmt, what, text))
    for marker in ("<<<<<<<", ">>>>>>>", "======="):
        if marker in content:
            fail("%s %s: a conflict marker in the file" % (fmt, what))
    run([QUARLEN, "check", os.path.join(EXAMPLES, "game"), "tr"], repo, ok=(0, 1))


def case(fmt, name, ours, theirs, conflict, present, absent=(), game="game"):
    repo = start(fmt, name)
    path = os.path.join(repo, "tr", FILE + "." + EXTENSION[fmt])
    on_branch(repo, "theirs", lambda: theirs(path, repo), "theirs")
    on_branch(repo, "ours", lambda: ours(path, repo), "ours")
    merged = git(repo, "merge", "-q", "--no-edit", "theirs", ok=(0, 1))
    if (merged.returncode != 0) != conflict:
        fail("%s %s: git merge ended with status %d\n%s%s" % (fmt, name, merged.returncode, merged.stdout,
                                                               merged.stderr))
    check_merged(fmt, repo, name, present, absent)


def edits(fmt, *pairs):
    def edit(path, repo):
        for label, text in pairs:
            set_translation(fmt, path, label, text)
    return edit


def update(path, repo):
    run([QUARLEN, "extract", os.path.join(EXAMPLES, "game_v2"), "tr"], repo)


shutil.rmtree(WORK, ignore_errors=True)
for fmt in FORMATS:
    e = lambda *pairs: edits(fmt, *pairs)
    case(fmt, "each_side_alone", e(("0001", "Rain woke me.")), e(("0002", "Morning, senpai.")), False,
         ["Rain woke me.", "Morning, senpai."])
    case(fmt, "both_the_same", e(("0001", "Rain woke me.")), e(("0001", "Rain woke me.")), False,
         ["Rain woke me."])
    # The base has 0001 translated: ours takes it back, theirs adds 0002.
    def removed(fmt=fmt):
        repo = start(fmt, "removed_on_one_side")
        path = os.path.join(repo, "tr", FILE + "." + EXTENSION[fmt])
        set_translation(fmt, path, "0001", "Rain woke me.")
        git(repo, "commit", "-qam", "0001 translated")
        on_branch(repo, "theirs", lambda: set_translation(fmt, path, "0002", "Morning, senpai."), "theirs")
        on_branch(repo, "ours", lambda: set_translation(fmt, path, "0001", None), "ours")
        merged = git(repo, "merge", "-q", "--no-edit", "theirs", ok=(0, 1))
        if merged.returncode != 0:
            fail("%s removed_on_one_side: git merge ended with status %d" % (fmt, merged.returncode))
        check_merged(fmt, repo, "removed_on_one_side", ["Morning, senpai."], ["Rain woke me."])
    removed()
    case(fmt, "both_different", e(("0001", "Rain woke me.")), e(("0001", "The rain woke me up.")), True,
         ["Rain woke me.", "The rain woke me up."])
    case(fmt, "game_update_on_theirs", e(("0001", "Rain woke me.")), update, False, ["Rain woke me."])
    case(fmt, "game_update_on_ours", update, e(("0001", "Rain woke me.")), False, ["Rain woke me."])

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("every merge kept both sides")
