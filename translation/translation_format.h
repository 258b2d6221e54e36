// The kinds of translation file, chosen by the file's extension, and the
// three things every kind does on memory: be written for a script, be put
// back into it, and be carried over to a new version of the script.
//
// This table is the only list of the kinds: the programs read it, and the
// page is given it by its module (web/bindings.cc, qw_tables), its
// names, extensions and labels, its select and its checks built from it;
// tools/check_format_names.py fails where web/, tools/ or .ci/ write a
// kind's name, extension or number of their own. Adding a kind touches
// nine files, four of them new:
//   1. its files, translation/NAME_file.h, NAME_reader.cc and
//      NAME_writer.cc (new), and their sources in CMakeLists.txt;
//   2. its enumerator in TranslationFormat and kTranslationFormats below,
//      its row in kFormats and its label in format_label
//      (translation_format.cc);
//   3. its tests, translation/NAME_file_test.cc (new), in
//      tests/CMakeLists.txt's list;
//   4. its section in docs/formats.md.
// The programs, the page (its select, its reading of a file by its
// extension, its marks of what a kind cannot carry), the tools and CI
// take it from the table with no change of their own; web/i18n.js may
// give its label in Chinese, a tenth.
#ifndef QUARLEN_TRANSLATION_TRANSLATION_FORMAT_H_
#define QUARLEN_TRANSLATION_TRANSLATION_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/encode.h"
#include "translation/box.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/merge.h"
#include "translation/merge_result.h"
#include "translation/model.h"
#include "translation/txt_reader.h"

namespace quarlen {

// The translation file's kind: the two-line text file, gettext PO, JSON,
// XLIFF 1.2, a workbook (.xlsx).
enum class TranslationFormat { kText, kPo, kJson, kXliff, kXlsx };

// The kinds of this build, in the order the command line lists them: the
// workbook is in the builds that have its libraries (QUARLEN_XLSX).
constexpr TranslationFormat kTranslationFormats[] = {TranslationFormat::kText, TranslationFormat::kPo,
                                                     TranslationFormat::kJson, TranslationFormat::kXliff,
#if QUARLEN_XLSX
                                                     TranslationFormat::kXlsx,
#endif
};

// One format: its names and what it does, each a function of its own
// file pair. Adding a format is one file pair and one row of the table.
struct Format {
  TranslationFormat format;
  const char* name;       // as --format spells it: "txt", "po", "json", "xliff", "xlsx"
  const char* extension;  // with its dot: ".txt", ".po", ".json", ".xlf", ".xlsx"
  // Another extension its files are known by, read as this kind but never
  // written: ".xliff" for XLIFF; null for the others.
  const char* other_extension;
  bool any_order;  // whether its inserter takes the entries in any order, as PO's by msgctxt
  // Whether read_edits takes the file's buffer over, to decode or parse it
  // in place: nothing of the file's bytes is left to read again.
  bool takes_buffer;
  // Whether extract keeps a record of what it wrote beside the file
  // (".NAME.quarlen", see merge.h), to pair by when a tool that fills such
  // files in drops their references.
  bool keeps_record;
  // How the names of the files that keep its unplaced notes beside it end
  // (NAME.unplaced.json, NAME.2.unplaced.json, ...), for a format that keeps
  // them in files of their own; null for one that keeps them in the file.
  const char* unplaced_suffix;
  // Writes the file for the script (its `entries`): fresh when `carried`
  // is null, else with what `carried` takes from an old file, whose notes
  // go to `unplaced` for a format that keeps them in a file of their own.
  // Returns the number of entries.
  size_t (*write)(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                  std::string_view script_name, const Carried* carried, std::string* file,
                  std::string* unplaced);
  // Reads the file (held as for insert_translation_file) against the
  // script: its edits, with spans into `units`, and its problems. A format
  // that reads the file in place (takes_buffer) takes `buffer` over; the
  // others read it where it is and leave it. False, with `err`, when it
  // cannot be read.
  bool (*read_edits)(FileMemory* buffer, size_t bytes, const unsigned char* data, size_t size,
                     const std::vector<ScriptEntry>& entries, TranslationText* units,
                     TranslationEdits* edits, std::string* err);
  // Reads the file alone into the model: `file` its bytes, `text` its
  // units as read_edits left them (the text format's), `hints` the new
  // script's reference keys.
  bool (*read_model)(std::string_view file, const TranslationText& text,
                     const KeySet& hints, TranslationModel* model,
                     std::string* err);
  // Puts back what a client dropped from a file that still reads as the
  // script's: the number of entries mended, the file in `out`.
  size_t (*restore)(std::string_view file, const unsigned char* data, size_t size,
                    const std::vector<ScriptEntry>& entries, std::string* out);
  // The notes a file keeps where the inserter does not read them.
  size_t (*count_notes)(std::string_view file);
  // What the format cannot carry of a translation, as problems.
  void (*check_carries)(const Translation& t, std::u16string_view script_text,
                        const std::string& label, std::vector<Problem>* problems);
};

// Whether writing the file that `old` was read from again keeps all it
// holds: false, with `err` naming what would be lost, and then it is not
// to be written.
bool rewrite_keeps_all(const TranslationModel& old, std::string* err);

// The row of `format`.
const Format& format_row(TranslationFormat format);

// The `n`th file (from 1) that keeps the unplaced notes of the translation
// file `path` of `format` beside it: "tr/ch01.unplaced.json", then
// "tr/ch01.2.unplaced.json", and so on; empty for a format that keeps its
// notes in the file itself.
std::string unplaced_notes_path(TranslationFormat format, std::string_view path, int n);

// Whether `name` is that of a file of unplaced notes of any kind, in any
// case: it belongs to the translation file beside it.
bool is_unplaced_notes_name(std::string_view name);

// The kind a file's name asks for by its extension, in any case: ".txt",
// ".po", ".json", ".xlf" or ".xliff", ".xlsx". False for any other name.
bool format_of_path(std::string_view path, TranslationFormat* format);

// The length of the extension by which `path` names its kind, in any case
// (see format_of_path); 0 for a name of no kind.
size_t format_extension_size(std::string_view path);

// Every extension of this build's kinds, for a message:
// ".txt, .po, .json, .xlf, .xliff or .xlsx".
std::string format_extension_list();

// The kind a file's first bytes say it is, whatever its name: a workbook
// (a zip archive, "PK\3\4"); else, read as UTF-8 (with or without its
// byte-order mark) or as UTF-16 with one, past any blanks: XLIFF
// ("<?xml", "<xliff"), JSON ("[", "{"), PO ("#", "msgid", "msgctxt"), the
// text file ("//", "●", or anything else in UTF-16). False when they say
// none of these.
bool format_of_content(std::string_view bytes, TranslationFormat* format);

// Why a file named as one of `format` cannot be read as one, when its first
// bytes say it is of another kind: "it is not JSON: it looks like a PO file
// (it starts with "#"); rename it to end in .po". False, `err` left as it
// is, when they say no other kind.
bool misnamed_file(TranslationFormat format, std::string_view bytes, std::string* err);

// The extension of a kind, with its dot: ".txt", ".po", ".json", ".xlf", ".xlsx".
const char* format_extension(TranslationFormat format);

// What a translator reads of a kind beside its extensions, in the
// page's select: "Text", "gettext PO", "JSON", "XLIFF 1.2", "Workbook".
const char* format_label(TranslationFormat format);

// The name as --format spells it ("txt", "po", "json", "xliff", "xlsx"), and its parsing.
const char* format_name(TranslationFormat format);
bool parse_format(std::string_view name, TranslationFormat* format);

// Writes the translation file of `format` for the script of `size` bytes
// at `data` to `out`, which is replaced: for kText the bytes that
// quarlen-extract writes. `script_name` is the script's path within the
// game, in UTF-8, for the kinds that name it. Returns the number of entries.
size_t write_translation_file(TranslationFormat format, const unsigned char* data, size_t size,
                              std::string_view script_name, std::string* out);

// Writes the translation file of `format` that holds `translations`, one
// per entry of the script (texts alone, and each record's own name): what
// quarlen-insert reads back as exactly these. What the format cannot carry
// goes to `problems`, and then nothing is written. With `notes`, a model
// of a file of this format, its trailing lines and obsolete entries (the
// notes of an earlier merge) are written as a merge writes them.
bool compose_translation_file(TranslationFormat format, const unsigned char* data, size_t size,
                              std::string_view script_name,
                              const std::vector<Translation>& translations, std::string* out,
                              std::vector<Problem>* problems,
                              const TranslationModel* notes = nullptr);

// Reads the translation file of `format` whose `bytes` bytes are held in
// `buffer` (room for bytes / 2 + 1 units; the buffer is taken over) and
// puts its translations into the script, in place, as insert_translation
// does, in `mode`. False, with `err` saying why (without the file name),
// when the file cannot be read at all, and then in no mode is the script
// to be written; its problems otherwise go to `result`. With `box`, each
// changed text and name is also measured against its box, the warnings in
// result->box_warnings, and wrapped first when it asks for that.
bool insert_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                             unsigned char* data, size_t size, Codepage cp, Insertion* result,
                             std::string* err, InsertMode mode = InsertMode::kWhole,
                             const BoxWork* box = nullptr);

// The translations that a file keeps where the inserter does not read
// them, as merge_translation_file leaves them: for kText the "// ○label○"
// notes below kNotesHeading, for kPo the obsolete "#~" entries that have a
// msgstr, for kJson the objects of a file of unplaced translations
// (NAME.unplaced.json beside the JSON file, which itself keeps none), for
// kXliff the units of its notes group that have a target, for kXlsx its
// rows "note N" that have a translation.
// `file` is the file's bytes as read; one that cannot be read counts none.
size_t count_notes(TranslationFormat format, std::string_view file);

// Carries the translation file of `format` (held as for
// insert_translation_file) over to the script at `data`, the same for
// every format: left untouched (but for what the format's restore puts
// back) when the file, read alone, is still that script's: its entries
// the script's label for label (see Format::any_order) and their
// references the script's, by their own or by `record`; a file that cannot
// be read alone is left so when the inserter reads it without a problem;
// otherwise its entries, in the order of their labels, pair with the new
// entries of the same reference as a diff pairs lines, a paired entry
// keeps what the translator wrote, and whatever finds no place is kept as
// notes. `record` is what quarlen extract wrote into the old file, if
// kept (see merge.h), for entries whose references a client dropped.
// False, with `err`, when the old file cannot be read or paired without a
// guess, and then nothing is to be written.
bool merge_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                            const unsigned char* data, size_t size, std::string_view script_name,
                            const ReferenceRecord* record, Merge* result, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TRANSLATION_FORMAT_H_
