// The box a game draws each kind of text in, counted in cells: a character
// of one byte in the code page takes one cell, one of two bytes takes two.
// Learned from the game's own texts, where they hold line breaks (a text
// broken by its writer shows the width the box allows), or set by hand;
// and the check of a translated text against it.
#ifndef QUARLEN_TRANSLATION_BOX_H_
#define QUARLEN_TRANSLATION_BOX_H_

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/encode.h"
#include "script/entries.h"
#include "translation/txt_reader.h"

namespace quarlen {

// The kinds of text that have a box of their own.
enum class BoxKind { kMessage, kEmail, kChoice, kName };
constexpr size_t kBoxKindCount = 4;
constexpr BoxKind kBoxKinds[kBoxKindCount] = {BoxKind::kMessage, BoxKind::kEmail, BoxKind::kChoice,
                                              BoxKind::kName};

// The kind's name, as quarlen.toml and the program's lines spell it:
// "message", "e-mail", "choice", "name".
const char* box_kind_name(BoxKind kind);

// The kind named `name` as box_kind_name spells it ("email" also takes);
// false for any other.
bool box_kind_of_name(std::string_view name, BoxKind* kind);

// The box kind of an entry's text.
BoxKind box_kind_of(RecordKind kind);

// How the texts of a kind break their lines.
enum class LineBreak { kNone, kLf, kCrLf };

// "LF", "CR LF" or "none".
const char* line_break_name(LineBreak line_break);

// A box: its width in cells and the lines it holds; 0 where not known.
struct Box {
  size_t width = 0;
  size_t lines = 0;
  bool known() const { return width != 0 || lines != 0; }
};

// The share of texts that the learned box holds: the rest are odd ones
// that do not set it.
constexpr double kBoxPercentile = 0.95;

// The fewest texts of a kind holding a line break that a box is learned
// from: below it, a few broken texts (a single small script's) would give
// a box one or two cells wide, or only as wide as one short sentence, and
// the kind is left without a learned box.
constexpr size_t kMinBrokenTexts = 4;

// What the game's texts of one kind show of their box.
struct LearnedBox {
  Box box;                                 // unknown where fewer than kMinBrokenTexts hold a break
  LineBreak line_break = LineBreak::kNone;  // the break most of its texts use
  size_t texts = 0;                        // texts seen
  size_t broken = 0;                       // of those, the ones holding a break
  size_t outside = 0;                      // texts wider or longer than the box
  // Some texts hold a break, but fewer than kMinBrokenTexts: no box is learned.
  bool too_few() const { return broken > 0 && broken < kMinBrokenTexts; }
};

// The cells of the text `bytes` in code page 932, as a game counts them;
// a line break counts none.
size_t cp932_cells(std::string_view bytes);

// The cells of each ASCII character in each code page, by kCodepages'
// order: its bytes there, none for LF and CR, two where it has no code.
extern const std::array<std::array<unsigned char, 0x80>, std::size(kCodepages)> kAsciiCells;

// The cells of one character past ASCII in `cp`: its bytes there, and two
// for a character the code page lacks (which is a problem of its own).
size_t wide_char_cells(char32_t c, Codepage cp);

// The cells of one character in `cp`, as kAsciiCells and wide_char_cells
// count them: most texts are mostly ASCII, looked up here.
inline size_t char_cells(char32_t c, Codepage cp) {
  return c < 0x80 ? kAsciiCells[static_cast<size_t>(cp)][c] : wide_char_cells(c, cp);
}

// Collects the game's texts, kind by kind, and learns their boxes.
class BoxLearner {
 public:
  // Adds a script's text of `kind`, its code page 932 bytes.
  void add(BoxKind kind, std::string_view bytes);

  // Adds every text and speaker name of a script's `entries`, its bytes at `data`.
  void add_script(const unsigned char* data, const std::vector<ScriptEntry>& entries);

  // Takes over what `other` collected (another script's, in the order given).
  void merge(BoxLearner&& other);

  // The box of each kind, in the order of kBoxKinds.
  std::array<LearnedBox, kBoxKindCount> learn() const;

  // How many texts of `kind` are wider or longer than `box` (where it says).
  size_t outside(BoxKind kind, const Box& box) const;

 private:
  // One text: its widest line and how many lines it has.
  struct Seen {
    size_t width;
    size_t lines;
  };
  struct Kind {
    std::vector<Seen> seen;
    std::vector<size_t> broken_widths;  // the widest line of each text that holds a break
    size_t lf = 0, crlf = 0;           // texts breaking with each
  };
  std::array<Kind, kBoxKindCount> kinds_;
};

// The boxes a run checks and wraps against: what quarlen.toml sets,
// then what the game shows, kind by kind.
struct Boxes {
  std::array<Box, kBoxKindCount> box{};
  std::array<LineBreak, kBoxKindCount> line_break{};  // the break a wrap writes
  bool any() const {
    for (const Box& b : box) {
      if (b.known()) return true;
    }
    return false;
  }
};

// The boxes of one script read alone, as quarlen-insert and the page
// learn them from its `size` bytes at `data`, under what `set` gives.
Boxes boxes_of_script(const unsigned char* data, size_t size, const std::array<Box, kBoxKindCount>& set = {});

// What an insertion does with the boxes: measures each changed text
// against its box and, with `wrap`, first wraps those that do not fit
// (see translation/wrap_file.h).
struct BoxWork {
  Boxes boxes;
  bool wrap = false;
  bool rewrap = false;  // with `wrap`: the translator's own breaks may go
};

// The boxes of `learned` under what `set` gives by hand: a width or a
// number of lines set stands over the one learned.
Boxes choose_boxes(const std::array<LearnedBox, kBoxKindCount>& learned,
                   const std::array<Box, kBoxKindCount>& set);

// Where a text is too big for its box: each line wider than it, and more lines than it holds.
struct BoxOverflow {
  size_t line = 0;    // the text's line, from 1; 0 for the count of lines
  size_t cells = 0;   // that line's cells, or the text's lines
  size_t limit = 0;   // the box's width, or its lines
};

// Measures the `n` units at `units` (UTF-16; LF, CR LF breaking its lines)
// in `cp` against `box`: what is too big, in the text's order.
std::vector<BoxOverflow> measure_in_box(const char16_t* units, size_t n, Codepage cp, const Box& box);

// The warning's words: "line 2 is 58 cells wide where the message box
// holds 52 (6 too many)", "4 lines where the message box holds 3".
std::string box_overflow_message(const BoxOverflow& overflow, BoxKind kind);

// Adds a warning to `warnings` for every changed text and name of `edits`
// that is too big for its box in `boxes`, at its line, with `text`'s units
// and the reference from `data`. Kinds without a box are not measured.
void check_boxes(const Boxes& boxes, const unsigned char* data, const std::vector<ScriptEntry>& entries,
                 const TranslationText& text, const TranslationEdits& edits, Codepage cp,
                 std::vector<Problem>* warnings);

// The summary's words for `n` box warnings: "3 box warnings".
std::string count_box_warnings(size_t n);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_BOX_H_
