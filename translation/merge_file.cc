#include "translation/merge_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "base/utf.h"
#include "codepage/encode_text.h"
#include "script/entries.h"
#include "script/records.h"
#include "script/scanner.h"
#include "translation/file_encoding.h"
#include "translation/json_loop.h"
#include "translation/po_file.h"
#include "translation/xliff_common.h"
#include "translation/xlsx_common.h"
#include "translation/xlsx_file.h"

namespace quarlen {
namespace {

// What a file tells of its script besides its entries: the budgets of its
// texts and names and the offsets of its records, where the format writes
// them, and the script's name.
struct ScriptShape {
  std::string script_name;
  std::unordered_map<std::string, size_t> text_budget;  // by label
  std::unordered_map<std::string, size_t> name_budget;  // by label: a record's own name
  std::unordered_map<std::string, size_t> offset;       // by label: its record's offset
  std::unordered_map<std::u16string, size_t> speaker_budget;  // by speaker name
};

// One side read: its model and what it tells of its script.
struct Side {
  TranslationModel model;
  ScriptShape shape;
};

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The value of a PO string line's quoted part, its escapes undone.
std::string po_string(std::string_view line) {
  const size_t open = line.find('"');
  const size_t close = line.rfind('"');
  std::string out;
  if (open == std::string_view::npos || close <= open) return out;
  for (size_t i = open + 1; i < close; ++i) {
    if (line[i] != '\\' || i + 1 >= close) {
      out.push_back(line[i]);
      continue;
    }
    const char c = line[++i];
    out.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
  }
  return out;
}

// The budgets, offsets and script name of a PO file, block by block.
void shape_of_po(std::string_view file, ScriptShape* shape) {
  size_t budget = SIZE_MAX, offset = SIZE_MAX;
  std::string context, id;
  bool in_id = false, has_context = false;
  const auto finish = [&] {
    if (has_context && budget != SIZE_MAX) {
      if (context == kPoNameContext) {
        std::u16string name;
        append_utf16(id, &name);
        shape->speaker_budget.emplace(name, budget);
      } else if (context.size() > 5 && context.compare(context.size() - 5, 5, " name") == 0) {
        shape->name_budget.emplace(context.substr(0, context.size() - 5), budget);
      } else {
        shape->text_budget.emplace(context, budget);
        if (offset != SIZE_MAX) shape->offset.emplace(context, offset);
      }
    }
    budget = offset = SIZE_MAX;
    context.clear();
    id.clear();
    in_id = has_context = false;
  };
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      finish();
      continue;
    }
    if (starts_with(line, "#,")) {
      const size_t flag = line.find("max-length:");
      if (flag != std::string_view::npos) budget = std::strtoul(std::string(line.substr(flag + 11)).c_str(), nullptr, 10);
    } else if (starts_with(line, "#: ")) {
      const size_t colon = line.rfind(':');
      if (colon > 3) {
        if (shape->script_name.empty()) shape->script_name = std::string(line.substr(3, colon - 3));
        offset = std::strtoul(std::string(line.substr(colon + 1)).c_str(), nullptr, 10);
      }
    } else if (starts_with(line, "msgctxt ")) {
      context = po_string(line);
      has_context = true;
      in_id = false;
    } else if (starts_with(line, "msgid ")) {
      id = po_string(line);
      in_id = true;
    } else if (starts_with(line, "\"")) {
      if (in_id) id += po_string(line);
    } else {
      in_id = false;
    }
  }
  finish();
}

size_t json_size(const nlohmann::json& value) {
  return value.is_number_unsigned() ? value.get<size_t>() : SIZE_MAX;
}

// The budgets of a JSON file, object by object.
void shape_of_json(std::string_view file, ScriptShape* shape) {
  const nlohmann::json all = nlohmann::json::parse(file.begin(), file.end(), nullptr, false);
  if (!all.is_array()) return;
  for (const nlohmann::json& o : all) {
    if (!o.is_object()) continue;
    const auto label = o.find("label");
    if (label == o.end() || !label->is_string()) continue;
    const auto text = o.find("max_bytes");
    if (text != o.end() && json_size(*text) != SIZE_MAX) shape->text_budget.emplace(label->get<std::string>(), json_size(*text));
    const auto name = o.find("name_max_bytes");
    if (name != o.end() && json_size(*name) != SIZE_MAX) shape->name_budget.emplace(label->get<std::string>(), json_size(*name));
  }
}

// The budgets and script name of an XLIFF file, unit by unit.
void shape_of_xliff(std::string_view file, ScriptShape* shape) {
  pugi::xml_document doc;
  if (!doc.load_buffer(file.data(), file.size(), pugi::parse_default, pugi::encoding_utf8)) return;
  const pugi::xml_node top = doc.child("xliff").child("file");
  shape->script_name = top.attribute("original").value();
  struct Walker : pugi::xml_tree_walker {
    ScriptShape* shape;
    bool for_each(pugi::xml_node& node) override {
      if (std::string_view(node.name()) != "trans-unit" || !node.attribute("maxbytes")) return true;
      const std::string id = node.attribute("id").value();
      const size_t budget = node.attribute("maxbytes").as_ullong();
      if (starts_with(id, kXliffNamePrefix)) {
        std::u16string name;
        append_utf16(node.child("source").text().get(), &name);
        shape->speaker_budget.emplace(name, budget);
      } else if (id.size() > kXliffRecordNameSuffix.size() &&
                 std::string_view(id).substr(id.size() - kXliffRecordNameSuffix.size()) == kXliffRecordNameSuffix) {
        shape->name_budget.emplace(id.substr(0, id.size() - kXliffRecordNameSuffix.size()), budget);
      } else {
        shape->text_budget.emplace(id, budget);
      }
      return true;
    }
  } walker;
  walker.shape = shape;
  doc.traverse(walker);
}

// The budgets of a workbook, row by row: each row's "budget (bytes)" cell,
// a speaker's on its "name N" row (its name the reference), a record's own
// name's on "LABEL name". A workbook does not say its script's name.
void shape_of_xlsx(std::string_view file, ScriptShape* shape) {
  std::vector<std::vector<std::string>> rows;
  std::string why;
  if (!read_xlsx_sheet(file, &rows, &why) || rows.empty()) return;
  const auto column = [&](const char* header) {
    for (size_t c = 0; c < rows[0].size(); ++c) {
      const std::string& h = rows[0][c];
      const size_t begin = h.find_first_not_of(' ');
      if (begin != std::string::npos && h.substr(begin, h.find_last_not_of(' ') + 1 - begin) == header) return c;
    }
    return SIZE_MAX;
  };
  const size_t label_at = column(kXlsxHeaders[kXlsxLabel]);
  const size_t reference_at = column(kXlsxHeaders[kXlsxReference]);
  const size_t budget_at = column(kXlsxHeaders[kXlsxBudget]);
  if (label_at == SIZE_MAX || budget_at == SIZE_MAX) return;
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    if (label_at >= row.size() || budget_at >= row.size() || row[budget_at].empty()) continue;
    char* end = nullptr;
    const unsigned long long budget = std::strtoull(row[budget_at].c_str(), &end, 10);
    if (*end != '\0') continue;
    const std::string& label = row[label_at];
    if (starts_with(label, kXlsxNotePrefix)) continue;
    if (starts_with(label, kXlsxNamePrefix)) {
      if (reference_at >= row.size()) continue;
      std::u16string name;
      append_utf16(row[reference_at], &name);
      shape->speaker_budget.emplace(name, budget);
    } else if (label.size() > kXlsxRecordNameSuffix.size() &&
               std::string_view(label).substr(label.size() - kXlsxRecordNameSuffix.size()) ==
                   kXlsxRecordNameSuffix) {
      shape->name_budget.emplace(label.substr(0, label.size() - kXlsxRecordNameSuffix.size()), budget);
    } else {
      shape->text_budget.emplace(label, budget);
    }
  }
}

// Reads one side's file; an empty base, or one that does not read, has no entries.
bool read_side(TranslationFormat format, std::string_view bytes, Side* side, std::string* err) {
  const Format& row = format_row(format);
  const std::vector<uint64_t> no_keys;
  const KeySet hints(&no_keys);
  TranslationText units;
  if (format == TranslationFormat::kText) {
    if (!decode_translation_bytes(bytes, &units, err)) return false;
    if (!row.read_model(std::string_view(), units, hints, &side->model, err)) return false;
  } else if (!row.read_model(bytes, units, hints, &side->model, err)) {
    return false;
  }
  if (format == TranslationFormat::kPo) shape_of_po(bytes, &side->shape);
  if (format == TranslationFormat::kJson) shape_of_json(bytes, &side->shape);
  if (format == TranslationFormat::kXliff) shape_of_xliff(bytes, &side->shape);
  if (format == TranslationFormat::kXlsx) shape_of_xlsx(bytes, &side->shape);
  return true;
}

// Whether two models are files of one version of one script: the same
// labels with the same references, in order.
bool same_script(const TranslationModel& a, const TranslationModel& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const ModelEntry& x = a.entries[i];
    const ModelEntry& y = b.entries[i];
    if (x.label != y.label || x.has_reference != y.has_reference || x.reference != y.reference) return false;
  }
  return true;
}

// How many of `a`'s references `b` holds too.
size_t shared_references(const TranslationModel& a, const TranslationModel& b) {
  std::unordered_map<std::u16string, size_t> of_b;
  for (const ModelEntry& e : b.entries) ++of_b[e.reference];
  size_t shared = 0;
  for (const ModelEntry& e : a.entries) {
    const auto found = of_b.find(e.reference);
    if (found != of_b.end() && found->second > 0) {
      --found->second;
      ++shared;
    }
  }
  return shared;
}

// The script that `side`'s file was written for, made again from what
// the file tells: each entry a record of its kind, at its offset where the
// file gives it, with its budget as its room and its speaker's name
// before it. False, with `err`, when the file does not tell enough.
bool script_of(const Side& side, std::string* script, std::string* err) {
  const TranslationModel& m = side.model;
  const ScriptShape& shape = side.shape;
  std::string& s = *script;
  s.assign("QRL", 3);
  s.push_back('\x01');
  std::string text, name;
  std::vector<Unencodable> bad;
  bool nul_owed = false;  // a room ends where the next byte is to be a NUL
  for (size_t i = 0; i < m.entries.size(); ++i) {
    const ModelEntry& e = m.entries[i];
    RecordKind kind;
    if (e.number != i + 1 || !label_kind(e.label, &kind) || !e.has_reference) {
      *err = "the entries are not numbered in order from 1 with their references (at '" + e.label +
             "'): merge it after quarlen extract has written it again";
      return false;
    }
    std::u16string_view reference = e.reference;
    std::u16string speaker;
    bool has_speaker = false;
    if (e.text_at >= 2 && reference[0] == u'[' && reference[e.text_at - 1] == u']') {
      speaker.assign(reference.substr(1, e.text_at - 2));
      has_speaker = true;
      reference.remove_prefix(e.text_at);
    } else if (shape.name_budget.count(e.label) && kind == RecordKind::kShowWord) {
      // A file that does not say its speakers (JSON): the record's name as it stands.
      speaker = e.translation.has_name ? e.translation.name : u"?";
      has_speaker = true;
    }
    if (!encode_text(Codepage::kCp932, reference.data(), reference.size(), &text, &bad) ||
        (has_speaker && !encode_text(Codepage::kCp932, speaker.data(), speaker.size(), &name, &bad))) {
      *err = "the reference of '" + e.label + "' has characters that code page 932 has not";
      return false;
    }
    const auto budget_of = [](const std::unordered_map<std::string, size_t>& budgets, const std::string& key,
                              size_t least) {
      const auto found = budgets.find(key);
      return std::max<size_t>(found == budgets.end() ? least : found->second, std::max<size_t>(least, 1));
    };
    const size_t room = budget_of(shape.text_budget, e.label, text.size());
    size_t name_room = 0;
    if (has_speaker) {
      const auto by_speaker = shape.speaker_budget.find(speaker);
      name_room = budget_of(shape.name_budget, e.label,
                            by_speaker == shape.speaker_budget.end() ? name.size() : by_speaker->second);
    }
    const size_t limit = kind == RecordKind::kShowLoadGoto ? 0xFFFF : 0xFF;
    if (room > limit || name_room > 0xFF) {
      *err = "the budget of '" + e.label + "' is larger than its record can give";
      return false;
    }
    // The record at its offset where the file gives it, its name's record
    // just before; a room is followed by a NUL, which keeps its last byte
    // in its budget: the record after it, or one put between.
    const size_t name_record = has_speaker ? 6 + name_room : 0;
    const size_t nul = nul_owed && !has_speaker && kind != RecordKind::kShowWord ? 1 : 0;
    const auto wanted = shape.offset.find(e.label);
    if (wanted != shape.offset.end() && wanted->second >= s.size() + nul + name_record) {
      s.append(wanted->second - s.size() - name_record, '\0');
    } else if (nul) {
      s.push_back('\0');
    }
    if (has_speaker) {
      s.append("\x00\x04\x00", 3);
      s.push_back(static_cast<char>(name_room));
      s.push_back(static_cast<char>(kNameMarker[0]));
      s.push_back(static_cast<char>(kNameMarker[1]));
      s += name;
      s.append(name_room - name.size(), '\0');  // the message's record opens with a NUL
    }
    if (kind == RecordKind::kShowLoadGoto) {
      s.append("\x1D\x08", 2);
      s.push_back(static_cast<char>(room & 0xFF));
      s.push_back(static_cast<char>(room >> 8));
      s.append(4, '\0');
    } else {
      s.push_back(kind == RecordKind::kShowEmail ? static_cast<char>(kWildcardByte) : '\0');
      s.append("\x04\x00", 2);
      s.push_back(static_cast<char>(room));
    }
    s += text;
    s.append(room - text.size(), '\0');
    nul_owed = true;
  }
  if (nul_owed) s.push_back('\0');
  return true;
}

// Whether two translations say the same; no translation is one that holds nothing.
bool same_translation(const Translation* a, const Translation* b) {
  static const Translation none;
  if (!a || !a->holds_work()) a = &none;
  if (!b || !b->holds_work()) b = &none;
  return a->has_text == b->has_text && (!a->has_text || a->text == b->text) && a->has_name == b->has_name &&
         (!a->has_name || a->name == b->name) && a->name_review == b->name_review && a->review == b->review &&
         a->comments == b->comments && a->extra == b->extra && a->has_previous == b->has_previous &&
         a->previous == b->previous;
}

// The parts of a translation that a merge takes apart: a part that one
// side alone changed is that side's, whatever the other did to the rest.
enum TranslationPart { kTextPart, kNamePart, kCommentsPart, kExtraPart, kReviewPart, kParts };

bool same_part(const Translation& a, const Translation& b, int part) {
  switch (part) {
    case kTextPart: return a.has_text == b.has_text && (!a.has_text || (a.text == b.text && a.whole_line == b.whole_line));
    case kNamePart:
      return a.has_name == b.has_name && (!a.has_name || a.name == b.name) && a.name_review == b.name_review;
    case kCommentsPart: return a.comments == b.comments;
    case kExtraPart: return a.extra == b.extra;
    default:
      return a.review == b.review && a.has_previous == b.has_previous && a.previous == b.previous &&
             a.previous_label == b.previous_label;
  }
}

void copy_part(const Translation& from, int part, Translation* into) {
  switch (part) {
    case kTextPart:
      into->has_text = from.has_text;
      into->text = from.text;
      into->whole_line = from.whole_line;
      break;
    case kNamePart:
      into->has_name = from.has_name;
      into->name = from.name;
      into->name_review = from.name_review;
      break;
    case kCommentsPart: into->comments = from.comments; break;
    case kExtraPart: into->extra = from.extra; break;
    default:
      into->review = from.review;
      into->has_previous = from.has_previous;
      into->previous = from.previous;
      into->previous_label = from.previous_label;
  }
}

// A side's translations for the template's entries and names: by label
// where the side is a file of the template's script, else carried over
// to it as extract carries a file over to a new version of its script.
struct OnTemplate {
  Carried carried;
  Merge counts;
};

bool onto_template(const TranslationModel& m, bool same, const unsigned char* data,
                   const std::vector<ScriptEntry>& entries, const ReferenceRecord& script, OnTemplate* out,
                   std::string* err) {
  out->carried.old = &m;
  if (same) {
    for (const ModelEntry& e : m.entries) out->carried.entries.push_back(&e.translation);
    for (const auto& name : m.names) out->carried.names.emplace(name.first, &name.second);
    return true;
  }
  if (m.entries.empty() && m.names.empty()) {
    out->carried.entries.assign(entries.size(), nullptr);
    return true;
  }
  return merge_model(m, data, entries, script, nullptr, &out->carried, &out->counts, err);
}

// The notes a side keeps in the file's own syntax, merged as the entries
// are: a side that changed them wins, and both changes are kept.
template <typename Notes>
Notes merged_notes(const Notes& base, const Notes& mine, const Notes& other, const Notes& joined) {
  if (other == mine || other == base) return mine;
  if (mine == base) return other;
  return joined;
}


bool merge_versions(TranslationFormat format, std::string_view base, std::string_view ours,
                    std::string_view theirs, FileMerge* result, std::string* err) {
  // A side that did not change the file leaves it to the other.
  if (ours == theirs || theirs == base) {
    result->file.assign(ours);
    return true;
  }
  if (ours == base) {
    result->file.assign(theirs);
    return true;
  }
  const Format& row = format_row(format);
  Side sides[3];  // base, ours, theirs
  const std::string_view bytes[3] = {base, ours, theirs};
  const char* const side_names[3] = {"the base", "ours", "theirs"};
  for (int k = 0; k < 3; ++k) {
    std::string why;
    if (!read_side(format, bytes[k], &sides[k], &why)) {
      if (k == 0) {
        sides[0] = Side();  // no common file: every entry is new on both sides
        continue;
      }
      *err = std::string(side_names[k]) + " does not read as a " + format_label(format) + " file: " + why;
      return false;
    }
  }
  Side& b = sides[0];
  Side& o = sides[1];
  Side& t = sides[2];
  if (!o.shape.script_name.empty() && !t.shape.script_name.empty() && o.shape.script_name != t.shape.script_name) {
    *err = "the two sides are files of two scripts, '" + o.shape.script_name + "' and '" + t.shape.script_name + "'";
    return false;
  }
  // The template: ours, unless theirs alone was carried over to a new
  // version of the script.
  const bool same_sides = same_script(o.model, t.model);
  const bool theirs_updated = !same_sides && !b.model.entries.empty() && same_script(b.model, o.model);
  result->game_update = !same_sides;
  Side& tpl = theirs_updated ? t : o;
  Side& other = theirs_updated ? o : t;
  if (!same_sides) {
    const size_t shared = shared_references(tpl.model, other.model);
    if (2 * shared < std::min(tpl.model.entries.size(), other.model.entries.size())) {
      *err = "the two sides are files of two different scripts: fewer than half of their texts are the same";
      return false;
    }
  }
  std::string script;
  if (!script_of(tpl, &script, err)) return false;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  const std::vector<ScriptEntry> entries = collect_entries(data, script.size());
  if (entries.size() != tpl.model.entries.size()) {
    *err = "the entries of the file do not make a script again";
    return false;
  }
  ReferenceRecord record = record_of_script(data, script.size(), entries);
  if (format == TranslationFormat::kText) join_speakers(data, entries, &record);

  OnTemplate on_base, on_other, on_tpl;
  if (!onto_template(b.model, same_script(b.model, tpl.model), data, entries, record, &on_base, err) ||
      !onto_template(other.model, same_script(other.model, tpl.model), data, entries, record, &on_other,
                     err) ||
      !onto_template(tpl.model, true, data, entries, record, &on_tpl, err)) {
    return false;
  }
  // Ours and theirs for each entry, whichever is the template.
  const OnTemplate& mine = theirs_updated ? on_other : on_tpl;
  const OnTemplate& yours = theirs_updated ? on_tpl : on_other;

  TranslationModel kept = tpl.model;  // its header, and the notes of both sides
  {
    const TranslationModel& bm = b.model;
    const TranslationModel& om = o.model;
    const TranslationModel& tm = t.model;
    std::string joined = om.obsolete;
    if (!joined.empty() && joined.back() != '\n') joined += '\n';
    joined += tm.obsolete;
    kept.obsolete = merged_notes(bm.obsolete, om.obsolete, tm.obsolete, joined);
    std::vector<std::string> lines = om.trailing;
    for (const std::string& line : tm.trailing) {
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    }
    kept.trailing = merged_notes(bm.trailing, om.trailing, tm.trailing, lines);
    // On a game update the old side's notes are those of its script, and
    // the new side keeps its own.
    if (!same_sides) {
      kept.obsolete = tpl.model.obsolete;
      kept.trailing = tpl.model.trailing;
    }
  }

  Carried carried;
  carried.old = &kept;
  carried.entries.assign(entries.size(), nullptr);
  std::vector<Translation> merged(entries.size());
  std::deque<ModelEntry> theirs_notes;
  const bool notes_apart = row.unplaced_suffix != nullptr;
  const auto pick = [&](const Translation* bt, const Translation* ot, const Translation* tt, Translation* into,
                        const std::string& label, const ModelEntry* at, bool* conflict) {
    static const Translation none;
    const Translation& base_t = bt && bt->holds_work() ? *bt : none;
    const Translation& our = ot && ot->holds_work() ? *ot : none;
    const Translation& their = tt && tt->holds_work() ? *tt : none;
    *into = our;
    bool ours_taken = false, theirs_taken = false;
    *conflict = false;
    for (int part = 0; part < kParts; ++part) {
      if (same_part(our, their, part) || same_part(their, base_t, part)) {
        ours_taken = ours_taken || !same_part(our, base_t, part);
      } else if (same_part(our, base_t, part)) {
        copy_part(their, part, into);
        theirs_taken = true;
      } else if (part != kReviewPart) {
        *conflict = true;  // ours stays
      }
    }
    if (!*conflict) {
      result->from_ours += ours_taken;
      result->from_theirs += theirs_taken;
      return;
    }
    ++result->conflicts;
    result->conflict_labels.push_back(label);
    into->review = true;
    if (!at || !their.holds_work()) return;
    if (notes_apart) {
      // A format whose notes stand in a file of their own keeps theirs in the entry.
      if (their.has_text) into->extra += ",\"theirs_message\":" + json_string(their.text);
      if (their.has_name) into->extra += ",\"theirs_name\":" + json_string(their.name);
      return;
    }
    if (format == TranslationFormat::kText) {
      into->comments.push_back("// quarlen: merged with another branch whose translation differs; it stands "
                               "among the notes at the end of the file");
    }
    ModelEntry note = *at;
    note.translation = their;
    note.translation.review = false;
    theirs_notes.push_back(std::move(note));
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    bool conflict;
    pick(on_base.carried.entries[i], mine.carried.entries[i], yours.carried.entries[i], &merged[i],
         tpl.model.entries[i].label, &tpl.model.entries[i], &conflict);
    if (merged[i].holds_work()) carried.entries[i] = &merged[i];
  }
  // The speaker names translated once for all their records.
  std::deque<Translation> names;
  std::deque<std::pair<std::u16string, Translation>> theirs_names;
  for (const auto& name : tpl.model.names) {
    const auto find = [&](const OnTemplate& side) -> const Translation* {
      const auto found = side.carried.names.find(name.first);
      return found == side.carried.names.end() ? nullptr : found->second;
    };
    const Translation* ot = find(mine);
    const Translation* tt = find(yours);
    names.emplace_back();
    bool conflict;
    std::string label = "name ";
    append_utf8(name.first.data(), name.first.size(), &label);
    pick(find(on_base), ot, tt, &names.back(), label, nullptr, &conflict);
    if (conflict && tt && tt->holds_work()) theirs_names.emplace_back(name.first, *tt);
    if (names.back().holds_work()) carried.names.emplace(name.first, &names.back());
  }
  for (const auto& name : theirs_names) carried.unplaced_names.push_back(&name);
  for (const ModelEntry& note : theirs_notes) carried.unplaced.push_back(&note);
  // What the old side's work finds no place for in the new script, where
  // it changed it: the rest stands among the new side's own notes already.
  for (const ModelEntry* e : on_other.carried.unplaced) {
    const bool in_base = std::any_of(on_base.carried.unplaced.begin(), on_base.carried.unplaced.end(),
                                     [&](const ModelEntry* be) {
                                       return be->label == e->label && same_translation(&be->translation, &e->translation);
                                     });
    if (!in_base) carried.unplaced.push_back(e);
  }
  std::string unplaced;
  row.write(data, script.size(), entries, tpl.shape.script_name, &carried, &result->file, &unplaced);
  if (!unplaced.empty()) {
    *err = "the merge leaves translations that the new script has no place for, which a " +
           std::string(format_label(format)) +
           " file keeps in a file of its own: merge the branches' files after quarlen extract has carried both "
           "over to the new script";
    return false;
  }
  return true;
}

}  // namespace

bool merge_translation_versions(TranslationFormat format, std::string_view base, std::string_view ours,
                                std::string_view theirs, FileMerge* result, std::string* err) {
  FileMerge merged;  // the sides may be views of what `result` holds
  if (!merge_versions(format, base, ours, theirs, &merged, err)) return false;
  *result = std::move(merged);
  return true;
}

}  // namespace quarlen
