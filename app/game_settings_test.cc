/*
 * Feeds TOML text straight to parse_game_settings and checks what lands in GameSettings, or how
 * the error begins, without touching the disk. The path passed in serves to name the file in
 * errors, so it need not exist. In the accepted texts, whatever is left out has to stay at its
 * default; the refused ones pin the file, the line and the start of the message.
 */
#include "app/game_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace quarlen {
namespace {

// Sets three of the four kinds, one with both keys and two with width alone, so that a value
// landing in the wrong kind or key shows up.
TEST(GameSettings, BoxesSetKindByKind) {
  GameSettings settings;
  std::string err;
  ASSERT_TRUE(parse_game_settings("# the team's boxes\n"
                                  "[box.message]\nwidth = 52\nlines = 3\n"
                                  "[box.e-mail]\nwidth = 40\n"
                                  "[box.name]\nwidth = 16\n",
                                  "tr/quarlen.toml", &settings, &err))
      << err;
  EXPECT_EQ(settings.box[static_cast<size_t>(BoxKind::kMessage)].width, 52u);
  EXPECT_EQ(settings.box[static_cast<size_t>(BoxKind::kMessage)].lines, 3u);
  EXPECT_EQ(settings.box[static_cast<size_t>(BoxKind::kEmail)].width, 40u);
  EXPECT_EQ(settings.box[static_cast<size_t>(BoxKind::kEmail)].lines, 0u);  // learned
  EXPECT_EQ(settings.box[static_cast<size_t>(BoxKind::kName)].width, 16u);
  EXPECT_FALSE(settings.box[static_cast<size_t>(BoxKind::kChoice)].known());

  // TOML's inline tables and dotted keys must work as the headed tables do. This text also spells
  // the kind email where the one above wrote e-mail: both reach kEmail.
  GameSettings inline_tables;
  ASSERT_TRUE(parse_game_settings("box.message = { width = 52, lines = 3 }\nbox.email.lines = 2\n", "q.toml",
                                  &inline_tables, &err))
      << err;
  EXPECT_EQ(inline_tables.box[0].width, 52u);
  EXPECT_EQ(inline_tables.box[static_cast<size_t>(BoxKind::kEmail)].lines, 2u);

  // An empty text is valid and sets nothing; `asked` stays false because there is no [checks]
  // table.
  GameSettings empty;
  ASSERT_TRUE(parse_game_settings("", "q.toml", &empty, &err)) << err;
  EXPECT_FALSE(empty.box[0].known());
  EXPECT_FALSE(empty.checks.asked);
}

// [checks] asks for the named checks, each on unless it says false.
TEST(GameSettings, ChecksTurnedOnAndOffByName) {
  GameSettings settings;
  std::string err;
  ASSERT_TRUE(parse_game_settings("[checks]\npunctuation = false\nnumbers = true\n", "q.toml", &settings, &err))
      << err;
  EXPECT_TRUE(settings.checks.asked);
  EXPECT_FALSE(settings.checks.is_on(CheckKind::kPunctuation));
  EXPECT_TRUE(settings.checks.is_on(CheckKind::kNumbers));
  EXPECT_TRUE(settings.checks.is_on(CheckKind::kBreaks));
}

// A malformed file is refused naming the file, the line and what is wrong.
TEST(GameSettings, AMalformedFileNamesItsLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[box.message\nwidth = 3\n", "'tr/quarlen.toml' line 1: "},
      {"[box.message]\nwidth = \"wide\"\n",
       "'tr/quarlen.toml' line 2: box.message.width must be a whole number from 1 to 10000"},
      {"[box.message]\nlines = 0\n", "'tr/quarlen.toml' line 2: box.message.lines must be a whole number"},
      {"[box.message]\nwidth = 5.5\n", "'tr/quarlen.toml' line 2: box.message.width must be a whole number"},
      {"\n[box.message]\nheight = 3\n",
       "'tr/quarlen.toml' line 3: [box.message] has no setting height: it takes width and lines"},
      {"[box.dialog]\nwidth = 3\n", "'tr/quarlen.toml' line 1: no box is called dialog"},
      {"box = 3\n", "'tr/quarlen.toml' line 1: box must be a table of kinds"},
      {"box.message = 3\n", "'tr/quarlen.toml' line 1: box.message must be a table"},
      {"[boxes.message]\nwidth = 3\n", "'tr/quarlen.toml' line 1: quarlen has no setting boxes"},
      {"[box.message]\nwidth = 3\nwidth = 4\n", "'tr/quarlen.toml' line 3: "},
      {"[checks]\nnumbers = \"no\"\n", "'tr/quarlen.toml' line 2: checks.numbers must be true or false"},
      {"[checks]\nspelling = false\n", "'tr/quarlen.toml' line 2: no check is called spelling: the checks are source-left,"},
      {"checks = 1\n", "'tr/quarlen.toml' line 1: checks must be a table"},
  };
  for (const auto& c : cases) {
    GameSettings settings;
    std::string err;
    EXPECT_FALSE(parse_game_settings(c.text, "tr/quarlen.toml", &settings, &err)) << c.text;
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.text << "\n" << err;
  }
}

}  // namespace
}  // namespace quarlen
