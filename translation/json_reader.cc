// The JSON file read: against its script, as the inserter reads it, and
// alone into the model, as a merge reads it.
#include "translation/json_file.h"
#include "translation/json_loop.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>
// RapidJSON's vector steps, where the code page decoder has its own.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(QUARLEN_NO_SIMD)
#define RAPIDJSON_SSE2 1
#endif
#include <rapidjson/reader.h>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/edit_collector.h"
#include "translation/json_common.h"
#include "translation/line_counter.h"
#include "translation/merge.h"
#include "translation/pairing.h"

namespace quarlen {
namespace {

// Walks the bytes of the file for the parser and keeps where it is, so that
// each object's line can be told.
struct JsonCursor {
  const char* at = nullptr;
};

// The parser's iterator over the file: each step moves the shared cursor.
class CursorIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CursorIterator(JsonCursor* cursor, const char* end) : cursor_(cursor), end_(end) {}
  const char& operator*() const { return *cursor_->at; }
  CursorIterator& operator++() {
    ++cursor_->at;
    return *this;
  }
  CursorIterator operator++(int) {
    CursorIterator before = *this;
    ++cursor_->at;
    return before;
  }
  const char* position() const { return cursor_ ? cursor_->at : end_; }
  bool operator==(const CursorIterator& other) const { return position() == other.position(); }
  bool operator!=(const CursorIterator& other) const { return !(*this == other); }

 private:
  JsonCursor* cursor_;  // null at the end
  const char* end_;
};

// What the file says of one entry.
struct JsonObject {
  size_t line = 0;
  bool has_label = false, label_is_string = false;
  bool has_message = false, message_is_string = false;
  bool has_name = false, name_is_string = false;
  bool fuzzy = false;  // "fuzzy": true, a translation kept for review
  std::string label, message, name;

  // Starts the object at `at`, keeping the strings' memory.
  void reset(size_t at) {
    line = at;
    has_label = label_is_string = has_message = message_is_string = false;
    has_name = name_is_string = fuzzy = false;
    label.clear(), message.clear(), name.clear();
  }
};

// The parser's events, gathered into the edits of one object per entry.
class JsonReader {
 public:
  JsonReader(std::string_view file, const unsigned char* data,
             const std::vector<ScriptEntry>& entries, JsonCursor* cursor)
      : file_(file), cursor_(cursor), collector_(data, entries, file.size()) {}

  // The parser's events.
  bool null() { return scalar(nullptr); }
  bool boolean(bool value) {
    if (depth_ == 2 && !other_top_ && key_ == Member::kFuzzy) object_.fuzzy = value;
    return scalar(nullptr);
  }
  bool number_integer(Json::number_integer_t) { return scalar(nullptr); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(nullptr); }
  bool number_float(Json::number_float_t, const std::string&) { return scalar(nullptr); }
  bool string(std::string& value) { return text(value); }
  bool binary(Json::binary_t&) { return scalar(nullptr); }

  bool start_object(size_t) {
    if (depth_ == 0) {
      other_top_ = true;
    } else if (other_top_) {
    } else if (depth_ == 1) {
      object_.reset(line_here());
    } else {
      nested();
    }
    ++depth_;
    return true;
  }

  bool key(std::string& key) { return member(key); }

  // A string value, and a key, wherever they were read into.
  bool text(std::string_view value) { return scalar(&value); }
  bool member(std::string_view key) {
    if (depth_ == 2) {
      key_ = key == "label"     ? Member::kLabel
             : key == "message" ? Member::kMessage
             : key == "name"    ? Member::kName
             : key == "fuzzy"   ? Member::kFuzzy
                                : Member::kOther;
    }
    return true;
  }

  bool end_object() {
    --depth_;
    if (depth_ == 1 && !other_top_) entry_object();
    return true;
  }

  bool start_array(size_t) {
    if (depth_ == 0) {
      top_array_ = true;
    } else if (!other_top_) {
      nested();
    }
    ++depth_;
    return true;
  }

  bool end_array() {
    --depth_;
    return true;
  }

  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& e) {
    std::string what = e.what();
    const size_t colon = what.find(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    broken_ = true;
    broken_line_ = line_at(std::min(position > 0 ? position - 1 : 0, file_.size()));
    broken_message_ = "the file is not valid JSON: " + what;
    return false;
  }

  void finish(TranslationText* text, TranslationEdits* edits) {
    if (broken_) {
      // Nothing of a file that is not JSON is used.
      EditCollector none(nullptr, collector_.entries(), 0);
      none.problem(broken_line_, "", broken_message_);
      none.finish(text, edits);
      return;
    }
    const size_t entries = collector_.entries().size();
    if (!top_array_) {
      collector_.problem(1, "", "the file must hold one array, with one object per entry");
    } else if (count_ != entries) {
      collector_.problem(0, "",
                         "the array has " + std::to_string(count_) +
                             (count_ == 1 ? " object" : " objects") + " where the script has " +
                             std::to_string(entries) + (entries == 1 ? " entry" : " entries") +
                             ": one object per entry, in order");
    }
    collector_.finish(text, edits);
    advise_order(edits);
  }

 private:
  // Lines are counted on from the last place asked about, which only moves on.
  size_t line_at(size_t offset) { return lines_.line_at(offset); }

  // The line of the character the parser read last.
  size_t line_here() {
    const size_t offset = static_cast<size_t>(cursor_->at - file_.data());
    return line_at(offset > 0 ? offset - 1 : 0);
  }

  bool scalar(const std::string_view* value) {
    if (depth_ == 0) {
      other_top_ = true;
    } else if (other_top_) {
    } else if (depth_ == 1) {
      ++count_;
      collector_.problem(line_here(), label_of(count_ - 1),
                         "this element of the array is not an object");
    } else if (depth_ == 2) {
      // Only the members read are copied: "source" and the rest are not.
      if (key_ == Member::kLabel) {
        object_.has_label = true;
        object_.label_is_string = value != nullptr;
        if (value) object_.label.assign(value->data(), value->size());
      } else if (key_ == Member::kMessage) {
        object_.has_message = true;
        object_.message_is_string = value != nullptr;
        if (value) object_.message.assign(value->data(), value->size());
      } else if (key_ == Member::kName) {
        // null stands for no name, as tools write it.
        object_.has_name = value != nullptr;
        object_.name_is_string = true;
        if (value) object_.name.assign(value->data(), value->size());
      }
    }
    return true;
  }

  // An object or array inside an entry's object, or as the whole file.
  void nested() {
    if (depth_ == 1) {
      ++count_;
      collector_.problem(line_here(), label_of(count_ - 1),
                         "this element of the array is not an object");
    } else if (depth_ == 2) {
      if (key_ == Member::kLabel) object_.has_label = true, object_.label_is_string = false;
      if (key_ == Member::kMessage) object_.has_message = true, object_.message_is_string = false;
      if (key_ == Member::kName) object_.has_name = true, object_.name_is_string = false;
      key_ = Member::kOther;
    }
  }

  // Objects of the script's entries, one each, but in another order: a
  // merge puts them back in the script's order by their labels, and the
  // problem of each says so.
  void advise_order(TranslationEdits* edits) const {
    if (out_of_place_.empty() || !top_array_ || count_ != collector_.entries().size()) return;
    for (Problem& problem : edits->problems) {
      if (out_of_place_.count(problem.label) > 0 && problem.message.rfind("this object's label", 0) == 0) {
        problem.message +=
            "; run quarlen extract on the game again, which puts the objects back in the script's "
            "order and keeps every translation";
      }
    }
  }

  std::string label_of(size_t index) const {
    return index < collector_.entries().size() ? collector_.label(index) : "";
  }

  void entry_object() {
    const size_t index = count_++;
    const std::vector<ScriptEntry>& entries = collector_.entries();
    if (index >= entries.size()) return;  // counted, and reported at the end
    const JsonObject& o = object_;
    const std::string label = collector_.label(index);
    if (o.has_label && (!o.label_is_string || o.label != label)) {
      std::string why = "\"label\" must be a string";
      if (o.label_is_string) {
        why = "this object's label \"" + o.label +
              "\" is not its entry's: one object per entry, in the script's order";
        if (collector_.index_of(o.label) != SIZE_MAX) out_of_place_.insert(label);
      }
      collector_.problem(o.line, label, why);
      return;
    }
    if (!o.has_message || !o.message_is_string) {
      collector_.problem(
          o.line, label,
          o.has_message ? "\"message\" must be a string" : "the object has no \"message\"");
      return;
    }
    const bool has_speaker = entries[index].has_speaker;
    if (o.has_name && !o.name_is_string) {
      collector_.problem(o.line, label, "\"name\" must be a string");
      return;
    }
    if (o.has_name && !has_speaker && !o.name.empty()) {
      collector_.problem(o.line, label,
                         "this entry has no speaker: its object can have no \"name\"");
      return;
    }
    collector_.block(index, o.line);
    units_.clear();
    append_utf16(o.message, &units_);
    // Kept for review, its name with its text: neither is put in until the
    // mark is taken off (a merge may have kept it on a line of another speaker).
    const bool review = o.fuzzy && !collector_.is_text(index, units_);
    if (has_speaker && o.has_name && !review) {
      name_units_.clear();
      append_utf16(o.name, &name_units_);
      collector_.name(index, o.line, name_units_);
    }
    if (review) {
      std::u16string reference;
      append_wide(entry_text(collector_.data(), entries[index]), &reference);
      collector_.fuzzy(o.line, label, reference, units_);
      return;
    }
    collector_.text(index, o.line, units_);
  }

  std::string_view file_;
  JsonCursor* cursor_;
  EditCollector collector_;
  size_t depth_ = 0;
  bool top_array_ = false;  // the file is an array
  bool other_top_ = false;  // the file is some other value, none of it read
  size_t count_ = 0;        // elements of the array so far
  // The member of an entry's object whose value comes next.
  enum class Member { kOther, kLabel, kMessage, kName, kFuzzy };
  Member key_ = Member::kOther;
  JsonObject object_;
  std::u16string units_;
  std::u16string name_units_;  // the name being read, beside the message in units_
  LineCounter lines_{file_};
  bool broken_ = false;
  size_t broken_line_ = 0;
  std::string broken_message_;
  // The entries whose object bears the label of another entry of the script.
  std::unordered_set<std::string> out_of_place_;
};

// True when `file` may hold the escape of a UTF-16 low surrogate
// ("\udc00"), which RapidJSON takes alone where nlohmann-json refuses it
// without a high one before it; such files are left to nlohmann-json.
bool may_hold_low_surrogate(std::string_view file) {
  const char* at = file.data();
  const char* const end = at + file.size();
  while ((at = static_cast<const char*>(std::memchr(at, '\\', static_cast<size_t>(end - at))))) {
    if (end - at >= 4 && at[1] == 'u' && (at[2] == 'd' || at[2] == 'D') &&
        std::strchr("cdefCDEF", at[3])) {
      return true;
    }
    at += 2;  // the escaped character, which may be a backslash
    if (at >= end) break;
  }
  return false;
}

// RapidJSON's events, handed on to the reader as nlohmann-json's parser
// hands them, with the cursor at the end of what they were read from.
class RapidEvents {
 public:
  RapidEvents(const char* begin, rapidjson::InsituStringStream* stream, JsonCursor* cursor,
              JsonReader* reader)
      : begin_(begin), stream_(stream), cursor_(cursor), reader_(reader) {}

  // The parser's events.
  bool Null() { return at() && reader_->null(); }
  bool Bool(bool value) { return at() && reader_->boolean(value); }
  bool Int(int) { return at() && reader_->null(); }
  bool Uint(unsigned) { return at() && reader_->null(); }
  bool Int64(int64_t) { return at() && reader_->null(); }
  bool Uint64(uint64_t) { return at() && reader_->null(); }
  bool Double(double) { return at() && reader_->null(); }
  // A number that nlohmann-json might find too large (an exponent, or many
  // digits) is left to it.
  bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
    if (size > 15 || std::memchr(text, 'e', size) || std::memchr(text, 'E', size)) return false;
    return at() && reader_->null();
  }
  bool String(const char* text, rapidjson::SizeType size, bool) {
    return at() && reader_->text(std::string_view(text, size));
  }
  bool Key(const char* text, rapidjson::SizeType size, bool) {
    return at() && reader_->member(std::string_view(text, size));
  }
  bool StartObject() { return deeper() && at() && reader_->start_object(0); }
  bool EndObject(rapidjson::SizeType) { --depth_; return at() && reader_->end_object(); }
  bool StartArray() { return deeper() && at() && reader_->start_array(0); }
  bool EndArray(rapidjson::SizeType) { --depth_; return at() && reader_->end_array(); }

 private:
  bool at() {
    cursor_->at = begin_ + stream_->Tell();
    return true;
  }

  // RapidJSON's reader recurses into each array and object: past a depth
  // that no translation file needs, nlohmann-json, which does not, reads on.
  bool deeper() { return ++depth_ <= kMostDepth; }

  static constexpr size_t kMostDepth = 64;
  size_t depth_ = 0;
  const char* begin_;
  rapidjson::InsituStringStream* stream_;
  JsonCursor* cursor_;
  JsonReader* reader_;
};

// The NULs after the copy of a file that RapidJSON reads: its end and
// what a sixteen-byte step past it may read.
constexpr size_t kPadding = 17;

// Reads the file with RapidJSON, which is fast; false, with nothing read,
// where it finds something that is not JSON to nlohmann-json's reading.
bool read_quickly(std::string_view file, const unsigned char* data,
                  const std::vector<ScriptEntry>& entries, TranslationText* units,
                  TranslationEdits* edits) {
  if (may_hold_low_surrogate(file)) return false;
  JsonCursor cursor{file.data()};
  JsonReader reader(file, data, entries, &cursor);
  // Read in place, in a copy that ends in a NUL: a fifth fewer instructions
  // than from the file as it is, for the memory of the file once more. So
  // read, recursively, RapidJSON needs no stack of its own, whose first use
  // does arithmetic on a null pointer.
  // The file is checked to be UTF-8 in one pass before, which is cheaper
  // than RapidJSON's check of each character and lets it skip through a
  // string sixteen bytes at a time; those steps read up to sixteen bytes
  // past the NUL that ends the copy, which are NULs too.
  std::string ignored;
  if (!check_utf8(file, 0, &ignored)) return false;
  std::string copy;
  copy.reserve(file.size() + kPadding);
  copy.assign(file.data(), file.size());
  copy.append(kPadding, '\0');
  rapidjson::InsituStringStream stream(&copy[0]);
  RapidEvents events(file.data(), &stream, &cursor, &reader);
  rapidjson::Reader parser;
  constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
  // A NUL byte ends RapidJSON's reading as the end of the file would.
  if (parser.Parse<kFlags>(stream, events).IsError() || stream.Tell() != file.size()) {
    return false;
  }
  reader.finish(units, edits);
  return true;
}

}  // namespace

void read_json_file(std::string_view file, const unsigned char* data,
                    const std::vector<ScriptEntry>& entries, TranslationText* units,
                    TranslationEdits* edits) {
  if (read_quickly(file, data, entries, units, edits)) return;
  // nlohmann-json reads the rest, and tells where and how a file is not JSON.
  JsonCursor cursor{file.data()};
  JsonReader reader(file, data, entries, &cursor);
  Json::sax_parse(CursorIterator(&cursor, nullptr),
                  CursorIterator(nullptr, file.data() + file.size()), &reader);
  reader.finish(units, edits);
}

namespace {

// RapidJSON's events gathered into the model, for a file of the shape the
// writer gives: one array of objects whose members are the writer's own,
// strings and small numbers, each once. Anything else stops the reading,
// and the file is left to nlohmann-json's.
class ModelEvents {
 public:
  ModelEvents(std::string_view file, rapidjson::InsituStringStream* stream, TranslationModel* model)
      : file_(file), stream_(stream), model_(model) {}

  // The parser's events.
  bool Null() { return false; }
  bool Bool(bool value) {
    if (key_ != kFuzzy) return false;
    fuzzy_ = value;
    return true;
  }
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }
  // The budgets, which the model does not keep; a number that nlohmann-json
  // might find too large (an exponent, or many digits) is left to it.
  bool RawNumber(const char* text, rapidjson::SizeType size, bool) {
    if (size > 15 || std::memchr(text, 'e', size) || std::memchr(text, 'E', size)) return false;
    return key_ == kMaxBytes || key_ == kNameMaxBytes;
  }
  bool String(const char* text, rapidjson::SizeType size, bool) {
    if (key_ == kPrevious) {
      previous_.assign(text, size);
      return true;
    }
    if (key_ < kLabel || key_ > kName) return false;
    values_[key_].assign(text, size);
    return true;
  }
  bool Key(const char* text, rapidjson::SizeType size, bool) {
    const std::string_view key(text, size);
    static constexpr std::string_view kKeys[] = {"label", "source", "message", "name",
                                                 "max_bytes", "name_max_bytes", "fuzzy",
                                                 "previous_source"};
    for (key_ = 0; key_ < kKeyCount && kKeys[key_] != key; ++key_) {
    }
    if (key_ == kKeyCount || (seen_ & 1u << key_)) return false;
    seen_ |= 1u << key_;
    return true;
  }
  bool StartObject() {
    if (depth_++ != 1) return false;
    begin_ = stream_->Tell() - 1;
    seen_ = 0;
    fuzzy_ = false;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    key_ = kKeyCount;
    entry(file_.substr(begin_, stream_->Tell() - begin_));
    return true;
  }
  bool StartArray() { return depth_++ == 0; }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return true;
  }

 private:
  enum Key { kLabel, kSource, kMessage, kName, kMaxBytes, kNameMaxBytes, kFuzzy, kPrevious, kKeyCount };

  bool has(int key) const { return (seen_ & 1u << key) != 0; }

  // The object just read, whose bytes are `original`, as read_json_model's
  // other reading takes it.
  void entry(std::string_view original) {
    ModelEntry e;
    if (has(kLabel) && label_kind(values_[kLabel], &e.kind)) {
      e.label = values_[kLabel];
      e.number = label_number(e.label);
    } else {
      e.kind_known = false;
      e.numbered_by_place = true;
      e.number = static_cast<uint32_t>(model_->entries.size() + 1);
    }
    e.speaker_known = false;
    e.has_reference = has(kSource);
    if (has(kSource)) append_utf16(values_[kSource], &e.reference);
    Translation& t = e.translation;
    if (has(kMessage) && (!has(kSource) || values_[kMessage] != values_[kSource])) {
      t.has_text = true;
      append_utf16(values_[kMessage], &t.text);
    }
    if (has(kName)) {
      t.has_name = true;
      append_utf16(values_[kName], &t.name);
    }
    t.review = fuzzy_;
    if (has(kPrevious)) {
      t.has_previous = true;
      append_utf16(previous_, &t.previous);
    }
    e.original = std::string(original);
    model_->entries.push_back(std::move(e));
  }

  std::string_view file_;
  rapidjson::InsituStringStream* stream_;
  TranslationModel* model_;
  size_t depth_ = 0;
  size_t begin_ = 0;      // where the object being read starts in the file
  int key_ = kKeyCount;   // the member being read
  unsigned seen_ = 0;     // the members of the object so far, a bit each
  std::string values_[kName + 1];
  bool fuzzy_ = false;    // "fuzzy": true
  std::string previous_;  // "previous_source"
};

// Reads the file into the model with RapidJSON where it has the writer's
// shape; false, with nothing read, where it does not.
bool read_model_quickly(std::string_view file, TranslationModel* model) {
  if (may_hold_low_surrogate(file)) return false;
  // A copy that ends in NULs enough for RapidJSON's sixteen-byte steps,
  // as read_quickly's.
  std::string copy;
  copy.reserve(file.size() + kPadding);
  copy.assign(file.data(), file.size());
  copy.append(kPadding, '\0');
  rapidjson::InsituStringStream stream(&copy[0]);
  ModelEvents events(file, &stream, model);
  rapidjson::Reader parser;
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseInsituFlag |
                              rapidjson::kParseNumbersAsStringsFlag;
  if (parser.Parse<kFlags>(stream, events).IsError() || stream.Tell() != file.size()) {
    *model = TranslationModel();
    return false;
  }
  return true;
}

}  // namespace

bool read_json_model(std::string_view file, TranslationModel* model, std::string* err) {
  *model = TranslationModel();
  if (read_model_quickly(file, model)) return true;
  const Json old = Json::parse(file.begin(), file.end(), nullptr, false);
  if (old.is_discarded() || !old.is_array()) {
    *err = old.is_discarded() ? "it is not valid JSON (see quarlen check)"
                              : "it holds no array of objects, one per entry";
    return false;
  }
  for (size_t i = 0; i < old.size(); ++i) {
    const Json& o = old[i];
    if (!o.is_object()) continue;
    ModelEntry e;
    const std::string* label = string_member(o, "label");
    if (label && label_kind(*label, &e.kind)) {
      e.label = *label;
      e.number = label_number(*label);
    } else {
      e.kind_known = false;
      e.numbered_by_place = true;
      e.number = static_cast<uint32_t>(i + 1);
    }
    e.speaker_known = false;
    const std::string* source = string_member(o, "source");
    const std::string* message = string_member(o, "message");
    const std::string* name = string_member(o, "name");
    e.has_reference = source != nullptr;
    if (source) append_utf16(*source, &e.reference);
    Translation& t = e.translation;
    if (message && (!source || *message != *source)) {
      t.has_text = true;
      append_utf16(*message, &t.text);
    }
    if (name) {
      t.has_name = true;
      append_utf16(*name, &t.name);
    }
    const auto fuzzy = o.find("fuzzy");
    const bool has_fuzzy = fuzzy != o.end() && fuzzy->is_boolean();
    t.review = has_fuzzy && fuzzy->get<bool>();
    const std::string* previous = string_member(o, "previous_source");
    if (previous) {
      t.has_previous = true;
      append_utf16(*previous, &t.previous);
    }
    for (auto member = o.begin(); member != o.end(); ++member) {
      const std::string& key = member.key();
      if (key == "label" || key == "source" || key == "max_bytes" || key == "name_max_bytes" ||
          (key == "message" && message) || (key == "name" && name) ||
          (key == "fuzzy" && has_fuzzy) || (key == "previous_source" && previous) ||
          is_json_loop_key(key)) {
        continue;  // the loop's keys are made again from the script: no member of the translator's
      }
      t.extra += "," + dumped(Json(key)) + ":" + dumped(member.value());
    }
    e.original = dumped(o);
    model->entries.push_back(std::move(e));
  }
  return true;
}

size_t count_json_notes(std::string_view file) {
  const nlohmann::json notes = nlohmann::json::parse(file.begin(), file.end(), nullptr, false);
  if (!notes.is_array()) return 0;
  return static_cast<size_t>(std::count_if(notes.begin(), notes.end(),
                                           [](const nlohmann::json& note) { return note.is_object(); }));
}

}  // namespace quarlen
