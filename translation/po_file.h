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
#include "translation/merge.h"
#include "translation/model.h"
#include "translation/piece_output.h"
#include "translation/txt_reader.h"

namespace quarlen {

// The character that stands for a CR in a PO file's texts.
constexpr char16_t kPoCarriageReturn = 0x240D;

// The msgctxt of the speaker names' entries.
constexpr char kPoNameContext[] = "name";

// What follows a label in the msgctxt of a record's own speaker name, for a
// record named apart from the rest of its speaker's: "0002 name".
constexpr std::u16string_view kRecordNameSuffix = u" name";

// Writes the whole PO file of the script of `size` bytes at `data` to
// `out`; `script_name` is its path relative to the game folder, as "#:"
// shows it. Returns the number of entries.
size_t write_po_file(const unsigned char* data, size_t size, std::string_view script_name,
                     std::string* out);
// The same, handed to `put` a piece at a time (translation/piece_output.h);
// `entries` gets their number. False when a piece could not be written.
bool write_po_file_in_pieces(const unsigned char* data, size_t size, std::string_view script_name,
                             const PutBytes& put, size_t* entries);

// Reads the PO file `file` against the entries of the script of `size`
// bytes at `data`: the
// edits it asks for, with spans into `units`, and its problems, each with
// the line of its entry and the entry's label. False, with `err`, when the
// file is not UTF-8 (or UTF-16 with a byte-order mark) at all.
bool read_po_file(std::string_view file, const unsigned char* data, size_t size,
                  const std::vector<ScriptEntry>& entries, TranslationText* units,
                  TranslationEdits* edits, std::string* err);

// Reads the PO file `file` alone into `model`: the header, each speaker
// name's entry, each labelled entry with its speaker ("#. speaker: ") and
// msgid as its reference, its msgstr, fuzzy flag and translator's
// comments, the loose comments and the obsolete entries as they stood.
// False, with `err`, when it cannot be read.
bool read_po_model(std::string_view file, TranslationModel* model, std::string* err);

// Writes the PO file of the script with what `carried` takes from the old
// file: its header, names and translations; every translation that finds
// no place becomes an obsolete "#~" entry at the end, before those the
// file had already. `entries` are the script's.
void write_po_merged(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                     std::string_view script_name, const Carried& carried, std::string* out);

// Puts back into the PO file `file`, which reads as the script's, the
// budgets that a client dropped from its entries (gettext's own tools drop
// the "#, max-length:N" flags): a "#. budget: N bytes" comment and the
// flag, each where the writer puts it. Every other line stays byte for
// byte. Returns the number of lines added or mended, with the new file in
// `out`; 0, with `out` as it was, when none is missing (or the file is not
// UTF-8, which is not mended).
size_t restore_po_budgets(std::string_view file, const unsigned char* data, size_t size,
                          const std::vector<ScriptEntry>& entries, std::string* out);

// The obsolete "#~" entries of the PO file `file` that have a msgstr, as
// merge_po_file keeps the translations that found no place; none when the
// file is neither UTF-8 nor UTF-16.
size_t count_po_notes(std::string_view file);

// What a PO file cannot carry of the translation `t` of the entry
// `label`: half of a surrogate pair, "␍" (which reads back as a CR), an
// empty text (an empty msgstr keeps the script's).
void check_po_carries(const Translation& t, std::u16string_view script_text,
                      const std::string& label, std::vector<Problem>* problems);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_PO_FILE_H_
