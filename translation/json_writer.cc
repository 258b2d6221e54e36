// The JSON file written: fresh for a script, merged with what an old file
// carries, mended where a tool dropped its keys.
#include "translation/json_file.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/json_common.h"
#include "translation/merge.h"

namespace quarlen {
namespace {

// Appends the cp932 text `narrow` to `out` in UTF-8.
void append_utf8_of_cp932(std::string_view narrow, std::u16string* scratch, std::string* out) {
  scratch->clear();
  append_wide(narrow, scratch);
  append_utf8(scratch->data(), scratch->size(), out);
}

// One object a line, two spaces in, as the writer lays an array out.
void put_objects(const std::vector<std::string>& objects, std::string* out) {
  *out += "[";
  for (size_t i = 0; i < objects.size(); ++i) {
    *out += i == 0 ? "\n  " : ",\n  ";
    *out += objects[i];
  }
  *out += objects.empty() ? "]\n" : "\n]\n";
}

// Puts JSON strings into a file's text through the library's serializer,
// one value kept for their memory; the rest of the file's text is fixed.
class JsonStrings {
 public:
  explicit JsonStrings(std::string* out)
      : out_(out),
        serializer_(nlohmann::detail::output_adapter<char>(*out), ' ',
                    Json::error_handler_t::replace),
        value_(std::string()) {}

  void put(std::string_view utf8) {
    // The strings here are valid UTF-8 (decoded from the script, or read by
    // nlohmann-json): one without a character to escape is the same quoted.
    if (std::none_of(utf8.begin(), utf8.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
        })) {
      out_->push_back('"');
      out_->append(utf8);
      out_->push_back('"');
      return;
    }
    value_.get_ref<std::string&>().assign(utf8.data(), utf8.size());
    serializer_.dump(value_, false, false, 0);
  }

 private:
  std::string* out_;
  nlohmann::detail::serializer<Json> serializer_;
  Json value_;
};

// The file of the script; with `carried`, an entry's old translation (or
// null) gives it its message, its name and the members it had beside them.
// With `put`, the file is handed on to it a piece at a time, `ok` saying
// whether every piece was written.
size_t write_json(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                  const Carried* carried, std::string* result, const PutBytes* put = nullptr,
                  bool* ok = nullptr) {
  std::string out;
  PieceOutput pieces(&out, put);
  out.reserve(pieces.room_for(size * 4 + entries.size() * 80 + 16));
  JsonStrings strings(&out);
  out += "[";
  std::u16string scratch;
  std::string text;
  char label[kLabelRoom], number[kDecimalRoom];
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScriptEntry& entry = entries[i];
    const Translation* old = carried ? carried->entries[i] : nullptr;
    out += i == 0 ? "\n  {\"label\":\"" : ",\n  {\"label\":\"";
    out.append(label, format_label(entry.kind, static_cast<int>(i + 1), label));
    out += "\"";
    if (entry.has_speaker) {
      out += ",\"name\":";
      text.clear();
      if (old && old->has_name) {
        append_utf8(old->name.data(), old->name.size(), &text);
      } else {
        append_utf8_of_cp932(entry_name(data, entry), &scratch, &text);
      }
      strings.put(text);
    }
    text.clear();
    append_utf8_of_cp932(entry_text(data, entry), &scratch, &text);
    const bool message = old && old->has_text;
    out += ",\"message\":";
    const size_t message_at = out.size();
    if (message) {
      std::string translation;
      append_utf8(old->text.data(), old->text.size(), &translation);
      strings.put(translation);
    } else {
      strings.put(text);
    }
    const size_t message_end = out.size();
    out += ",\"max_bytes\":";
    out.append(number, format_decimal(text_budget(data, size, entry.room()), 1, number));
    if (entry.has_speaker) {
      out += ",\"name_max_bytes\":";
      out.append(number, format_decimal(text_budget(data, size, entry.name_room()), 1, number));
    }
    // The script's text once more, which a merge pairs by once "message"
    // holds the translation.
    out += ",\"source\":";
    if (message) {
      strings.put(text);
    } else {
      out.append(out, message_at, message_end - message_at);
    }
    // A translation kept for review: not put in until "fuzzy" is false or gone.
    if (old && old->review) out += ",\"fuzzy\":true";
    if (old && old->review && old->has_previous) {
      out += ",\"previous_source\":";
      text.clear();
      append_utf8(old->previous.data(), old->previous.size(), &text);
      strings.put(text);
    }
    if (old) out += old->extra;
    out += "}";
    pieces.between();
  }
  out += entries.empty() ? "]\n" : "\n]\n";
  const bool written = pieces.end();
  if (ok) *ok = written;
  *result = std::move(out);
  return entries.size();
}

// An old entry with no place as a note: its object as the file had it,
// with the label and the source the model knows where the object lacks
// them (a client dropped them, the record kept them), each where the
// writer puts it: the label first, the source after the writer's other
// members.
Json note_of(const ModelEntry& e) {
  Json o = Json::parse(e.original.begin(), e.original.end(), nullptr, false);
  if (!o.is_object()) return o;
  const bool label = !e.label.empty() && !o.contains("label");
  bool source = e.has_reference && !o.contains("source");
  if (!label && !source) return o;
  Json note = Json::object();
  if (label) note["label"] = e.label;
  const auto put_source = [&] {
    std::string text;
    const std::u16string_view reference = std::u16string_view(e.reference).substr(e.text_at);
    append_utf8(reference.data(), reference.size(), &text);
    note["source"] = std::move(text);
    source = false;
  };
  for (auto member = o.begin(); member != o.end(); ++member) {
    const std::string& key = member.key();
    if (source && key != "label" && key != "name" && key != "message" && key != "max_bytes" &&
        key != "name_max_bytes") {
      put_source();
    }
    note[key] = member.value();
  }
  if (source) put_source();
  return note;
}

}  // namespace

size_t write_json_file(const unsigned char* data, size_t size, std::string* out) {
  return write_json(data, size, collect_entries(data, size), nullptr, out);
}

bool write_json_file_in_pieces(const unsigned char* data, size_t size, const PutBytes& put, size_t* entries) {
  std::string piece;
  bool ok = false;
  *entries = write_json(data, size, collect_entries(data, size), nullptr, &piece, &put, &ok);
  return ok;
}

void write_json_merged(const unsigned char* data, size_t size,
                       const std::vector<ScriptEntry>& entries, const Carried& carried,
                       std::string* file, std::string* unplaced) {
  write_json(data, size, entries, &carried, file);
  std::vector<std::string> notes;
  for (const ModelEntry* e : carried.unplaced) {
    // A name alone cannot be told from the script's own here.
    if (e->translation.has_text || !e->translation.extra.empty()) {
      notes.push_back(dumped(note_of(*e)));
    }
  }
  if (!notes.empty()) put_objects(notes, unplaced);
}

namespace {

// Where each element of the file's top array ends: the offset of its
// last byte (the "}" of an object). The file is JSON: strings and nesting
// are all there is to follow.
std::vector<size_t> element_ends(std::string_view file) {
  std::vector<size_t> ends;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 1) ends.push_back(i);
    }
  }
  return ends;
}

}  // namespace

size_t restore_json_keys(std::string_view file, const unsigned char* data, size_t size,
                         const std::vector<ScriptEntry>& entries, std::string* out) {
  const Json all = Json::parse(file.begin(), file.end(), nullptr, false);
  if (all.is_discarded() || !all.is_array()) return 0;
  const std::vector<size_t> ends = element_ends(file);
  if (ends.size() != all.size()) return 0;
  std::string result;
  result.reserve(file.size() + 64);
  size_t copied = 0, restored = 0;
  std::u16string scratch;
  char number[kDecimalRoom], label[kLabelRoom];
  for (size_t i = 0; i < all.size(); ++i) {
    const Json& o = all[i];
    if (!o.is_object()) continue;
    const std::string* given = string_member(o, "label");
    const uint32_t n = given ? label_number(*given) : static_cast<uint32_t>(i + 1);
    if (n == 0 || n > entries.size()) continue;
    const ScriptEntry& entry = entries[n - 1];
    std::string keys;
    JsonStrings strings(&keys);
    if (!o.contains("label")) {
      keys += ",\"label\":\"";
      keys.append(label, format_label(entry.kind, static_cast<int>(n), label));
      keys += "\"";
    }
    if (!o.contains("max_bytes")) {
      keys += ",\"max_bytes\":";
      keys.append(number, format_decimal(text_budget(data, size, entry.room()), 1, number));
    }
    if (entry.has_speaker && !o.contains("name_max_bytes")) {
      keys += ",\"name_max_bytes\":";
      keys.append(number, format_decimal(text_budget(data, size, entry.name_room()), 1, number));
    }
    if (!o.contains("source") || !o.contains("message")) {
      // Without a message the entry has no translation: the script's text
      // stands for it, as the writer puts it.
      std::string text;
      append_utf8_of_cp932(entry_text(data, entry), &scratch, &text);
      if (!o.contains("message")) {
        keys += ",\"message\":";
        strings.put(text);
      }
      if (!o.contains("source")) {
        keys += ",\"source\":";
        strings.put(text);
      }
    }
    if (keys.empty()) continue;
    ++restored;
    // After the last member, before the white space that leads to the "}".
    size_t at = ends[i];
    while (at > copied && (file[at - 1] == ' ' || file[at - 1] == '\t' || file[at - 1] == '\n' ||
                           file[at - 1] == '\r')) {
      --at;
    }
    result.append(file, copied, at - copied);
    result.append(o.empty() ? keys.substr(1) : keys);
    copied = at;
  }
  if (!restored) return 0;
  result.append(file, copied, std::string_view::npos);
  *out = std::move(result);
  return restored;
}

std::string unplaced_json_path(std::string_view path, int n) {
  std::string stem(path.substr(0, path.size() - std::string_view(".json").size()));
  return n <= 1 ? stem + ".unplaced.json" : stem + "." + std::to_string(n) + ".unplaced.json";
}

void check_json_carries(const Translation& t, std::u16string_view, const std::string& label,
                        std::vector<Problem>* problems) {
  std::string ignored;
  if (t.has_name && !check_utf16_pairs(t.name.data(), t.name.size(), 0, &ignored)) {
    problems->push_back(Problem{0, label, "the new name holds half of a surrogate pair, which a "
                                          "JSON file cannot carry"});
  }
  if (t.has_text && !check_utf16_pairs(t.text.data(), t.text.size(), 0, &ignored)) {
    problems->push_back(Problem{0, label, "the new text holds half of a surrogate pair, which a "
                                          "JSON file cannot carry"});
  }
}

}  // namespace quarlen
