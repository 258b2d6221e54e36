// The translation file as gettext PO, for translation platforms and
// editors. UTF-8: a header entry, then one entry per distinct speaker name
// (msgctxt "name"), then one entry per entry of the script, in its order:
//
//   #. speaker: 美咲
//   #. budget: 44 bytes
//   #: scenario/ch01.s:10
//   #, max-length:44
//   msgctxt "0002"
//   msgid "おはようございます、先輩。今日も早いですね～"
//   msgstr ""
//
// An empty msgstr leaves its text as the script has it. A speaker name is
// translated once for every record that carries it, and its budget is the
// smallest of their rooms. PO editors treat a CR as part of a line break,
// so a CR of a text is written as U+240D "␍", which neither code page can
// hold; reading takes "␍" and the "\r" escape back as the CR.
#ifndef QUARLEN_TRANSLATION_PO_FILE_H_
#define QUARLEN_TRANSLATION_PO_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "script/entries.h"
#include "translation/file_encoding.h"
#include "translation/merge_result.h"
#include "translation/txt_reader.h"

namespace quarlen {

// The character that stands for a CR in a PO file's texts.
constexpr char16_t kPoCarriageReturn = 0x240D;

// The msgctxt of the speaker names' entries.
constexpr char kPoNameContext[] = "name";

// Writes the whole PO file of the script of `size` bytes at `data` to
// `out`; `script_name` is its path relative to the game folder, as "#:"
// shows it. Returns the number of entries.
size_t write_po_file(const unsigned char* data, size_t size, std::string_view script_name,
                     std::string* out);

// Reads the PO file `file` against the entries of the script of `size`
// bytes at `data`: the
// edits it asks for, with spans into `units`, and its problems, each with
// the line of its entry and the entry's label. False, with `err`, when the
// file is not UTF-8 (or UTF-16 with a byte-order mark) at all.
bool read_po_file(std::string_view file, const unsigned char* data, size_t size,
                  const std::vector<ScriptEntry>& entries, TranslationText* units,
                  TranslationEdits* edits, std::string* err);

// Carries the PO file `file` over to the script at `data`, as
// merge_translation_file does: left untouched when it reads as that
// script's file without a problem; otherwise each new entry whose
// reference (kind, speaker, text) stood in the old file, in the same order,
// takes its msgstr, fuzzy flag and translator's comments, each speaker
// name its translation, and every translation that finds no place is kept
// as an obsolete "#~" entry at the end, after those the file had already.
// The old header stays as it was. False, with `err`, when the old file
// cannot be read.
bool merge_po_file(std::string_view file, const unsigned char* data, size_t size,
                   std::string_view script_name, Merge* result, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_PO_FILE_H_
