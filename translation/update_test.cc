#include "translation/update.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/utf.h"
#include "script/entries.h"
#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

using testing::choice;
using testing::email;
using testing::name;
using testing::script_head;
using testing::word;

// The script the file was first written for, and the one it was carried
// over to, whose second line changed: its translation is kept for review.
const std::string kFirst = script_head() + name("Ann") + word("Hello there.") + word("Second line.") +
                           email("Mail") + choice("Yes") + name("Bob") + word("Bye now.") + word("Last.");
const std::string kScript = script_head() + name("Ann") + word("Hello there.") + word("Second line!") +
                            email("Mail") + choice("Yes") + name("Bob") + word("Bye now.") + word("Last.");

const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

Translation text(const std::u16string& t) {
  Translation r;
  r.has_text = true;
  r.text = t;
  return r;
}

// The translations the file starts with.
std::vector<Translation> first_translations() {
  std::vector<Translation> t(6);
  t[0] = text(u"Hi there.");
  t[1] = text(u"The second.");
  t[2] = text(u"Post");
  t[4] = text(u"Bye.");
  t[4].has_name = true;
  t[4].name = u"Bo";
  t[5] = text(u"End.");
  return t;
}

// Where each entry's label stands in a file of `format`: what opens it
// once in the file.
std::string marker(TranslationFormat format, const std::string& label) {
  switch (format) {
    case TranslationFormat::kText: {
      std::u16string units = u"\n\u25CF" + std::u16string(label.begin(), label.end()) + u"\u25CF";
      return testing::to_utf16le(units);
    }
    case TranslationFormat::kPo: return "msgctxt \"" + label + "\"";
    case TranslationFormat::kJson: return "{\"label\":\"" + label + "\"";
    case TranslationFormat::kXliff: return "<trans-unit id=\"" + label + "\"";
    case TranslationFormat::kXlsx: break;  // a zip: not edited in place, see kFormats
  }
  return "";
}

// What a translator or a tool adds to a file of `format` the library
// wrote: comments, a header filled in, members and notes of its own,
// each by the entries of 0001 and 0006.
std::vector<std::string> additions(TranslationFormat format) {
  switch (format) {
    case TranslationFormat::kText:
      return {testing::to_utf16le(u"// Ann is the narrator's sister.\r\n"),
              testing::to_utf16le(u"// keep it short\r\n")};
    case TranslationFormat::kPo: return {"# Ann is the narrator's sister.\n", "# keep it short\n"};
    case TranslationFormat::kJson: return {",\"checked\":true", ",\"comment\":\"keep it short\""};
    case TranslationFormat::kXliff:
      return {"        <note from=\"translator\">Ann is the narrator's sister.</note>\n",
              "        <note from=\"translator\">keep it short</note>\n"};
    case TranslationFormat::kXlsx: break;
  }
  return {};
}

// The file the library wrote with additions() in it: in the text format
// and PO before the entry, in JSON and XLIFF within it.
std::string with_additions(TranslationFormat format, std::string file) {
  const std::vector<std::string> add = additions(format);
  const char* labels[] = {"0001", "0006"};
  for (size_t k = 0; k < 2; ++k) {
    size_t at = file.find(marker(format, labels[k]));
    EXPECT_NE(at, std::string::npos) << labels[k];
    if (format == TranslationFormat::kText) {
      at += 2;  // after the line feed the marker opens with
    } else if (format == TranslationFormat::kPo) {
      at = file.rfind("\n\n", at) + 2;
    } else {
      at = file.find(format == TranslationFormat::kJson ? ",\"max_bytes\"" : "      </trans-unit>", at);
    }
    file.insert(at, add[k]);
  }
  if (format == TranslationFormat::kPo) {
    const std::string team = "\"Language-Team: \\n\"";
    const size_t at = file.find(team);
    EXPECT_NE(at, std::string::npos);
    file.replace(at, team.size(), "\"Language-Team: The Team <team@example.org>\\n\"");
  }
  return file;
}

// The file of `format` the tests start from: written for kFirst with its
// translations and a translator's additions, then carried over to kScript.
std::string start_file(TranslationFormat format) {
  std::string composed;
  std::vector<Problem> problems;
  EXPECT_TRUE(compose_translation_file(format, bytes_of(kFirst), kFirst.size(), "ch01.s", first_translations(),
                                       &composed, &problems));
  Merge m;
  std::string err;
  EXPECT_TRUE(testing::merge_file(format, with_additions(format, composed), kScript, "ch01.s", &m, &err)) << err;
  EXPECT_EQ(m.review, 1u);
  return m.file;
}

// `file` with an empty line before the entry of `label`, as an editor
// may leave one, where the writer puts none.
std::string with_empty_line(TranslationFormat format, std::string file, const std::string& label) {
  const size_t at = file.find(marker(format, label));
  EXPECT_NE(at, std::string::npos);
  if (format == TranslationFormat::kText) {
    file.insert(at + 2, testing::to_utf16le(u"\r\n"));
  } else if (format == TranslationFormat::kPo) {
    file.insert(file.rfind("\n\n", at) + 2, "\n");
  } else {
    file.insert(file.rfind('\n', at) + 1, "\n");
  }
  return file;
}

// What the file reads as: by entry, its text and name (null when none),
// and whether it is marked for review.
struct Reading {
  std::vector<std::u16string> texts, names;
  std::vector<char> has_text, has_name, review;
};

Reading read_back(TranslationFormat format, const std::string& file) {
  Reading r;
  const std::vector<ScriptEntry> entries = collect_entries(bytes_of(kScript), kScript.size());
  r.texts.assign(entries.size(), u"");
  r.names = r.texts;
  r.has_text.assign(entries.size(), 0);
  r.has_name = r.review = r.has_text;
  FileMemory memory = heap_file_memory(file.size() / 2 + 1);
  std::memcpy(memory.get(), file.data(), file.size());
  TranslationText units;
  TranslationEdits edits;
  std::string err;
  EXPECT_TRUE(format_row(format).read_edits(&memory, file.size(), bytes_of(kScript), kScript.size(), entries,
                                            &units, &edits, &err))
      << err;
  for (const EntryEdit& e : edits.edits) {
    if (e.text_changed) {
      r.has_text[e.entry] = 1;
      r.texts[e.entry].assign(units.units + e.text.begin, e.text.size());
    }
    if (e.name_changed) {
      r.has_name[e.entry] = 1;
      r.names[e.entry].assign(units.units + e.name.begin, e.name.size());
    }
  }
  EXPECT_TRUE(edits.problems.empty());
  for (const Problem& p : edits.reviews) {
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entry_label(entries, i) == p.label) r.review[i] = 1;
    }
  }
  return r;
}

// The page's view of a file: its translations, the one kept for review
// marked and left as read.
std::vector<Translation> translations_in(const Reading& r) {
  std::vector<Translation> t(r.texts.size());
  for (size_t i = 0; i < t.size(); ++i) {
    t[i].has_text = r.has_text[i];
    t[i].text = r.texts[i];
    t[i].has_name = r.has_name[i];
    t[i].name = r.names[i];
    t[i].review = r.review[i];
  }
  return t;
}

// The new script quarlen-insert makes of a file.
std::string inserted(TranslationFormat format, const std::string& file) {
  std::string script, err;
  Insertion insertion;
  EXPECT_TRUE(testing::insert_file(format, kScript, file, &script, &insertion, &err)) << err;
  for (const Problem& p : insertion.problems) ADD_FAILURE() << format_problem(p);
  return script;
}

// Checks that `after` holds every byte of `before` outside the entries
// `edited` marks: the stretch from each label to the next stays the same
// where neither entry was edited, and so do the head and the tail.
void expect_only_edited(TranslationFormat format, const std::string& before, const std::string& after,
                        const std::vector<char>& edited, const std::string& what, bool names_edited = false) {
  const std::vector<ScriptEntry> entries = collect_entries(bytes_of(kScript), kScript.size());
  std::vector<size_t> in_before, in_after;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string m = marker(format, entry_label(entries, i));
    in_before.push_back(before.find(m));
    in_after.push_back(after.find(m));
    ASSERT_NE(in_before.back(), std::string::npos) << what;
    ASSERT_NE(in_after.back(), std::string::npos) << what;
  }
  const size_t n = entries.size();
  // PO and XLIFF name a speaker once, at the head.
  const bool names_at_head = format == TranslationFormat::kPo || format == TranslationFormat::kXliff;
  if (!edited[0] && !(names_edited && names_at_head)) {
    EXPECT_EQ(before.substr(0, in_before[0]), after.substr(0, in_after[0])) << what << ": the head";
  }
  for (size_t i = 0; i + 1 < n; ++i) {
    if (edited[i] || edited[i + 1]) continue;
    EXPECT_EQ(before.substr(in_before[i], in_before[i + 1] - in_before[i]),
              after.substr(in_after[i], in_after[i + 1] - in_after[i]))
        << what << ": entry " << i;
  }
  if (!edited[n - 1]) {
    EXPECT_EQ(before.substr(in_before[n - 1]), after.substr(in_after[n - 1])) << what << ": the tail";
  }
}

const TranslationFormat kFormats[] = {TranslationFormat::kText, TranslationFormat::kPo, TranslationFormat::kJson,
                                      TranslationFormat::kXliff};

TEST(UpdateTranslationFile, ChangesOnlyTheEditedEntriesInEveryFormat) {
  for (TranslationFormat format : kFormats) {
   for (bool by_hand : {false, true}) {
    SCOPED_TRACE(std::string(format_name(format)) + (by_hand ? ", laid out by hand" : ""));
    // As the library wrote it, or with an empty line of an editor's
    // among the entries that do not change.
    const std::string file = by_hand ? with_empty_line(format, start_file(format), "0006") : start_file(format);
    for (const std::string& a : additions(format)) ASSERT_NE(file.find(a), std::string::npos) << "merged";
    if (format == TranslationFormat::kPo) {
      ASSERT_NE(file.find("The Team <team@example.org>"), std::string::npos);
    }
    const Reading read = read_back(format, file);
    ASSERT_TRUE(read.review[1]);
    std::vector<Translation> t = translations_in(read);
    // Unchanged: the very bytes.
    std::string out, why;
    ASSERT_TRUE(update_translation_file(format, file, bytes_of(kScript), kScript.size(), "ch01.s", t, {}, &out, &why))
        << why;
    EXPECT_EQ(out, file);
    // One changed, one added, one cleared, the one for review accepted
    // with the translation it kept.
    t[0].text = u"Hey there.";
    t[3] = text(u"Ok");
    t[2] = Translation();
    t[1].review = false;
    t[1].has_text = true;
    t[1].text = u"The second.";
    // A name the same as the script's, as copying the speaker's name in
    // gives it: the same as none.
    t[0].has_name = true;
    t[0].name = u"Ann";
    ASSERT_TRUE(update_translation_file(format, file, bytes_of(kScript), kScript.size(), "ch01.s", t, {}, &out, &why))
        << why;
    for (const std::string& a : additions(format)) EXPECT_NE(out.find(a), std::string::npos) << "kept";
    if (format == TranslationFormat::kPo) {
      EXPECT_NE(out.find("The Team <team@example.org>"), std::string::npos);
    }
    expect_only_edited(format, file, out, {1, 1, 1, 1, 0, 0}, "edited");
    const Reading after = read_back(format, out);
    for (size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(after.has_text[i] != 0, t[i].has_text) << i;
      EXPECT_EQ(after.texts[i], t[i].has_text ? t[i].text : u"") << i;
      if (i == 0) {
        EXPECT_TRUE(!after.has_name[i] || after.names[i] == u"Ann");
      } else {
        EXPECT_EQ(after.has_name[i] != 0, t[i].has_name) << i;
        EXPECT_EQ(after.names[i], t[i].has_name ? t[i].name : u"") << i;
      }
      EXPECT_FALSE(after.review[i]) << i;
    }
    // The new script is the one a fresh file of the same translations makes.
    std::string fresh;
    std::vector<Problem> problems;
    ASSERT_TRUE(compose_translation_file(format, bytes_of(kScript), kScript.size(), "ch01.s", t, &fresh, &problems));
    EXPECT_EQ(inserted(format, out), inserted(format, fresh));
   }
  }
}

TEST(UpdateTranslationFile, KeepsAnEntryAsReadAndRefusesAFileLaidOutOtherwise) {
  const TranslationFormat format = TranslationFormat::kPo;
  const std::string file = start_file(format);
  std::vector<Translation> t = translations_in(read_back(format, file));
  // As read, the entry for review stays as it was, whatever it says.
  t[1].review = false;
  std::string out, why;
  ASSERT_TRUE(update_translation_file(format, file, bytes_of(kScript), kScript.size(), "ch01.s", t,
                                      {0, 1, 0, 0, 0, 0}, &out, &why))
      << why;
  EXPECT_EQ(out, file);
  // Where the lines that change stand otherwise in the file than the
  // writer puts them, the file is not edited: where they go is a guess.
  std::string wrapped = file;
  const std::string previous = "#| msgid \"Second line.\"\n";
  ASSERT_NE(wrapped.find(previous), std::string::npos) << file;
  wrapped.replace(wrapped.find(previous), previous.size(), "#| msgid \"\"\n#| \"Second line.\"\n");
  EXPECT_FALSE(update_translation_file(format, wrapped, bytes_of(kScript), kScript.size(), "ch01.s", t, {},
                                       &out, &why));
  EXPECT_EQ(why, "it is not laid out as the library writes it");
  // Away from them, an editor's own lines stay.
  wrapped = with_empty_line(format, file, "0005");
  ASSERT_TRUE(update_translation_file(format, wrapped, bytes_of(kScript), kScript.size(), "ch01.s", t, {}, &out, &why))
      << why;
  EXPECT_NE(out, wrapped);
  EXPECT_NE(out.find("\n\n\n#. "), std::string::npos);
}

// Random edits of random entries, in every format: nothing else changes,
// and the file reads as the edits.
TEST(UpdateTranslationFile, RandomEditsChangeNothingElse) {
  const std::u16string pieces[] = {u"a", u"Zed", u"\u3042\u3044", u" x ", u"Hi there.", u"\u00e9"};
  std::mt19937 random(20261220);
  for (TranslationFormat format : kFormats) {
    SCOPED_TRACE(format_name(format));
    const std::string file = start_file(format);
    const std::vector<Translation> start = translations_in(read_back(format, file));
    for (int round = 0; round < 40; ++round) {
      std::vector<Translation> t = start;
      std::vector<char> edited(t.size(), 0);
      bool names_edited = false;
      for (size_t i = 0; i < t.size(); ++i) {
        if (random() % 3 != 0) continue;
        edited[i] = 1;
        const unsigned what = random() % 3;
        names_edited = names_edited || t[i].has_name;
        if (what == 0) {
          t[i] = Translation();
        } else {
          t[i].review = false;
          t[i].has_text = true;
          t[i].text = pieces[random() % 6] + pieces[random() % 6];
          if (what == 2 && (i == 0 || i == 4)) {
            t[i].has_name = true;
            t[i].name = pieces[random() % 6];
            names_edited = true;
          }
        }
      }
      std::string out, why;
      ASSERT_TRUE(update_translation_file(format, file, bytes_of(kScript), kScript.size(), "ch01.s", t, {}, &out,
                                          &why))
          << why << " (round " << round << ")";
      expect_only_edited(format, file, out, edited, "round " + std::to_string(round), names_edited);
      const Reading after = read_back(format, out);
      for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(after.review[i] != 0, t[i].review) << i;
        if (t[i].review) continue;
        EXPECT_EQ(after.has_text[i] != 0, t[i].has_text) << i;
        EXPECT_EQ(after.texts[i], t[i].has_text ? t[i].text : u"") << i;
        EXPECT_EQ(after.has_name[i] != 0, t[i].has_name) << i;
        EXPECT_EQ(after.names[i], t[i].has_name ? t[i].name : u"") << i;
      }
    }
  }
}

}  // namespace
}  // namespace quarlen
