// A team's glossary: each term of the game (a name, a place, a skill, an
// item) with the one translation the team gives it, read from
// TRANSLATIONS/glossary.tsv, or from a CSV file or a TBX (TermBase
// eXchange) file that a CAT tool exports. The checks hold translations
// against it, fill takes speaker names from it, and quarlen glossary
// proposes its terms.
#ifndef QUARLEN_TRANSLATION_GLOSSARY_H_
#define QUARLEN_TRANSLATION_GLOSSARY_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarlen {

// One row of the glossary.
struct GlossaryTerm {
  std::u16string term;         // as the script writes it
  std::u16string translation;  // the team's translation; empty while to be completed
  std::u16string note;
  // The speaker who says the term so (a name as one character calls
  // another); empty for every speaker.
  std::u16string speaker;
  // A translation the team has ruled out: a text must not use it for
  // this term. A row whose note starts with "forbidden", or a TBX term
  // whose status is deprecated or not recommended.
  bool forbidden = false;
  size_t line = 0;  // its line in the file (TSV, CSV), from 1; 0 for TBX
};

// The glossary's file kinds.
enum class GlossaryFormat { kTsv, kCsv, kTbx };

// The file names a glossary is looked for under in TRANSLATIONS, in order.
constexpr const char* kGlossaryNames[] = {"glossary.tsv", "glossary.csv", "glossary.tbx"};

// The kind `path` names by its extension (".tsv", ".csv", ".tbx", any
// case); false for another.
bool glossary_format_of_path(std::string_view path, GlossaryFormat* format);

// Reads a glossary file of `format`: TSV and CSV in UTF-8 (a byte-order
// mark allowed) or UTF-16 with its mark, columns term, translation, note
// and speaker, a first row "term ..." taken as the heading; TBX through
// its terms of the source language (Japanese, or the first language of an
// entry) and of the other. Rows without a term are skipped. False, with
// `err` naming the line, when it does not read.
bool read_glossary(GlossaryFormat format, std::string_view bytes, std::vector<GlossaryTerm>* terms,
                   std::string* err);

// The glossary as TSV in UTF-8: the heading row, then a row a term, its
// fields' tabs and line breaks written as spaces.
std::string write_glossary_tsv(const std::vector<GlossaryTerm>& terms);

// The terms of `terms` that `text` holds, as said by `speaker` (empty for
// none): for each term the row of that speaker where there is one, else
// the row for every speaker; forbidden rows apart. In the order of the
// glossary.
std::vector<const GlossaryTerm*> terms_in(const std::vector<GlossaryTerm>& terms, std::u16string_view text,
                                          std::u16string_view speaker);

// A term proposed for the glossary, with how often the game uses it.
struct TermProposal {
  std::u16string term;
  size_t count = 0;
  bool speaker = false;  // a speaker's name (count: the lines the speaker says)
};

// What the game's texts and speakers propose: every speaker name, by the
// lines said, and every longest run of kanji or of katakana (two
// characters at least) that the texts hold at least twice, by its count;
// the names first, then the runs, each by count, most first.
std::vector<TermProposal> propose_terms(const std::vector<std::u16string>& texts,
                                        const std::vector<std::u16string>& speakers);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_GLOSSARY_H_
