/*
 * Turns glossary files into GlossaryTerm rows, writes such rows back as TSV, picks those that
 * apply to a text and proposes new ones from a game's texts. TSV and CSV bytes are decoded to
 * UTF-16, cut into Rows and given to rows_to_terms, which reads cells by their position; TBX goes
 * through pugixml instead, where EntryWalker builds the terms entry by entry. Both paths settle
 * the forbidden flag while reading, from the note or from a term's status, and terms_in relies on
 * it later. Nothing is kept between calls.
 */
#include "translation/glossary.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

#include "base/ascii_case.h"
#include "base/utf.h"
#include "translation/file_encoding.h"

namespace quarlen {
namespace {

// The rows of a TSV or CSV file as cells, each with its first line.
struct Row {
  std::vector<std::u16string> cells;
  size_t line = 0;
};

std::vector<Row> tsv_rows(std::u16string_view text) {
  std::vector<Row> rows;
  size_t at = 0, line = 0;
  // The loop also runs with `at` equal to the size, so that a last row without a line break is
  // read; after a final break that pass finds an empty piece and skips it.
  while (at <= text.size()) {
    size_t end = text.find(u'\n', at);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view piece = text.substr(at, end - at);
    // Blank lines are counted before they are skipped, so that a row's number is its line in the
    // file.
    ++line;
    at = end + 1;
    if (!piece.empty() && piece.back() == u'\r') piece.remove_suffix(1);
    if (piece.empty()) continue;
    Row row{{}, line};
    size_t from = 0;
    for (;;) {
      const size_t tab = piece.find(u'\t', from);
      row.cells.emplace_back(piece.substr(from, tab == std::u16string_view::npos ? tab : tab - from));
      if (tab == std::u16string_view::npos) break;
      from = tab + 1;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// CSV as RFC 4180 writes it: fields quoted with doubled quotes inside,
// line breaks inside quotes kept. False where a quote is not closed.
bool csv_rows(std::u16string_view text, std::vector<Row>* rows, size_t* bad_line) {
  Row row{{}, 1};
  std::u16string cell;
  size_t line = 1;
  // `any` tells a row that holds something from a blank line: a line of just two quotes gives a
  // row with one empty cell, an empty line gives no row.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (quoted) {
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        cell.push_back(u'"');
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        if (c == u'\n') ++line;
        cell.push_back(c);
      }
      continue;
    }
    if (c == u'"') {
      quoted = any = true;
    } else if (c == u',') {
      row.cells.push_back(std::move(cell));
      cell.clear();
      any = true;
    } else if (c == u'\n' || c == u'\r') {
      // CR LF is one break: without the skip the LF would count as a line of its own and later
      // line numbers would be too high.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      if (any || !cell.empty()) {
        row.cells.push_back(std::move(cell));
        rows->push_back(std::move(row));
      }
      cell.clear();
      ++line;
      row = Row{{}, line};
      any = false;
    } else {
      cell.push_back(c);
      any = true;
    }
  }
  // The line reported is the one the row starts on, which can come before that of the open quote.
  if (quoted) {
    *bad_line = row.line;
    return false;
  }
  if (any || !cell.empty()) {
    row.cells.push_back(std::move(cell));
    rows->push_back(std::move(row));
  }
  return true;
}

std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  append_utf16(utf8, &out);
  return out;
}

// Whether a note rules the row's translation out.
bool forbids(std::u16string_view note) {
  static constexpr std::u16string_view kWord = u"forbidden";
  if (note.size() < kWord.size()) return false;
  for (size_t i = 0; i < kWord.size(); ++i) {
    char16_t c = note[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

// Adds to `terms` by column position. A short row leaves its last fields empty, and an empty
// speaker means every speaker. The result is true for any input.
bool rows_to_terms(const std::vector<Row>& rows, std::vector<GlossaryTerm>* terms) {
  for (size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Only the first row kept can be the heading, and its first cell must be exactly "term", as
    // write_glossary_tsv writes it.
    if (r == 0 && !row.cells.empty() && row.cells[0] == u"term") continue;  // the heading
    if (row.cells.empty() || row.cells[0].empty()) continue;
    GlossaryTerm t;
    t.term = row.cells[0];
    if (row.cells.size() > 1) t.translation = row.cells[1];
    if (row.cells.size() > 2) t.note = row.cells[2];
    if (row.cells.size() > 3) t.speaker = row.cells[3];
    t.forbidden = forbids(t.note);
    t.line = row.line;
    terms->push_back(std::move(t));
  }
  return true;
}

// The language of a TBX language section: its xml:lang, lower case.
std::string language_of(const pugi::xml_node& node) {
  std::string lang = node.attribute("xml:lang").value();
  if (lang.empty()) lang = node.attribute("lang").value();
  for (char& c : lang) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lang;
}

// Every term element below `node` (in tig, ntig, termSec or directly).
void terms_below(const pugi::xml_node& node, std::vector<pugi::xml_node>* out) {
  for (pugi::xml_node child : node.children()) {
    const std::string_view name = child.name();
    if (name == "term") {
      out->push_back(child);
    } else if (name == "tig" || name == "ntig" || name == "termSec" || name == "termGrp") {
      terms_below(child, out);
    }
  }
}

// Whether the term's status, in its term note or its parent's, rules it out.
bool deprecated(const pugi::xml_node& term) {
  // Both levels are searched because a term may stand straight in its tig or one deeper, in a
  // termGrp inside an ntig. For a tig the second level is the language section, so a status put
  // there rules out each of the section's tig terms.
  for (pugi::xml_node holder : {term.parent(), term.parent().parent()}) {
    for (pugi::xml_node note : holder.children()) {
      const std::string_view name = note.name();
      if (name != "termNote" && name != "descrip") continue;
      const std::string_view type = note.attribute("type").value();
      if (type != "administrativeStatus" && type != "normativeAuthorization") continue;
      const std::string_view value = note.text().get();
      if (value.find("deprecated") != std::string_view::npos ||
          value.find("notRecommended") != std::string_view::npos ||
          value.find("forbidden") != std::string_view::npos ||
          value.find("superseded") != std::string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

// A note of an entry: its definition, else its first note.
std::u16string note_of(const pugi::xml_node& entry) {
  // A definition anywhere among the entry's children wins over a note, whichever stands first.
  // Notes inside a language section are not looked at.
  for (const char* kind : {"descrip", "note"}) {
    for (pugi::xml_node n : entry.children(kind)) {
      if (std::string_view(kind) == "note" || std::string_view(n.attribute("type").value()) == "definition") {
        return utf16_of(n.text().get());
      }
    }
  }
  return {};
}

// pugixml's traverse calls for_each node by node, depth first, and stops altogether at the first
// false; entries that give no terms therefore return true too, so that the ones after them are
// still read.
struct EntryWalker : pugi::xml_tree_walker {
  std::vector<GlossaryTerm>* terms = nullptr;
  bool for_each(pugi::xml_node& node) override {
    const std::string_view name = node.name();
    if (name != "termEntry" && name != "conceptEntry") return true;
    std::vector<std::pair<std::string, pugi::xml_node>> sections;
    for (pugi::xml_node child : node.children()) {
      const std::string_view child_name = child.name();
      if (child_name == "langSet" || child_name == "langSec") sections.emplace_back(language_of(child), child);
    }
    if (sections.size() < 2) return true;
    // The source: the Japanese section, else the first.
    size_t source = 0;
    for (size_t s = 0; s < sections.size(); ++s) {
      // The two letters match "ja" and "ja-jp" alike; with no match `source` stays 0, the first
      // section.
      if (sections[s].first.compare(0, 2, "ja") == 0) {
        source = s;
        break;
      }
    }
    std::vector<pugi::xml_node> source_terms;
    terms_below(sections[source].second, &source_terms);
    if (source_terms.empty()) return true;
    const std::u16string term = utf16_of(source_terms[0].text().get());
    if (term.empty()) return true;
    const std::u16string note = note_of(node);
    for (size_t s = 0; s < sections.size(); ++s) {
      if (s == source) continue;
      std::vector<pugi::xml_node> targets;
      terms_below(sections[s].second, &targets);
      // Each term of the target section gives a row of its own with the same source term and note.
      // A ruled-out one is kept as a forbidden row, not dropped.
      for (const pugi::xml_node& target : targets) {
        GlossaryTerm t;
        t.term = term;
        t.translation = utf16_of(target.text().get());
        t.note = note;
        t.forbidden = deprecated(target);
        terms->push_back(std::move(t));
      }
      break;  // the first target language only
    }
    return true;
  }
};

// Tests one UTF-16 unit. 3005 is the repeat mark 々, so 人々 is one run; kanji written as surrogate
// pairs match no range here and end a run.
bool is_kanji(char16_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || c == 0x3005 || (c >= 0xF900 && c <= 0xFAFF);
}

// 30FB, the middle dot between words, is left out and so splits a run, while 30FC, the long-vowel
// mark, belongs to it. FF66 to FF9F are halfwidth forms.
bool is_katakana(char16_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC || (c >= 0xFF66 && c <= 0xFF9F); }

// The row of a field: tabs and line breaks as spaces.
void put_field(const std::u16string& field, std::string* out) {
  std::u16string plain = field;
  for (char16_t& c : plain) {
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  }
  append_utf8(plain.data(), plain.size(), out);
}

}  // namespace

bool glossary_format_of_path(std::string_view path, GlossaryFormat* format) {
  if (ends_with_ignoring_case(path, ".tsv")) *format = GlossaryFormat::kTsv;
  else if (ends_with_ignoring_case(path, ".csv")) *format = GlossaryFormat::kCsv;
  else if (ends_with_ignoring_case(path, ".tbx")) *format = GlossaryFormat::kTbx;
  else return false;
  return true;
}

// `terms` is emptied first and filled only once the whole file has parsed, so it is empty after a
// false return.
bool read_glossary(GlossaryFormat format, std::string_view bytes, std::vector<GlossaryTerm>* terms,
                   std::string* err) {
  terms->clear();
  if (format == GlossaryFormat::kTbx) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes.data(), bytes.size());
    if (!parsed) {
      *err = std::string("it is not XML: ") + parsed.description() + " at byte " + std::to_string(parsed.offset);
      return false;
    }
    EntryWalker walker;
    walker.terms = terms;
    doc.traverse(walker);
    return true;
  }
  TranslationText text;
  if (!decode_translation_bytes(bytes, &text, err)) return false;
  std::u16string_view units(text.units, text.size);
  // A mark left in place would make the first cell differ from "term", and the heading would be
  // read as a term.
  if (!units.empty() && units[0] == u'\uFEFF') units.remove_prefix(1);
  std::vector<Row> rows;
  if (format == GlossaryFormat::kTsv) {
    rows = tsv_rows(units);
  } else {
    size_t bad = 0;
    if (!csv_rows(units, &rows, &bad)) {
      *err = "line " + std::to_string(bad) + ": a quoted field is not closed";
      return false;
    }
  }
  return rows_to_terms(rows, terms);
}

std::string write_glossary_tsv(const std::vector<GlossaryTerm>& terms) {
  std::string out = "term\ttranslation\tnote\tspeaker\n";
  for (const GlossaryTerm& t : terms) {
    put_field(t.term, &out);
    out += '\t';
    put_field(t.translation, &out);
    out += '\t';
    put_field(t.note, &out);
    out += '\t';
    put_field(t.speaker, &out);
    out += '\n';
  }
  return out;
}

// The pointers lead into `terms`, which must outlive them and not be resized. A term counts
// wherever it stands in the text as a substring, so 駅 is found in 駅前 too.
std::vector<const GlossaryTerm*> terms_in(const std::vector<GlossaryTerm>& terms, std::u16string_view text,
                                          std::u16string_view speaker) {
  std::vector<const GlossaryTerm*> found;
  for (const GlossaryTerm& t : terms) {
    if (t.forbidden || t.term.empty() || text.find(t.term) == std::u16string_view::npos) continue;
    if (!t.speaker.empty() && t.speaker != speaker) continue;
    // A row of this speaker stands in for the row of every speaker.
    bool replaced = false;
    for (const GlossaryTerm*& earlier : found) {
      if (earlier->term != t.term) continue;
      // `earlier` refers to the slot in `found`, so the speaker's row takes over the general row's
      // place in the order. Among rows of equal rank the first stays.
      if (!t.speaker.empty() && earlier->speaker.empty()) earlier = &t;
      replaced = true;
    }
    if (!replaced) found.push_back(&t);
  }
  return found;
}

std::vector<TermProposal> propose_terms(const std::vector<std::u16string>& texts,
                                        const std::vector<std::u16string>& speakers) {
  std::vector<TermProposal> names;
  std::unordered_map<std::u16string, size_t> name_at;
  for (const std::u16string& s : speakers) {
    if (s.empty()) continue;
    const auto found = name_at.emplace(s, names.size());
    if (found.second) names.push_back(TermProposal{s, 0, true});
    ++names[found.first->second].count;
  }
  // An ordered map, so that runs with equal counts come out in a fixed order after the stable
  // sort.
  std::map<std::u16string, size_t> runs;
  for (const std::u16string& text : texts) {
    for (size_t i = 0; i < text.size();) {
      // The first unit settles the kind of the run, which ends where the other script begins:
      // 駅前カフェ gives 駅前 and カフェ.
      bool (*const kind)(char16_t) = is_kanji(text[i]) ? is_kanji : is_katakana(text[i]) ? is_katakana : nullptr;
      if (!kind) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && kind(text[end])) ++end;
      if (end - i >= 2) ++runs[text.substr(i, end - i)];
      i = end;
    }
  }
  std::vector<TermProposal> found;
  for (const auto& run : runs) {
    if (run.second >= 2 && !name_at.count(run.first)) found.push_back(TermProposal{run.first, run.second, false});
  }
  const auto by_count = [](const TermProposal& a, const TermProposal& b) { return a.count > b.count; };
  // Sorting `names` makes the indexes in `name_at` stale; their last use is above. Names with
  // equal counts keep the order in which they first appear.
  std::stable_sort(names.begin(), names.end(), by_count);
  std::stable_sort(found.begin(), found.end(), by_count);
  names.insert(names.end(), found.begin(), found.end());
  return names;
}

}  // namespace quarlen
