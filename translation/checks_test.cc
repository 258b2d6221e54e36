/*
 * Tests the checks on small entries built by hand, mostly as tables of cases whose description is
 * traced when one fails. entry() builds a record and fired() runs it alone through run_checks()
 * with the default settings. The last test takes the longer path: it composes a translation file
 * in each format, then reads it back through checked_entries().
 */
#include "translation/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace quarlen {
namespace {

// An empty translation stands for an entry left as the source. The line stays 0, as for an entry
// whose place in the file is unknown.
CheckedEntry entry(const std::u16string& source, const std::u16string& translation,
                   const std::u16string& speaker = u"") {
  CheckedEntry e;
  e.label = "0001";
  e.source = source;
  e.translated = !translation.empty();
  e.translation = translation;
  e.speaker = speaker;
  return e;
}

// The names of the checks that one translated entry sets off.
std::vector<std::string> fired(const CheckedEntry& e, const std::vector<GlossaryTerm>& glossary = {}) {
  std::vector<CheckWarning> warnings;
  // All checks are on, so an expected list also proves that the checks it does not name stayed
  // silent.
  run_checks(CheckSettings(), glossary, {e}, &warnings);
  std::vector<std::string> names;
  for (const CheckWarning& w : warnings) names.push_back(check_row(w.check).name);
  return names;
}

using Names = std::vector<std::string>;

// A fixture per check: what sets it off, and its near miss that does not.
TEST(Checks, EachCheckOnItsFixture) {
  // Each expected list is compared whole. In "十時に" the number is written in kanji, which
  // numbers_in() does not read, so "At 10" counts as a number added.
  const struct {
    const char* what;
    std::u16string source, translation;
    Names expected;
  } cases[] = {
      {"kana left", u"おはよう", u"Good おはよう", {"source-left"}},
      {"halfwidth kana left", u"ﾃｽﾄ", u"ﾃｽﾄ ok", {"source-left"}},
      {"kanji alone are no source left (a Chinese translation)", u"駅前", u"站前", {}},
      {"a line break lost", u"一行目\n二行目", u"One line", {"breaks"}},
      {"a line break added", u"一行", u"One\nline", {"breaks"}},
      {"the same breaks", u"一\n二", u"One\ntwo", {}},
      {"a number changed", u"10時に", u"At 11", {"numbers"}},
      {"a number added", u"十時に", u"At 10", {"numbers"}},
      {"fullwidth digits are the same numbers", u"１０時と5分", u"5 past 10", {}},
      {"an ending question lost", u"行く？", u"Let's go.", {"punctuation"}},
      {"an ending period of either width", u"行く。", u"Let's go.", {}},
      {"an ellipsis is three periods", u"えっと……", u"Um...", {}},
      {"past closing brackets", u"「行く？」", u"\"Going?\"", {}},
      {"no ending in the source asks nothing", u"行く", u"Let's go!", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fired(entry(c.source, c.translation)), c.expected);
  }
}

// An entry left as the source is noted only between translated ones, and
// only where its source holds Japanese.
TEST(Checks, UntranslatedAmongTranslated) {
  // This pair sets off nothing itself: no kana in the translation, no digits, and '。' and '.' are
  // the same ending. The warnings counted below can therefore come only from the entries left as
  // the source.
  const CheckedEntry done = entry(u"雨。", u"Rain.");
  const CheckedEntry left = entry(u"晴れ。", u"");
  const CheckedEntry ascii = entry(u"OK", u"");
  const struct {
    const char* what;
    std::vector<CheckedEntry> entries;
    size_t warnings;
  } cases[] = {
      {"between two translated", {done, left, done}, 1},
      {"at the end, after a translated one", {done, done, left}, 1},
      {"beside another left", {done, left, left, done}, 0},
      {"a source without Japanese", {done, ascii, done}, 0},
      {"a file of one entry", {left}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CheckWarning> warnings;
    run_checks(CheckSettings(), {}, c.entries, &warnings);
    EXPECT_EQ(warnings.size(), c.warnings);
    // The count alone could be met by another check, so the kind is tested too.
    for (const CheckWarning& w : warnings) EXPECT_EQ(w.check, CheckKind::kUntranslatedAmongTranslated);
  }
}

// The glossary's check: a term of the source whose translation the text
// lacks, the row of the entry's speaker before the row of everyone, and a
// forbidden translation used.
TEST(Checks, Glossary) {
  // Rows 0 and 1 share a term, the second for one speaker only, so the cases can tell which row
  // was used. Row 2 is forbidden and row 3 has no translation.
  std::vector<GlossaryTerm> glossary(4);
  glossary[0].term = u"先輩";
  glossary[0].translation = u"senpai";
  glossary[1].term = u"先輩";
  glossary[1].translation = u"Misaki";
  glossary[1].speaker = u"拓海";
  glossary[2].term = u"美咲";
  glossary[2].translation = u"Misaki";
  glossary[2].forbidden = true;
  glossary[3].term = u"駅前";  // no translation yet: asks nothing
  const struct {
    const char* what;
    CheckedEntry e;
    // For "先輩！" spoken by 拓海, "Senpai!" gives one warning: his own row asks for "Misaki", and the
    // row for everyone does not excuse it. "Misaki!" from him gives none.
    size_t warnings;
  } cases[] = {
      {"the term's translation held, in any case", entry(u"先輩、駅前で", u"Senpai, at the station"), 0},
      {"the term's translation missing", entry(u"先輩、駅前で", u"You, at the station"), 1},
      {"the speaker's own row", entry(u"先輩！", u"Misaki!", u"拓海"), 0},
      {"the speaker's own row missing", entry(u"先輩！", u"Senpai!", u"拓海"), 1},
      {"a forbidden translation used", entry(u"美咲さん", u"Misaki-san"), 1},
      {"the forbidden one where the term is not", entry(u"さん", u"Misaki-san"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CheckWarning> warnings;
    CheckSettings only_glossary;
    // Every check is turned off before the glossary's is turned on, so the counts do not depend on
    // what the other checks make of these texts.
    for (bool& on : only_glossary.on) on = false;
    only_glossary.set("glossary", true);
    run_checks(only_glossary, glossary, {c.e}, &warnings);
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

// Each check has its own short name, found again by it, and one turned
// off finds nothing.
TEST(Checks, NamesAndSettings) {
  // Written out in the order of CheckKind, so a row moved or renamed in the table fails here.
  const Names names = {"source-left", "breaks", "numbers", "punctuation", "untranslated-among-translated",
                       "glossary"};
  for (size_t i = 0; i < kCheckCount; ++i) {
    EXPECT_EQ(named_checks()[i].name, names[i]);
    CheckKind kind;
    ASSERT_TRUE(parse_check_name(names[i], &kind));
    // Looking a row's name up must lead back to the same row's kind.
    EXPECT_EQ(kind, named_checks()[i].kind);
  }
  CheckKind kind;
  // Names are matched with their case, so a capital letter makes this one unknown.
  EXPECT_FALSE(parse_check_name("Numbers", &kind));
  CheckSettings settings;
  EXPECT_FALSE(settings.set("no-such-check", false));
  ASSERT_TRUE(settings.set("numbers", false));
  std::vector<CheckWarning> warnings;
  // The numbers "10" and "11" differ, and nothing else in this pair sets off a check, so an empty
  // list shows that the setting was obeyed.
  run_checks(settings, {}, {entry(u"10時", u"11 o'clock")}, &warnings);
  EXPECT_TRUE(warnings.empty());
  warnings.clear();
  // The same entry under the default settings does warn, which proves that the silence above came
  // from the setting and not from the texts.
  run_checks(CheckSettings(), {}, {entry(u"10時", u"11 o'clock")}, &warnings);
  // An ASSERT, since the next statement reads the first warning and must not run on an empty list.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(format_check_warning(warnings[0]),
            "0001: warning (numbers): the numbers differ: the source has 10, the translation 11");
}

// The entries as a file gives them, whatever its format: the text without
// the speaker's "[name]", and translated only where it says something else.
TEST(Checks, EntriesOfAFile) {
  using testing::name;
  using testing::script_head;
  using testing::word;
  // Makes two entries: "Hello", spoken by Misa, and "Bye".
  const std::string script = script_head() + name("Misa") + word("Hello") + word("Bye");
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  // Taken by entry index. The second keeps `has_text` unset, so the file gives no new text for
  // "Bye".
  std::vector<Translation> translations(2);
  translations[0].has_text = true;
  translations[0].text = u"Bonjour";
  for (TranslationFormat format : kTranslationFormats) {
    SCOPED_TRACE(format_name(format));
    std::string file, err;
    std::vector<Problem> problems;
    ASSERT_TRUE(compose_translation_file(format, data, script.size(), "a.s", translations, &file, &problems));
    std::vector<CheckedEntry> entries;
    ASSERT_TRUE(checked_entries(format, file, data, script.size(), &entries, &err)) << err;
    // Stops the test before the entries are indexed if the count is wrong.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].source, u"Hello");
    EXPECT_EQ(entries[0].speaker, u"Misa");
    EXPECT_TRUE(entries[0].translated);
    EXPECT_EQ(entries[0].translation, u"Bonjour");
    // Holds whether a format leaves the entry without a text or repeats the script's, since both
    // count as untranslated.
    EXPECT_FALSE(entries[1].translated);
  }
}

}  // namespace
}  // namespace quarlen
