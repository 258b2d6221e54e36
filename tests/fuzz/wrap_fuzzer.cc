// Fuzz target: wrapping a text to its box. The first bytes give the box
// (width, lines), the budget's slack, the line break and whether the
// translator's breaks may go; each byte after them a character from a
// small set that holds what the rules are about: Latin letters and
// spaces, kana and kanji, small kana, 、。「」，《》, halfwidth katakana,
// line breaks. Every input must satisfy these, or the target aborts:
//
//  - A wrapped text fits its box and its budget (or adds no byte to it).
//  - Wrapping again changes nothing.
//  - With the translator's breaks kept: the wrapped text with its new
//    breaks taken out (each put back as the space it replaced, or as
//    nothing) is the original; no new break falls where UAX #14 forbids
//    one, nor before 。」 and the like, nor after 「; and whenever some
//    choice of places to break fits the box and the budget, the text is
//    wrapped (tried exhaustively where there are few places).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <linebreak.h>

#include "tests/fuzz/invariant.h"
#include "translation/box.h"
#include "translation/wrap.h"

namespace quarlen {
namespace {

constexpr char16_t kAlphabet[] = u"ab cdeXY  あいう漢字ッょ、。「」，《》ｱｲﾞ\nー！";
constexpr size_t kAlphabetSize = sizeof kAlphabet / sizeof kAlphabet[0] - 1;

// Whether `text` (its lines at LF) fits `box` and `budget`.
bool fits(const std::u16string& text, const WrapSettings& settings, size_t original_bytes) {
  if (!measure_in_box(text.data(), text.size(), settings.cp, settings.box).empty()) return false;
  const size_t bytes = text_bytes(text, settings.cp);
  return bytes <= settings.budget || bytes <= original_bytes;
}

// The text with the breaks a wrap put in taken out again.
std::u16string unwrapped(const WrapResult& result, size_t break_size) {
  std::u16string out;
  size_t at = 0;
  for (const WrapBreak& b : result.breaks) {
    out.append(result.text, at, b.at - at);
    if (b.replaced_space) out += u' ';
    at = b.at + break_size;
  }
  out.append(result.text, at, std::u16string::npos);
  return out;
}

// Whether some choice of the places each line of `text` may break at
// makes it fit; false also where there are too many places to try.
bool some_breaking_fits(const std::u16string& text, const WrapSettings& settings, bool* tried) {
  std::vector<size_t> places;  // unit indexes into text, before which a break may go
  size_t begin = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\n') continue;
    const std::u16string line = text.substr(begin, i - begin);
    const std::vector<bool> allowed = break_opportunities(line, settings.cp);
    for (size_t j = 1; j < line.size(); ++j) {
      if (allowed[j]) places.push_back(begin + j);
    }
    begin = i + 1;
  }
  *tried = places.size() <= 12;
  if (!*tried) return false;
  const std::u16string line_break = settings.line_break == LineBreak::kCrLf ? u"\r\n" : u"\n";
  const size_t original = text_bytes(text, settings.cp);
  for (uint32_t mask = 0; mask < (1u << places.size()); ++mask) {
    std::u16string broken;
    size_t at = 0;
    for (size_t k = 0; k < places.size(); ++k) {
      if (!(mask & (1u << k))) continue;
      const size_t j = places[k];
      const bool space = text[j - 1] == u' ';
      broken.append(text, at, j - at - (space ? 1 : 0));
      broken += line_break;
      at = j;
    }
    broken.append(text, at, std::u16string::npos);
    if (fits(broken, settings, original)) return true;
  }
  return false;
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  if (size < 4 || size > 400) return 0;
  WrapSettings settings;
  settings.box.width = 1 + data[0] % 24;
  settings.box.lines = data[1] % 6;  // 0: any number
  settings.line_break = (data[3] & 1) ? LineBreak::kCrLf : LineBreak::kLf;
  settings.rewrap = (data[3] & 2) != 0;
  settings.cp = (data[3] & 4) ? Codepage::kCp936 : Codepage::kCp932;
  std::u16string text;
  for (size_t i = 4; i < size; ++i) text += kAlphabet[data[i] % kAlphabetSize];
  const size_t original = text_bytes(text, settings.cp);
  settings.budget = original + data[2] % 8;

  const WrapResult result = wrap_text(text, settings);
  if (result.outcome != WrapOutcome::kWrapped) {
    check(result.text == text, "a text that is not wrapped is left as it was");
  } else {
    check(fits(result.text, settings, original), "a wrapped text fits its box and its budget");
  }
  const WrapResult again = wrap_text(result.text, settings);
  check(again.text == result.text, "a second wrap changes nothing");
  if (settings.rewrap) return 0;

  const size_t break_size = settings.line_break == LineBreak::kCrLf ? 2 : 1;
  check(unwrapped(result, break_size) == text, "the wrapped text without its new breaks is the original");
  // Each new break, at its place in the original's line, where UAX #14 allows one.
  const std::u16string original_text = unwrapped(result, break_size);
  size_t shift = 0;  // units the breaks before this one added
  for (const WrapBreak& b : result.breaks) {
    const size_t j = b.at - shift + (b.replaced_space ? 1 : 0);  // break before unit j of the original
    shift += break_size - (b.replaced_space ? 1 : 0);
    const size_t line_begin = original_text.rfind(u'\n', j - 1) == std::u16string::npos
                                  ? 0
                                  : original_text.rfind(u'\n', j - 1) + 1;
    size_t line_end = original_text.find(u'\n', j);
    if (line_end == std::u16string::npos) line_end = original_text.size();
    std::u16string line = original_text.substr(line_begin, line_end - line_begin);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    std::vector<char> brks(line.size());
    set_linebreaks_utf16(reinterpret_cast<const utf16_t*>(line.data()), line.size(),
                         settings.cp == Codepage::kCp936 ? "zh" : "ja", brks.data());
    const size_t k = j - line_begin;
    check(k > 0 && k < line.size(), "a new break falls inside a line");
    check(brks[k - 1] != LINEBREAK_NOBREAK && brks[k - 1] != LINEBREAK_INSIDEACHAR,
          "no break where UAX #14 forbids one");
    check(break_opportunities(line, settings.cp)[k], "no break where a line may not start or end");
  }
  bool tried = false;
  if (some_breaking_fits(text, settings, &tried) && tried) {
    check(result.outcome == WrapOutcome::kWrapped || result.outcome == WrapOutcome::kFits,
          "a text that some breaking fits is wrapped");
  }
  return 0;
}
