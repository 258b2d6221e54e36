/*
 * Measures text in display cells, learns from a game's own broken lines how large each kind of box
 * is, and checks translations against the result. Texts flow through a BoxLearner, which keeps a
 * width and a line count per text; learn() turns these into a box per kind, and choose_boxes lays
 * hand-set sizes over them. check_boxes then measures the changed names and texts and adds a
 * warning for each excess. In a Box, 0 means not known and sets no limit. The per-kind arrays are
 * indexed by BoxKind's value, so the enum and kBoxKinds must keep the same order.
 */
#include "translation/box.h"

#include <algorithm>
#include <cmath>

#include "base/utf.h"
#include "codepage/cp932.h"

namespace quarlen {
namespace {

// Whether `b` opens a character of two bytes in code page 932.
bool is_cp932_lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The value that `share` of the sorted `values` keep to (nearest rank).
size_t percentile(std::vector<size_t> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Rounds up to a rank counted from 1: 42 values at 0.95 give 39.9, so rank 40 at index 39; 4
  // values give 3.8, so rank 4, the largest. The clamp below keeps rank - 1 inside the vector.
  size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(values.size())));
  rank = std::clamp<size_t>(rank, 1, values.size());
  return values[rank - 1];
}

// The code point at units[*i], a pair taken whole; *i moves past it.
char32_t next_code_point(const char16_t* units, size_t n, size_t* i) {
  const char16_t u = units[(*i)++];
  // A high surrogate joins only with a low one right after it: D83D DE00 gives 0x10000 + 0xF400 +
  // 0x200 = 0x1F600. An unpaired surrogate is returned as it stands, so the caller still moves on
  // by one unit.
  if (u >= 0xD800 && u <= 0xDBFF && *i < n && units[*i] >= 0xDC00 && units[*i] <= 0xDFFF) {
    const char16_t low = units[(*i)++];
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
  }
  return u;
}

std::string utf8_of_units(const char16_t* units, size_t n) {
  std::string out;
  append_utf8(units, n, &out);
  return out;
}

}  // namespace

const char* box_kind_name(BoxKind kind) {
  switch (kind) {
    case BoxKind::kMessage: return "message";
    case BoxKind::kEmail: return "e-mail";
    case BoxKind::kChoice: return "choice";
    case BoxKind::kName: return "name";
  }
  return "message";
}

// Leaves *kind untouched when it returns false. The loop compares with box_kind_name, so the two
// spellings cannot drift apart; only the "email" alias is held here.
bool box_kind_of_name(std::string_view name, BoxKind* kind) {
  if (name == "email") {
    *kind = BoxKind::kEmail;
    return true;
  }
  for (BoxKind k : kBoxKinds) {
    if (name == box_kind_name(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

BoxKind box_kind_of(RecordKind kind) {
  switch (kind) {
    case RecordKind::kShowWord: return BoxKind::kMessage;
    case RecordKind::kShowEmail: return BoxKind::kEmail;
    case RecordKind::kShowLoadGoto: return BoxKind::kChoice;
  }
  return BoxKind::kMessage;
}

const char* line_break_name(LineBreak line_break) {
  switch (line_break) {
    case LineBreak::kLf: return "LF";
    case LineBreak::kCrLf: return "CR LF";
    case LineBreak::kNone: break;
  }
  return "none";
}

size_t cp932_cells(std::string_view bytes) {
  size_t cells = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == '\n' || b == '\r') continue;
    // The second byte is skipped together with its lead, since a trail byte can itself lie in the
    // lead range and would be counted again. A lead byte that ends the text has no partner and
    // takes one cell.
    if (is_cp932_lead(b) && i + 1 < bytes.size()) {
      cells += 2;
      ++i;
    } else {
      cells += 1;
    }
  }
  return cells;
}

const std::array<std::array<unsigned char, 0x80>, std::size(kCodepages)> kAsciiCells = [] {
  std::array<std::array<unsigned char, 0x80>, std::size(kCodepages)> cells{};
  for (Codepage page : kCodepages) {
    for (char32_t a = 0; a < 0x80; ++a) {
      unsigned char bytes[2];
      const int n = encode_char(page, a, bytes);
      // encode_char's 0 means the page has no code for the character, which counts as two cells,
      // as in wide_char_cells. CR must be 0 here because measure_in_box passes it through as an
      // ordinary character.
      cells[static_cast<size_t>(page)][a] = static_cast<unsigned char>(a == '\n' || a == '\r' ? 0 : n == 0 ? 2 : n);
    }
  }
  return cells;
}();

size_t wide_char_cells(char32_t c, Codepage cp) {
  unsigned char out[2];
  const int bytes = encode_char(cp, c, out);
  return bytes == 0 ? 2 : static_cast<size_t>(bytes);
}

// Reduces a text to its widest line and its line count. "Hi!\r\n" followed by one kana gives width
// 3 and 2 lines, and an empty text still counts as one line of width 0.
void BoxLearner::add(BoxKind kind, std::string_view bytes) {
  Kind& k = kinds_[static_cast<size_t>(kind)];
  Seen seen{0, 1};
  size_t begin = 0;
  bool lf = false, crlf = false;
  // LF never stands as a trail byte in code page 932, so the lines are
  // found byte by byte.
  for (size_t i = 0; i <= bytes.size(); ++i) {
    // Running i up to size() itself closes the last line, which has no LF after it.
    if (i < bytes.size() && bytes[i] != '\n') continue;
    seen.width = std::max(seen.width, cp932_cells(bytes.substr(begin, i - begin)));
    if (i < bytes.size()) {
      ++seen.lines;
      (i > 0 && bytes[i - 1] == '\r' ? crlf : lf) = true;
    }
    begin = i + 1;
  }
  k.seen.push_back(seen);
  if (seen.lines > 1) {
    k.broken_widths.push_back(seen.width);
    // Each broken text votes once: one that mixes both breaks counts as CR LF alone.
    k.crlf += crlf;
    k.lf += lf && !crlf;
  }
}

void BoxLearner::add_script(const unsigned char* data, const std::vector<ScriptEntry>& entries) {
  for (const ScriptEntry& entry : entries) {
    add(box_kind_of(entry.kind), entry_text(data, entry));
    if (entry.has_speaker) add(BoxKind::kName, entry_name(data, entry));
  }
}

void BoxLearner::merge(BoxLearner&& other) {
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    Kind& to = kinds_[k];
    Kind& from = other.kinds_[k];
    to.seen.insert(to.seen.end(), from.seen.begin(), from.seen.end());
    to.broken_widths.insert(to.broken_widths.end(), from.broken_widths.begin(), from.broken_widths.end());
    to.lf += from.lf;
    to.crlf += from.crlf;
    // Empties the source, so merging it again adds nothing twice.
    from = Kind();
  }
}

std::array<LearnedBox, kBoxKindCount> BoxLearner::learn() const {
  std::array<LearnedBox, kBoxKindCount> result;
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    const Kind& kind = kinds_[k];
    LearnedBox& learned = result[k];
    learned.texts = kind.seen.size();
    learned.broken = kind.broken_widths.size();
    if (learned.broken == 0) continue;  // the game wraps these itself, or they are one line each
    // A tie goes to LF.
    learned.line_break = kind.crlf > kind.lf ? LineBreak::kCrLf : LineBreak::kLf;
    // The break they use shows in one text; their box takes more.
    if (learned.too_few()) continue;
    // The width from the texts that were broken, which reach for the
    // box's edge; the lines from every text.
    learned.box.width = percentile(kind.broken_widths, kBoxPercentile);
    std::vector<size_t> lines(kind.seen.size());
    std::transform(kind.seen.begin(), kind.seen.end(), lines.begin(), [](const Seen& s) { return s.lines; });
    learned.box.lines = percentile(std::move(lines), kBoxPercentile);
    // Needs both the width and the lines set above, as it compares the texts with the finished
    // box.
    learned.outside = outside(kBoxKinds[k], learned.box);
  }
  return result;
}

// A text that is both too wide and too long counts once.
size_t BoxLearner::outside(BoxKind kind, const Box& box) const {
  const std::vector<Seen>& seen = kinds_[static_cast<size_t>(kind)].seen;
  return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](const Seen& s) {
    return (box.width != 0 && s.width > box.width) || (box.lines != 0 && s.lines > box.lines);
  }));
}

Boxes choose_boxes(const std::array<LearnedBox, kBoxKindCount>& learned,
                   const std::array<Box, kBoxKindCount>& set) {
  Boxes boxes;
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    boxes.box[k] = learned[k].box;
    if (set[k].width != 0) boxes.box[k].width = set[k].width;
    if (set[k].lines != 0) boxes.box[k].lines = set[k].lines;
    boxes.line_break[k] = learned[k].line_break;
  }
  // A kind that the game never breaks, given a box by hand, is broken as
  // the game's other texts are, else with LF.
  LineBreak usual = LineBreak::kNone;
  // The first kind in kBoxKinds' order with a known break decides, not the most frequent break.
  for (const LearnedBox& l : learned) {
    if (usual == LineBreak::kNone) usual = l.line_break;
  }
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    if (boxes.line_break[k] == LineBreak::kNone) boxes.line_break[k] = usual == LineBreak::kNone ? LineBreak::kLf : usual;
  }
  return boxes;
}

// A single script often holds fewer than kMinBrokenTexts broken texts of a kind; that kind then
// gets only what `set` gives, though its break is still learned.
Boxes boxes_of_script(const unsigned char* data, size_t size, const std::array<Box, kBoxKindCount>& set) {
  BoxLearner learner;
  learner.add_script(data, collect_entries(data, size));
  return choose_boxes(learner.learn(), set);
}

// Width excesses come first, line by line, then at most one entry for the line count. A break at
// the very end opens one more, empty line: "abc\n" has two.
std::vector<BoxOverflow> measure_in_box(const char16_t* units, size_t n, Codepage cp, const Box& box) {
  std::vector<BoxOverflow> over;
  size_t line = 1, cells = 0;
  for (size_t i = 0; i <= n;) {
    // The end of the text is handled like a break so that the last line is measured too; the loop
    // leaves before reading units[n].
    if (i == n || units[i] == u'\n') {
      if (box.width != 0 && cells > box.width) over.push_back({line, cells, box.width});
      if (i == n) break;
      ++line;
      cells = 0;
      ++i;
      continue;
    }
    cells += char_cells(next_code_point(units, n, &i), cp);
  }
  if (box.lines != 0 && line > box.lines) over.push_back({0, line, box.lines});
  return over;
}

std::string box_overflow_message(const BoxOverflow& overflow, BoxKind kind) {
  const std::string box = std::string("the ") + box_kind_name(kind) + " box";
  if (overflow.line == 0) {
    return std::to_string(overflow.cells) + " lines where " + box + " holds " + std::to_string(overflow.limit);
  }
  // The subtraction is unsigned and relies on cells being above the limit, which holds for what
  // measure_in_box reports.
  return "line " + std::to_string(overflow.line) + " is " + std::to_string(overflow.cells) +
         " cells wide where " + box + " holds " + std::to_string(overflow.limit) + " (" +
         std::to_string(overflow.cells - overflow.limit) + " too many)";
}

// Each edit.entry must be a valid index into `entries`, and `data` must be the bytes those entries
// were collected from. One edit can add several warnings, all carrying the edit's own line in the
// translation file; the line inside the text stands in the message.
void check_boxes(const Boxes& boxes, const unsigned char* data, const std::vector<ScriptEntry>& entries,
                 const TranslationText& text, const TranslationEdits& edits, Codepage cp,
                 std::vector<Problem>* warnings) {
  if (!boxes.any()) return;
  std::u16string reference;
  for (const EntryEdit& edit : edits.edits) {
    const ScriptEntry& entry = entries[edit.entry];
    const auto measure = [&](Span span, BoxKind kind, std::string_view old) {
      const Box& box = boxes.box[static_cast<size_t>(kind)];
      if (!box.known()) return;
      for (const BoxOverflow& o : measure_in_box(text.units + span.begin, span.size(), cp, box)) {
        Problem w{edit.line, entry_label(entries, edit.entry), box_overflow_message(o, kind), ProblemKind::kBox};
        w.needed = o.cells;
        w.budget = o.limit;
        // The buffer is shared by all warnings to reuse its storage, so it must be cleared before
        // append_wide adds to it.
        reference.clear();
        append_wide(old, &reference);
        w.reference = utf8_of_units(reference.data(), reference.size());
        w.translation = utf8_of_units(text.units + span.begin, span.size());
        warnings->push_back(std::move(w));
      }
    };
    if (edit.name_changed) measure(edit.name, BoxKind::kName, entry_name(data, entry));
    if (edit.text_changed) measure(edit.text, box_kind_of(entry.kind), entry_text(data, entry));
  }
}

std::string count_box_warnings(size_t n) {
  return std::to_string(n) + (n == 1 ? " box warning" : " box warnings");
}

}  // namespace quarlen
