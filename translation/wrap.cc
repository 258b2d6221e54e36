#include "translation/wrap.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <linebreak.h>

namespace quarlen {
namespace {

// What no line may start with: closing brackets and quotes, commas and
// full stops, small kana, marks of iteration and of prolonged sound, and
// the halfwidth forms of these (JLREQ, CLREQ).
constexpr char16_t kNoLineStart[] =
    u"、。，．・：；？！゛゜ヽヾゝゞ々〻ー’”）〕］｝〉》」』】〙〗〟｠»"
    u"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ"
    u"ㇰㇱㇲㇳㇴㇵㇶㇷㇸㇹㇺㇻㇼㇽㇾㇿ"
    u"‐゠–〜～‼⁇⁈⁉…‥,.!?:;)]}"
    u"｡､｣･ｰﾞﾟｧｨｩｪｫｬｭｮｯ";

// What no line may end with: opening brackets and quotes.
constexpr char16_t kNoLineEnd[] = u"（〔［｛〈《「『【〘〖〝｟«‘“([{｢";

bool in(const char16_t* set, char16_t c) {
  // Letters, digits and spaces are in neither set: most units stop here.
  if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u' ') return false;
  for (; *set; ++set) {
    if (*set == c) return true;
  }
  return false;
}

bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// The cells of the code point that starts at text[i]; 0 inside a pair.
size_t cells_at(std::u16string_view text, size_t i, Codepage cp) {
  const char16_t u = text[i];
  if (is_low_surrogate(u) && i > 0 && is_high_surrogate(text[i - 1])) return 0;
  if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
    return char_cells(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), cp);
  }
  return char_cells(u, cp);
}

// Whether a line of a wrap is wide in the cells of `cp`: its characters
// of two bytes are set without spaces between words (kana, hanzi), so that
// a translator's break taken out leaves nothing in its place.
bool is_wide(std::u16string_view text, size_t i, Codepage cp) {
  return i < text.size() && text[i] >= 0x2E80 && cells_at(text, i, cp) == 2;
}

// A cost of a breaking, compared as a whole: bytes added first, then the
// raggedness.
struct Cost {
  uint64_t bytes = 0;
  uint64_t ragged = 0;
  bool operator<(const Cost& o) const { return bytes != o.bytes ? bytes < o.bytes : ragged < o.ragged; }
};
constexpr uint64_t kNever = UINT64_MAX;

// The best breakings of one paragraph (a line of the text as given, or the
// whole text with --rewrap) for each number of lines.
struct Paragraph {
  std::u16string_view text;
  std::vector<size_t> nodes;        // 0, each place it may break, its size
  size_t layers = 0;                // the numbers of lines tried: 1 up to this
  std::vector<Cost> best;           // [l * nodes.size() + k]: l + 1 lines ending at nodes[k]
  std::vector<size_t> from;         // the same places: the node the last of those lines starts at
  // The best of l + 1 lines ending at node k, and where its last line starts.
  Cost& best_at(size_t l, size_t k) { return best[l * nodes.size() + k]; }
  size_t& from_at(size_t l, size_t k) { return from[l * nodes.size() + k]; }
  // The best of l + 1 lines over the whole paragraph.
  const Cost& whole(size_t l) const { return best[l * nodes.size() + nodes.size() - 1]; }
  bool too_wide = false;            // a piece between two nodes is wider than the box
};

// Breaks `p` into 1 up to `most` lines of `width` cells at most.
void break_paragraph(Paragraph* p, size_t width, size_t most, const WrapSettings& settings) {
  const std::u16string_view text = p->text;
  const std::vector<bool> allowed = break_opportunities(text, settings.cp);
  std::vector<size_t> cells(text.size() + 1, 0);  // cells before each unit
  for (size_t i = 0; i < text.size(); ++i) cells[i + 1] = cells[i] + cells_at(text, i, settings.cp);
  p->nodes = {0};
  for (size_t j = 1; j < text.size(); ++j) {
    if (allowed[j]) p->nodes.push_back(j);
  }
  p->nodes.push_back(text.size());
  const size_t n = p->nodes.size();
  const uint64_t break_bytes = settings.line_break == LineBreak::kCrLf ? 2 : 1;
  // A line from node a to node b (b > a): its cells, the break at b
  // taking the space before it where there is one.
  const auto replaces_space = [&](size_t k) { return k + 1 < n && text[p->nodes[k] - 1] == u' '; };
  const auto line_cells = [&](size_t a, size_t b) {
    const size_t end = p->nodes[b] - (replaces_space(b) ? 1 : 0);
    return end > p->nodes[a] ? cells[end] - cells[p->nodes[a]] : 0;
  };
  for (size_t k = 0; k + 1 < n; ++k) p->too_wide |= line_cells(k, k + 1) > width;
  most = std::min(most, n - 1);
  p->layers = most;
  p->best.assign(most * n, Cost{kNever, kNever});
  p->from.assign(most * n, 0);
  for (size_t l = 0; l < most; ++l) {
    // l + 1 lines of `width` cells at most, each break taking at most one
    // space, reach no node past (l + 1) * (width + 1) cells.
    const size_t reach = (l + 1) * (width + 1);
    for (size_t b = l + 1; b < n; ++b) {
      if (cells[p->nodes[b]] > reach + 1) break;
      const bool last = b + 1 == n;
      const uint64_t added = last ? 0 : replaces_space(b) ? break_bytes - 1 : break_bytes;
      // Going back from b, the line only widens: stop once it is too wide.
      // The first line starts at node 0; l lines before end at node l or later.
      for (size_t a = l == 0 ? 1 : b; a-- > l;) {
        const size_t w = line_cells(a, b);
        if (w > width) break;
        Cost before;
        if (l > 0) {
          before = p->best_at(l - 1, a);
          if (before.bytes == kNever) continue;
        }
        const uint64_t slack = width - w;
        const Cost cost{before.bytes + added, before.ragged + (last ? 0 : slack * slack)};
        if (cost < p->best_at(l, b)) {
          p->best_at(l, b) = cost;
          p->from_at(l, b) = a;
        }
      }
    }
  }
}

// The text of `p` broken into `lines` lines, appended to `out` with the
// breaks it put in.
void emit_paragraph(const Paragraph& p, size_t lines, const std::u16string& line_break, std::u16string* out,
                    std::vector<WrapBreak>* breaks) {
  std::vector<size_t> ends;  // node indexes of each line's end, last first
  for (size_t k = p.nodes.size() - 1, l = lines; l-- > 0;) {
    ends.push_back(k);
    k = p.from[l * p.nodes.size() + k];
  }
  std::reverse(ends.begin(), ends.end());
  size_t at = 0;
  for (size_t e = 0; e < ends.size(); ++e) {
    const size_t end = p.nodes[ends[e]];
    if (e + 1 == ends.size()) {
      out->append(p.text.substr(at));
      break;
    }
    const bool space = p.text[end - 1] == u' ';
    out->append(p.text.substr(at, end - at - (space ? 1 : 0)));
    breaks->push_back({out->size(), space});
    out->append(line_break);
    at = end;
  }
}

}  // namespace

size_t text_bytes(std::u16string_view text, Codepage cp) {
  size_t bytes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' || text[i] == u'\r') {
      ++bytes;
      continue;
    }
    bytes += cells_at(text, i, cp);
  }
  return bytes;
}

std::vector<bool> break_opportunities(std::u16string_view text, Codepage cp) {
  static const bool initialized = [] {
    init_linebreak();
    return true;
  }();
  (void)initialized;
  std::vector<bool> allowed(text.size() + 1, false);
  if (text.size() < 2) return allowed;
  std::vector<char> brks(text.size());
  set_linebreaks_utf16(reinterpret_cast<const utf16_t*>(text.data()), text.size(),
                       cp == Codepage::kCp936 ? "zh" : "ja", brks.data());
  for (size_t j = 1; j < text.size(); ++j) {
    const char status = brks[j - 1];
    if (status != LINEBREAK_ALLOWBREAK && status != LINEBREAK_MUSTBREAK) continue;
    if (is_low_surrogate(text[j]) || in(kNoLineStart, text[j]) || in(kNoLineEnd, text[j - 1])) continue;
    allowed[j] = true;
  }
  return allowed;
}

const char* wrap_outcome_words(WrapOutcome outcome) {
  switch (outcome) {
    case WrapOutcome::kTooWide: return "a word is wider than the box";
    case WrapOutcome::kTooLong: return "it takes more lines than the box holds";
    case WrapOutcome::kOverBudget: return "its line breaks would take more bytes than its room holds";
    case WrapOutcome::kFits:
    case WrapOutcome::kWrapped: break;
  }
  return "it fits";
}

WrapResult wrap_text(std::u16string_view text, const WrapSettings& settings) {
  WrapResult result;
  result.text = std::u16string(text);
  const Box& box = settings.box;
  if (box.width == 0 || measure_in_box(text.data(), text.size(), settings.cp, box).empty()) return result;
  // A text past its budget already cannot go in, wrapped or not: it is left
  // (which also bounds the work on a text to what its room holds).
  if (text_bytes(text, settings.cp) > settings.budget) {
    result.outcome = WrapOutcome::kOverBudget;
    return result;
  }
  const std::u16string line_break = settings.line_break == LineBreak::kCrLf ? u"\r\n" : u"\n";

  // The paragraphs, and what stands between them in the result.
  std::u16string joined;  // with --rewrap: the text without its breaks
  std::vector<std::u16string_view> pieces;
  std::vector<std::u16string_view> between;
  if (settings.rewrap) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
      if (text[i] != u'\n') {
        joined += text[i];
        continue;
      }
      ++result.removed;
      // Words set with spaces get their space back; kana and hanzi none.
      const bool wide = (!joined.empty() && is_wide(joined, joined.size() - 1, settings.cp)) ||
                        is_wide(text, i + 1, settings.cp);
      if (!wide && !joined.empty() && joined.back() != u' ' && i + 1 < text.size() && text[i + 1] != u' ') {
        joined += u' ';
      }
    }
    pieces.push_back(joined);
  } else {
    size_t begin = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != u'\n') continue;
      const size_t end = i > begin && text[i - 1] == u'\r' && i < text.size() ? i - 1 : i;
      pieces.push_back(text.substr(begin, end - begin));
      if (i < text.size()) between.push_back(text.substr(end, i + 1 - end));
      begin = i + 1;
    }
  }

  const size_t most = box.lines != 0 ? box.lines : text.size() + 1;
  if (pieces.size() > most) {
    result.outcome = WrapOutcome::kTooLong;
    return result;
  }
  std::vector<Paragraph> paragraphs(pieces.size());
  for (size_t p = 0; p < pieces.size(); ++p) {
    paragraphs[p].text = pieces[p];
    // Each paragraph leaves at least one line to each of the others.
    break_paragraph(&paragraphs[p], box.width, most - (pieces.size() - 1), settings);
    if (paragraphs[p].too_wide) {
      result.outcome = WrapOutcome::kTooWide;
      return result;
    }
  }
  // The lines shared out among the paragraphs: total[t] the best of t + 1
  // lines over the paragraphs so far, with each one's count of lines.
  std::vector<Cost> total(most, Cost{kNever, kNever});
  std::vector<std::vector<size_t>> counts(most);
  for (size_t l = 0; l < paragraphs[0].layers; ++l) {
    total[l] = paragraphs[0].whole(l);
    if (total[l].bytes != kNever) counts[l] = {l + 1};
  }
  for (size_t p = 1; p < paragraphs.size(); ++p) {
    std::vector<Cost> next(most, Cost{kNever, kNever});
    std::vector<std::vector<size_t>> next_counts(most);
    for (size_t t = 0; t < most; ++t) {
      if (total[t].bytes == kNever) continue;
      for (size_t l = 0; l < paragraphs[p].layers && t + l + 1 < most; ++l) {
        const Cost& own = paragraphs[p].whole(l);
        if (own.bytes == kNever) continue;
        const Cost sum{total[t].bytes + own.bytes, total[t].ragged + own.ragged};
        if (sum < next[t + l + 1]) {
          next[t + l + 1] = sum;
          next_counts[t + l + 1] = counts[t];
          next_counts[t + l + 1].push_back(l + 1);
        }
      }
    }
    total = std::move(next);
    counts = std::move(next_counts);
  }
  size_t chosen = most;
  for (size_t t = 0; t < most; ++t) {
    if (total[t].bytes != kNever && (chosen == most || total[t] < total[chosen])) chosen = t;
  }
  if (chosen == most) {
    result.outcome = WrapOutcome::kTooLong;
    return result;
  }
  std::u16string out;
  std::vector<WrapBreak> breaks;
  for (size_t p = 0; p < paragraphs.size(); ++p) {
    if (p > 0) out.append(between[p - 1]);
    emit_paragraph(paragraphs[p], counts[chosen][p], line_break, &out, &breaks);
  }
  // The breaking chosen adds the fewest bytes of all that fit the box: if
  // it costs bytes past the budget, every other does too.
  const size_t after = text_bytes(out, settings.cp);
  if (after > settings.budget && after > text_bytes(text, settings.cp)) {
    result.outcome = WrapOutcome::kOverBudget;
    return result;
  }
  if (out == text) return result;  // it fitted but for a break it had
  result.outcome = WrapOutcome::kWrapped;
  result.text = std::move(out);
  result.breaks = std::move(breaks);
  return result;
}

}  // namespace quarlen
