// Reading a filled-in translation text file against the script it was made
// from. The blocks stand in the order of the script's entries:
//
//   ●N●PT     the reference line, exactly as the extractor wrote it (a text
//             that holds line feeds spans several lines)
//   ○N○...    either the reference content again (the entry is unchanged)
//             or, on this one line, the translation: with a speaker, the
//             reference's "[name]" or a new "[NAME]", then the text
//
// Lines end at LF, and a CR right before the LF belongs to the break. Empty
// lines, lines of spaces and tabs, and lines that start with "//" may stand
// before each ● and ○ line and after the last block. Anything else is a
// problem, reported with its line number, and every problem of the file is
// reported, so that a translator can fix them in one go.
#ifndef QUARLEN_TRANSLATION_TXT_READER_H_
#define QUARLEN_TRANSLATION_TXT_READER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "script/entries.h"
#include "translation/file_encoding.h"

namespace quarlen {

// What a problem is about, for a report that sorts them.
enum class ProblemKind {
  kFile,        // the file itself: a block, a line, a reference (the readers')
  kOverBudget,  // a new text or name takes more bytes than its room holds
  kNoCode,      // a character without a code in the code page, or a NUL
  kNameMarker,  // a message text that would open with the name marker
  kReview,      // not a problem: a translation marked fuzzy, and so not used
  kBox,         // a warning: a text wider than its box, or with more lines than it holds
};

// Something in the translation file that keeps the script from being written.
struct Problem {
  size_t line = 0;      // from 1; 0 for the end of the file
  std::string label;    // the entry's label ("0012 Msg"), or empty
  std::string message;  // what is wrong, in UTF-8
  ProblemKind kind = ProblemKind::kFile;
  size_t needed = 0;    // kOverBudget: the bytes the text takes; kBox: a line's cells, or the lines
  size_t budget = 0;    // kOverBudget: the most bytes that fit; kBox: the box's width, or its lines
  std::string reference = {};    // the entry's text or name in the script, UTF-8, where known
  std::string translation = {};  // what the file gives for it, UTF-8, where known
};

// Units [begin, end) of the translation text.
struct Span {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
};

// A block that changes its entry's text, its speaker's name, or both.
struct EntryEdit {
  size_t entry = 0;          // index into the script's entries
  size_t line = 0;           // the ○ line
  size_t line_begin = 0;     // its first unit, where columns count from
  bool text_changed = false;
  bool name_changed = false;
  Span text;                 // the new text, when changed
  Span name;                 // the new name without brackets, when changed
};

// What the file asks for.
struct TranslationEdits {
  std::vector<EntryEdit> edits;    // changed entries, in order
  std::vector<Problem> problems;   // in line order, those at the end of the file last
  size_t blocks = 0;               // entries with a readable block
  size_t unchanged = 0;            // of those, the ones that change nothing
  size_t fuzzy = 0;                // translations marked fuzzy, and so not used (PO)
  size_t notes = 0;                // translations the file keeps aside, counted as read (PO)
  std::vector<Problem> reviews;    // those translations, as kReview rows, in line order
  // The line of each entry of the script in the file (its ○ line, its PO
  // entry, its JSON object), changed or not; 0 where the file holds none.
  std::vector<size_t> lines;
};

// The line before the earlier reference and translation of a changed
// line, which a merge keeps above its block for review: such a block that
// still holds the script's text counts as one to review.
extern const char16_t kReviewHeading[];

// Matches `text` against the entries of the script `data`.
TranslationEdits read_translation(const TranslationText& text, const unsigned char* data,
                                  const std::vector<ScriptEntry>& entries);

// The label of entry `index` ("0001", "0002 Msg", ...).
std::string entry_label(const std::vector<ScriptEntry>& entries, size_t index);

// The column (from 1, in characters) of unit `at` in the line that starts at
// unit `line_begin`.
size_t column_of(const TranslationText& text, size_t line_begin, size_t at);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TXT_READER_H_
