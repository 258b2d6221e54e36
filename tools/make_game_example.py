#!/usr/bin/env python3
"""Assembles the small game of the README's whole-game round trip.

Usage (from the repository root):
    python3 tools/make_game_example.py

Writes, under examples/:
    game/scenario/ch01.s          the demo script
    game/scenario/ch02.s          a second chapter
    game/extras/omake.s           a bonus script nobody has translated yet; its one
                                  line is ch01's first, for `quarlen fill` to fill
    game_en/scenario/ch01.txt     the English translation of ch01 (demo_en.txt)
    game_en/scenario/ch02.txt     the English translation of ch02, one entry left
    game_new/scenario/ch01.s      what `quarlen insert game game_en game_new` must
    game_new/scenario/ch02.s      write, byte for byte; omake.s has no translation
                                  and is not written
    game_draft/scenario/ch01.txt  ch01 as a translator's first pass: game_en's, with
                                  one line too long for its room (the README's
                                  walkthrough)
    game_team/scenario/ch01.txt   ch01 as a second translator's branch left it: the
                                  first line as the first pass has it, and the last,
                                  which the first pass left (the README's merge)
    game_v2/scenario/ch01.s       ch01 as a game patch changed it: a message
                                  inserted, one word of a line changed, an e-mail
                                  taken out
    game_v2_en/scenario/ch01.txt  what `quarlen extract game_v2 game_en` must make
                                  of game_en/scenario/ch01.txt, byte for byte
    game_box/scenario/ch01.s      a scene whose messages are broken as the game's
                                  box shows them: 36 cells (18 full-width
                                  characters) a line, 3 lines at most, CR LF
    game_box_en/scenario/ch01.txt its English, each line on one line, some too
                                  wide for the box (the README's quarlen box,
                                  check, wrap and insert --wrap)

As in make_demo.py, the expected files are worked out from the records as
they are laid down, not by running the programs.
"""

import os

from make_demo import ENGLISH, HEADER, NOTE, Script, demo, english_file, english_script

REVIEW_HEADING = ("// quarlen: this line changed in the script; its earlier text and "
                  "translation, to review and copy onto the ○ line below:\r\n")
NOTES_HEADING = ("// quarlen: translations kept from an earlier version of the script, "
                 "whose entries are not in it any more\r\n")


def chapter_two():
    s = Script()
    s.other(b"\x10\x02\x31\x00\x00\x00")
    s.name("美咲")
    s.word("駅前は人でいっぱいだった。")
    s.word("先輩、こっちです！")
    s.choice("手を振る", 0x0300)
    s.choice("急ぐ", 0x0340)
    s.other(b"\x01\x02\x03")
    return s


CHAPTER_TWO_ENGLISH = {
    "0001": ("Saki", "The station was packed."),
    "0003 Cho": (None, "Wave"),
    "0004 Cho": (None, "Run"),
}


# The translator's first pass of ch01: one line too long for its budget of 36
# bytes, for the README's check --report and insert --partial.
DRAFT = dict(ENGLISH, **{"0006": ("Saki", "Um... well then, shall we get going, senpai?")})
# A second translator's branch: the same first line, and the one the first pass left.
TEAM = {"0001": DRAFT["0001"], "0009": (None, "Test: ASCII, halfwidth katakana ok!")}


def bonus():
    s = Script()
    s.other(b"\x10\x02\x32\x00\x00\x00")
    s.word("雨の音で目が覚めた。")
    s.other(b"\x01\x02\x03")
    return s


def patched_demo():
    """demo() as a patch of the game changed it, with the label each entry
    had before, or None for a new one; (label, "review") for a line changed
    a little, whose old translation is kept above it for review."""
    s = Script()
    old = []
    s.other(b"\x10\x02\x30\x00\x00\x00")
    s.word("雨の音で目が覚めた。")
    old.append("0001")
    s.word("まだ六時だ。")
    old.append(None)
    s.other(b"\x12\x01\x05")
    s.name("美咲")
    s.word("おはようございます、先輩。今日も早いですね～")
    old.append("0002")
    s.name("拓海")
    s.word("ああ、おはよう。鞄、持ってきた？")
    old.append(("0003", "review"))
    s.pause()
    s.other(b"\x20\x21\x22")
    s.email("件名：明日の予定　十時に駅前で待ってます①")
    old.append("0004 Msg")
    s.name("美咲")
    s.word("……えっと、それじゃ行きましょうか。")
    old.append("0006")
    s.choice("傘を貸す", 0x0200)
    old.append("0007 Cho")
    s.choice("黙って見送る", 0x0280)
    old.append("0008 Cho")
    s.other(b"\x11\x00\x00\x00")
    s.word("ﾃｽﾄ: ASCII and halfwidth katakana ok!")
    old.append("0009")
    s.other(b"\x01\x02\x03")
    return s, old


def merged_file(old_script, new_script, old_labels, english, note):
    """The old translation of `old_script` carried over to `new_script`:
    each entry that stood in the old script keeps its ○ line under its new
    label; a changed one has its old reference and translation as // lines
    above it; the translation of each entry that is gone becomes a note."""
    out = [HEADER]
    taken = set()
    for block, label in zip(new_script.blocks, old_labels):
        reference, _, _ = block.split("\r\n", 2)
        new_label = reference[1:reference.index("●", 1)]
        if label == "0001":
            out.append(note)  # the translator's note stood before the first block
        if isinstance(label, tuple):
            label = label[0]
            name, text = english[label]
            speaker, _, _ = old_script.entries[label]
            old_text = next(b for b in old_script.blocks if b.startswith("●%s●" % label))
            out.append(REVIEW_HEADING)
            out.append(old_text.split("\r\n", 1)[0].replace("●", "// ●", 1) + "\r\n")
            out.append("// ○%s○%s%s\r\n" % (label, "[%s]" % name if name else speaker, text))
            out.append(block)
            taken.add(label)
        elif label in english:
            taken.add(label)
            name, text = english[label]
            speaker = "[%s]" % name if name else old_script.entries[label][0]
            out.append("%s\r\n○%s○%s%s\r\n\r\n" % (reference, new_label, speaker, text))
        else:
            out.append(block)
    out.append(NOTES_HEADING)
    for label, (name, text) in english.items():
        if label in taken:
            continue
        speaker, _, _ = old_script.entries[label]
        old_text = next(b for b in old_script.blocks if b.startswith("●%s●" % label))
        out.append(old_text.split("\r\n", 1)[0].replace("●", "// ●", 1) + "\r\n")
        new_speaker = "[%s]" % name if name else speaker
        out.append("// ○%s○%s%s\r\n" % (label, new_speaker, text))
    return "".join(out)


# The box of game_box: its messages' lines hold 18 full-width characters.
BOX_WIDTH, BOX_LINES = 36, 3


def boxed_scene():
    """A scene whose messages break their lines with CR LF at the box's edge."""
    lines = {
        "0001": ["朝の駅前は、いつもより少しだけ静かで", "改札の向こうに先輩の姿が見えた。"],
        "0002": ["おはよう。今日は早いな、何かあったか", "それとも眠れなかったのか？"],
        "0003": ["実は、昨日の夜に届いたメールのことで", "どうしても先輩に相談したいことがあっ",
                 "て、早く来てしまいました。"],
        "0004": ["二人は並んで歩き出した。"],
        "0005": ["わかった。歩きながら聞くよ、急いでな", "いから、ゆっくり話してくれ。"],
    }
    speakers = {"0001": "美咲", "0002": "拓海", "0003": "美咲", "0005": "拓海"}
    s = Script()
    s.other(b"\x10\x02\x33\x00\x00\x00")
    for label, text in lines.items():
        assert all(len(line.encode("cp932")) <= BOX_WIDTH for line in text) and len(text) <= BOX_LINES
        if label in speakers:
            s.name(speakers[label])
        s.word("\r\n".join(text))
    s.choice("話を聞く", 0x0400)
    s.choice("先に行く", 0x0440)
    s.other(b"\x01\x02\x03")
    return s


# Its English: two lines too wide for the box, which wrap; one that fits.
BOXED_ENGLISH = {
    "0001": ("Saki", "The station was quiet that morning; senpai stood past the gate."),
    "0002": ("Taku", "Morning. You're early. Couldn't you sleep?"),
    "0003": ("Saki", "It's about an e-mail from last night. I had to ask you, so I came early."),
    "0004": (None, "They set off."),
}


def boxed_english_file(s, english):
    """english_file for texts that span lines: each ● line runs to the ○
    line, and each translation stands on its ○ line alone."""
    out = [HEADER]
    for block in s.blocks:
        reference = block[:block.index("\r\n○") + 2]
        label = reference[1:reference.index("●", 1)]
        if label in english:
            name, text = english[label]
            speaker = "[%s]" % name if name else s.entries[label][0]
            block = "%s○%s○%s%s\r\n\r\n" % (reference, label, speaker, text)
        out.append(block)
    return utf16("".join(out))


def write(root, path, data):
    path = os.path.join(root, "examples", path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    one, two, extra = demo(), chapter_two(), bonus()
    write(root, "game/scenario/ch01.s", bytes(one.data))
    write(root, "game/scenario/ch02.s", bytes(two.data))
    write(root, "game/extras/omake.s", bytes(extra.data))
    write(root, "game_en/scenario/ch01.txt", english_file(one))
    write(root, "game_en/scenario/ch02.txt", english_file(two, CHAPTER_TWO_ENGLISH, note=""))
    write(root, "game_draft/scenario/ch01.txt", english_file(one, DRAFT))
    write(root, "game_team/scenario/ch01.txt", english_file(one, TEAM, note=""))
    write(root, "game_new/scenario/ch01.s", english_script(one))
    write(root, "game_new/scenario/ch02.s", english_script(two, CHAPTER_TWO_ENGLISH))
    patched, old_labels = patched_demo()
    write(root, "game_v2/scenario/ch01.s", bytes(patched.data))
    write(root, "game_v2_en/scenario/ch01.txt",
          utf16(merged_file(one, patched, old_labels, ENGLISH, NOTE)))
    boxed = boxed_scene()
    for label, (_, text) in BOXED_ENGLISH.items():
        assert len(text) < boxed.entries[label][1][1], label  # it fits its room, with a byte to spare
    write(root, "game_box/scenario/ch01.s", bytes(boxed.data))
    write(root, "game_box_en/scenario/ch01.txt", boxed_english_file(boxed, BOXED_ENGLISH))


if __name__ == "__main__":
    main()
