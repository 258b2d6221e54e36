#!/usr/bin/python3
"""quarlen check --report read back by Python's csv and json modules,
and its workbook by openpyxl and LibreOffice Calc.

A PO translation of the example game with a text over its budget that
holds a comma, quotes and a line break, a character without a code, and
a translation marked fuzzy: the report has one row for each, with the
right columns and values, in every kind. The workbook holds the CSV
file's rows, every cell a string in the Text format (the label 0001 too,
and a text that opens with "=" as it is), under a frozen header row with
filters over every row; Calc, headless, converts it to the CSV file's
rows.

Usage: report_clients.py QUARLEN EXAMPLES WORK [--xlsx [SOFFICE]]

--xlsx for a build with the workbook; SOFFICE is LibreOffice
(Debian's libreoffice-calc-nogui), where it is installed.
"""
import csv
import glob
import json
import os
import shutil
import subprocess
import sys

quarlen, examples, work = sys.argv[1:4]
xlsx = sys.argv[4:5] == ['--xlsx']
soffice = sys.argv[5] if xlsx and len(sys.argv) > 5 else None
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
game = os.path.join(examples, 'game')
tr = os.path.join(work, 'tr')
subprocess.run([quarlen, 'extract', '--format', 'po', game, tr], check=True,
               capture_output=True)
path = os.path.join(tr, 'scenario', 'ch02.po')
with open(path, encoding='utf-8') as f:
    po = f.read()

LONG = 'The square was packed, "really"\nfull of people'


def fill(po, context, msgstr, fuzzy=False):
    at = po.index('msgctxt "%s"' % context)
    end = po.index('msgstr ""', at)
    if fuzzy:
        flags = po.rindex('#, max-length', 0, at)
        po = po[:flags] + '#, fuzzy, max' + po[flags + len('#, max'):]
        end += len('fuzzy, ')
    return po[:end] + 'msgstr ' + json.dumps(msgstr, ensure_ascii=False) + po[end + 9:]


po = fill(po, '0001', LONG)
po = fill(po, '0003 Cho', 'Wav\u00e9')
po = fill(po, '0004 Cho', '=Go!', fuzzy=True)
with open(path, 'w', encoding='utf-8') as f:
    f.write(po)

COLUMNS = ['file', 'line', 'label', 'kind', 'needed', 'budget', 'over', 'reference',
           'translation', 'message']
WANT = [  # label, kind, (numbers checked apart), reference, translation
    ('0001', 'over budget', None, None, None, '駅前は人でいっぱいだった。', LONG),
    ('0003 Cho', 'no code', None, None, None, '手を振る', 'Wav\u00e9'),
    ('0004 Cho', 'review', None, None, None, '急ぐ', '=Go!'),
]


def check(rows, numbers, shown=lambda text: text):
    """rows: dicts of the report; numbers: how the kind gives a number;
    shown: a text as the report shows it."""
    assert [r['label'] for r in rows] == [w[0] for w in WANT], rows
    for row, want in zip(rows, WANT):
        assert row['file'].replace('\\', '/').endswith('tr/scenario/ch02.po'), row
        assert row['kind'] == want[1], row
        assert row['reference'] == shown(want[5]), row
        assert row['translation'] == shown(want[6]), row
        assert numbers(row['line']) is not None and numbers(row['line']) > 0, row
    over = rows[0]
    needed, budget = numbers(over['needed']), numbers(over['budget'])
    assert (needed, budget) == (len(LONG.encode('ascii')), 27), over
    assert numbers(over['over']) == needed - budget, over
    assert over['message'].endswith('needs %d bytes where 27 fit (%d too many)' %
                                    (needed, needed - budget)), over
    for row in rows[1:]:
        assert numbers(row['needed']) is None and numbers(row['over']) is None, row


FORMULA = ('=', '+', '-', '@', '\t', '\r')


def csv_rows(path):
    """The rows of a CSV file, a text behind the "'" that keeps it from
    being a formula as it is."""
    with open(path, encoding='utf-8-sig', newline='') as f:
        rows = list(csv.reader(f))
    return [[c[1:] if c[:1] == "'" and c[1:2] in FORMULA else c for c in row] for row in rows]


def workbook_rows(path):
    """The rows of the workbook's one sheet as openpyxl reads them, each
    cell checked to be a string in the Text format, with the filters over
    them and the header row frozen."""
    import openpyxl
    book = openpyxl.load_workbook(path)
    assert len(book.worksheets) == 1, book.sheetnames
    sheet = book.worksheets[0]
    rows = []
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                assert isinstance(cell.value, str) and cell.data_type == 's', (cell.coordinate, cell.value)
                assert cell.number_format == '@', (cell.coordinate, cell.number_format)
        rows.append(['' if cell.value is None else cell.value for cell in row])
    assert sheet.auto_filter.ref == 'A1:J%d' % len(rows), sheet.auto_filter.ref
    assert sheet.freeze_panes == 'A2', sheet.freeze_panes
    # The blank cells too are text once typed in: their columns' format.
    columns = [sheet.column_dimensions[c] for c in 'ABCDEFGHIJ']
    assert all(c.number_format == '@' for c in columns), [c.number_format for c in columns]
    widths = [c.width for c in columns]
    assert all(w for w in widths) and widths[1] < widths[7], widths
    return rows


def calc_rows(path):
    """The rows of the workbook as LibreOffice Calc converts it to CSV in
    UTF-8, headless, with a profile of its own."""
    out = os.path.join(work, 'calc')
    profile = 'file://' + os.path.abspath(os.path.join(work, 'profile'))
    run = subprocess.run([soffice, '-env:UserInstallation=' + profile, '--headless', '--convert-to',
                          'csv:Text - txt - csv (StarCalc):44,34,76,1', '--outdir', out, path],
                         capture_output=True, timeout=300)
    got = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + '.csv')
    assert run.returncode == 0 and os.path.exists(got), run
    with open(got, encoding='utf-8-sig', newline='') as f:
        return list(csv.reader(f))


def scratch_left():
    return glob.glob(os.path.join(work, '.*quarlen*')) + glob.glob(os.path.join(work, 'tmp*'))


for ext in ('csv', 'json') + (('xlsx',) if xlsx else ()):
    report = os.path.join(work, 'report.' + ext)
    run = subprocess.run([quarlen, 'check', game, tr, '--report', report],
                         capture_output=True)
    assert run.returncode == 1, run
    assert not scratch_left(), scratch_left()
    if ext == 'csv':
        with open(report, 'rb') as f:
            assert f.read(3) == b'\xef\xbb\xbf', 'no byte-order mark'
        with open(report, encoding='utf-8-sig', newline='') as f:
            reader = csv.DictReader(f)
            assert reader.fieldnames == COLUMNS, reader.fieldnames
            rows = list(reader)
        # A text a spreadsheet would take for a formula stands behind a "'".
        check(rows, lambda v: int(v) if v else None,
              lambda t: "'" + t if t[:1] in FORMULA else t)
    elif ext == 'xlsx':
        # The CSV file's rows, each text as it is, in every cell a string.
        want = csv_rows(os.path.join(work, 'report.csv'))
        rows = workbook_rows(report)
        assert rows == want, (rows, want)
        assert rows[0] == COLUMNS, rows[0]
        check([dict(zip(COLUMNS, r)) for r in rows[1:]], lambda v: int(v) if v else None)
        if soffice:
            got = calc_rows(report)
            assert got == want, (got, want)
            print('the workbook read by LibreOffice Calc as the CSV file')
    else:
        with open(report, encoding='utf-8') as f:
            rows = json.load(f)
        assert all(list(r) == COLUMNS for r in rows), rows
        check(rows, lambda v: v)

# A report that would be taken for a translation file is refused; a CSV
# file there is no translation file.
inside = os.path.join(tr, 'scenario', 'report.json')
run = subprocess.run([quarlen, 'check', game, tr, '--report', inside], capture_output=True)
assert run.returncode == 2 and not os.path.exists(inside), run
assert b'would be taken for a translation file' in run.stderr, run
for name in ('r.txt', 'r.ods', 'r.xlsx.bak'):
    run = subprocess.run([quarlen, 'check', game, tr, '--report', os.path.join(work, name)],
                         capture_output=True)
    assert run.returncode == 2 and not os.path.exists(os.path.join(work, name)), run
    kinds = b'.csv, .json or .xlsx' if xlsx else b'.csv or .json'
    assert b'--report takes a ' + kinds + b' file, not ' in run.stderr, run.stderr
if xlsx:
    inside = os.path.join(tr, 'scenario', 'report.xlsx')
    run = subprocess.run([quarlen, 'check', game, tr, '--report', inside], capture_output=True)
    assert run.returncode == 2 and not os.path.exists(inside), run
    # A workbook that cannot be made is an error, with status 1 and
    # nothing left of it.
    blocked = os.path.join(work, 'a-file')
    with open(blocked, 'w') as f:
        f.write('not a folder')
    report = os.path.join(blocked, 'report.xlsx')
    run = subprocess.run([quarlen, 'check', game, tr, '--report', report], capture_output=True)
    assert run.returncode == 1, run
    assert b"Error: cannot write '" + report.encode() + b"': cannot make a scratch file in" in run.stderr, run
    assert not scratch_left(), scratch_left()
else:
    run = subprocess.run([quarlen, 'check', game, tr, '--report', os.path.join(work, 'r.xlsx')],
                         capture_output=True)
    assert run.returncode == 2 and b'this build has no workbook (.xlsx)' in run.stderr, run
print('report read back by csv and json' + (' and openpyxl' if xlsx else ''))
