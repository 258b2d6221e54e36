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
    tests/data/demo_console.txt  the console of `quarlen-extract demo.s demo.txt`
                                 run in examples/, standard error and standard
                                 output on one pipe

The expected files are worked out here from the records as they are laid
down, not by scanning, so they check both programs independently: each new
text goes into the bytes its record gives the old one, then NULs. The bytes
between records are stand-ins for the other commands of a script; they are
chosen so that they never look like a record signature.
"""

import os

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


def english_file(s):
    """demo.txt filled in: every ○ line overwritten but the last, and a note."""
    out = [HEADER, "// English, first pass. Names: 美咲 is Saki.\r\n\r\n"]
    for block in s.blocks:
        reference, edit, _ = block.split("\r\n", 2)
        label = reference[1:reference.index("●", 1)]
        if label in ENGLISH:
            name, text = ENGLISH[label]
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
    console = b"In file: demo.s\n" + b"".join(line + b"\n" for line in s.console) + b"\n"
    os.makedirs(os.path.join(root, "tests", "data"), exist_ok=True)
    with open(os.path.join(root, "tests", "data", "demo_console.txt"), "wb") as f:
        f.write(console)


if __name__ == "__main__":
    main()
