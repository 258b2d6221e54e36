// The XLIFF file written: fresh for a script, and merged with what an old
// file carries, through the one writer.
#include "translation/xliff_file.h"

#include <algorithm>
#include <unordered_map>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/patch.h"
#include "script/scanner.h"
#include "translation/po_common.h"
#include "translation/xliff_common.h"

#ifndef QUARLEN_VERSION
#error "QUARLEN_VERSION names the project's version; the build defines it"
#endif

namespace quarlen {
namespace {

// `utf8` as the XML of an attribute; a byte that is not UTF-8 becomes U+FFFD.
void append_xml_of_utf8(std::string_view utf8, std::string* out) {
  std::u16string units;
  // One bad byte sends the whole string down the fallback, where each byte from 0x80 up becomes
  // its own U+FFFD, well-formed sequences included. The bytes C3 A9 81 give three of them, while
  // ASCII stays readable. The clear drops anything the failed conversion may have appended.
  if (!append_utf16(utf8, &units)) {
    units.clear();
    for (char c : utf8) units.push_back(static_cast<unsigned char>(c) < 0x80 ? c : u'\uFFFD');
  }
  append_xml(units, true, out);
}

// One unit: `id` (and as its resname `resname`), the budget, the source,
// the target and the notes. `t` is what a translator wrote (or null),
// `target` its text; `speaker` the speaker's name, or null.
struct Unit {
  // The views and pointers here own nothing. The strings they look at must stay alive and
  // unchanged until put_unit returns, which is why the callers keep ids and texts in locals
  // outside the Unit.
  std::string_view id, resname;
  size_t budget = 0;
  std::u16string_view source;
  const Translation* t = nullptr;
  // False writes no target element at all, which means that the script's text stays. It is not the
  // same as an empty target.
  bool has_target = false;
  bool review = false;
  std::u16string_view target;
  const std::u16string* speaker = nullptr;
  std::string_view what;  // a note of what the unit is, or empty
  bool extra = false;     // whether `t`'s kept elements go in it
};

// Writes one complete trans-unit and appends it to `out`. Source and target go through append_xml,
// but `what` and the kept elements are appended as they stand, so both must already be fit to sit
// inside an element.
void put_unit(const Unit& u, std::string* out) {
  char number[kDecimalRoom];
  *out += "      <trans-unit id=\"";
  append_xml_of_utf8(u.id, out);
  *out += "\" resname=\"";
  append_xml_of_utf8(u.resname, out);
  *out += "\" maxbytes=\"";
  // The digits are formatted once and used twice, in maxbytes and in the budget note below, so the
  // two cannot disagree.
  const size_t digits = format_decimal(u.budget, 1, number);
  out->append(number, digits);
  *out += "\" size-unit=\"byte\" xml:space=\"preserve\">\n        <source>";
  append_xml(u.source, false, out);
  *out += "</source>\n";
  if (u.has_target) {
    *out += u.review ? "        <target state=\"needs-review-translation\">"
                     : "        <target state=\"translated\">";
    append_xml(u.target, false, out);
    *out += "</target>\n";
  }
  if (!u.what.empty()) {
    *out += "        <note from=\"quarlen\">";
    *out += u.what;
    *out += "</note>\n";
  }
  if (u.speaker) {
    *out += "        <note from=\"quarlen\">speaker: ";
    append_xml(*u.speaker, false, out);
    *out += "</note>\n";
  }
  *out += "        <note from=\"quarlen\">budget: ";
  out->append(number, digits);
  *out += " bytes</note>\n";
  // The previous source is of use only while the translation waits for review, so a unit no longer
  // marked for review drops it. A unit with a null `t` never gets here, which keeps a record's own
  // name unit from repeating what its text unit holds.
  if (u.t && u.review && u.t->has_previous && u.extra) {
    if (!u.t->previous_label.empty()) {
      *out += "        <note from=\"quarlen-previous-label\">";
      append_xml_of_utf8(u.t->previous_label, out);
      *out += "</note>\n";
    }
    *out += "        <note from=\"quarlen-previous\">";
    append_xml(u.t->previous, false, out);
    *out += "</note>\n";
  }
  // Already XML, so escaping it here would turn its tags into text.
  if (u.t && u.extra && !u.t->extra.empty()) {
    *out += "        ";
    *out += u.t->extra;
    *out += "\n";
  }
  *out += "      </trans-unit>\n";
}

// A translation that found no place, as a unit of the notes group.
void put_note(size_t number, std::string_view resname, std::u16string_view source,
              const Translation& t, std::u16string_view target, const std::u16string* speaker,
              std::string* out) {
  *out += "        <trans-unit id=\"note " + std::to_string(number) + "\" resname=\"";
  append_xml_of_utf8(resname, out);
  *out += "\" translate=\"no\" xml:space=\"preserve\">\n          <source>";
  append_xml(source, false, out);
  *out += "</source>\n";
  // An empty target is left out, so the note then shows its source alone.
  if (!target.empty()) {
    *out += t.review ? "          <target state=\"needs-review-translation\">"
                     : "          <target state=\"translated\">";
    append_xml(target, false, out);
    *out += "</target>\n";
  }
  if (speaker) {
    *out += "          <note from=\"quarlen\">speaker: ";
    append_xml(*speaker, false, out);
    *out += "</note>\n";
  }
  // The record's own name is written only beside a speaker, since it is a new name for that
  // speaker in this one record.
  if (t.has_name && speaker) {
    *out += "          <note from=\"quarlen\">name of this record: ";
    append_xml(t.name, false, out);
    *out += "</note>\n";
  }
  if (!t.extra.empty()) *out += "          " + t.extra + "\n";
  *out += "        </trans-unit>\n";
}

// The highest number of a note's id ("note 12") in `notes`, 0 for none.
size_t last_note(std::string_view notes) {
  size_t last = 0;
  const std::string key = "id=\"note ";
  // The key includes the opening quote and the space, so the ids of ordinary units do not match.
  // Stepping on by one character finds the next note.
  for (size_t at = notes.find(key); at != std::string_view::npos; at = notes.find(key, at + 1)) {
    size_t n = 0;
    for (size_t i = at + key.size(); i < notes.size() && notes[i] >= '0' && notes[i] <= '9'; ++i) {
      // The cap keeps a very long run of digits from overflowing: SIZE_MAX / 20 times ten is about
      // half of SIZE_MAX, which leaves room for the next digit and for the numbers counted on from
      // the result. "note 12" goes 1, then 12.
      n = std::min<size_t>(n * 10 + static_cast<size_t>(notes[i] - '0'), SIZE_MAX / 20);
    }
    last = std::max(last, n);
  }
  return last;
}

}  // namespace

namespace {

// write_xliff_file; with `put`, the file is handed on to it a piece at a
// time, `ok` saying whether every piece was written.
size_t write_xliff(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries,
                   std::string_view script_name, const Carried* carried, std::string* result,
                   const PutBytes* put, bool* ok) {
  std::unordered_map<std::u16string, size_t> index;
  const std::vector<PoSpeaker> speakers = speakers_of(data, size, entries, &index);
  // A speaker with no name carried whose every record has the same new
  // name of its own, none for review, is named once in its unit.
  std::vector<const std::u16string*> one_name(speakers.size(), nullptr);
  // Indexed by entry, not by speaker: true where the speaker's unit already carries the name, so
  // that the entry loop writes no name unit of its own.
  std::vector<bool> named_once(entries.size(), false);
  if (carried) {
    for (size_t s = 0; s < speakers.size(); ++s) {
      const PoSpeaker& speaker = speakers[s];
      // A name carried for the speaker itself wins. Names that single records have then stay in
      // their own units.
      if (carried->names.count(speaker.name)) continue;
      const Translation* first = carried->entries[speaker.entries[0]];
      const bool one = first && first->has_name && !first->name_review &&
                       std::all_of(speaker.entries.begin(), speaker.entries.end(), [&](size_t i) {
                         // Every record must agree. With three messages, three equal names give
                         // one target on the speaker's unit, but if one record has no name or a
                         // different one, each record that has a name gets a unit of its own.
                         const Translation* t = carried->entries[i];
                         return t && t->has_name && !t->name_review && t->name == first->name;
                       });
      if (!one) continue;
      // Points into the carried translation, which must outlive this call.
      one_name[s] = &first->name;
      for (size_t i : speaker.entries) named_once[i] = true;
    }
  }

  std::string out;
  PieceOutput pieces(&out, put);
  // An estimate only, as the string grows past it when needed. A script of 10000 bytes with 100
  // entries asks for 30000 + 30000 + 1024 = 61024 bytes.
  out.reserve(pieces.room_for(size * 3 + entries.size() * 300 + 1024));
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\">\n"
         "  <file original=\"";
  append_xml_of_utf8(script_name, &out);
  out += "\" source-language=\"ja\" datatype=\"plaintext\">\n"
         "    <header>\n"
         "      <tool tool-id=\"quarlen\" tool-name=\"quarlen\" tool-version=\"" QUARLEN_VERSION "\"/>\n"
         "      <note from=\"quarlen\">The speaker names first (units \"name N\"), then every text "
         "in the order of the script. A unit without a target keeps the script's text; "
         "maxbytes is its budget in the game's code page.</note>\n"
         "    </header>\n"
         "    <body>\n";

  std::string id;
  for (size_t s = 0; s < speakers.size(); ++s) {
    const PoSpeaker& speaker = speakers[s];
    Unit u;
    // Numbers start at 1 and follow the order of speakers_of, so speaker 0 gets number 1.
    id = std::string(kXliffNamePrefix) + std::to_string(s + 1);
    u.id = u.resname = id;
    u.budget = speaker.budget;
    u.source = speaker.name;
    const std::string what = "speaker name of " + std::to_string(speaker.entries.size()) +
                             (speaker.entries.size() == 1 ? " message" : " messages") +
                             "; each of their records is checked";
    u.what = what;
    if (carried) {
      const auto found = carried->names.find(speaker.name);
      if (found != carried->names.end()) {
        u.t = found->second;
        // A carried but empty text counts as no target, in line with check_xliff_carries, which
        // reports an empty text as something the file cannot hold.
        u.has_target = u.t->has_text && !u.t->text.empty();
        u.review = u.t->review;
        u.target = u.t->text;
        u.extra = true;
      } else if (one_name[s]) {
        // `t` stays null and `review` false: the shared name was taken only because no record's
        // name waits for review, and the records' kept elements go out with their text units.
        u.has_target = true;
        u.target = *one_name[s];
      }
    }
    put_unit(u, &out);
    // Called only when a unit is complete, here and after each entry.
    pieces.between();
  }

  std::u16string text, name;
  char label[kLabelRoom];
  for (size_t i = 0; i < entries.size(); ++i) {
    const ScriptEntry& entry = entries[i];
    const Translation* t = carried ? carried->entries[i] : nullptr;
    const std::string_view labelled(label, format_label(entry.kind, static_cast<int>(i + 1), label));
    // append_wide adds to the string, so the last entry's text has to go first. The buffer is
    // reused to save an allocation for each entry.
    text.clear();
    append_wide(entry_text(data, entry), &text);
    if (entry.has_speaker) {
      name.clear();
      append_wide(entry_name(data, entry), &name);
    }
    Unit u;
    u.id = u.resname = labelled;
    u.budget = text_budget(data, size, entry.room());
    u.source = text;
    // `name` still holds an earlier speaker when this entry has none, so it is passed on only when
    // it was filled just now.
    u.speaker = entry.has_speaker ? &name : nullptr;
    if (t) {
      u.t = t;
      u.has_target = t->has_text && !t->text.empty();
      u.review = t->review;
      u.target = t->text;
      u.extra = true;
    }
    put_unit(u, &out);
    if (t && t->has_name && entry.has_speaker && !named_once[i]) {
      // The suffix keeps this id apart from that of the text unit, which has the bare label.
      id = std::string(labelled) + std::string(kXliffRecordNameSuffix);
      Unit own;
      own.id = own.resname = id;
      own.budget = text_budget(data, size, entry.name_room());
      own.source = name;
      own.has_target = true;
      // The name has a review state of its own, separate from that of the text.
      own.review = t->name_review;
      own.target = t->name;
      own.what = "the speaker name of this record alone; the others of its speaker keep their "
                 "\"name N\" unit";
      put_unit(own, &out);
    }
    pieces.between();
  }

  // The translations that found no place, then the notes the file had.
  std::string notes;
  if (carried) {
    // Numbering goes on from the highest old note, because the old notes are appended unchanged
    // below. If they end at "note 12", the first new one is "note 13" and no id is used twice.
    size_t n = last_note(carried->old->obsolete);
    for (const auto* named : carried->unplaced_names) {
      put_note(++n, "name", named->first, named->second, named->second.text, nullptr, &notes);
    }
    std::u16string speaker;
    for (const ModelEntry* e : carried->unplaced) {
      // With a speaker, `reference` holds one character, the name, one more character and then the
      // text. For "[Aki]Hello" text_at is 5, so the name is the 3 characters from 1 and the text
      // starts at 5. Without a speaker text_at is 0 and the whole string is text.
      const bool has_speaker = e->text_at > 0;
      if (has_speaker) speaker = e->reference.substr(1, e->text_at - 2);
      const Translation& old = e->translation;
      put_note(++n, e->label, std::u16string_view(e->reference).substr(e->text_at), old,
               old.has_text ? std::u16string_view(old.text) : std::u16string_view(),
               has_speaker ? &speaker : nullptr, &notes);
    }
    notes += carried->old->obsolete;
  }
  // Collected apart from `out` so that the group and its explanation appear only when there is
  // something to put in them.
  if (!notes.empty()) {
    out += "      <group id=\"quarlen-notes\" translate=\"no\">\n"
           "        <note from=\"quarlen\">Translations that found no place in this version of "
           "the script, kept to copy from; never put in.</note>\n";
    out += notes;
    out += "      </group>\n";
  }
  out += "    </body>\n  </file>\n</xliff>\n";
  // Must come before `out` is moved from, since `pieces` works on that string.
  const bool written = pieces.end();
  if (ok) *ok = written;
  *result = std::move(out);
  // Counts the script's entries, not the units: speaker names, names of single records and notes
  // are not in it.
  return entries.size();
}

}  // namespace

size_t write_xliff_file(const unsigned char* data, size_t size,
                        const std::vector<ScriptEntry>& entries, std::string_view script_name,
                        const Carried* carried, std::string* out) {
  return write_xliff(data, size, entries, script_name, carried, out, nullptr, nullptr);
}

// Nothing is carried here, so the file has no targets and no notes group. `entries` is set even
// when a piece could not be written and the result is false.
bool write_xliff_file_in_pieces(const unsigned char* data, size_t size, std::string_view script_name,
                                const PutBytes& put, size_t* entries) {
  std::string piece;
  bool ok = false;
  *entries = write_xliff(data, size, collect_entries(data, size), script_name, nullptr, &piece, &put, &ok);
  return ok;
}

// Reports at most one problem for the name and one for the text, the first that applies in the
// order of the tests below.
void check_xliff_carries(const Translation& t, std::u16string_view, const std::string& label,
                         std::vector<Problem>* problems) {
  const auto check = [&](const std::u16string& units, const char* what) {
    std::string ignored;
    // The range ends before kControlPicture + 0x20, so U+241F is the last one caught and U+2420
    // passes.
    const auto picture = std::find_if(units.begin(), units.end(), [](char16_t c) {
      return c >= kControlPicture && c < kControlPicture + 0x20;
    });
    if (!check_utf16_pairs(units.data(), units.size(), 0, &ignored)) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " holds half of a surrogate pair, which an XLIFF file cannot carry"});
    } else if (units.find_first_of(u"\uFFFE\uFFFF") != std::u16string::npos) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " holds U+FFFE or U+FFFF, which an XLIFF file cannot carry"});
    } else if (picture != units.end()) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " holds a control picture (U+2400..U+241F), which an XLIFF file reads back as its "
          "control character"});
    } else if (units.empty()) {
      problems->push_back(Problem{0, label, std::string("the new ") + what +
          " is empty, which an XLIFF file cannot carry: no target keeps the script's text"});
    }
  };
  // Name and text are tested apart, and only where the translation has them: a missing one is no
  // problem, an empty one is.
  if (t.has_name) check(t.name, "name");
  if (t.has_text) check(t.text, "text");
}

}  // namespace quarlen
