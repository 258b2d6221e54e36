// Writes the PO, JSON, XLIFF and workbook files of a finished translation
// for the whole-process comparisons of the formats:
//   make_edited_formats SCRIPT.s EDITED.txt EDITED.po EDITED.json [EDITED.xlf [EDITED.xlsx]]
// EDITED.txt is make_edited_translation's file; the other files carry
// the same new texts. PO and XLIFF have one name per speaker: each gets the
// first new name the text file gives one of its records, cut to fit all of
// them.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "script/patch.h"
#include "tests/test_util.h"
#include "translation/file_encoding.h"
#include "translation/translation_format.h"
#include "translation/txt_reader.h"

namespace {

using quarlen::Span;

std::string utf8_of(const quarlen::TranslationText& text, Span span) {
  std::string out;
  quarlen::append_utf8(text.units + span.begin, span.size(), &out);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quarlen;
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr, "usage: %s SCRIPT.s EDITED.txt EDITED.po EDITED.json [EDITED.xlf [EDITED.xlsx]]\n",
                 argv[0]);
    return 2;
  }
  const std::string script = testing::read_file(argv[1]), bytes = testing::read_file(argv[2]);
  std::string err;
  TranslationText text;
  if (!decode_translation_bytes(bytes, &text, &err)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], err.c_str());
    return 1;
  }
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  const std::vector<ScriptEntry> entries = collect_entries(data, script.size());
  const TranslationEdits edits = read_translation(text, data, entries);
  std::vector<const EntryEdit*> edit_of(entries.size(), nullptr);
  for (const EntryEdit& e : edits.edits) edit_of[e.entry] = &e;

  // PO: the speakers' entries in the order they first speak, then the texts.
  std::vector<std::u16string> speakers;
  std::map<std::u16string, std::string> new_names;
  std::map<std::u16string, size_t> budgets;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].has_speaker) continue;
    const std::u16string name = to_wide(entry_name(data, entries[i]));
    const size_t budget = text_budget(data, script.size(), entries[i].name_room());
    if (!budgets.count(name)) {
      speakers.push_back(name);
      budgets[name] = budget;
    }
    budgets[name] = std::min(budgets[name], budget);
    if (edit_of[i] && edit_of[i]->name_changed && !new_names.count(name)) {
      new_names[name] = utf8_of(text, edit_of[i]->name);
    }
  }
  for (auto& [name, new_name] : new_names)
    new_name.resize(std::min(new_name.size(), budgets[name]));
  std::string po, filled;
  write_translation_file(TranslationFormat::kPo, data, script.size(), "script.s", &po);
  const std::string empty = "msgstr \"\"\n";
  // The header's msgstr comes first and stays.
  size_t at = po.find(empty) + empty.size(), next = 0, speaker = 0, entry = 0;
  filled.append(po, 0, at);
  while ((next = po.find(empty, at)) != std::string::npos) {
    filled.append(po, at, next - at);
    std::string msgstr;
    if (speaker < speakers.size()) {
      auto found = new_names.find(speakers[speaker++]);
      if (found != new_names.end()) msgstr = found->second;
    } else if (entry < entries.size()) {
      const EntryEdit* e = edit_of[entry++];
      if (e && e->text_changed) msgstr = utf8_of(text, e->text);
    }
    filled += "msgstr \"" + testing::po_escaped(msgstr, false) + "\"\n";
    at = next + empty.size();
  }
  filled.append(po, at, std::string::npos);

  // JSON as a tool dumps it: indented, each text and name as in the text file.
  std::string json;
  write_translation_file(TranslationFormat::kJson, data, script.size(), "script.s", &json);
  nlohmann::ordered_json all = nlohmann::ordered_json::parse(json);
  for (size_t i = 0; i < entries.size(); ++i) {
    const EntryEdit* e = edit_of[i];
    if (e && e->text_changed) all[i]["message"] = utf8_of(text, e->text);
    if (e && e->name_changed) all[i]["name"] = utf8_of(text, e->name);
  }
  testing::write_file(argv[3], filled);
  testing::write_file(argv[4], all.dump(2) + "\n");

  // XLIFF and the workbook as the page composes them: the same texts, the
  // speakers' names.
  if (argc >= 6) {
    std::vector<Translation> translations(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const EntryEdit* e = edit_of[i];
      Translation& t = translations[i];
      if (e && e->text_changed) {
        t.has_text = true;
        t.text.assign(text.units + e->text.begin, e->text.size());
      }
      if (!entries[i].has_speaker) continue;
      const auto found = new_names.find(to_wide(entry_name(data, entries[i])));
      if (found == new_names.end() || found->second.empty()) continue;
      t.has_name = append_utf16(found->second, &t.name);
    }
    std::vector<std::pair<TranslationFormat, const char*>> files = {{TranslationFormat::kXliff, argv[5]}};
#if QUARLEN_XLSX
    if (argc == 7) files.emplace_back(TranslationFormat::kXlsx, argv[6]);
#endif
    for (const auto& [format, path] : files) {
      std::string file;
      std::vector<Problem> problems;
      if (!compose_translation_file(format, data, script.size(), "script.s", translations, &file, &problems)) {
        std::fprintf(stderr, "%s\n", format_problem(problems[0]).c_str());
        return 1;
      }
      testing::write_file(path, file);
    }
  }
  std::printf("%zu entries, %zu edited, %zu speakers\n", entries.size(), edits.edits.size(),
              speakers.size());
  return 0;
}
