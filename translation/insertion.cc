#include "translation/insertion.h"

#include <algorithm>
#include <cstdint>
#include <string>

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
           Insertion* result)
      : data_(data), size_(size), text_(text), cp_(cp), result_(result) {}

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
      problem(edit, message);
      return false;
    }
    if (!text_fits(data_, size_, room, bytes_.size())) {
      problem(edit,
              "the new " + std::string(what) + " needs " + std::to_string(bytes_.size()) +
                  " bytes in " + codepage_name(cp_) + " and a NUL; its room in the script holds " +
                  std::to_string(room.size()));
      return false;
    }
    if (is_message_text && opens_with_name_marker(bytes_)) {
      problem(edit,
              "the new text starts with the bytes 81 94, which would turn this message into a "
              "speaker name");
      return false;
    }
    put_text(data_, room, bytes_);
    return true;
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
    entries_ = &entries;
    for (const EntryEdit& edit : edits.edits) {
      const ScriptEntry& entry = entries[edit.entry];
      if (edit.name_changed) put(edit, "name", edit.name, entry.name_room(), false);
      if (edit.text_changed) {
        put(edit, "text", edit.text, entry.room(), entry.kind == RecordKind::kShowWord);
      }
    }
    std::stable_sort(result_->problems.begin(), result_->problems.end(),
                     [](const Problem& a, const Problem& b) {
                       return (a.line == 0 ? SIZE_MAX : a.line) < (b.line == 0 ? SIZE_MAX : b.line);
                     });
  }

 private:
  // The label is formatted here only: most entries have no problem.
  void problem(const EntryEdit& edit, std::string message) {
    result_->problems.push_back(Problem{edit.line, entry_label(*entries_, edit.entry), std::move(message)});
  }

  unsigned char* data_;
  size_t size_;
  const TranslationText& text_;
  Codepage cp_;
  Insertion* result_;
  const std::vector<ScriptEntry>* entries_ = nullptr;  // the script's, while run() goes through them
  // Kept from text to text for their memory.
  std::string bytes_;
  std::vector<Unencodable> bad_;
};

}  // namespace

Insertion insert_translation(unsigned char* data, size_t size, const TranslationText& text,
                             Codepage cp) {
  std::vector<ScriptEntry> entries = collect_entries(data, size);
  // Every block is read against the script as it is, before any text of
  // it changes: a text may reach into the room of the record after it.
  TranslationEdits edits = read_translation(text, data, entries);
  return insert_edits(data, size, entries, text, std::move(edits), cp);
}

Insertion insert_edits(unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                       const TranslationText& text, TranslationEdits edits, Codepage cp) {
  Insertion result;
  Inserter(data, size, text, cp, &result).run(entries, std::move(edits));
  return result;
}

std::string format_problem(const Problem& problem) {
  std::string line;
  if (problem.line > 0) line = "line " + std::to_string(problem.line);
  if (!problem.label.empty()) line += (line.empty() ? "" : ", ") + problem.label;
  return line + (line.empty() ? "" : ": ") + problem.message;
}

}  // namespace quarlen
