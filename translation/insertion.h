// The inserter's work in memory: the entries of a script, the blocks of its
// filled-in translation file, and each changed text or name put into the
// room its record gives it, or a problem that says why not. In a code page
// other than 932, every text and name kept as in the script is put into
// its room again in that code page, or left with a warning.
#ifndef QUARLEN_TRANSLATION_INSERTION_H_
#define QUARLEN_TRANSLATION_INSERTION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "codepage/encode.h"
#include "translation/file_encoding.h"
#include "translation/txt_reader.h"

namespace quarlen {

// What an insertion does with an entry that has a problem: kWhole lets no
// script be written then; kPartial (a build to play-test) leaves that
// entry as the script has it and puts in every other translation.
enum class InsertMode { kWhole, kPartial };

// What an insertion did.
struct Insertion {
  size_t entries = 0;             // entries of the script
  size_t changed = 0;             // entries whose text or name the file changes
  size_t unchanged = 0;           // entries whose block changes nothing
  size_t fuzzy = 0;               // translations marked fuzzy, and so not used (PO)
  size_t texts = 0;               // of the changed entries, those whose text is translated
  size_t names = 0;               // of the changed entries, those whose speaker is renamed
  size_t notes = 0;               // translations the file keeps aside (see count_notes)
  std::vector<Problem> problems;  // in line order; when any, see writable()
  bool partial = false;           // made in InsertMode::kPartial
  size_t left = 0;                // kPartial: entries left as the script has them, for problems
  std::vector<Problem> reviews;   // translations marked fuzzy, as kReview rows, in line order
  // Texts and names kept as in the script that could not be put into
  // another code page than 932 and so stay in their cp932 bytes, in line
  // order. They do not stop the writing.
  std::vector<Problem> warnings;
  // Texts and names too big for their box (kBox), in line order; warnings
  // that do not stop the writing either.
  std::vector<Problem> box_warnings;
  size_t wrapped = 0;  // texts wrapped to their box as they went in

  // Whether the script, as the insertion left it, may be written.
  bool writable() const { return problems.empty() || partial; }
};

// Puts the translations of `text` into the script of `size` bytes at
// `data`, in place. With problems, `data` may hold some of the new texts
// and must not be written anywhere, unless in `mode` kPartial.
Insertion insert_translation(unsigned char* data, size_t size, const TranslationText& text,
                             Codepage cp, InsertMode mode = InsertMode::kWhole);

// The same for edits already read from a file of any format against
// `entries`, the script's: their spans point into `text`. An entry may have
// two edits (its name and its text from different lines); it counts once.
Insertion insert_edits(unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                       const TranslationText& text, TranslationEdits edits, Codepage cp,
                       InsertMode mode = InsertMode::kWhole);

// How far a text of `needed` bytes is over its `budget`, the most that
// fit: "needs 29 bytes where 20 fit (9 too many)". Every program and the
// page say it so.
std::string over_budget(size_t needed, size_t budget);

// The words of a problem's kind, for a report: "over budget", "no code",
// "name marker", "file", "review".
const char* problem_kind_name(ProblemKind kind);

// The summary's words for `n` entries left out by kPartial: "2 entries
// left as the script has them".
std::string count_left(size_t n);

// A problem as one console line: "line 12, 0012 Msg: ..." (no line break).
std::string format_problem(const Problem& problem);

// A warning as one console line: "line 12, 0012 Msg: warning: ...".
std::string format_warning(const Problem& warning);

// The summary's words for `n` warnings: "2 kept texts left in code page 932".
std::string count_warnings(size_t n);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_INSERTION_H_
