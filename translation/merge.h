// Carrying a translation file over to a new version of its script, the
// same for every format: the old file's entries, taken in the order of
// their labels whatever order a client left them in, are paired with the
// new entries of the same reference (kind, speaker, text) as a diff pairs
// lines, and a paired entry keeps what the translator wrote. Whatever
// finds no place is handed to the format's writer as notes.
#ifndef QUARLEN_TRANSLATION_MERGE_H_
#define QUARLEN_TRANSLATION_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/entries.h"
#include "translation/merge_result.h"
#include "translation/model.h"
#include "translation/piece_output.h"

namespace quarlen {

// What a merged file takes from its old one, for the format's writer.
struct Carried {
  const TranslationModel* old = nullptr;
  std::vector<const Translation*> entries;  // by new entry: its old translation, or null
  std::unordered_map<std::u16string, const Translation*> names;  // by speaker still speaking
  std::vector<const ModelEntry*> unplaced;  // entries with work and no place, in label order
  // The old translations of changed lines, marked for review with their
  // earlier reference; `entries` points into it.
  std::vector<Translation> for_review;
  std::vector<const std::pair<std::u16string, Translation>*> unplaced_names;
};

// The references quarlen extract wrote into a translation file, kept
// beside it, so that a merge can pair entries whose references a client
// dropped. Indexed by the label's number less one.
struct ReferenceRecord {
  std::vector<uint64_t> full;       // reference_key of "[speaker]text"
  std::vector<uint64_t> text_only;  // reference_key of the text alone
  std::vector<uint64_t> bare;       // the same without the kind: bare_key of the text
  // What was written of each entry, where the record keeps it (none in a
  // record written without): its kind, which with its number makes its
  // label, and its text, the script's. A merge takes them for an entry
  // whose file lost its label or its source.
  std::vector<RecordKind> kinds;
  std::vector<std::u16string> sources;
  // The translation file it was written with, by its size and hash; a
  // record of an older version says nothing of it (`tied` false).
  bool tied = false;
  uint64_t file_size = 0;
  uint64_t file_hash = 0;
};

// Reference keys as a set, made on the first question: a reader that
// never asks makes none.
class KeySet {
 public:
  explicit KeySet(const std::vector<uint64_t>* keys) : keys_(keys) {}

  // Whether `key` is one of them.
  bool contains(uint64_t key) const;

 private:
  const std::vector<uint64_t>* keys_;
  // The keys in a table probed in place (they are hashes: their low bits
  // spread them), 0 for an empty slot; the key 0 itself apart.
  mutable std::vector<uint64_t> slots_;
  mutable size_t mask_ = 0;
  mutable bool zero_ = false;
  mutable bool made_ = false;
};

// The key of a text whose kind the file does not say.
uint64_t bare_key(std::u16string_view text);

// The record of the script of `size` bytes at `data`, and its file's bytes.
ReferenceRecord record_of_script(const unsigned char* data, size_t size,
                                 const std::vector<ScriptEntry>& entries);
// Makes the full keys of `script` those of "[name]text" decoded as one
// line, as the text format writes it: where a name ends in a lead byte,
// its last character takes the "]".
void join_speakers(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                   ReferenceRecord* script);
// Gives `record`, the script's, the kind and the text of each of its
// `entries` at `data`, as quarlen extract keeps them beside a JSON file.
void add_sources(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                 ReferenceRecord* record);
std::string write_record(const ReferenceRecord& record);
// What write_record writes of the record of the script at `data` (its
// `entries`) with its sources, tied to the file of `file_size` bytes and
// hash `file_hash`, handed to `put` a piece at a time: each entry's text is
// decoded where its line is written, and nothing is held whole. False when
// a piece could not be written.
bool write_script_record_in_pieces(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                                   uint64_t file_size, uint64_t file_hash, const PutBytes& put);
// False when `bytes` are not a record.
bool read_record(std::string_view bytes, ReferenceRecord* record);

// Gives each entry of `old` what `record`, the record of what was written
// into it, keeps and the file lost: its label (and so its kind), and its
// reference, the text it was written for, as the file would have held
// them; a message that is that text once more is then no translation, as
// the readers take it. Pairing, review and notes then go as for a file
// that lost nothing. Nothing changes where the record keeps no texts or
// does not describe the file, nor for an entry whose own label names
// another kind than the record's.
void complete_from_record(const ReferenceRecord& record, TranslationModel* old);

// Whether the old file's entries are the script's, label for label (in
// the script's order unless `any_order`), each that holds its own
// reference the script's entry of its label: with references_agree, the
// file is still the script's, its problems are the translator's to fix
// and the merge leaves it as it is.
bool same_entries(const TranslationModel& old, const ReferenceRecord& script, bool any_order);

// Whether every entry of `old` has the reference of the script's entry of
// its label (`script`), by its own reference or, where it has none, by
// the record of what was written into it; false where neither can tell.
bool references_agree(const TranslationModel& old, const ReferenceRecord& script,
                      const ReferenceRecord* record);

// Pairs `old` with the script whose record is `script` (entries and
// speakers of `entries` at `data`). `record`, when not null, is what
// quarlen extract wrote into the old file. False, with `err` saying how to
// go on, when an entry with work has no reference to pair by. Fills the
// counts of `counts`: entries, carried, fresh, notes.
bool merge_model(const TranslationModel& old, const unsigned char* data,
                 const std::vector<ScriptEntry>& entries, const ReferenceRecord& script,
                 const ReferenceRecord* record, Carried* carried, Merge* counts,
                 std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_MERGE_H_
