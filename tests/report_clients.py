#!/usr/bin/python3
"""quarlen check --report read back by Python's csv and json modules.

A PO translation of the example game with a text over its budget that
holds a comma, quotes and a line break, a character without a code, and
a translation marked fuzzy: the report has one row for each, with the
right columns and values, in both kinds.

Usage: report_clients.py QUARLEN EXAMPLES WORK
"""
import csv
import json
import os
import shutil
import subprocess
import sys

quarlen, examples, work = sys.argv[1:4]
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


for ext in ('csv', 'json'):
    report = os.path.join(work, 'report.' + ext)
    run = subprocess.run([quarlen, 'check', game, tr, '--report', report],
                         capture_output=True)
    assert run.returncode == 1, run
    if ext == 'csv':
        with open(report, 'rb') as f:
            assert f.read(3) == b'\xef\xbb\xbf', 'no byte-order mark'
        with open(report, encoding='utf-8-sig', newline='') as f:
            reader = csv.DictReader(f)
            assert reader.fieldnames == COLUMNS, reader.fieldnames
            rows = list(reader)
        # A text a spreadsheet would take for a formula stands behind a "'".
        check(rows, lambda v: int(v) if v else None,
              lambda t: "'" + t if t[:1] in ('=', '+', '-', '@', '\t', '\r') else t)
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
run = subprocess.run([quarlen, 'check', game, tr, '--report', os.path.join(work, 'r.txt')],
                     capture_output=True)
assert run.returncode == 2, run
print('report read back by csv and json')
