#include "translation/txt_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "translation/txt_lines.h"

namespace quarlen {

const char16_t kReviewHeading[] =
    u"// quarlen: this line changed in the script; its earlier text and translation, to review "
    u"and copy onto the ○ line below:";
namespace {

constexpr size_t kDecodeChunk = 4096;          // bytes decoded at a time

// How many units `a` and `b` have in common from the start, of at most
// `n`: four at a time while they agree.
size_t common_prefix(const char16_t* a, const char16_t* b, size_t n) {
  size_t k = 0;
  for (; n - k >= 4; k += 4) {
    uint64_t x, y;
    std::memcpy(&x, a + k, sizeof x);
    std::memcpy(&y, b + k, sizeof y);
    if (x != y) break;
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}


// Compares the units of an expected text, fed piece by piece, with the
// lines of the file from a given line on. A line feed of the expected text
// must meet the end of a line; a CR right before it may have been taken
// into the line break.
class LineMatcher {
 public:
  LineMatcher(const Lines& lines, const Line& first) : lines_(lines), line_(first), at_(first.begin) {}

  void feed(const char16_t* u, size_t n) {
    const char16_t* file = lines_.units();
    size_t i = 0;
    while (ok_ && i < n) {
      // The common case: the same units, up to the end of the line.
      const size_t same = common_prefix(file + at_, u + i, std::min(n - i, line_.end - at_));
      i += same;
      at_ += same;
      if (i == n) break;
      char16_t c = u[i++];
      if (pending_cr_) {
        pending_cr_ = false;
        if (c != u'\n') ok_ = false;
      }
      if (!ok_) break;
      if (c == u'\n') {
        Line next;
        if (at_ != line_.end || !lines_.next(line_, &next)) {
          ok_ = false;
        } else {
          line_ = next;
          at_ = next.begin;
        }
      } else if (c == u'\r' && at_ == line_.end) {
        pending_cr_ = true;
      } else {
        ok_ = false;
      }
    }
  }

  void feed(std::u16string_view u) { feed(u.data(), u.size()); }

  // Feeds the decoding of code page 932 `narrow`, a chunk at a time.
  void feed_decoded(std::string_view narrow) {
    char16_t chunk[kDecodeChunk];
    const unsigned char* in = reinterpret_cast<const unsigned char*>(narrow.data());
    size_t left = narrow.size();
    while (ok_ && left > 0) {
      size_t take = left < kDecodeChunk ? left : kDecodeChunk;
      size_t units = 0;
      size_t done = decode_cp932_piece(in, take, take == left, chunk, &units);
      feed(chunk, units);
      if (done < take && in[done] == 0) break;
      if (done == 0) {  // a lead byte at the end of a chunk: take it with its trail
        done = decode_cp932_piece(in, 2, left == 2, chunk, &units);
        feed(chunk, units);
      }
      in += done;
      left -= done;
    }
  }

  // True when the expected text matched and ended where a line ends.
  bool finish() const { return ok_ && at_ == line_.end; }

  // The last line the match reached.
  const Line& line() const { return line_; }

 private:
  const Lines& lines_;
  Line line_;
  size_t at_;
  bool ok_ = true;
  bool pending_cr_ = false;
};

bool has_carriage_return(std::string_view narrow) {
  return std::memchr(narrow.data(), '\r', narrow.size()) != nullptr;
}

class Reader {
 public:
  Reader(const TranslationText& text, const unsigned char* data,
         const std::vector<ScriptEntry>& entries, TranslationEdits* result)
      : lines_(text), data_(data), entries_(entries), result_(result) {}

  void read() {
    Line line;
    bool have = lines_.line_at(0, 1, &line);
    size_t expected = 0;  // the entry whose block comes next
    while (have) {
      if (lines_.skippable(line)) {
        review_line(line);
        have = lines_.next(line, &line);
        continue;
      }
      if (!lines_.starts_with(line, std::u16string_view(&kReferenceMarker, 1))) {
        problem(line.number, "",
                lines_.starts_with(line, std::u16string_view(&kEditMarker, 1))
                    ? "this ○ line has no ● line before it"
                    : "this line is not part of any block");
        have = lines_.next(line, &line);
        continue;
      }
      size_t index;
      if (!entry_of_reference(line, &index)) {
        problem(line.number, "",
                "this ● line's label names no entry of the script, which has " +
                    std::to_string(entries_.size()) + " entries");
        have = skip_block(line, &line);
        continue;
      }
      if (index < expected) {
        problem(line.number, entry_label(entries_, index), "a second block for this entry");
        have = skip_block(line, &line);
        continue;
      }
      for (; expected < index; ++expected) {
        problem(line.number, entry_label(entries_, expected),
                "no block for this entry (the blocks must stand in the script's order)");
      }
      const size_t unchanged = result_->unchanged;
      const Line first = line;
      have = read_block(index, line, &line);
      if (review_at_ && result_->unchanged > unchanged) kept_for_review(index, first);
      review_at_ = 0;
      expected = index + 1;
    }
    for (; expected < entries_.size(); ++expected) {
      problem(0, entry_label(entries_, expected), "no block for this entry: the file ends before it");
    }
  }

 private:
  void problem(size_t line, std::string label, std::string message) {
    result_->problems.push_back(Problem{line, std::move(label), std::move(message)});
  }

  // A comment or empty line between blocks: the heading of a changed
  // line's earlier translation, kept above its block for review, and the
  // "// ○label○translation" line after it.
  void review_line(const Line& line) {
    const std::u16string_view content(lines_.units() + line.begin, line.end - line.begin);
    if (content == kReviewHeading) {
      review_at_ = line.number;
      review_translation_ = std::u16string_view();
    } else if (review_at_ && content.size() > 4 && content.substr(0, 3) == u"// " &&
               content[3] == kEditMarker) {
      const size_t end = content.find(kEditMarker, 4);
      if (end != std::u16string_view::npos) review_translation_ = content.substr(end + 1);
    }
  }

  // Lists entry `index`, whose block at `line` still holds the script's
  // text under a translation kept for review, as one to review.
  void kept_for_review(size_t index, const Line& line) {
    ++result_->fuzzy;
    Problem review{line.number, entry_label(entries_, index),
                   "kept for review: the earlier translation of this changed line stands in the "
                   "// lines above it; copy it onto the ○ line to use it"};
    review.kind = ProblemKind::kReview;
    std::u16string reference = speaker_;
    append_wide(entry_text(data_, entries_[index]), &reference);
    append_utf8(reference.data(), reference.size(), &review.reference);
    append_utf8(review_translation_.data(), review_translation_.size(), &review.translation);
    result_->reviews.push_back(std::move(review));
  }

  // Finds the entry whose label the ● line carries.
  bool entry_of_reference(const Line& line, size_t* index) {
    const char16_t* u = lines_.units();
    size_t at = line.begin + 1, number = 0, digits = 0;
    while (at < line.end && u[at] >= u'0' && u[at] <= u'9' && digits < 10) {
      number = number * 10 + (u[at++] - u'0');
      ++digits;
    }
    if (digits == 0 || number == 0 || number > entries_.size()) return false;
    // The line carries the entry's label when it stands there whole, the
    // marker after it.
    char label[kLabelRoom];
    const size_t n = format_label(entries_[number - 1].kind, static_cast<int>(number), label);
    if (line.end - line.begin < n + 2 || u[line.begin + 1 + n] != kReferenceMarker ||
        !std::equal(label, label + n, u + line.begin + 1)) {
      return false;
    }
    label_.assign(label, label + n);
    *index = number - 1;
    return true;
  }

  // Whether the lines from `edit` on hold what the reference lines from
  // `first` to `last` hold, after their first `prefix` units. Where the
  // expected content has no CR, a line matches it only when its content is
  // the expected one exactly, so the ○ lines read as the entry exactly when
  // they repeat the ● lines, which already did; sets `edit_last` to the last
  // line compared.
  bool repeats_reference(const Line& first, const Line& last, const Line& edit, size_t prefix,
                         Line* edit_last) const {
    const char16_t* u = lines_.units();
    Line r = first, m = edit;
    for (;;) {
      const size_t n = r.end - r.begin;
      if (m.end - m.begin != n ||
          std::char_traits<char16_t>::compare(u + r.begin + prefix, u + m.begin + prefix, n - prefix) != 0) {
        return false;
      }
      if (r.number == last.number) {
        *edit_last = m;
        return true;
      }
      if (!lines_.next(r, &r) || !lines_.next(m, &m)) return false;
      prefix = 0;
    }
  }

  // Steps over a block that cannot be used: its ● line and everything up
  // to the next ● line. Returns false at the end of the text.
  bool skip_block(const Line& line, Line* next) {
    Line at = line;
    while (lines_.next(at, &at)) {
      if (lines_.starts_with(at, std::u16string_view(&kReferenceMarker, 1))) {
        *next = at;
        return true;
      }
    }
    return false;
  }

  // The expected content of the entry's line with `marker`, fed to `matcher`.
  void feed_content(LineMatcher* matcher, char16_t marker, const ScriptEntry& entry) {
    marked_label_.clear();
    marked_label_.push_back(marker);
    marked_label_ += label_;
    marked_label_.push_back(marker);
    matcher->feed(marked_label_);
    if (entry.has_speaker) matcher->feed(speaker_);
    matcher->feed_decoded(entry_text(data_, entry));
  }

  // Reads the block of entry `index`, whose ● line is `line`; sets `next`
  // to the line after it. Returns false at the end of the text.
  bool read_block(size_t index, const Line& line, Line* next) {
    const ScriptEntry& entry = entries_[index];
    speaker_.clear();
    if (entry.has_speaker) {
      name_ = "[";
      name_ += entry_name(data_, entry);
      name_ += "]";
      append_wide(name_, &speaker_);
    }

    LineMatcher reference(lines_, line);
    feed_content(&reference, kReferenceMarker, entry);
    if (!reference.finish()) {
      problem(line.number, entry_label(entries_, index),
              "the ● line does not read as the script's entry: the file was made from another "
              "script, or the reference line was edited");
      Line at = line;
      while (lines_.next(at, &at)) {
        if (lines_.starts_with(at, std::u16string_view(&kReferenceMarker, 1))) {
          *next = at;
          return true;
        }
        if (lines_.starts_with(at, std::u16string_view(&kEditMarker, 1))) return lines_.next(at, next);
      }
      return false;
    }

    Line edit;
    bool have = lines_.next(reference.line(), &edit);
    while (have && lines_.skippable(edit)) have = lines_.next(edit, &edit);
    std::u16string& prefix = edit_prefix_;
    prefix.clear();
    prefix.push_back(kEditMarker);
    prefix += label_;
    prefix.push_back(kEditMarker);
    if (!have || !lines_.starts_with(edit, prefix)) {
      problem(have ? edit.number : reference.line().number, entry_label(entries_, index),
              "the ○ line is missing or has another label: it must start with ○" +
                  entry_label(entries_, index) + "○");
      if (have) *next = edit;
      return have;
    }
    ++result_->blocks;
    result_->lines[index] = edit.number;

    // Without a CR in the expected content, the ● lines, which matched it,
    // stand for its decoding: no second decoding of the text.
    const bool plain = !has_carriage_return(entry_text(data_, entry)) &&
                       speaker_.find(u'\r') == std::u16string::npos;
    if (plain) {
      Line last;
      if (repeats_reference(line, reference.line(), edit, prefix.size(), &last)) {
        ++result_->unchanged;
        return lines_.next(last, next);
      }
      const bool one_line = reference.line().number == line.number;
      read_translation_line(index, edit, edit.begin + prefix.size(),
                            one_line ? &line : nullptr, prefix.size());
      return lines_.next(edit, next);
    }

    LineMatcher same(lines_, edit);
    feed_content(&same, kEditMarker, entry);
    if (same.finish()) {
      ++result_->unchanged;
      return lines_.next(same.line(), next);
    }
    read_translation_line(index, edit, edit.begin + prefix.size(), nullptr, 0);
    return lines_.next(edit, next);
  }

  // The ○ line holds a translation from unit `at` to its end. `reference`,
  // when given, is a ● line that holds the whole decoding of the entry
  // after its `prefix` units and the speaker, to compare the text with.
  void read_translation_line(size_t index, const Line& edit, size_t at, const Line* reference,
                             size_t prefix) {
    const ScriptEntry& entry = entries_[index];
    const char16_t* u = lines_.units();
    EntryEdit change;
    change.entry = index;
    change.line = edit.number;
    change.line_begin = edit.begin;
    if (entry.has_speaker) {
      if (edit.end - at >= speaker_.size() &&
          std::char_traits<char16_t>::compare(u + at, speaker_.data(), speaker_.size()) == 0) {
        at += speaker_.size();
      } else {
        size_t close = at;
        while (close < edit.end && u[close] != u']') ++close;
        if (at == edit.end || u[at] != u'[' || close == edit.end) {
          problem(edit.number, entry_label(entries_, index),
                  "this entry has a speaker: the ○ line must go on with the name in brackets, "
                  "the reference's or a new [NAME], then the text");
          return;
        }
        change.name_changed = true;
        change.name = Span{at + 1, close};
        at = close + 1;
      }
    }
    change.text = Span{at, edit.end};
    if (reference) {
      const size_t from = reference->begin + prefix + speaker_.size();
      const size_t n = edit.end - at;
      change.text_changed = reference->end - from != n ||
                            std::char_traits<char16_t>::compare(u + at, u + from, n) != 0;
    } else {
      change.text_changed = !equals_wide(u + at, edit.end - at, entry_text(data_, entry));
    }
    if (!change.text_changed && !change.name_changed) {
      ++result_->unchanged;
      return;
    }
    result_->edits.push_back(change);
  }

  Lines lines_;
  const unsigned char* data_;
  const std::vector<ScriptEntry>& entries_;
  TranslationEdits* result_;
  // Kept from block to block for their memory.
  std::u16string label_, speaker_, edit_prefix_, marked_label_;
  std::string name_;
  size_t review_at_ = 0;  // the line of a review heading since the last block, or 0
  std::u16string_view review_translation_;  // the translation below it
};

}  // namespace

std::string entry_label(const std::vector<ScriptEntry>& entries, size_t index) {
  char label[kLabelRoom];
  size_t n = format_label(entries[index].kind, static_cast<int>(index + 1), label);
  return std::string(label, n);
}

size_t column_of(const TranslationText& text, size_t line_begin, size_t at) {
  size_t column = 1;
  for (size_t i = line_begin; i < at; ++i) {
    if (!(text.units[i] >= 0xDC00 && text.units[i] <= 0xDFFF)) ++column;
  }
  return column;
}

TranslationEdits read_translation(const TranslationText& text, const unsigned char* data,
                                  const std::vector<ScriptEntry>& entries) {
  TranslationEdits result;
  // Room for an edit of every entry: a finished translation has them all,
  // and pages of it that stay unused are never touched.
  result.edits.reserve(entries.size());
  result.lines.assign(entries.size(), 0);
  Reader(text, data, entries, &result).read();
  return result;
}

}  // namespace quarlen
