/*
 * Splices extra members into a JSON file as text, a line at a time, without parsing it. The
 * script's texts and speakers are decoded first, so that each object's line, paired with its entry
 * by count alone, can also quote its neighbours. The result grows in a separate buffer, which
 * replaces the file only once the counts agree.
 */
#include "translation/json_loop.h"

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "script/patch.h"
#include "translation/json_common.h"

namespace quarlen {

std::string json_string(std::u16string_view text) {
  std::string utf8;
  append_utf8(text.data(), text.size(), &utf8);
  return dumped(Json(utf8));
}

bool is_json_loop_key(std::string_view key) {
  for (const char* k : kJsonLoopKeys) {
    if (key == k) return true;
  }
  return false;
}

bool add_json_loop_keys(const unsigned char* data, size_t size, const JsonLoop& loop, std::string* file) {
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  std::vector<std::u16string> texts(entries.size()), speakers(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    append_wide(entry_text(data, entries[i]), &texts[i]);
    if (entries[i].has_speaker) append_wide(entry_name(data, entries[i]), &speakers[i]);
  }
  // The budget is in bytes, so dividing rounds down to whole characters: 24 bytes give 24 in
  // cp932, 12 in cp936.
  const size_t per_char = loop.cp == Codepage::kCp936 ? 2 : 1;
  std::string out;
  out.reserve(file->size() * 2);
  size_t at = 0, entry = 0;
  while (at < file->size()) {
    size_t end = file->find('\n', at);
    end = end == std::string::npos ? file->size() : end + 1;
    const std::string_view line(file->data() + at, end - at);
    at = end;
    // The last brace on the line, as a string in the object may hold others before it; a comma and
    // newline after it stay behind the new keys.
    const size_t close = line.rfind('}');
    if (line.substr(0, 3) != "  {" || close == std::string_view::npos) {
      out += line;
      continue;
    }
    if (entry >= entries.size()) return false;
    // Each key brings its own leading comma, so the object must already have a member.
    std::string keys = ",\"max_chars\":" + std::to_string(text_budget(data, size, entries[entry].room()) / per_char);
    if (entry > 0) keys += ",\"before\":" + json_string(texts[entry - 1]);
    if (entry + 1 < entries.size()) keys += ",\"after\":" + json_string(texts[entry + 1]);
    const std::vector<const GlossaryTerm*> terms = terms_in(loop.glossary, texts[entry], speakers[entry]);
    if (!terms.empty()) {
      keys += ",\"glossary\":[";
      for (size_t t = 0; t < terms.size(); ++t) {
        keys += std::string(t == 0 ? "" : ",") + "{\"term\":" + json_string(terms[t]->term) +
                ",\"translation\":" + json_string(terms[t]->translation);
        if (!terms[t]->note.empty()) keys += ",\"note\":" + json_string(terms[t]->note);
        keys += "}";
      }
      keys += "]";
    }
    out += line.substr(0, close);
    out += keys;
    out += line.substr(close);
    ++entry;
  }
  if (entry != entries.size()) return false;
  file->swap(out);
  return true;
}

}  // namespace quarlen
