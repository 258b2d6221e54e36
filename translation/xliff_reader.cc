// The XLIFF file read with pugixml: against its script, as the inserter
// reads it, and alone into the model, as a merge reads it.
#include "translation/xliff_file.h"

#include <cstring>
#include <unordered_map>

#include <pugixml.hpp>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/scanner.h"
#include "translation/edit_collector.h"
#include "translation/line_counter.h"
#include "translation/po_common.h"
#include "translation/speaker_names.h"
#include "translation/xml_nodes.h"
#include "translation/xliff_common.h"

namespace quarlen {
namespace {

// The parsed file: its <body>, or what is wrong with it and where.
struct Parsed {
  pugi::xml_document doc;
  pugi::xml_node body;
  size_t error_offset = 0;
  std::string error;  // empty when it reads
  // The file with each reference to U+0000 its control picture, when it
  // holds one, which the document is made in; and where each went.
  std::string own;
  std::vector<NulStandIn> stand_ins;

  // The offset in the file of the byte at `offset` of what was parsed.
  size_t in_file(size_t offset) const { return offset_before_stand_ins(stand_ins, offset); }
};

// Parses `file` as XLIFF: one <xliff> with one <file> with a <body>. With
// `in_place` the document is made in the file's own bytes, which it
// changes (and which must outlive it); else in a copy of its own.
void parse(std::string_view file, bool in_place, Parsed* p) {
  std::string bad;
  if (!check_utf8(file, 0, &bad)) {
    p->error = "the file is not UTF-8: " + bad;
    // The byte named is where it stops; the line is told from the start.
    p->error_offset = 0;
    return;
  }
  // White space alone in an element is its text, as in <source> </source>;
  // between elements it is none.
  constexpr unsigned kFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;
  // A reference to U+0000 is read as the writer's own picture of it, which
  // the text takes back, so that the inserter refuses it as it refuses
  // that picture.
  const std::string_view nul_picture = "\xE2\x90\x80";
  if (replace_nul_references(file, nul_picture, &p->own, &p->stand_ins)) {
    file = p->own;
    in_place = true;
  }
  const pugi::xml_parse_result r =
      in_place ? p->doc.load_buffer_inplace(const_cast<char*>(file.data()), file.size(), kFlags,
                                            pugi::encoding_utf8)
               : p->doc.load_buffer(file.data(), file.size(), kFlags, pugi::encoding_utf8);
  if (!r) {
    p->error = std::string("the file is not valid XML: ") + r.description();
    p->error_offset = p->in_file(static_cast<size_t>(r.offset));
    return;
  }
  const pugi::xml_node root = p->doc.document_element();
  if (!root || local_name(root) != "xliff") {
    p->error = "the file is not XLIFF: its root element is not <xliff>";
    return;
  }
  size_t files = 0;
  for (pugi::xml_node f = root.first_child(); f; f = f.next_sibling()) {
    if (f.type() != pugi::node_element || local_name(f) != "file") continue;
    if (++files == 1) p->body = child_named(f, "body");
  }
  if (files != 1) {
    p->error = files == 0 ? "the file holds no <file> element"
                          : "the file holds " + std::to_string(files) +
                                " <file> elements where one script has one";
  } else if (!p->body) {
    p->error = "the <file> element has no <body>";
  }
}

// Whether `node` is the group of notes the writer keeps.
bool is_notes_group(const pugi::xml_node& node) {
  return local_name(node) == "group" && node.attribute("id").value() == kXliffNotesGroup;
}

// Groups within groups deeper than any tool nests them are not read: the
// reading recurses into each.
constexpr int kMostGroupDepth = 32;

// Hands each <trans-unit> under `node` to `sink`, in the file's order,
// groups included but the notes; a group of notes goes to `notes`.
template <typename Sink, typename Notes>
void each_unit(const pugi::xml_node& node, const Sink& sink, const Notes& notes, int depth = 0) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = local_name(c);
    if (name == "trans-unit") {
      sink(c);
    } else if (is_notes_group(c)) {
      notes(c);
    } else if (name == "group" && depth < kMostGroupDepth) {
      each_unit(c, sink, notes, depth + 1);
    }
  }
}

// What a unit says.
struct XliffUnit {
  std::string id;
  size_t line = 0;
  bool has_source = false;
  std::u16string source, target;
  bool review = false;
  bool broken = false;        // a source or target that is not text alone, or not UTF-8
  std::string broken_why;
  bool has_speaker = false;   // a note of the writer's names the speaker
  std::u16string speaker;
  bool has_previous = false;
  std::u16string previous;
  std::string previous_label;
  std::string extra;  // the elements it has that the writer does not make, as XML
};

// The text of an element: its text and CDATA, each control picture its
// character; false when it holds an element (markup no script can hold).
bool text_of(const pugi::xml_node& node, std::u16string* out, std::string* why) {
  out->clear();
  const pugi::xml_node first = node.first_child();
  if (!first) return true;
  if (!first.next_sibling() && first.type() == pugi::node_pcdata) {
    // Most texts are one piece, decoded where the parser left it.
    const std::string_view utf8 = first.value();
    if (!append_utf16(utf8, out)) {
      *why = "the <" + std::string(node.name()) + "> is not UTF-8";
      return false;
    }
    take_pictures_back(utf8, out);
    return true;
  }
  std::string utf8;
  for (pugi::xml_node c = first; c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      utf8 += c.value();
    } else if (c.type() == pugi::node_element) {
      *why = "the <" + std::string(node.name()) + "> holds markup (<" + c.name() +
             ">), which no script text can hold: text only";
      return false;
    }
  }
  if (!append_utf16(utf8, out)) {
    *why = "the <" + std::string(node.name()) + "> is not UTF-8";
    return false;
  }
  take_pictures_back(utf8, out);
  return true;
}

// An element as XML on one piece, for a unit's kept elements. pugixml
// writes a CR as it is, which the next reading would take as a line
// break: it is written "&#13;".
std::string printed(const pugi::xml_node& node) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
      const char* at = static_cast<const char*>(data);
      for (size_t i = 0; i < size; ++i) {
        if (at[i] == '\r') {
          out += "&#13;";
        } else {
          out.push_back(at[i]);
        }
      }
    }
  } writer;
  node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return writer.out;
}

// Reads one <trans-unit>; against a script (`whole` false), only what the
// inserter asks of it: the id, the target, and the source of a name's unit.
void read_unit(const pugi::xml_node& node, bool whole, size_t line, XliffUnit* u) {
  u->id = node.attribute("id").value();
  u->has_source = u->review = u->broken = u->has_speaker = u->has_previous = false;
  u->source.clear(), u->target.clear(), u->extra.clear(), u->previous_label.clear();
  // A label's unit needs no source to be put in; a name's does.
  const std::string_view id = u->id;
  const bool source = whole || id.substr(0, kXliffNamePrefix.size()) == kXliffNamePrefix ||
                      (id.size() >= kXliffRecordNameSuffix.size() &&
                       id.substr(id.size() - kXliffRecordNameSuffix.size()) == kXliffRecordNameSuffix);
  u->line = line;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = local_name(c);
    if (name == "source" && !u->has_source) {
      u->has_source = true;
      if (source && !text_of(c, &u->source, &u->broken_why)) u->broken = true;
    } else if (name == "target") {
      if (!text_of(c, &u->target, &u->broken_why)) u->broken = true;
      u->review = std::strncmp(c.attribute("state").value(), "needs-", 6) == 0;
    } else if (!whole) {
      // The notes and the rest are the model's, not the inserter's.
    } else if (name == "note" && c.attribute("from").value() == kXliffFrom) {
      std::u16string note;
      std::string ignored;
      if (text_of(c, &note, &ignored) && note.size() >= kXliffSpeakerNote.size() &&
          std::equal(kXliffSpeakerNote.begin(), kXliffSpeakerNote.end(), note.begin())) {
        u->has_speaker = true;
        u->speaker = note.substr(kXliffSpeakerNote.size());
      }
    } else if (name == "note" && c.attribute("from").value() == kXliffPreviousFrom) {
      std::string ignored;
      u->has_previous = text_of(c, &u->previous, &ignored);
    } else if (name == "note" && c.attribute("from").value() == kXliffPreviousLabelFrom) {
      u->previous_label = c.text().get();
    } else {
      u->extra += printed(c);
    }
  }
}

// The kind of a unit's id.
enum class UnitKind { kName, kRecordName, kEntry, kOther };

UnitKind kind_of(std::string_view id, std::string_view* label) {
  if (id.size() > kXliffNamePrefix.size() && id.substr(0, kXliffNamePrefix.size()) == kXliffNamePrefix) {
    return UnitKind::kName;
  }
  RecordKind kind;
  if (id.size() > kXliffRecordNameSuffix.size() &&
      id.substr(id.size() - kXliffRecordNameSuffix.size()) == kXliffRecordNameSuffix) {
    *label = id.substr(0, id.size() - kXliffRecordNameSuffix.size());
    return label_kind(*label, &kind) ? UnitKind::kRecordName : UnitKind::kOther;
  }
  *label = id;
  return label_kind(id, &kind) ? UnitKind::kEntry : UnitKind::kOther;
}

// The units of a notes group with a target.
size_t notes_in(const pugi::xml_node& group) {
  size_t n = 0;
  for (pugi::xml_node c = group.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || local_name(c) != "trans-unit") continue;
    const pugi::xml_node target = child_named(c, "target");
    if (target && target.first_child()) ++n;
  }
  return n;
}

// The edits of one file against its script.
class XliffReader {
 public:
  // The lines are marked before the file's bytes change.
  XliffReader(std::string_view file, const unsigned char* data, size_t size,
              const std::vector<ScriptEntry>& entries)
      : lines_(file), collector_(data, entries, file.size()), seen_(entries.size(), false),
        names_(data, size, entries) {}

  // Parses `file` in its own bytes and reads its edits.
  void read(std::string_view file, TranslationText* text, TranslationEdits* edits) {
    Parsed p;
    parse(file, true, &p);
    if (!p.error.empty()) {
      // Nothing of a file that is not XLIFF is used.
      EditCollector none(nullptr, collector_.entries(), 0);
      none.problem(p.error_offset ? lines_.line_at(p.error_offset) : 1, "", p.error);
      none.finish(text, edits);
      return;
    }
    size_t notes = 0;
    each_unit(
        p.body, [&](const pugi::xml_node& node) { unit(node, p); },
        [&](const pugi::xml_node& group) { notes += notes_in(group); });
    // Each record's name: its own unit's, else its speaker's.
    names_.finish(seen_, "no unit for the speaker name '", "'", "the file has no unit for this label",
                  &collector_);
    collector_.finish(text, edits);
    edits->notes = notes;
  }

 private:
  void unit(const pugi::xml_node& node, const Parsed& p) {
    read_unit(node, false, lines_.line_at(p.in_file(static_cast<size_t>(node.offset_debug()))), &u_);
    std::string_view label;
    switch (kind_of(u_.id, &label)) {
      case UnitKind::kName: return speaker_name();
      case UnitKind::kRecordName: return record_name(label);
      case UnitKind::kEntry: return entry(label);
      case UnitKind::kOther:
        collector_.problem(u_.line, "", "the unit id=\"" + u_.id +
                                            "\" is neither a label of the script nor a speaker name's");
    }
  }

  void speaker_name() {
    const size_t s = u_.has_source ? names_.speaker(u_.source) : SIZE_MAX;
    if (s == SIZE_MAX) {
      collector_.problem(u_.line, "",
                         "the unit id=\"" + u_.id + "\" has no speaker name of the script as its source");
      return;
    }
    if (!names_.see(s)) {
      collector_.problem(u_.line, "", "a second unit for the speaker name '" + utf8(u_.source) + "'");
      return;
    }
    if (u_.broken) return collector_.problem(u_.line, "", u_.broken_why);
    if (u_.target.empty()) return;
    if (u_.review) return collector_.fuzzy(u_.line, "", u_.source, u_.target);
    names_.name(s, u_.line, collector_.keep_name(u_.target));
  }

  void record_name(std::string_view label) {
    const size_t index = collector_.index_of(label);
    if (index == SIZE_MAX || !collector_.entries()[index].has_speaker) {
      collector_.problem(u_.line, "", "the unit id=\"" + u_.id + "\" names no message with a speaker");
      return;
    }
    const std::string own = collector_.label(index);
    if (own_seen_.empty()) own_seen_.assign(collector_.entries().size(), false);
    if (own_seen_[index]) return collector_.problem(u_.line, own, "a second unit for this record's name");
    own_seen_[index] = true;
    if (u_.broken) return collector_.problem(u_.line, own, u_.broken_why);
    if (!collector_.is_name(index, u_.source)) {
      collector_.problem(u_.line, own, "the source does not read as the speaker name of this record");
      return;
    }
    if (u_.target.empty()) return;
    if (u_.review) return collector_.fuzzy(u_.line, own, u_.source, u_.target);
    names_.own_name(index, u_.line, collector_.keep_name(u_.target));
  }

  void entry(std::string_view label) {
    const size_t index = collector_.index_of(label);
    if (index == SIZE_MAX) {
      collector_.problem(u_.line, "", "the unit id=\"" + u_.id + "\" names no entry of the script, which has " +
                                          std::to_string(collector_.entries().size()) + " entries");
      return;
    }
    // The id is the entry's label, as entry_of found it; made a string
    // only for a problem or a review.
    const auto own = [&] { return std::string(label); };
    if (seen_[index]) return collector_.problem(u_.line, own(), "a second unit for this label");
    seen_[index] = true;
    if (u_.broken) return collector_.problem(u_.line, own(), u_.broken_why);
    collector_.block(index, u_.line);
    collector_.target(index, u_.line, u_.target, u_.review);
  }

  MarkedLineCounter lines_;
  EditCollector collector_;
  std::vector<bool> seen_;  // entries whose unit the file holds
  SpeakerNames names_;
  std::vector<bool> own_seen_;  // by entry: its own name's unit was read
  XliffUnit u_;                           // the unit being read
};

// What a translator wrote in a unit.
Translation translation_of(XliffUnit* u) {
  Translation t;
  t.has_text = !u->target.empty();
  t.text = std::move(u->target);
  t.review = u->review && t.has_text;
  t.has_previous = u->has_previous;
  t.previous = std::move(u->previous);
  t.previous_label = std::move(u->previous_label);
  t.extra = std::move(u->extra);
  return t;
}

}  // namespace

void read_xliff_file(FileMemory buffer, size_t bytes, const unsigned char* data, size_t size,
                     const std::vector<ScriptEntry>& entries, TranslationText* units,
                     TranslationEdits* edits) {
  const std::string_view file(reinterpret_cast<const char*>(buffer.get()), bytes);
  XliffReader reader(file, data, size, entries);
  reader.read(file, units, edits);
}

bool read_xliff_model(std::string_view file, TranslationModel* model, std::string* err) {
  *model = TranslationModel();
  Parsed p;
  parse(file, false, &p);
  if (!p.error.empty()) {
    *err = "it cannot be read (see quarlen check): " + p.error;
    return false;
  }
  LineCounter lines(file);
  XliffUnit u;
  std::string bad;
  OwnNames own_names;  // by label: name, review
  each_unit(
      p.body,
      [&](const pugi::xml_node& node) {
        read_unit(node, true, lines.line_at(p.in_file(static_cast<size_t>(node.offset_debug()))), &u);
        std::string_view label;
        const UnitKind kind = kind_of(u.id, &label);
        if (kind == UnitKind::kName) {
          std::u16string name = u.source;
          model->names.emplace_back(std::move(name), translation_of(&u));
        } else if (kind == UnitKind::kRecordName) {
          if (!u.target.empty()) own_names[std::string(label)] = {u.target, u.review};
        } else if (kind == UnitKind::kEntry) {
          ModelEntry e;
          e.line = u.line;
          e.label = std::string(label);
          label_kind(e.label, &e.kind);
          e.number = label_number(e.label);
          e.has_reference = u.has_source;
          if (u.has_speaker) {
            e.reference = u"[" + u.speaker + u"]";
            e.text_at = e.reference.size();
          }
          e.reference += u.source;
          e.translation = translation_of(&u);
          model->entries.push_back(std::move(e));
        } else if (bad.empty()) {
          bad = "line " + std::to_string(u.line) + ": a unit whose id \"" + u.id + "\" is no label";
        }
      },
      [&](const pugi::xml_node& group) {
        for (pugi::xml_node c = group.first_child(); c; c = c.next_sibling()) {
          if (c.type() == pugi::node_element && local_name(c) == "trans-unit") {
            model->obsolete += "        " + printed(c) + "\n";
          }
        }
      });
  if (!bad.empty()) {
    *err = bad;
    *model = TranslationModel();
    return false;
  }
  give_own_names(own_names, model);
  return true;
}

size_t count_xliff_notes(std::string_view file) {
  Parsed p;
  parse(file, false, &p);
  if (!p.error.empty()) return 0;
  size_t notes = 0;
  each_unit(p.body, [](const pugi::xml_node&) {},
            [&](const pugi::xml_node& group) { notes += notes_in(group); });
  return notes;
}

}  // namespace quarlen
