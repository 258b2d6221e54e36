"""The workbooks as LibreOffice Calc opens and saves them.

Usage: /usr/bin/python3 tests/xlsx_libreoffice.py SOFFICE WRITER INSERT WORK QUARLEN

SOFFICE is LibreOffice (Debian's libreoffice-calc-nogui), WRITER
format_tool, INSERT quarlen-insert, QUARLEN quarlen. For the demo and the
odd script of tests/formats_clients.py, each sheet filled in by openpyxl:

- Calc converts it, headless, to CSV and to a workbook of its own;
- the CSV holds every cell as openpyxl wrote it, and the live count of
  bytes of each translation is its length in code page 932;
- the workbook Calc saved gives quarlen-insert exactly what the sheet
  gave, and Calc reads the same cells from it again;
- the workbook Calc saved, with a column of the team's, is carried over by
  `quarlen extract` to a new version of its script with status 0: every
  translation at its new place or on a notes row, the team's cells kept
  (Calc writes an empty drawing for the sheet, which holds nothing of the
  team's); with a sheet of the team's added, the merge is refused.
"""

import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import formats_clients as fc  # noqa: E402
import xlsx_clients as xc  # noqa: E402
from formats_clients import expect, run  # noqa: E402


def converted(soffice, work, path, kind):
    """`path` converted by Calc to `kind` ("csv" or "xlsx") in WORK/kind."""
    out = os.path.join(work, kind)
    profile = "file://" + os.path.abspath(os.path.join(work, "profile"))
    filt = "csv:Text - txt - csv (StarCalc):44,34,76,1" if kind == "csv" else "xlsx:Calc MS Excel 2007 XML"
    r = run(soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", filt,
            "--outdir", out, path)
    got = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + "." + kind)
    expect(r.returncode == 0 and os.path.exists(got),
           "Calc converts %s to %s: %s %s" % (path, kind, r.stdout.decode(), r.stderr.decode()))
    return got


def lines(text):
    """`text` with each line break a LF."""
    return text.replace("\r\n", "\n").replace("\r", "\n")


def cells(soffice, work, path):
    with open(converted(soffice, work, path, "csv"), encoding="utf-8", newline="") as f:
        return list(csv.reader(f))


def main():
    soffice, writer, insert, work, quarlen = sys.argv[1:6]
    os.makedirs(work, exist_ok=True)
    for name, s, english in fc.cases()[:2]:
        script, (xlsx,) = fc.written(writer, work, name, s, (("xlsx", "xlsx"),))
        filled = os.path.join(work, name + "_filled.xlsx")
        xc.fill(s, xlsx, filled, english)
        want = fc.outcome(insert, script, filled, os.path.join(work, name + "_want.s"))
        rows = cells(soffice, work, filled)
        _, sheet = xc.sheet_rows(filled)
        for r, row in enumerate(sheet.iter_rows(values_only=True)):
            shown = [xc.unescaped(str(v)) if v is not None else "" for v in row]
            # CSV has no bare CR: the script's own run below tells them apart.
            got = [lines(c) for c in rows[r]]
            expect(got[:6] == [lines(c) for c in shown[:6]],
                   "Calc reads row %d as openpyxl wrote it:\n%r\n%r" % (r + 1, got, shown))
            if r and shown[4]:
                try:
                    count = len(shown[4].encode("cp932"))
                except UnicodeEncodeError:
                    continue
                expect(got[6] == str(count), "the count of row %d: %r for %r" % (r + 1, got[6], shown[4]))
        again = converted(soffice, work, filled, "xlsx")
        got = fc.outcome(insert, script, again, os.path.join(work, name + "_got.s"))
        expect(got == want, "%s saved by Calc gives what it gave:\n%r\n%r" % (filled, got[:3], want[:3]))
        expect(cells(soffice, work, again) == rows, "Calc reads its own save of %s the same" % filled)
        print("%s: opened and saved by Calc, the same cells and the same script" % name)
        # The demo: Calc saves the odd script's bare CRs in its references
        # as line breaks, so that workbook is no longer its script's.
        if name == "demo":
            team = os.path.join(work, name + "_team.xlsx")
            xc.fill(s, xlsx, team, english, team=True)
            saved = converted(soffice, os.path.join(work, "team"), team, "xlsx")
            merge_work = os.path.join(work, "merge")
            os.makedirs(merge_work, exist_ok=True)
            xc.check_merge(quarlen, merge_work, s, english, saved, script)
            print("%s: saved by Calc, carried over to a new version of the script, the team's column kept"
                  % name)


if __name__ == "__main__":
    main()
