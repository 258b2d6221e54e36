#include "translation/txt_merge.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "translation/pairing.h"
#include "translation/txt_lines.h"
#include "translation/txt_reader.h"
#include "translation/txt_writer.h"

namespace quarlen {

const char16_t kNotesHeading[] =
    u"// quarlen: translations kept from an earlier version of the script, whose entries are "
    u"not in it any more";

namespace {

// A block of the old file, read without its script.
struct OldBlock {
  RecordKind kind = RecordKind::kShowWord;
  Span label;                   // between the two ● markers
  Span reference;               // after them: speaker and text, over as many lines as it spans
  std::vector<Span> comments;   // the "//" lines that stood before it
  bool translated = false;      // whether its ○ line says something else
  Span edit;                    // when translated: the ○ line after its label
};

// The kind that a label's suffix names, as label_kind reads it; false for
// a label that is not ASCII, which no label is.
bool kind_of_label(const char16_t* label, size_t n, RecordKind* kind) {
  std::string narrow;
  for (size_t i = 0; i < n; ++i) {
    if (label[i] >= 0x80) return false;
    narrow.push_back(static_cast<char>(label[i]));
  }
  return label_kind(narrow, kind);
}

class OldFile {
 public:
  OldFile(const TranslationText& text, const KeySet& keys)
      : text_(text), lines_(text), keys_(keys) {}

  // Reads the blocks; false, with `err`, at the first line that belongs to none.
  bool read(std::string* err) {
    Line line;
    bool have = lines_.line_at(0, 1, &line);
    std::vector<Span> comments;
    while (have) {
      if (lines_.skippable(line)) {
        // The extractor's header, where it still opens the file, is
        // written anew; every other comment is the translator's.
        if (is_comment(line) && !(line.number == 1 && is_header(line))) {
          comments.push_back(Span{line.begin, line.end});
        }
        have = lines_.next(line, &line);
        continue;
      }
      OldBlock block;
      if (!starts_block(line, &block)) {
        *err = "line " + std::to_string(line.number) + ": " +
               (lines_.starts_with(line, std::u16string_view(&kEditMarker, 1))
                    ? "this ○ line has no ● line before it"
                    : "this line is not part of any block");
        return false;
      }
      block.comments = std::move(comments);
      comments.clear();
      if (!read_block(line, &block, &line, &have, err)) return false;
      blocks_.push_back(std::move(block));
    }
    trailing_ = std::move(comments);
    return true;
  }

  const std::vector<OldBlock>& blocks() const { return blocks_; }
  const std::vector<Span>& trailing() const { return trailing_; }

 private:
  bool is_header(const Line& line) const {
    const std::u16string_view header(kTranslationHeader);
    return std::u16string_view(text_.units + line.begin, line.end - line.begin) ==
           header.substr(0, header.find(u'\r'));
  }

  bool is_comment(const Line& line) const {
    return line.end - line.begin >= 2 && text_.units[line.begin] == u'/' &&
           text_.units[line.begin + 1] == u'/';
  }

  // Whether `line` opens a block: ●, a label, ●.
  bool starts_block(const Line& line, OldBlock* block) const {
    const char16_t* u = text_.units;
    if (!lines_.starts_with(line, std::u16string_view(&kReferenceMarker, 1))) return false;
    size_t close = line.begin + 1;
    while (close < line.end && u[close] != kReferenceMarker) ++close;
    if (close == line.end) return false;
    block->label = Span{line.begin + 1, close};
    return kind_of_label(u + block->label.begin, block->label.size(), &block->kind);
  }

  // Whether `a` and `b` are equal with the CR of each CR LF left out,
  // since an editor may have changed line breaks.
  bool equal_as_keys(Span a, Span b) const {
    const char16_t* u = text_.units;
    size_t i = a.begin, j = b.begin;
    for (;;) {
      if (i < a.end && u[i] == u'\r' && i + 1 < a.end && u[i + 1] == u'\n') ++i;
      if (j < b.end && u[j] == u'\r' && j + 1 < b.end && u[j + 1] == u'\n') ++j;
      if (i == a.end || j == b.end) return i == a.end && j == b.end;
      if (u[i] != u[j]) return false;
      ++i, ++j;
    }
  }

  // Whether the ○ lines from `edit` on repeat the reference `span` of `lines` lines.
  bool repeated_by(Span span, size_t lines, const Line& edit, size_t edit_start, Line* last) const {
    *last = edit;
    for (size_t k = 1; k < lines; ++k) {
      if (!lines_.next(*last, last)) return false;
    }
    return equal_as_keys(span, Span{edit_start, last->end}) ||
           (breaks_after_cr(*last) && equal_as_keys(span, Span{edit_start, last->end + 1}));
  }

  // Whether the line's break is CR LF, whose CR may end a text instead
  // when the file's breaks are LF alone.
  static bool breaks_after_cr(const Line& line) { return line.next - line.end == 2; }

  // Reads the block whose ● line is `first`: its reference up to the ○
  // line with its label, then that line and, when it repeats a reference
  // of several lines, those lines too. Leaves `line` after the block.
  bool read_block(const Line& first, OldBlock* block, Line* line, bool* have, std::string* err) {
    const char16_t* u = text_.units;
    std::u16string edit_prefix(1, kEditMarker);
    edit_prefix.append(u + block->label.begin, block->label.size());
    edit_prefix.push_back(kEditMarker);
    std::vector<Line> reference{first};
    Line at = first, edit;
    bool found = false;
    while (lines_.next(at, &at)) {
      if (lines_.starts_with(at, edit_prefix)) {
        edit = at;
        found = true;
        break;
      }
      OldBlock other;
      if (starts_block(at, &other)) break;
      reference.push_back(at);
    }
    if (!found) {
      *err = "line " + std::to_string(first.number) + ", " + label_text(*block) +
             ": this block has no ○ line with its label";
      return false;
    }
    // Empty lines and comments at the end of what stands between the ●
    // and ○ lines belong to the reference only when that makes it a
    // reference of the new script, or when the ○ lines repeat it all (a
    // text whose lines look like comments, left untranslated); otherwise
    // they stand between blocks.
    const size_t start = first.begin + 1 + block->label.size() + 1;
    const size_t edit_start = edit.begin + edit_prefix.size();
    size_t lines = reference.size();
    size_t shortest = lines;
    while (shortest > 1 && lines_.skippable(reference[shortest - 1])) --shortest;
    size_t chosen = shortest;
    Line last;
    for (size_t k = lines; k > shortest; --k) {
      const Span candidate{start, reference[k - 1].end};
      const uint64_t key = reference_key(block->kind, std::u16string_view(u + start, candidate.size()));
      if (keys_.contains(key) || repeated_by(candidate, k, edit, edit_start, &last)) {
        chosen = k;
        break;
      }
    }
    for (size_t k = chosen; k < lines; ++k) {
      if (is_comment(reference[k])) block->comments.push_back(Span{reference[k].begin, reference[k].end});
    }
    block->reference = Span{start, reference[chosen - 1].end};
    // A text that ends in CR, written with LF breaks, reads as one without.
    if (breaks_after_cr(reference[chosen - 1]) &&
        !keys_.contains(reference_key(block->kind, std::u16string_view(u + start, block->reference.size()))) &&
        keys_.contains(reference_key(block->kind, std::u16string_view(u + start, block->reference.size() + 1)))) {
      ++block->reference.end;
    }

    // The ○ lines repeat the reference, line for line, or translate it on one line.
    if (repeated_by(block->reference, chosen, edit, edit_start, &last)) {
      block->translated = false;
    } else {
      block->translated = true;
      block->edit = Span{edit_start, edit.end};
      last = edit;
    }
    *have = lines_.next(last, line);
    return true;
  }

  std::string label_text(const OldBlock& block) const {
    std::string label;
    for (size_t i = block.label.begin; i < block.label.end; ++i) {
      label.push_back(static_cast<char>(text_.units[i]));
    }
    return label;
  }

  const TranslationText& text_;
  Lines lines_;
  const KeySet& keys_;
  std::vector<OldBlock> blocks_;
  std::vector<Span> trailing_;  // the comments after the last block
};

// A file's comment lines and translations as UTF-16, for the model.
std::string utf8_of(const TranslationText& text, Span span) {
  std::string out;
  append_utf8(text.units + span.begin, span.size(), &out);
  return out;
}

// The merged file, written as UTF-16LE bytes as it is composed.
class MergedFile {
 public:
  // `room` is the bytes that the file is expected to take.
  MergedFile(std::string* out, size_t room) : out_(out) {
    out_->clear();
    out_->reserve(room);
    out_->assign("\xFF\xFE");
    put(kTranslationHeader);
  }

  void comments(const std::vector<std::string>& lines) {
    std::u16string units;
    for (const std::string& line : lines) {
      units.clear();
      append_utf16(line, &units);
      put_line(units);
    }
  }

  // A block; with `edit`, the ○ line says that after its label.
  void block(std::u16string_view label, std::u16string_view reference, const std::u16string* edit) {
    // Composed whole, then put at once.
    block_.clear();
    block_.push_back(kReferenceMarker);
    block_ += label;
    block_.push_back(kReferenceMarker);
    block_ += reference;
    block_ += u"\r\n";
    block_.push_back(kEditMarker);
    block_ += label;
    block_.push_back(kEditMarker);
    block_ += edit ? std::u16string_view(*edit) : reference;
    block_ += u"\r\n\r\n";
    put(block_);
  }

  // A translation that found no place, as comment lines.
  void note(const ModelEntry& entry) {
    note(entry.label, entry.reference, entry.translation.text);
  }

  // The reference of the entry `label_utf8` and its translation, as comment
  // lines: "// ●label●reference", its further lines "// " and each of
  // them, then "// ○label○translation".
  void note(std::string_view label_utf8, std::u16string_view reference, std::u16string_view translation) {
    std::u16string label;
    append_utf16(label_utf8, &label);
    std::u16string first(u"// ");
    first.push_back(kReferenceMarker);
    first += label;
    first.push_back(kReferenceMarker);
    size_t at = 0;
    for (;;) {
      size_t lf = reference.find(u'\n', at);
      std::u16string_view piece = reference.substr(at, lf == std::u16string_view::npos ? lf : lf - at);
      if (!piece.empty() && piece.back() == u'\r' && lf != std::u16string_view::npos) piece.remove_suffix(1);
      put(first);
      put_line(piece);
      if (lf == std::u16string_view::npos) break;
      first = u"// ";
      at = lf + 1;
    }
    std::u16string edit(u"// ");
    edit.push_back(kEditMarker);
    edit += label;
    edit.push_back(kEditMarker);
    put(edit);
    put_line(translation);
  }

  void put_line(std::u16string_view line) {
    put(line);
    put(u"\r\n");
  }

 private:
  void put(std::u16string_view units) {
    size_t at = out_->size();
    out_->resize(at + 2 * units.size());
    char* bytes = &(*out_)[at];
    for (char16_t unit : units) {
      *bytes++ = static_cast<char>(unit & 0xFF);
      *bytes++ = static_cast<char>(unit >> 8);
    }
  }

  std::string* out_;
  std::u16string block_;  // the block being composed
};

// The reference of a new entry as the extractor writes it: "[name]" and
// the text, decoded into `out`.
void reference_of(const unsigned char* data, const ScriptEntry& entry, std::string* name,
                  std::u16string* out) {
  out->clear();
  if (entry.has_speaker) {
    *name = "[";
    *name += entry_name(data, entry);
    *name += "]";
    append_wide(*name, out);
  }
  append_wide(entry_text(data, entry), out);
}

// The ○ line of an entry with `t`'s text and name, the script's where
// `t` has none.
void edit_line(const unsigned char* data, const ScriptEntry& entry, const Translation& t,
               std::u16string* out) {
  out->clear();
  if (entry.has_speaker) {
    out->push_back(u'[');
    if (t.has_name) {
      *out += t.name;
    } else {
      append_wide(entry_name(data, entry), out);
    }
    out->push_back(u']');
  }
  if (t.has_text) {
    *out += t.text;
  } else {
    append_wide(entry_text(data, entry), out);
  }
}

std::u16string label_of(const std::vector<ScriptEntry>& entries, size_t index) {
  const std::string label = entry_label(entries, index);
  return std::u16string(label.begin(), label.end());
}

}  // namespace

bool read_txt_model(const TranslationText& text, const KeySet& hints,
                    TranslationModel* model, std::string* err) {
  *model = TranslationModel();
  OldFile old(text, hints);
  if (!old.read(err)) return false;
  model->entries.reserve(old.blocks().size());
  for (const OldBlock& block : old.blocks()) {
    ModelEntry e;
    for (size_t i = block.label.begin; i < block.label.end; ++i) {
      e.label.push_back(static_cast<char>(text.units[i]));
    }
    e.kind = block.kind;
    e.number = label_number(e.label);
    e.reference.assign(text.units + block.reference.begin, block.reference.size());
    for (const Span& comment : block.comments) {
      e.translation.comments.push_back(utf8_of(text, comment));
      // Under the heading of a changed line's earlier translation, a block
      // that still holds the script's text is one to review.
      if (!block.translated && std::u16string_view(text.units + comment.begin, comment.size()) == kReviewHeading) {
        e.translation.review = true;
      }
    }
    if (block.translated) {
      e.translation.has_text = true;
      e.translation.whole_line = true;
      e.translation.text.assign(text.units + block.edit.begin, block.edit.size());
    }
    model->entries.push_back(std::move(e));
  }
  for (const Span& comment : old.trailing()) model->trailing.push_back(utf8_of(text, comment));
  return true;
}

void write_txt_merged(const unsigned char* data, const std::vector<ScriptEntry>& entries,
                      const Carried& carried, std::string* out) {
  // Each block holds its reference twice, in UTF-16 units of at most one
  // per byte of the script, with a label and line breaks of a few units.
  size_t room = 1024;
  for (const ScriptEntry& entry : entries) room += 4 * (entry.text_size + entry.name_size + 16);
  MergedFile merged(out, room);
  std::string name;
  std::u16string reference, line;
  for (size_t j = 0; j < entries.size(); ++j) {
    const Translation* t = carried.entries[j];
    reference_of(data, entries[j], &name, &reference);
    if (t) merged.comments(t->comments);
    const std::u16string* edit = nullptr;
    if (t && t->review && t->has_previous) {
      // A changed line: the ○ line is the new reference, and the old
      // translation stands above it, with the reference it was made for.
      merged.put_line(kReviewHeading);
      merged.note(t->previous_label, t->previous, t->text);
    } else if (t && t->whole_line && t->has_text) {
      edit = &t->text;
    } else if (t && (t->has_text || t->has_name)) {
      edit_line(data, entries[j], *t, &line);
      edit = &line;
    }
    merged.block(label_of(entries, j), reference, edit);
  }
  merged.comments(carried.old->trailing);
  bool heading = false;
  for (const ModelEntry* e : carried.unplaced) {
    if (!heading) {
      merged.put_line(kNotesHeading);
      heading = true;
    }
    merged.comments(e->translation.comments);
    if (e->translation.has_text) merged.note(*e);
  }
}

size_t count_text_notes(const TranslationText& text) {
  const std::u16string_view heading(kNotesHeading);
  // The notes stand after the last block, among the lines that are
  // comments or empty: only those are walked, from the end back.
  const Lines lines(text);
  size_t at = text.size;
  Line line;
  while (at > 0) {
    size_t begin = at - 1;  // in the line before `at`, on its line feed or last unit
    while (begin > 0 && text.units[begin - 1] != u'\n') --begin;
    if (!lines.line_at(begin, 1, &line) || !lines.skippable(line)) break;
    at = begin;
  }
  size_t notes = 0;
  bool below = false;
  for (bool more = lines.line_at(at, 1, &line); more; more = lines.next(line, &line)) {
    const std::u16string_view content(text.units + line.begin, line.end - line.begin);
    if (!below) {
      below = content == heading;
      continue;
    }
    // "// ○label○translation", as MergedFile::note writes it.
    if (content.size() > 4 && content.substr(0, 3) == u"// " && content[3] == kEditMarker &&
        content.find(kEditMarker, 4) != std::u16string_view::npos) {
      ++notes;
    }
  }
  return notes;
}

void check_txt_carries(const Translation& t, std::u16string_view script_text,
                       const std::string& label, std::vector<Problem>* problems) {
  // A new name alone repeats the script's text on the ○ line.
  const bool text_breaks = t.has_text ? t.text.find(u'\n') != std::u16string::npos
                                      : t.has_name && script_text.find(u'\n') != std::u16string_view::npos;
  if (t.has_name && t.name.find_first_of(u"\n]") != std::u16string::npos) {
    problems->push_back(Problem{0, label, "the new name holds a line break or a ']', which "
                                          "the text format cannot carry in a name"});
  }
  if (text_breaks) {
    problems->push_back(Problem{0, label, t.has_text
        ? "the new text holds a line break, which the text format cannot carry: a "
          "translation stands on one line"
        : "the text holds a line break, which the text format cannot carry on the line of "
          "a new name: give the text on one line too"});
  }
}

}  // namespace quarlen
