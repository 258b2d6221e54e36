#!/usr/bin/env python3
"""Generates the encoders' tables: UTF-16 code point to code page 932 or 936.

Usage (from the repository root):
    python3 tools/gen_encode_tables.py

Writes
    codepage/cp932_encode_table.cc   code point to code page 932 bytes
    codepage/cp936_encode_table.cc   code point to code page 936 bytes

The mapping is the one Windows' WideCharToMultiByte gives with
WC_NO_BEST_FIT_CHARS: exact codes only, never a look-alike. Code page 932 is
the inverse of the decoder's own table, so that whatever quarlen-extract
decodes goes back to bytes that decode the same. Code page 936 starts from
Python's "gbk" codec, mended by the rules in cp936_codes() where the codec
and Windows part. The build never runs this script; its outputs are
committed, and encode_windows_test.cc checks them against Windows.

Table layout, chosen so that encoding a character costs two loads:
  k<Cp>EncodeStage[256]        the block of each high byte of the code point
  k<Cp>EncodeBlocks[n][256]    block 0 is all zero and shared by every high
                               byte without a code; each other block holds a
                               value per low byte of the code point
A value is 0 for no code, 0x0100 | byte for a single byte (U+0000 is 0x0100,
so that it differs from no code), and lead << 8 | trail for a pair: lead
bytes are 0x81 or more, so that 0x0200 and above always mean a pair.
"""

import os
import sys

sys.dont_write_bytecode = True  # leave no __pycache__ in tools/
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_cp932_table  # noqa: E402  (the decoder's pairs, from Python's "cp932")

SINGLE = 0x0100  # the flag of a single-byte value
CODE_POINTS = [c for c in range(0x10000) if not 0xD800 <= c <= 0xDFFF]


def pair(lead, trail):
    return bytes([lead, trail])


def cp932_codes():
    """Returns {code point: bytes} for code page 932."""
    codes = {c: bytes([c]) for c in range(0x80)}
    # The single high bytes, exactly as the decoder reads them: the
    # halfwidth katakana, and 80, A0, FD..FF, which Windows maps to U+0080
    # and to private-use characters.
    for byte in range(0x80, 0x100):
        if byte not in gen_cp932_table.LEAD_BYTES:
            codes[gen_cp932_table.single_unit(byte)] = bytes([byte])
    # The pairs, user-defined area (F040..F9FC, U+E000..U+E757) included.
    # Several pairs decode to the same character: the NEC special characters
    # of row 13 and the NEC-selected IBM extensions (ED..EE) repeat
    # characters of JIS X 0208 and of the IBM extensions (FA..FC). Windows
    # writes the lowest pair, except that an IBM extension wins over its
    # NEC-selected copy.
    for (lead, trail), unit in sorted(gen_cp932_table.mapped_pairs().items()):
        old = codes.get(unit)
        if old is None or (len(old) == 2 and 0xED <= old[0] <= 0xEE and 0xFA <= lead <= 0xFC):
            codes[unit] = pair(lead, trail)
    check_cp932_against_codec(codes)
    return codes


def check_cp932_against_codec(codes):
    """Python's "cp932" encoder differs from the inverse only where it best
    fits (Windows refuses those characters) and where it prefers the
    NEC-selected copy of an IBM extension."""
    best_fits = []
    for c in CODE_POINTS:
        try:
            theirs = chr(c).encode("cp932")
        except UnicodeEncodeError:
            theirs = None
        ours = codes.get(c)
        if theirs == ours:
            continue
        if ours is None:
            best_fits.append(c)
        else:
            assert theirs[0] in (0xED, 0xEE) and ours[0] in (0xFA, 0xFB, 0xFC), hex(c)
    # ¢ £ ¬ ‖ − 〜: the codec's look-alikes from JIS X 0208, which Windows
    # decodes to ￠ ￡ ￢ ∥ － ～.
    assert best_fits == [0x00A2, 0x00A3, 0x00AC, 0x2016, 0x2212, 0x301C], best_fits


def gbk_undefined(lead, trail):
    """True for a double-byte cell that Python's "gbk" does not decode."""
    try:
        return len(pair(lead, trail).decode("gbk")) != 1
    except UnicodeDecodeError:
        return True


def cp936_private_use_cells():
    """The double-byte cells that Windows maps onto U+E000 upward, in order."""
    # The three user-defined areas, in this order: AAA1..AFFE, F8A1..FEFE,
    # then A140..A7A0.
    cells = [pair(l, t) for l in range(0xAA, 0xB0) for t in range(0xA1, 0xFF)]
    cells += [pair(l, t) for l in range(0xF8, 0xFF) for t in range(0xA1, 0xFF)]
    cells += [pair(l, t) for l in range(0xA1, 0xA8) for t in range(0x40, 0xA1) if t != 0x7F]
    user_defined = set(cells)
    # Then every other cell of the double-byte range (lead 81..FE, trail
    # 40..FE but 7F) that has no character of its own, in byte order: Windows
    # gives each of them a private-use character too (A2AB upward, D7FA..D7FE,
    # FE50..FEA0 and others), so that no pair is left without one.
    for lead in range(0x81, 0xFF):
        for trail in range(0x40, 0xFF):
            if trail != 0x7F and gbk_undefined(lead, trail) and pair(lead, trail) not in user_defined:
                cells.append(pair(lead, trail))
    return cells


def cp936_codes():
    """Returns {code point: bytes} for code page 936."""
    codes = {}
    for c in CODE_POINTS:
        try:
            codes[c] = chr(c).encode("gbk")
        except UnicodeEncodeError:
            pass
    # Python's "gbk" has no single byte above 7F; Windows has two.
    # The euro sign, which Windows added to the code page at the byte 80.
    assert 0x20AC not in codes
    codes[0x20AC] = b"\x80"
    # The byte FF, which Windows decodes to a private-use character.
    assert 0xF8F5 not in codes
    codes[0xF8F5] = b"\xff"
    # The private use area, which Python's codec leaves out entirely.
    for index, cell in enumerate(cp936_private_use_cells()):
        assert 0xE000 + index not in codes and gbk_undefined(*cell)
        codes[0xE000 + index] = cell
    return codes


def value(code):
    if len(code) == 1:
        return SINGLE | code[0]
    assert code[0] >= 0x81
    return code[0] << 8 | code[1]


def table_source(name, codes):
    values = [0] * 0x10000
    for c, code in codes.items():
        values[c] = value(code)
    blocks = [tuple([0] * 256)]  # block 0: no code for any of its 256
    index = {blocks[0]: 0}
    stage = []
    for high in range(256):
        block = tuple(values[high << 8:(high + 1) << 8])
        if block not in index:
            index[block] = len(blocks)
            blocks.append(block)
        stage.append(index[block])
    assert len(blocks) <= 256

    out = []
    out.append("// generated by tools/gen_encode_tables.py; do not edit.")
    out.append("// Regenerate from the repository root: python3 tools/gen_encode_tables.py")
    out.append("")
    out.append('#include "codepage/encode_tables.h"')
    out.append("")
    out.append("namespace quarlen {")
    out.append("")
    out.append("const unsigned char k%sEncodeStage[256] = {" % name)
    for i in range(0, 256, 16):
        out.append("    " + " ".join("%d," % v for v in stage[i:i + 16]))
    out.append("};")
    out.append("")
    out.append("const uint16_t k%sEncodeBlocks[%d][256] = {" % (name, len(blocks)))
    for number, block in enumerate(blocks):
        highs = [h for h in range(256) if stage[h] == number]
        if number == 0:
            out.append("    // block 0: no code")
        else:
            out.append("    // block %d: U+%02X00..U+%02XFF" % (number, highs[0], highs[0]))
        out.append("    {")
        for i in range(0, 256, 12):
            out.append("        " + " ".join("0x%04X," % v for v in block[i:i + 12]))
        out.append("    },")
    out.append("};")
    out.append("")
    out.append("}  // namespace quarlen")
    return "\n".join(out) + "\n", len(blocks)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    for name, codes in (("Cp932", cp932_codes()), ("Cp936", cp936_codes())):
        source, blocks = table_source(name, codes)
        path = os.path.join(root, "codepage", "%s_encode_table.cc" % name.lower())
        with open(path, "w", newline="\n") as f:
            f.write(source)
        print("%s: %d code points, %d blocks" % (name.lower(), len(codes), blocks), file=sys.stderr)


if __name__ == "__main__":
    main()
