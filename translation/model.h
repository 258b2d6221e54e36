// A translation file as every format holds it, read from the file alone:
// for each entry its label, its reference (what the script said when the
// file was written) and what the translator wrote. One merge works on
// this model for every format.
#ifndef QUARLEN_TRANSLATION_MODEL_H_
#define QUARLEN_TRANSLATION_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/scanner.h"

namespace quarlen {

// What a translator wrote for one entry, or for one speaker name.
struct Translation {
  bool has_text = false;
  std::u16string text;  // the new text
  // Whether `text` is the whole ○ line after its label, the "[NAME]" of a
  // speaker included, as the text format keeps it when read alone.
  bool whole_line = false;
  bool has_name = false;
  std::u16string name;  // the record's new speaker name, without brackets
  bool name_review = false;  // that name marked for review apart from the text (PO)
  bool review = false;  // marked for review: never put in until cleared
  // The reference of the earlier version of the line this translation was
  // made for, where a merge kept it on a changed line for review.
  bool has_previous = false;
  std::u16string previous;     // that reference's text, as the file's reference keeps it
  std::string previous_label;  // its label then, in UTF-8
  std::vector<std::string> comments;  // the translator's comment lines, whole, in UTF-8
  std::string extra;  // what only this format has a place for, in its own syntax

  // Whether it holds anything a translator wrote.
  bool holds_work() const {
    return has_text || has_name || review || !comments.empty() || !extra.empty();
  }
};

// One entry of a translation file.
struct ModelEntry {
  std::string label;   // "0002 Msg"
  RecordKind kind = RecordKind::kShowWord;
  uint32_t number = 0;  // the label's number
  size_t line = 0;      // where it starts in the file, from 1; 0 when unknown
  // Its reference: the text, with "[speaker]" before it where the file
  // knows the speaker. Without a reference (a client dropped it) the entry
  // pairs only through a record of what was written.
  bool has_reference = true;
  bool speaker_known = true;
  bool kind_known = true;  // false where the file gives no label
  std::u16string reference;
  size_t text_at = 0;  // where the text starts in it, after a "[speaker]" the file tells apart
  bool numbered_by_place = false;  // no label in the file: its number is its place
  Translation translation;
  std::string original;  // the entry as the file had it, for a format whose notes keep it so
};

// A whole translation file.
struct TranslationModel {
  std::vector<ModelEntry> entries;  // in the file's order
  // Speaker names translated once for all their records (PO), by name.
  std::vector<std::pair<std::u16string, Translation>> names;
  // The file keeps speakers apart from the texts they say (PO): a
  // reference without "[speaker]" is a text alone, whoever speaks it.
  bool speakers_apart = false;
  std::string header;                 // the file's own header, kept as it was
  std::vector<std::string> trailing;  // comment lines after the last entry, UTF-8
  std::string obsolete;               // notes the file held already, as they stood
  // What the file holds that its writer does not write again (a
  // workbook's other sheets, ...), each said for a translator.
  std::vector<std::string> unkept;
};

// The number of a label ("0002 Msg": 2), or 0 for one that is not a label.
uint32_t label_number(std::string_view label);

// The key of a reference: its kind and content, a CR before a LF left
// out (an editor may change line breaks). Equal references, equal keys.
uint64_t reference_key(RecordKind kind, std::u16string_view reference);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_MODEL_H_
