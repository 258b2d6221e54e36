"""The table of translation formats as the library holds it, for the tools
written in Python: read from its rows in translation/translation_format.cc,
so that a tool never keeps a list of its own.

    import format_table
    for number, row in enumerate(format_table.rows(root)):
        row.name, row.extensions   # "xliff", [".xlf", ".xliff"]

Run alone (format_table.py [ROOT]), it prints the rows as JSON.
"""
import collections
import os
import re

Row = collections.namedtuple("Row", "name extensions")

# One row of kFormats: {TranslationFormat::kXliff, "xliff", ".xlf", ".xliff", ...
ROW = re.compile(r'\{TranslationFormat::k\w+,\s*"([^"]+)",\s*"([^"]+)",\s*(?:nullptr|"([^"]+)")')


def rows(root):
    """The formats of the table, in its order: the page's and the fuzzers'
    number of each is its place. Every row counts, those of builds
    without a format's libraries too."""
    path = os.path.join(root, "translation", "translation_format.cc")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    start = text.index("const Format kFormats[]")
    found = []
    for m in ROW.finditer(text, start, text.index("};", start)):
        found.append(Row(m.group(1), [e for e in (m.group(2), m.group(3)) if e]))
    if not found:
        raise SystemExit("%s: no row of kFormats found" % path)
    return found


if __name__ == "__main__":
    import json
    import sys

    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    json.dump([row._asdict() for row in rows(root)], sys.stdout)
