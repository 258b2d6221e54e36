#include "app/command_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "app/game_commands.h"
#include "app/quarlen.h"
#include "base/line_sink.h"
#include "app/system.h"
#include "tests/test_util.h"
#include "translation/read_cost.h"
#include "translation/translation_format.h"
#include "translation/txt_reader.h"

namespace quarlen {
namespace {

using testing::read_file;
using testing::script_head;
using testing::write_file;

// A message, or a name, in a room of `length` bytes, padded with NULs.
std::string word(const std::string& text, int length = -1) {
  return testing::word(text, length) + std::string(length < 0 ? 0 : length - text.size() - 1, '\0');
}
std::string name(const std::string& speaker, int length = -1) {
  return testing::name(speaker, length) + std::string(length < 0 ? 0 : length - speaker.size() - 1, '\0');
}

testing::ProgramResult fill(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"quarlen", "fill"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_captured(run_quarlen, argv);
}

// A translation of an entry: its text and its speaker's name, each left
// out when empty.
struct Wanted {
  std::u16string text;
  std::u16string name;
};

// The file of `format` for `script` that holds `wanted`, by entry, as the
// library composes it.
std::string composed(TranslationFormat format, const std::string& script, const std::string& script_name,
                     const std::vector<Wanted>& wanted) {
  const auto* data = reinterpret_cast<const unsigned char*>(script.data());
  std::vector<Translation> translations(collect_entries(data, script.size()).size());
  for (size_t i = 0; i < wanted.size() && i < translations.size(); ++i) {
    translations[i].has_text = !wanted[i].text.empty();
    translations[i].text = wanted[i].text;
    translations[i].has_name = !wanted[i].name.empty();
    translations[i].name = wanted[i].name;
  }
  std::string file;
  std::vector<Problem> problems;
  EXPECT_TRUE(compose_translation_file(format, data, script.size(), script_name, translations, &file,
                                       &problems));
  return file;
}

class GameFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = resolved_path(::testing::TempDir()) + "/quarlen-fill-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    std::filesystem::create_directories(file_path(root_ + "/game"));
    std::filesystem::create_directories(file_path(root_ + "/texts"));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(file_path(root_), ignored);
  }

  // Writes the script `stem`.s and its translation file of `format`.
  std::string add(const std::string& stem, const std::string& script, TranslationFormat format,
                  const std::vector<Wanted>& wanted) {
    write_file(root_ + "/game/" + stem + ".s", script);
    const std::string path = root_ + "/texts/" + stem + format_extension(format);
    write_file(path, composed(format, script, stem + ".s", wanted));
    return path;
  }

  std::string root_;
};

// Two scripts that share their texts and their speaker: each translates
// some of them, the other lacks them; one text has two translations.
const std::string kFirst = script_head() + name("Misaki", 20) + word("Hello", 40) + word("Bye", 40) +
                           word("Long", 40) + word("Clash", 40) + word("Code", 40);
const std::string kSecond = script_head() + name("Misaki", 20) + word("Hello", 40) + word("Bye") +
                            word("Long", 40) + word("Clash", 40) + word("Code", 40) + name("Misaki") +
                            word("Again", 40);
const std::vector<Wanted> kFirstDone = {
    {u"Bonjour", u"Misaki-san"}, {u"Au revoir", u""}, {u"", u""}, {u"Conflit A", u""}, {u"Cod\u00e9", u""}};
const std::vector<Wanted> kSecondDone = {{u"", u""}, {u"", u""}, {u"Longue phrase", u""}, {u"Conflit B", u""}};

TEST_F(GameFillTest, FillsRepeatsWhereTheyFitInEveryFormat) {
  using F = TranslationFormat;
  std::vector<std::array<F, 2>> pairs = {
      {F::kText, F::kText},   {F::kPo, F::kPo},       {F::kJson, F::kJson},
      {F::kPo, F::kJson},     {F::kJson, F::kText},   {F::kText, F::kPo},
      {F::kXliff, F::kXliff}, {F::kXliff, F::kJson}, {F::kPo, F::kXliff}};
#if QUARLEN_XLSX
  pairs.insert(pairs.end(), {{F::kXlsx, F::kXlsx}, {F::kXlsx, F::kPo}, {F::kText, F::kXlsx}});
#endif
  for (const auto& pair : pairs) {
    SCOPED_TRACE(std::string(format_name(pair[0])) + " and " + format_name(pair[1]));
    TearDown();
    SetUp();
    const std::string first = add("a", kFirst, pair[0], kFirstDone);
    const std::string second = add("b", kSecond, pair[1], kSecondDone);

    testing::ProgramResult run = fill({root_ + "/game", root_ + "/texts"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The first takes the second's "Long"; the second takes "Hello" and
    // the name where they fit, not "Bye" (no room), "Code" (no code), the
    // name of "Again" (no room), nor "Clash" (two translations).
    std::vector<Wanted> first_now = kFirstDone, second_now = kSecondDone;
    first_now[2].text = u"Longue phrase";
    second_now[0] = {u"Bonjour", u"Misaki-san"};
    EXPECT_EQ(read_file(first), composed(pair[0], kFirst, "a.s", first_now));
    EXPECT_EQ(read_file(second), composed(pair[1], kSecond, "b.s", second_now));
    EXPECT_NE(run.err.find("conflict: the message 'Clash' has 2 translations; none is filled in:\n  " +
                           first + ":"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(", 0004: 'Conflit A'\n  " + second + ":"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("filled '" + first + "': 1 text, 0 names\nfilled '" + second +
                           "': 1 text, 1 name\n2 scripts: 3 filled in 2 files, 3 left (2 no room, "
                           "1 no code), 1 conflict\n"),
              std::string::npos)
        << run.err;

    // A second run changes nothing.
    const std::string before = read_file(first) + read_file(second);
    run = fill({root_ + "/game", root_ + "/texts"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(first) + read_file(second), before);
    EXPECT_EQ(run.err.find("filled '"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("2 scripts: 0 filled in 0 files, 3 left (2 no room, 1 no code), 1 conflict\n"),
              std::string::npos)
        << run.err;
  }
}

TEST_F(GameFillTest, NeverTouchesWhatIsMarkedForReview) {
  const std::string script = script_head() + word("Hello", 40) + word("Bye", 40);
  add("a", script, TranslationFormat::kPo, {{u"Bonjour", u""}, {u"Au revoir", u""}});
  std::string review = composed(TranslationFormat::kPo, script, "b.s", {{u"Salut", u""}});
  const size_t flag = review.find("#, max-length:");
  ASSERT_NE(flag, std::string::npos);
  review.replace(flag, 3, "#, fuzzy, ");
  write_file(root_ + "/game/b.s", script);
  write_file(root_ + "/texts/b.po", review);

  testing::ProgramResult run = fill({"--jobs", "1", root_ + "/game", root_ + "/texts"});
  EXPECT_EQ(run.status, 0) << run.err;
  // "Bye" is filled; the fuzzy "Salut" stays, and is no rival of "Bonjour".
  std::string want = composed(TranslationFormat::kPo, script, "b.s", {{u"Salut", u""}, {u"Au revoir", u""}});
  want.replace(want.find("#, max-length:"), 3, "#, fuzzy, ");
  EXPECT_EQ(read_file(root_ + "/texts/b.po"), want);
  EXPECT_NE(run.err.find("1 filled in 1 file, 0 left (0 no room, 0 no code), 0 conflicts"), std::string::npos)
      << run.err;
}

TEST_F(GameFillTest, LeavesChangedLinesKeptForReview) {
  // A merge kept the earlier translation of a changed "Hello" for review:
  // in the text file above its block, which still holds the script's text;
  // in JSON marked fuzzy. Neither takes the translation of "Hello" from a.
  const std::string script = script_head() + word("Hello", 40) + word("Bye", 40);
  const std::string changed = script_head() + word("Hello", 40);
  add("a", script, TranslationFormat::kPo, {{u"Bonjour", u""}, {u"Au revoir", u""}});
  write_file(root_ + "/game/b.s", changed);
  std::u16string text = testing::from_utf16le(composed(TranslationFormat::kText, changed, "b.s", {}));
  text.insert(text.find(u"●0001●"), std::u16string(kReviewHeading) + u"\r\n// ●0001●Hallo\r\n// ○0001○Salut\r\n");
  const std::string txt = testing::to_utf16le(text);
  write_file(root_ + "/texts/b.txt", txt);
  write_file(root_ + "/game/c.s", changed);
  std::string json = composed(TranslationFormat::kJson, changed, "c.s", {{u"Salut", u""}});
  json.replace(json.find("}"), 1, ",\"fuzzy\":true,\"previous_source\":\"Hallo\"}");
  write_file(root_ + "/texts/c.json", json);

  testing::ProgramResult run = fill({root_ + "/game", root_ + "/texts"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(root_ + "/texts/b.txt"), txt);
  EXPECT_EQ(read_file(root_ + "/texts/c.json"), json);
  EXPECT_NE(run.err.find("0 filled in 0 files"), std::string::npos) << run.err;
}

TEST_F(GameFillTest, AFileThatCannotBeReadIsLeftAndCounted) {
  const std::string script = script_head() + word("Hello", 40);
  add("a", script, TranslationFormat::kText, {{u"Bonjour", u""}});
  add("b", script, TranslationFormat::kText, {});
  write_file(root_ + "/game/c.s", script);
  const std::string broken = "not a translation file\n";
  write_file(root_ + "/texts/c.txt", broken);

  testing::ProgramResult run = fill({root_ + "/game", root_ + "/texts"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(read_file(root_ + "/texts/c.txt"), broken);
  EXPECT_EQ(read_file(root_ + "/texts/b.txt"), composed(TranslationFormat::kText, script, "b.s", {{u"Bonjour", u""}}));
  EXPECT_NE(run.err.find("Error: cannot read translation file '" + root_ + "/texts/c.txt'"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("3 scripts: 1 filled in 1 file, 0 left (0 no room, 0 no code), 0 conflicts; 1 problem\n"),
            std::string::npos)
      << run.err;
}

// A PO file saved under the text file's name is not read as one: the run
// says what it is and how to name it, and leaves it as it is.
TEST_F(GameFillTest, AFileOfAnotherKindSaysWhichItIs) {
  const std::string script = script_head() + word("Hello", 40);
  add("a", script, TranslationFormat::kText, {{u"Bonjour", u""}});
  write_file(root_ + "/game/b.s", script);
  const std::string po = composed(TranslationFormat::kPo, script, "b.s", {});
  write_file(root_ + "/texts/b.txt", po);

  testing::ProgramResult run = fill({root_ + "/game", root_ + "/texts"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(read_file(root_ + "/texts/b.txt"), po);
  EXPECT_NE(run.err.find("Error: cannot read translation file '" + root_ + "/texts/b.txt': it is not a "
                         "translation text file: it looks like a PO file (it starts with \"#\"); rename it to "
                         "end in .po in place of .txt; it is left as it is\n"),
            std::string::npos)
      << run.err;
}

#ifndef _WIN32
// Where no file that has something to fill can be written (a place the
// run may not write, as a full disk or a write-protected file would do),
// the summary says that nothing was written and why, and the status is 1;
// nothing is counted as filled.
TEST_F(GameFillTest, NothingWrittenSaysSoAndWhy) {
  const std::string script = script_head() + word("Hello", 40);
  const struct {
    const char* what;
    bool folder;      // the folder of the file to fill is a link, else the file itself
    const char* why;  // the error the summary gives, ROOT for the test's folder
  } kCases[] = {
      {"the file a link: it cannot be put in place", false,
       "cannot put 'ROOT/texts/sub/b.txt' in place: it is a link"},
      {"a link on the way: the file cannot be staged", true,
       "cannot write 'ROOT/texts/sub/b.txt': 'ROOT/texts/sub' is a link, and nothing is written through a link "
       "inside a folder that quarlen writes: put a folder there"},
  };
  for (const auto& c : kCases) {
    std::filesystem::remove_all(file_path(root_ + "/texts"));
    std::filesystem::remove_all(file_path(root_ + "/elsewhere"));
    std::filesystem::create_directories(file_path(root_ + "/elsewhere"));
    std::filesystem::create_directories(file_path(root_ + "/texts"));
    std::filesystem::create_directories(file_path(root_ + "/game/sub"));
    add("a", script, TranslationFormat::kText, {{u"Bonjour", u""}});
    const std::string untranslated = composed(TranslationFormat::kText, script, "b.s", {});
    write_file(root_ + "/game/sub/b.s", script);
    write_file(root_ + "/elsewhere/b.txt", untranslated);
    if (c.folder) {
      std::filesystem::create_directory_symlink(file_path(root_ + "/elsewhere"), file_path(root_ + "/texts/sub"));
    } else {
      std::filesystem::create_directories(file_path(root_ + "/texts/sub"));
      std::filesystem::create_symlink(file_path(root_ + "/elsewhere/b.txt"),
                                      file_path(root_ + "/texts/sub/b.txt"));
    }
    std::string why = c.why;
    for (size_t at; (at = why.find("ROOT")) != std::string::npos;) why.replace(at, 4, root_);

    testing::ProgramResult run = fill({root_ + "/game", root_ + "/texts"});
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
    EXPECT_EQ(read_file(root_ + "/elsewhere/b.txt"), untranslated) << c.what;
    EXPECT_NE(run.err.find("Error: " + why), std::string::npos) << c.what << "\n" << run.err;
    EXPECT_NE(run.err.find("2 scripts: nothing written, as no file could be (" + why +
                           "): 1 to fill in 1 file, 0 left (0 no room, 0 no code), 0 conflicts; 1 problem\n"),
              std::string::npos)
        << c.what << "\n" << run.err;
    EXPECT_EQ(run.err.find(" filled in "), std::string::npos) << c.what << "\n" << run.err;
  }
  // Another file that can be written is (the folder of the other one a
  // link, which only that file's staging refuses): only its fill counts.
  add("c", script, TranslationFormat::kText, {});
  testing::ProgramResult run = fill({root_ + "/game", root_ + "/texts"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(read_file(root_ + "/texts/c.txt"),
            composed(TranslationFormat::kText, script, "c.s", {{u"Bonjour", u""}}));
  EXPECT_NE(run.err.find("3 scripts: 1 filled in 1 file, 0 left (0 no room, 0 no code), 0 conflicts; 1 problem\n"),
            std::string::npos)
      << run.err;
}
#endif

#if QUARLEN_XLSX
// A workbook with a sheet of the team's beside its own would lose it when
// written again with a fill: it is refused, named, and left as it is.
TEST_F(GameFillTest, AWorkbookWithOtherSheetsIsLeftAndSaysWhy) {
  const std::string script = script_head() + word("Hello", 40) + word("Bye", 40);
  add("a", script, TranslationFormat::kPo, {{u"Bonjour", u""}, {u"Au revoir", u""}});
  write_file(root_ + "/game/b.s", script);
  // The writer's sheet with its first translation, and a second sheet.
  std::vector<std::vector<std::string>> rows =
      testing::xlsx_sheet(composed(TranslationFormat::kXlsx, script, "b.s", {{u"Salut", u""}}));
  const std::string sheets = testing::xlsx_of(rows);
  const std::string path = root_ + "/texts/b.xlsx";
  write_file(path, sheets);

  testing::ProgramResult run = fill({root_ + "/game", root_ + "/texts"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(read_file(path), sheets);
  EXPECT_NE(run.err.find("Error: cannot fill '" + path + "': writing it again would lose the sheet \"Sheet2\"; "
                         "move them to a file of their own first"),
            std::string::npos)
      << run.err;
}
#endif

// A translation given for one entry (the page's "fill identical lines",
// a speaker's name once for the game) goes wherever the game lacks it, by
// the same rules, in place of what the files translate.
TEST_F(GameFillTest, FillsWhatIsGivenInPlaceOfWhatTheFilesTranslate) {
  const std::string a = script_head() + name("Misaki", 20) + word("Hello", 40) + word("Bye", 40);
  const std::string b = script_head() + name("Misaki", 20) + word("Hello", 40) + name("Misaki") + word("Hello");
  add("a", a, TranslationFormat::kPo, {});
  const std::string b_file = add("b", b, TranslationFormat::kJson, {{u"Salut", u""}});
  const auto run = [&](std::vector<FillGiven> given) {
    FillOptions options;
    options.game = root_ + "/game";
    options.translations = root_ + "/texts";
    options.fill_given = std::move(given);
    std::ostringstream out, err;
    StreamLineSink out_sink(out), err_sink(err);
    const int status = run_game_fill(options, out_sink, err_sink);
    return std::make_pair(status, err.str());
  };

  // "Salut" in b is no rival of the given "Bonjour", and stays; b's second
  // "Hello" and its speaker's record have no room.
  auto [status, err] = run({{"a.s", 0, false, u"Bonjour"}, {"a.s", 0, true, u"Misaki-san"}});
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(read_file(root_ + "/texts/a.po"), composed(TranslationFormat::kPo, a, "a.s", {{u"Bonjour", u"Misaki-san"}}));
  EXPECT_EQ(read_file(b_file), composed(TranslationFormat::kJson, b, "b.s", {{u"Salut", u"Misaki-san"}}));
  EXPECT_NE(err.find("2 scripts: 3 filled in 2 files, 2 left (2 no room, 0 no code), 0 conflicts\n"),
            std::string::npos)
      << err;

  // What cannot be given is refused before anything is read.
  const std::string before = read_file(root_ + "/texts/a.po") + read_file(b_file);
  for (const auto& [given, message] : std::vector<std::pair<FillGiven, std::string>>{
           {{"c.s", 0, false, u"x"}, "Error: no script 'c.s' in the game\n"},
           {{"a.s", 2, false, u"x"}, "Error: 'a.s' has no text in entry 3\n"},
           {{"a.s", 1, true, u"x"}, "Error: 'a.s' has no speaker's name in entry 2\n"},
           {{"a.s", 1, false, u""}, "Error: the translation to fill in for entry 2 of 'a.s' is empty\n"}}) {
    std::tie(status, err) = run({given});
    EXPECT_EQ(status, kGameBadArguments);
    EXPECT_EQ(err, message);
  }
  EXPECT_EQ(read_file(root_ + "/texts/a.po") + read_file(b_file), before);
}

TEST_F(GameFillTest, TheSameTreeForAnyNumberOfJobs) {
  // Forty scripts in every format, each translating one of seven texts
  // and lacking the others, one of them translated two ways.
  const char* const texts[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven"};
  std::string script = script_head() + name("Ren", 12);
  for (const char* text : texts) script += word(text, 24);
  for (int i = 0; i < 40; ++i) {
    std::vector<Wanted> wanted(7);
    const int t = i % 7;
    wanted[t].text = t == 6 ? u"Sept " + std::u16string(1, static_cast<char16_t>(u'a' + i % 2)) : u"Fr " + std::u16string(1, static_cast<char16_t>(u'0' + t));
    if (i == 5) wanted[0].name = u"Rain";
    add("s" + std::to_string(i), script, kTranslationFormats[i % std::size(kTranslationFormats)], wanted);
  }
  std::filesystem::copy(file_path(root_ + "/texts"), file_path(root_ + "/many"));
  testing::ProgramResult one = fill({"--jobs", "1", root_ + "/game", root_ + "/texts"});
  testing::ProgramResult many = fill({"--jobs", "8", root_ + "/game", root_ + "/many"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(many.status, one.status);
  std::string got = many.err;
  for (size_t at; (at = got.find(root_ + "/many")) != std::string::npos;) {
    got.replace(at, root_.size() + 5, root_ + "/texts");
  }
  EXPECT_EQ(got, one.err);
  EXPECT_NE(one.err.find("40 scripts: "), std::string::npos) << one.err;
  // "Seven" is translated "Sept a" in s6, s20 and s34, "Sept b" in s13 and
  // s27: each is listed at its first place in the game's order (by name:
  // s13 before s20, s6 last), whatever order the files were read in.
  const auto path_of = [&](int i) {
    return root_ + "/texts/s" + std::to_string(i) +
           format_extension(kTranslationFormats[i % std::size(kTranslationFormats)]) + ":";
  };
  const std::string first_b = path_of(13), first_a = path_of(20);
  const size_t seven = one.err.find("conflict: the message 'Seven' has 2 translations; none is filled in:\n  " + first_b);
  ASSERT_NE(seven, std::string::npos) << one.err;
  EXPECT_NE(one.err.find(": 'Sept b' (and 1 place more)\n  " + first_a, seven), std::string::npos) << one.err;
  EXPECT_NE(one.err.find(": 'Sept a' (and 2 places more)\n", seven), std::string::npos) << one.err;
  for (int i = 0; i < 40; ++i) {
    const std::string file = "/s" + std::to_string(i) + format_extension(kTranslationFormats[i % std::size(kTranslationFormats)]);
    EXPECT_EQ(read_file(root_ + "/many" + file), read_file(root_ + "/texts" + file)) << file;
  }
}

TEST_F(GameFillTest, TheSameFilesWhetherReadingsAreKeptOrReadAgain) {
  // The first pass keeps the readings of the files to fill within a share
  // of the run's budget; a small budget keeps some or none of them, and
  // the second pass reads the others again: the files and lines are the
  // same. Every format, each file lacking what another translates and,
  // first, a text that none translates.
  const char* const texts[] = {"None", "One", "Two", "Three"};
  std::string script = script_head() + name("Ren", 12);
  for (const char* text : texts) script += word(text, 24);
  for (int i = 0; i < 12; ++i) {
    std::vector<Wanted> wanted(4);
    wanted[1 + i % 3].text = u"Fr " + std::u16string(1, static_cast<char16_t>(u'0' + i % 3));
    if (i == 4) wanted[0].name = u"Rain";
    add("s" + std::to_string(i), script, kTranslationFormats[i % std::size(kTranslationFormats)], wanted);
  }
  const auto run_with = [&](uint64_t budget, const std::string& folder) {
    std::filesystem::copy(file_path(root_ + "/texts"), file_path(root_ + "/" + folder));
    FillOptions options;
    options.game = root_ + "/game";
    options.translations = root_ + "/" + folder;
    options.jobs = 4;
    options.memory_budget = budget;
    std::ostringstream out, err;
    StreamLineSink out_lines(out), err_lines(err);
    const int status = run_game_fill(options, out_lines, err_lines);
    EXPECT_EQ(status, 0) << err.str();
    std::string lines = err.str();
    for (size_t at; (at = lines.find(options.translations)) != std::string::npos;) {
      lines.replace(at, options.translations.size(), "TEXTS");
    }
    return lines;
  };
  const std::string all = run_with(0, "all");
  EXPECT_NE(all.find("12 scripts: "), std::string::npos) << all;
  EXPECT_NE(all.find("filled 'TEXTS/s0"), std::string::npos) << all;
  // The least budget that reads every file: what the largest reading
  // costs. Nothing kept beside it may make a file too big for the budget.
  uint64_t least = 0;
  for (int i = 0; i < 12; ++i) {
    const TranslationFormat format = kTranslationFormats[i % std::size(kTranslationFormats)];
    const std::string file = read_file(root_ + "/texts/s" + std::to_string(i) + format_extension(format));
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());
    for (const FileWork work : {FileWork::kFillRead, FileWork::kFill}) {
      least = std::max(least, read_cost(format, bytes, file.size(), work));
    }
  }
  for (const uint64_t budget : {uint64_t(1) << 20, uint64_t(320) << 10, least}) {
    SCOPED_TRACE(budget);
    const std::string folder = "budget" + std::to_string(budget);
    EXPECT_EQ(run_with(budget, folder), all);
    for (int i = 0; i < 12; ++i) {
      const std::string file = "/s" + std::to_string(i) + format_extension(kTranslationFormats[i % std::size(kTranslationFormats)]);
      EXPECT_EQ(read_file(root_ + "/" + folder + file), read_file(root_ + "/all" + file)) << file;
    }
  }
}

}  // namespace
}  // namespace quarlen
