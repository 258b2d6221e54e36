// Breaking a translated text into lines that fit its box. Where a line may
// break comes from the Unicode line breaking algorithm (UAX #14, through
// libunibreak), with the Japanese and Chinese rules on top: no line starts
// with a closing bracket, a comma or full stop, a small kana or a
// prolonged sound mark, and none ends with an opening bracket. Among the
// breakings that fit, the one chosen adds the fewest bytes, then is the
// most even (the least sum of the squares of what each line but the last
// leaves of the box's width), as Knuth and Plass break paragraphs: not
// greedily. A break takes the place of the space it falls on; elsewhere it
// costs bytes, and the text is wrapped only if it still fits its budget.
#ifndef QUARLEN_TRANSLATION_WRAP_H_
#define QUARLEN_TRANSLATION_WRAP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/encode.h"
#include "translation/box.h"

namespace quarlen {

// What a wrap is given besides the text.
struct WrapSettings {
  Box box;                               // a width is needed to wrap; lines 0 for any number
  LineBreak line_break = LineBreak::kLf;  // the break it writes (kNone writes LF)
  Codepage cp = Codepage::kCp932;        // what the cells and bytes are counted in
  size_t budget = SIZE_MAX;              // the most bytes the text may take in `cp`
  bool rewrap = false;                   // the translator's own breaks may go too
};

// What came of wrapping a text.
enum class WrapOutcome {
  kFits,       // it fits its box already: left as it is
  kWrapped,    // broken into lines that fit
  kTooWide,    // a piece between two places to break is wider than the box: left
  kTooLong,    // every breaking takes more lines than the box holds: left
  kOverBudget  // the breaks that fit cost more bytes than the budget leaves: left
};

// A break the wrap put in: before unit `at` of the result, replacing a
// space of the original or not.
struct WrapBreak {
  size_t at = 0;
  bool replaced_space = false;
};

struct WrapResult {
  WrapOutcome outcome = WrapOutcome::kFits;
  std::u16string text;            // the text as wrapped, or as it was
  std::vector<WrapBreak> breaks;  // the breaks put in (kWrapped), in order
  size_t removed = 0;             // with `rewrap`, the translator's breaks taken out
};

// Wraps `text` (UTF-16, LF or CR LF between its lines) to `settings`.
WrapResult wrap_text(std::u16string_view text, const WrapSettings& settings);

// The bytes of `text` in `cp`, a character without a code counting two.
size_t text_bytes(std::u16string_view text, Codepage cp);

// Where UAX #14 and the line-start and line-end rules let a line break in
// `text` (no line breaks in it): allowed[j] for a break before unit j,
// 0 < j < size; allowed[0] and allowed[size] are false. Units inside a
// surrogate pair are never allowed.
std::vector<bool> break_opportunities(std::u16string_view text, Codepage cp);

// The words of an outcome that leaves the text, for the list of texts
// that cannot fit: "a word is wider than the box", ...
const char* wrap_outcome_words(WrapOutcome outcome);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_WRAP_H_
