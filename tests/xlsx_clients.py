"""The workbooks as a real client reads and writes them.

Usage: /usr/bin/python3 tests/xlsx_clients.py WRITER INSERT QUARLEN WORK

WRITER is format_tool, INSERT quarlen-insert, QUARLEN the quarlen program.
Run under Debian's own Python, which has openpyxl. For the demo script and
the odd script of tests/formats_clients.py:

- openpyxl reads every cell written: the header, a row for each speaker
  name and each text with its label, kind, speaker, reference and the
  budget the JSON file gives, the live count of bytes (one formula shared
  down the column, which openpyxl moves to each row); the header row is
  frozen, the filters are on, and the count turns red over the budget;
- the sheet filled in and saved by openpyxl gives quarlen-insert exactly
  the result of the same translations in the text format: the same new
  script, the same summary, the same problems;
- its rows put in another order, and a column of the team's own added,
  it still gives the script as it was;
- a filled-in sheet carried over to a new version of its script by
  `quarlen extract` is read by openpyxl with each translation at its
  reference's new place, the one that lost its place on a notes row, and
  the team's column kept beside each translation; with a second sheet
  added by openpyxl it is refused, the sheet named, and left as it is.
"""

import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import formats_clients as fc  # noqa: E402
from formats_clients import expect, run  # noqa: E402

import openpyxl  # noqa: E402

HEADERS = ["label", "kind", "speaker", "reference", "translation", "budget (bytes)", "bytes",
           "review", "previous reference", "previous label"]
TEAM = "notes of the team"


def escaped(text):
    """A text as the workbook holds it: each control character but tab and
    LF as _xHHHH_, as openpyxl leaves it."""
    return "".join("_x%04X_" % ord(c) if ord(c) < 0x20 and c not in "\t\n" else c
                   for c in text)


def unescaped(text):
    """What quarlen reads of a cell that openpyxl wrote."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def sheet_rows(path):
    book = openpyxl.load_workbook(path)
    return book, book.worksheets[0]


def check_written(s, path, js):
    """openpyxl reads every cell of `path` as the script gives it, with the
    JSON file's budgets."""
    budgets, speakers = fc.budgets_of(s, js)
    want = [tuple(HEADERS)]
    for k, (speaker, (_, least)) in enumerate(speakers.items()):
        want.append(("name %d" % (k + 1), "name", None, escaped(speaker) or None, None, least))
    for label, _, text, speaker in s.records:
        kind = label.split(" ")[1] if " " in label else None
        want.append((label, kind, escaped(speaker or "") or None, escaped(text) or None, None,
                     budgets[label]["max_bytes"]))
    book, sheet = sheet_rows(path)
    got = []
    for r, row in enumerate(sheet.iter_rows(values_only=True)):
        if r == 0:
            got.append(tuple(row))
            continue
        got.append(tuple(row[:6]))
        expect(row[6] == '=IF(E{0}="",0,SUMPRODUCT(2-(_xlfn.UNICODE(MID(E{0},ROW(INDIRECT("1:"&LEN(E{0}))),1))'
                         '<128)-(_xlfn.UNICODE(MID(E{0},ROW(INDIRECT("1:"&LEN(E{0}))),1))>=65377)*'
                         '(_xlfn.UNICODE(MID(E{0},ROW(INDIRECT("1:"&LEN(E{0}))),1))<=65439)))'.format(r + 1),
               "the count of bytes of row %d: %r" % (r + 1, row[6]))
        expect(row[7:] == (None, None, None), "nothing to review on row %d of a fresh sheet" % (r + 1))
    expect(got == want, "openpyxl reads %s as the script gives it:\n%r\n%r" % (path, got, want))
    expect(sheet.freeze_panes == "A2", "the header row is frozen: %r" % sheet.freeze_panes)
    expect(sheet.auto_filter.ref == "A1:J%d" % len(want), "filters on: %r" % sheet.auto_filter.ref)
    rules = [(str(c.sqref), [rule.formula for rule in c.rules]) for c in sheet.conditional_formatting]
    expect(rules == [("G2:G%d" % len(want), [["AND(ISNUMBER($F2),$G2>$F2)"]])], "the red count: %r" % rules)
    widths = [sheet.column_dimensions[c].width for c in "ABCDEFGHIJ"]
    expect(all(w and w > 5 for w in widths), "every column has a width: %r" % widths)


def fill(s, src, dst, english, reorder=False, team=False):
    """The sheet of `src` filled in with `english` by openpyxl and saved as
    `dst`; with `reorder` its rows backwards, with `team` a column of the
    team's own with a note on each row."""
    names = fc.renamed(s, english)
    book, sheet = sheet_rows(src)
    rows = [list(row) for row in sheet.iter_rows(values_only=True)]
    for row in rows[1:]:
        label, reference = row[0], unescaped(row[3] or "")
        if label.startswith("name "):
            if reference in names:
                row[4] = escaped(names[reference])
        elif label in english:
            row[4] = escaped(english[label][1])
    if reorder:
        rows[1:] = rows[:0:-1]
    if team:
        rows[0].append(TEAM)
        for row in rows[1:]:
            row.append("checked " + row[0])
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            sheet.cell(row=r + 1, column=c + 1, value=value)
    book.save(dst)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check_other_sheets(quarlen, work, old_script, script, filled):
    """`filled` with a sheet of the team's added by openpyxl: carried over
    to `script`, which would rewrite it, quarlen extract refuses it, naming
    the sheet, and leaves it as it is; over `old_script`, whose file it
    still is, it is left as it is without a word."""
    path = os.path.join(work, "glossary.xlsx")
    book = openpyxl.load_workbook(filled)
    glossary = book.create_sheet("Glossary")
    glossary["A1"], glossary["B1"] = "term", "ours"
    book.save(path)
    before = read(path)
    r = run(quarlen, "extract", "--format", "xlsx", script, path)
    said = (r.stdout + r.stderr).decode()
    expect(r.returncode != 0 and 'would lose the sheet "Glossary"' in said,
           "a rewrite that would lose a sheet is refused: %d %s" % (r.returncode, said))
    expect(read(path) == before, "the refused workbook is left as it is")
    r = run(quarlen, "extract", "--format", "xlsx", old_script, path)
    expect(r.returncode == 0 and read(path) == before,
           "a workbook still its script's keeps its sheets: %s" % (r.stdout + r.stderr).decode())


def check_merge(quarlen, work, s, english, filled, old_script):
    """The sheet filled in by openpyxl, with a column of the team's,
    carried over to new_version(s)."""
    script, moved, lost = fc.patched(work, s, english)
    check_other_sheets(quarlen, work, old_script, script, filled)
    path = os.path.join(work, "patched.xlsx")
    shutil.copy(filled, path)
    r = run(quarlen, "extract", "--format", "xlsx", script, path)
    expect(r.returncode == 0, "quarlen extract over %s: %s" % (path, r.stderr.decode()))
    _, sheet = sheet_rows(path)
    rows = list(sheet.iter_rows(values_only=True))
    expect(list(rows[0]) == HEADERS + [TEAM], "the merged header: %r" % (rows[0],))
    got, notes = {}, {}
    for row in rows[1:]:
        label, reference, translation = row[0], unescaped(row[3] or ""), unescaped(row[4] or "")
        if label.startswith("name ") or not translation or translation == reference:
            continue
        if label.startswith("note "):
            notes[row[9]] = translation
        else:
            got[reference] = translation
            expect(row[10] and row[10].startswith("checked "), "the team's cell kept on %r" % (row,))
    expect(got == moved, "the translations at their new places:\n%r\n%r" % (got, moved))
    expect(lost and notes == lost, "the translation with no place kept on a notes row:\n%r\n%r" % (notes, lost))


def main():
    writer, insert, _, work = sys.argv[1:5]
    quarlen = sys.argv[3]
    os.makedirs(work, exist_ok=True)
    for name, s, english in fc.cases():
        script, (xlsx, js) = fc.written(writer, work, name, s, (("xlsx", "xlsx"), ("json", "json")))
        check_written(s, xlsx, js)

        status, problems, _, data = fc.outcome(insert, script, xlsx, os.path.join(work, "same.s"))
        expect(status == 0 and not problems and data == bytes(s.data), "untouched " + xlsx)
        shuffled = os.path.join(work, name + "_shuffled.xlsx")
        fill(s, xlsx, shuffled, {}, reorder=True, team=True)
        status, problems, _, data = fc.outcome(insert, script, shuffled, os.path.join(work, "same.s"))
        expect(status == 0 and not problems and data == bytes(s.data),
               "rows backwards and a column of the team's: %r" % (problems,))

        want = fc.text_format_outcome(insert, work, name, s, english)
        filled = os.path.join(work, name + "_openpyxl.xlsx")
        fill(s, xlsx, filled, english)
        got = fc.outcome(insert, script, filled, os.path.join(work, name + "_got.s"))
        expect(got == want, "%s gives what the text format gives:\n%r\n%r" % (filled, got[:3], want[:3]))
        print("%s: %d entries, filled in by openpyxl, as the text format: %s" % (name, len(s.records), want[2]))
        if name == "odd":
            team = os.path.join(work, name + "_team.xlsx")
            fill(s, xlsx, team, english, team=True)
            check_merge(quarlen, work, s, english, team, script)
            print("odd: carried over to a new version of the script, the team's column kept; "
                  "another sheet refused")


if __name__ == "__main__":
    main()
