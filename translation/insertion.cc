#include "translation/insertion.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "codepage/encode_text.h"
#include "script/entries.h"
#include "script/patch.h"

namespace quarlen {
namespace {

// Whether the encoder gives every unit from 01 to 7F its own single byte in
// `cp`; asked once per code page.
bool encodes_ascii_as_itself(Codepage cp) {
  for (char32_t c = 1; c < 0x80; ++c) {
    unsigned char bytes[2];
    if (encode_char(cp, c, bytes) != 1 || bytes[0] != c) return false;
  }
  return true;
}

// The encoding of `n` units when all are ASCII other than NUL and the code
// page keeps ASCII as it is (an English translation, say): their low bytes,
// with no lookup. False when that does not apply.
bool encode_plain_ascii(Codepage cp, const char16_t* units, size_t n, std::string* out) {
  static const bool kAsciiAsItself[] = {encodes_ascii_as_itself(Codepage::kCp932),
                                        encodes_ascii_as_itself(Codepage::kCp936)};
  if (!kAsciiAsItself[static_cast<int>(cp)]) return false;
  char16_t any = 0, none = 0x7F;
  for (size_t i = 0; i < n; ++i) {
    any |= static_cast<char16_t>(units[i] & ~0x7F);
    none &= static_cast<char16_t>(units[i] != 0 ? 0x7F : 0);
  }
  if (any != 0 || none == 0) return false;
  out->resize(n);
  for (size_t i = 0; i < n; ++i) (*out)[i] = static_cast<char>(units[i]);
  return true;
}

class Inserter {
 public:
  Inserter(unsigned char* data, size_t size, const TranslationText& text, Codepage cp,
           InsertMode mode, Insertion* result)
      : data_(data), size_(size), text_(text), cp_(cp), partial_(mode == InsertMode::kPartial),
        result_(result) {}

  // Encodes and puts one new name or text; false, with a problem, when it
  // cannot go in exactly.
  bool put(const EntryEdit& edit, const char* what, Span span, Room room, bool is_message_text) {
    const char16_t* units = text_.units + span.begin;
    if (!encode_plain_ascii(cp_, units, span.size(), &bytes_) &&
        !encode_text(cp_, units, span.size(), &bytes_, &bad_)) {
      std::string message;
      for (const Unencodable& c : bad_) {
        message += message.empty() ? "" : "; ";
        size_t column = column_of(text_, edit.line_begin, span.begin) + c.index;
        message += describe_code_point(c.code_point) + " at column " + std::to_string(column);
        message += c.code_point == 0 ? " cannot stand in a " + std::string(what) +
                                           ": the game would end it there"
                                     : " has no code in " + std::string(codepage_name(cp_));
      }
      problem(edit, what, span, ProblemKind::kNoCode, message);
      return false;
    }
    switch (fit(room, is_message_text)) {
      case RoomFit::kTooLong: {
        const size_t budget = text_budget(data_, size_, room);
        Problem& p = problem(edit, what, span, ProblemKind::kOverBudget,
                             "the new " + std::string(what) + " in " + codepage_name(cp_) + " " +
                                 over_budget(bytes_.size(), budget));
        p.needed = bytes_.size();
        p.budget = budget;
        return false;
      }
      case RoomFit::kNameMarker:
        problem(edit, what, span, ProblemKind::kNameMarker,
                "the new text starts with the bytes 81 94, which would turn this message into a "
                "speaker name");
        return false;
      case RoomFit::kFits:
        break;
    }
    // Only a partial insertion may have to take an entry's text back.
    if (partial_) saved_.push_back(Saved{room, std::string(data_ + room.begin, data_ + room.end)});
    put_text(data_, room, bytes_);
    return true;
  }

  // Puts a name or text of entry `index` that the file keeps as in the
  // script, `old`, into its room again in the code page: decoded from
  // cp932 and encoded anew. Where it cannot be, it stays as it is, with a
  // warning. ASCII is the same in every code page and is left alone.
  void put_kept(size_t index, const char* what, std::string_view old, Room room,
                bool is_message_text) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(old.data());
    unsigned char high = 0;
    for (size_t i = 0; i < old.size(); ++i) high |= in[i];
    if (high < 0x80) return;
    const std::string left = "the kept " + std::string(what) + " is left in code page 932: ";
    if (!is_valid_cp932(in, old.size())) {
      warning(index, old, left + "its bytes in the script are not valid cp932, and so cannot be read")
          .kind = ProblemKind::kFile;
      return;
    }
    wide_.clear();
    append_wide(old, &wide_);
    if (!encode_text(cp_, wide_.data(), wide_.size(), &bytes_, &bad_)) {
      std::string message;
      for (const Unencodable& c : bad_) {
        message += (message.empty() ? "" : "; ") + describe_code_point(c.code_point) +
                   " has no code in " + codepage_name(cp_);
      }
      warning(index, old, left + message).kind = ProblemKind::kNoCode;
      return;
    }
    switch (fit(room, is_message_text)) {
      case RoomFit::kTooLong: {
        const size_t budget = text_budget(data_, size_, room);
        Problem& w = warning(index, old, left + "in " + codepage_name(cp_) + " it " +
                                             over_budget(bytes_.size(), budget));
        w.kind = ProblemKind::kOverBudget;
        w.needed = bytes_.size();
        w.budget = budget;
        return;
      }
      case RoomFit::kNameMarker:
        warning(index, old, left + "in " + codepage_name(cp_) +
                                " it starts with the bytes 81 94, which would turn this message "
                                "into a speaker name")
            .kind = ProblemKind::kNameMarker;
        return;
      case RoomFit::kFits:
        break;
    }
    put_text(data_, room, bytes_);
  }

  void run(const std::vector<ScriptEntry>& entries, TranslationEdits edits) {
    result_->entries = entries.size();
    result_->changed = result_->texts = result_->names = 0;
    bool text = false, name = false;  // of the entry at hand, over its edits
    for (size_t i = 0; i < edits.edits.size(); ++i) {
      const EntryEdit& edit = edits.edits[i];
      text |= edit.text_changed;
      name |= edit.name_changed;
      if (i + 1 < edits.edits.size() && edits.edits[i + 1].entry == edit.entry) continue;
      ++result_->changed;
      result_->texts += text;
      result_->names += name;
      text = name = false;
    }
    result_->unchanged = edits.unchanged;
    result_->fuzzy = edits.fuzzy;
    result_->problems = std::move(edits.problems);
    result_->reviews = std::move(edits.reviews);
    result_->partial = partial_;
    entries_ = &entries;
    lines_ = &edits.lines;
    // The readers' problems name their entries by label: each gets the
    // entry's reference, and in a partial insertion the entry is left out.
    std::vector<char> left(partial_ ? entries.size() : 0, 0);
    for (Problem& p : result_->problems) {
      size_t index;
      if (!entry_of_label(p.label, entries.size(), &index)) continue;
      if (p.reference.empty()) p.reference = utf8_of(entry_text(data_, entries[index]));
      if (partial_) left[index] = 1;
    }
    // Entry by entry, in the script's order: its edits (in order of the
    // entries), then, in another code page, what it keeps.
    const bool reencode = cp_ != Codepage::kCp932;
    size_t next = 0;
    for (size_t index = 0; index < entries.size(); ++index) {
      if (!reencode) {
        if (next == edits.edits.size()) break;
        index = edits.edits[next].entry;
      }
      const ScriptEntry& entry = entries[index];
      bool name_changed = false, text_changed = false, failed = false;
      const bool skip = partial_ && left[index];
      saved_.clear();
      for (; next < edits.edits.size() && edits.edits[next].entry == index; ++next) {
        const EntryEdit& edit = edits.edits[next];
        if (!skip && edit.name_changed) {
          failed |= !put(edit, "name", edit.name, entry.name_room(), false);
        }
        if (!skip && edit.text_changed) {
          failed |= !put(edit, "text", edit.text, entry.room(), entry.kind == RecordKind::kShowWord);
        }
        name_changed |= edit.name_changed;
        text_changed |= edit.text_changed;
      }
      if (partial_ && (skip || failed)) {
        // Left as the script has it: whatever of it went in comes out again.
        for (auto room = saved_.rbegin(); room != saved_.rend(); ++room) {
          std::copy(room->bytes.begin(), room->bytes.end(), data_ + room->room.begin);
        }
        left[index] = 1;
        if (name_changed || text_changed) {
          --result_->changed;
          result_->texts -= text_changed;
          result_->names -= name_changed;
        }
        name_changed = text_changed = false;
      }
      if (!reencode) continue;
      if (entry.has_speaker && !name_changed) {
        put_kept(index, "name", entry_name(data_, entry), entry.name_room(), false);
      }
      if (!text_changed) {
        put_kept(index, "text", entry_text(data_, entry), entry.room(),
                 entry.kind == RecordKind::kShowWord);
      }
    }
    const auto by_line = [](const Problem& a, const Problem& b) {
      return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
    };
    std::stable_sort(result_->problems.begin(), result_->problems.end(), by_line);
    std::stable_sort(result_->warnings.begin(), result_->warnings.end(), by_line);
    std::stable_sort(result_->reviews.begin(), result_->reviews.end(), by_line);
    result_->left = static_cast<size_t>(std::count(left.begin(), left.end(), 1));
    lines_ = nullptr;
  }

 private:
  // Which fit rule the encoded bytes_ break in `room`, if any.
  RoomFit fit(Room room, bool is_message_text) const {
    return room_fit(data_, size_, room, bytes_, is_message_text);
  }

  // A problem of the new `what` ("name" or "text") of `edit`, the units
  // at `span`. The label is formatted here only: most entries have none.
  Problem& problem(const EntryEdit& edit, const char* what, Span span, ProblemKind kind,
                   std::string message) {
    const ScriptEntry& entry = (*entries_)[edit.entry];
    Problem p{edit.line, entry_label(*entries_, edit.entry), std::move(message), kind};
    p.reference = utf8_of(std::string(what) == "name" ? entry_name(data_, entry)
                                                      : entry_text(data_, entry));
    append_utf8(text_.units + span.begin, span.size(), &p.translation);
    result_->problems.push_back(std::move(p));
    return result_->problems.back();
  }

  // A warning about the kept `old` text or name of entry `index`, at the
  // entry's line in the file, 0 where it holds none.
  Problem& warning(size_t index, std::string_view old, std::string message) {
    const size_t line = index < lines_->size() ? (*lines_)[index] : 0;
    Problem w{line, entry_label(*entries_, index), std::move(message)};
    w.reference = utf8_of(old);
    result_->warnings.push_back(std::move(w));
    return result_->warnings.back();
  }

  // The UTF-8 of a script's cp932 text.
  std::string utf8_of(std::string_view narrow) {
    wide_.clear();
    append_wide(narrow, &wide_);
    std::string out;
    append_utf8(wide_.data(), wide_.size(), &out);
    return out;
  }

  // The entry that a problem's label names: its number less one.
  static bool entry_of_label(const std::string& label, size_t entries, size_t* index) {
    size_t n = 0, digits = 0;
    for (; digits < label.size() && label[digits] >= '0' && label[digits] <= '9'; ++digits) {
      if (n > entries) return false;
      n = n * 10 + static_cast<size_t>(label[digits] - '0');
    }
    if (digits == 0 || n == 0 || n > entries) return false;
    *index = n - 1;
    return true;
  }

  // A room's bytes before a partial insertion put a new text into it.
  struct Saved {
    Room room;
    std::string bytes;
  };

  unsigned char* data_;
  size_t size_;
  const TranslationText& text_;
  Codepage cp_;
  bool partial_;
  Insertion* result_;
  const std::vector<ScriptEntry>* entries_ = nullptr;  // the script's, while run() goes through them
  const std::vector<size_t>* lines_ = nullptr;         // their lines in the file, the same while
  // Kept from text to text for their memory.
  std::string bytes_;
  std::vector<Unencodable> bad_;
  std::u16string wide_;
  std::vector<Saved> saved_;  // the entry at hand's rooms, in a partial insertion
};

}  // namespace

Insertion insert_translation(unsigned char* data, size_t size, const TranslationText& text,
                             Codepage cp, InsertMode mode) {
  std::vector<ScriptEntry> entries = collect_entries(data, size);
  // Every block is read against the script as it is, before any text of
  // it changes: a text may reach into the room of the record after it.
  TranslationEdits edits = read_translation(text, data, entries);
  return insert_edits(data, size, entries, text, std::move(edits), cp, mode);
}

Insertion insert_edits(unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                       const TranslationText& text, TranslationEdits edits, Codepage cp,
                       InsertMode mode) {
  Insertion result;
  Inserter(data, size, text, cp, mode, &result).run(entries, std::move(edits));
  return result;
}

std::string over_budget(size_t needed, size_t budget) {
  std::string phrase = "needs " + std::to_string(needed) + (needed == 1 ? " byte" : " bytes");
  // A room cut off at the end of the file holds not even the NUL.
  if (needed <= budget) return phrase + " where not even an empty text fits";
  return phrase + " where " + std::to_string(budget) + " fit (" + std::to_string(needed - budget) +
         " too many)";
}

const char* problem_kind_name(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kOverBudget: return "over budget";
    case ProblemKind::kNoCode: return "no code";
    case ProblemKind::kNameMarker: return "name marker";
    case ProblemKind::kReview: return "review";
    case ProblemKind::kBox: return "box";
    case ProblemKind::kFile: break;
  }
  return "file";
}

std::string count_left(size_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries") + " left as the script has them";
}

std::string format_problem(const Problem& problem) {
  std::string line;
  if (problem.line > 0) line = "line " + std::to_string(problem.line);
  if (!problem.label.empty()) line += (line.empty() ? "" : ", ") + problem.label;
  return line + (line.empty() ? "" : ": ") + problem.message;
}

std::string format_warning(const Problem& warning) {
  return format_problem(Problem{warning.line, warning.label, "warning: " + warning.message});
}

std::string count_warnings(size_t n) {
  return std::to_string(n) + (n == 1 ? " kept text" : " kept texts") + " left in code page 932";
}

}  // namespace quarlen
