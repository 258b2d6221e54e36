#!/usr/bin/env python3
"""Assembles the demo script and what the extractor must make of it.

Usage (from the repository root):
    python3 tools/make_demo.py

Writes
    examples/demo.s              a small compiled script of our own making
    examples/demo.txt            its translation text file, byte for byte
    examples/demo_en.txt         the same file filled in with an English
                                 translation, as a translator's editor saves it
    examples/demo_en.s           the script that `quarlen-insert demo.s
                                 demo_en.txt demo_en.s` must write, byte for byte
    examples/demo.po             the PO file of demo.s, as the writer makes it
    examples/demo_en.po          the same filled in with the English translation;
                                 it must give demo_en.s too
    examples/demo.json           the JSON file of demo.s, as the writer makes it
    examples/demo_en.json        the same filled in, as a translation tool saves
                                 it; it must give demo_en.s too
    examples/demo.xlf            the XLIFF file of demo.s, as the writer makes it
    examples/demo_en.xlf         the same filled in; it must give demo_en.s too
    tests/data/demo_console.txt  the console of `quarlen-extract demo.s demo.txt`
                                 run in examples/, standard error and standard
                                 output on one pipe

The expected files are worked out here from the records as they are laid
down, not by scanning, so they check both programs independently: each new
text goes into the bytes its record gives the old one, then NULs. The bytes
between records are stand-ins for the other commands of a script; they are
chosen so that they never look like a record signature.
"""

import json
import os
import re

HEAD = b"\x53\x43\x01\x00"  # four bytes the extractor never looks at

HEADER = ("// 文件上面一行作为参照，下面一行进行修改，两个斜杠代表注释，就像本句\r\n\r\n")


class Script:
    def __init__(self):
        self.data = bytearray(HEAD)
        self.blocks = []    # expected entry blocks, as text
        self.console = []   # expected console lines, as bytes
        self.number = 1
        self.speaker = None
        self.speaker_room = None
        self.entries = {}   # label: (speaker, text room, name room or None); rooms as (start, size)
        self.records = []   # (label, record offset, text, speaker name or None), in order

    def other(self, data):
        """Bytes of commands the extractor does not know."""
        assert b"\x04\x00" not in data and b"\x1d\x08" not in data
        self.data += data

    @staticmethod
    def _length(raw):
        assert len(raw) + 1 < 256, "a text and its NUL must fit the one-byte length"
        return bytes([len(raw) + 1])

    def _entry(self, suffix, text, room, speaker="", name_room=None):
        label = "%04d%s" % (self.number, suffix)
        self.number += 1
        self.entries[label] = (speaker, room, name_room)
        offset = room[0] - (8 if suffix == " Cho" else 4)
        self.records.append((label, offset, text, speaker[1:-1] if speaker else None))
        self.blocks.append("●%s●%s%s\r\n○%s○%s%s\r\n\r\n" % (label, speaker, text, label, speaker, text))

    def name(self, name):
        raw = name.encode("cp932")
        self.console.append(b"tabShowWord at %d" % len(self.data))
        self.speaker_room = (len(self.data) + 6, len(raw) + 1)
        self.data += b"\x00\x04\x00" + self._length(raw) + b"\x81\x94" + raw + b"\x00"
        self.speaker = "[" + name + "]"

    def word(self, text):
        raw = text.encode("cp932")
        self.console.append(b"tabShowWord at %d" % len(self.data))
        room = (len(self.data) + 4, len(raw) + 1)
        self.data += b"\x00\x04\x00" + self._length(raw) + raw + b"\x00"
        self._entry("", text, room, self.speaker or "", self.speaker_room if self.speaker else None)
        self.speaker = None

    def pause(self):
        """A tabShowWord of length 0: reported, but it carries no text."""
        self.console.append(b"tabShowWord at %d" % len(self.data))
        self.data += b"\x00\x04\x00\x00"

    def email(self, text):
        raw = text.encode("cp932")
        self.console.append(b"tabShowEmail at %d; info: %s" % (len(self.data), raw))
        room = (len(self.data) + 4, len(raw) + 1)
        self.data += b"\x3f\x04\x00" + self._length(raw) + raw + b"\x00"
        self._entry(" Msg", text, room)

    def choice(self, text, target):
        raw = text.encode("cp932")
        self.console.append(b"tabShowLoadGoto at %d; info: %s" % (len(self.data), raw))
        self.console.append(b"Cho_len =%d" % (len(raw) + 1))
        self.data += b"\x1d\x08" + (len(raw) + 1).to_bytes(2, "little")
        room = (len(self.data) + 4, len(raw) + 1)
        self.data += target.to_bytes(4, "little") + raw + b"\x00"
        self._entry(" Cho", text, room)



def script_of(entries):
    """A script of `entries`, each (kind, text, extra, key): "word" with its
    speaker's name as extra (or None), "email", or a choice with its target
    as extra; a record of another kind opens the script and stands after
    each entry."""
    s = Script()
    s.other(b"\x10\x02\x30\x00\x00\x00")
    for kind, text, extra, _ in entries:
        if kind == "word":
            if extra:
                s.name(extra)
            s.word(text)
        elif kind == "email":
            s.email(text)
        else:
            s.choice(text, extra)
        s.other(b"\x01\x02\x03")
    return s

def demo():
    s = Script()
    s.other(b"\x10\x02\x30\x00\x00\x00")
    s.word("雨の音で目が覚めた。")
    s.other(b"\x12\x01\x05")
    s.name("美咲")
    s.word("おはようございます、先輩。今日も早いですね～")
    s.name("拓海")
    s.word("ああ、おはよう。傘、持ってきた？")
    s.pause()
    s.other(b"\x20\x21\x22")
    s.email("件名：明日の予定　十時に駅前で待ってます①")
    s.name("美咲")
    s.email("（メールは既読のままだ）")
    s.word("……えっと、それじゃ行きましょうか。")
    s.choice("傘を貸す", 0x0200)
    s.choice("黙って見送る", 0x0280)
    s.other(b"\x11\x00\x00\x00")
    s.word("ﾃｽﾄ: ASCII and halfwidth katakana ok!")
    s.other(b"\x01\x02\x03")
    return s


# The English translation: label -> (new speaker name or None, new text or
# None). One speaker is renamed, one entry is left as it is.
ENGLISH = {
    "0001": (None, "The rain woke me."),
    "0002": ("Saki", "Good morning! You're early again today."),
    "0003": (None, "Oh, morning. Got your umbrella?"),
    "0004 Msg": (None, "Re: tomorrow. 10:00 at the station!"),
    "0005 Msg": (None, "(The mail stays read.)"),
    "0006": ("Saki", "Um... shall we go, then?"),
    "0007 Cho": (None, "Lend it"),
    "0008 Cho": (None, "Just watch"),
}


NOTE = "// English, first pass. Names: 美咲 is Saki.\r\n"


def english_file(s, english=ENGLISH, note=NOTE + "\r\n"):
    """demo.txt filled in: every ○ line of `english` overwritten, after a note."""
    out = [HEADER, note]
    for block in s.blocks:
        reference, edit, _ = block.split("\r\n", 2)
        label = reference[1:reference.index("●", 1)]
        if label in english:
            name, text = english[label]
            speaker = "[%s]" % name if name else s.entries[label][0]
            edit = "○%s○%s%s" % (label, speaker, text)
        out.append("%s\r\n%s\r\n\r\n" % (reference, edit))
    return b"\xff\xfe" + "".join(out).encode("utf-16-le")


def english_script(s, english=ENGLISH):
    """demo.s with each new text in its room, NULs to the room's end."""
    data = bytearray(s.data)
    for label, (name, text) in english.items():
        _, room, name_room = s.entries[label]
        for new, place in ((text, room), (name, name_room)):
            if new is None:
                continue
            start, size = place
            raw = new.encode("cp932")
            assert len(raw) + 1 <= size, "%s: %r does not fit its room of %d" % (label, new, size)
            data[start:start + size] = raw + b"\x00" * (size - len(raw))
    return bytes(data)


VERSION = re.search(r"project\(quarlen VERSION ([0-9.]+)",
                    open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                      "CMakeLists.txt"), encoding="utf-8").read()).group(1)


def budget(s, room):
    """The most bytes a new text may take: the room less its NUL, or the
    whole room when a NUL follows it."""
    start, size = room
    end = start + size
    return size if end < len(s.data) and s.data[end] == 0 else size - 1


def po_string(keyword, text):
    """A PO string; these texts hold no line feed, CR, tab or backslash."""
    assert not re.search(r'[\r\n\t\\]', text)
    return '%s "%s"\n' % (keyword, text.replace('"', '\\"'))


def speakers_of(s, english=None):
    """The speakers of `s` in the order they first speak, each with its
    number of messages and the smallest budget of their names' rooms, and
    the new name `english` gives each renamed one."""
    speakers = {}  # name: [count, smallest budget]
    for label, _, _, speaker in s.records:
        if speaker:
            b = budget(s, s.entries[label][2])
            count, least = speakers.get(speaker, [0, b])
            speakers[speaker] = [count + 1, min(least, b)]
    renamed = {}
    for label, (new_name, _) in (english or {}).items():
        if new_name:
            renamed[s.entries[label][0][1:-1]] = new_name
    return speakers, renamed


def po_file(s, english=None):
    """demo.s as the PO writer makes it; with `english`, its msgstrs filled in."""
    name = "demo.s"
    out = ['# Translation of %s: the speaker names first (msgctxt "name"), then every\n' % name,
           "# text in the order of the script. An empty msgstr keeps the script's text.\n",
           'msgid ""\n', 'msgstr ""\n', '"Project-Id-Version: %s\\n"\n' % name,
           '"PO-Revision-Date: \\n"\n', '"Last-Translator: \\n"\n', '"Language-Team: \\n"\n',
           '"Language: %s\\n"\n' % ("en" if english else ""), '"MIME-Version: 1.0\\n"\n',
           '"Content-Type: text/plain; charset=UTF-8\\n"\n',
           '"Content-Transfer-Encoding: 8bit\\n"\n', '"X-Generator: quarlen %s\\n"\n' % VERSION]
    speakers, renamed = speakers_of(s, english)
    for speaker, (count, least) in speakers.items():
        out.append("\n#. speaker name of %d message%s; each of their records is checked\n"
                   % (count, "" if count == 1 else "s"))
        out.append("#. budget: %d bytes\n#, max-length:%d\n" % (least, least))
        out.append('msgctxt "name"\n' + po_string("msgid", speaker))
        out.append(po_string("msgstr", renamed.get(speaker, "")))
    for label, offset, text, speaker in s.records:
        b = budget(s, s.entries[label][1])
        out.append("\n")
        if speaker:
            out.append("#. speaker: %s\n" % speaker)
        out.append("#. budget: %d bytes\n#: %s:%d\n#, max-length:%d\n" % (b, name, offset, b))
        out.append('msgctxt "%s"\n' % label + po_string("msgid", text))
        new_text = (english or {}).get(label, (None, None))[1]
        out.append(po_string("msgstr", new_text or ""))
    return "".join(out).encode("utf-8")


def json_file(s, english=None, indent=None):
    """demo.s as the JSON writer makes it: one object a line. With
    `english`, filled in and dumped as a tool would, with `indent`."""
    objects = []
    for label, _, text, speaker in s.records:
        o = {"label": label}
        if speaker:
            o["name"] = speaker
        o["message"] = text
        o["max_bytes"] = budget(s, s.entries[label][1])
        if speaker:
            o["name_max_bytes"] = budget(s, s.entries[label][2])
        o["source"] = text
        new_name, new_text = (english or {}).get(label, (None, None))
        if new_name:
            o["name"] = new_name
        if new_text:
            o["message"] = new_text
        objects.append(o)
    if english:
        return (json.dumps(objects, ensure_ascii=False, indent=indent) + "\n").encode("utf-8")
    lines = ["  " + json.dumps(o, ensure_ascii=False, separators=(",", ":")) for o in objects]
    return ("[\n" + ",\n".join(lines) + "\n]\n").encode("utf-8")


def xml_text(text):
    """`text` as the XLIFF writer puts it in an element: "&", "<", ">"
    escaped, a CR as "&#13;", other control characters as their pictures."""
    text = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\r", "&#13;")
    return "".join(chr(0x2400 + ord(c)) if ord(c) < 0x20 and c not in "\t\n" else c for c in text)


def xliff_file(s, english=None):
    """demo.s as the XLIFF writer makes it; with `english`, its targets filled in."""
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n',
           '<xliff version="1.2" xmlns="urn:oasis:names:tc:xliff:document:1.2">\n',
           '  <file original="demo.s" source-language="ja" datatype="plaintext">\n',
           '    <header>\n',
           '      <tool tool-id="quarlen" tool-name="quarlen" tool-version="%s"/>\n' % VERSION,
           '      <note from="quarlen">The speaker names first (units "name N"), then every text in '
           "the order of the script. A unit without a target keeps the script's text; maxbytes is "
           "its budget in the game's code page.</note>\n",
           '    </header>\n', '    <body>\n']

    def unit(uid, b, source, target, notes):
        out.append('      <trans-unit id="%s" resname="%s" maxbytes="%d" size-unit="byte" '
                   'xml:space="preserve">\n' % (uid, uid, b))
        out.append("        <source>%s</source>\n" % xml_text(source))
        if target:
            out.append('        <target state="translated">%s</target>\n' % xml_text(target))
        for note in notes + ["budget: %d bytes" % b]:
            out.append('        <note from="quarlen">%s</note>\n' % xml_text(note))
        out.append("      </trans-unit>\n")

    speakers, renamed = speakers_of(s, english)
    for k, (speaker, (count, least)) in enumerate(speakers.items()):
        unit("name %d" % (k + 1), least, speaker, renamed.get(speaker),
             ["speaker name of %d message%s; each of their records is checked"
              % (count, "" if count == 1 else "s")])
    for label, _, text, speaker in s.records:
        unit(label, budget(s, s.entries[label][1]), text, (english or {}).get(label, (None, None))[1],
             ["speaker: %s" % speaker] if speaker else [])
    out.append("    </body>\n  </file>\n</xliff>\n")
    return "".join(out).encode("utf-8")


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    s = demo()
    with open(os.path.join(root, "examples", "demo.s"), "wb") as f:
        f.write(bytes(s.data))
    with open(os.path.join(root, "examples", "demo.txt"), "wb") as f:
        f.write(b"\xff\xfe" + (HEADER + "".join(s.blocks)).encode("utf-16-le"))
    with open(os.path.join(root, "examples", "demo_en.txt"), "wb") as f:
        f.write(english_file(s))
    with open(os.path.join(root, "examples", "demo_en.s"), "wb") as f:
        f.write(english_script(s))
    for name, data in (("demo.po", po_file(s)), ("demo_en.po", po_file(s, ENGLISH)),
                       ("demo.json", json_file(s)), ("demo_en.json", json_file(s, ENGLISH, 2)),
                       ("demo.xlf", xliff_file(s)), ("demo_en.xlf", xliff_file(s, ENGLISH))):
        with open(os.path.join(root, "examples", name), "wb") as f:
            f.write(data)
    console = b"In file: demo.s\n" + b"".join(line + b"\n" for line in s.console) + b"\n"
    os.makedirs(os.path.join(root, "tests", "data"), exist_ok=True)
    with open(os.path.join(root, "tests", "data", "demo_console.txt"), "wb") as f:
        f.write(console)


if __name__ == "__main__":
    main()
