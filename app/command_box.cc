// quarlen box: the box each kind of text is drawn in, as the game's own
// texts show it and as TRANSLATIONS/quarlen.toml sets it.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "app/commands.h"
#include "app/game.h"
#include "app/game_commands.h"
#include "app/game_settings.h"
#include "app/system.h"
#include "translation/box.h"

namespace quarlen {
namespace {

std::string pad_left(const std::string& text, size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
}

std::string pad_right(const std::string& text, size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// A number of the table, or "-" for none.
std::string cell(size_t n) { return n == 0 ? "-" : std::to_string(n); }

// The table of the boxes: per kind the texts seen, those holding a line
// break, the width and lines, the break, the texts outside, and where the
// box comes from.
std::string box_table(const GameBoxes& found) {
  std::string text = "kind     texts  broken  width  lines  break  outside  from\n";
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    const LearnedBox& learned = found.learned[k];
    const Box& box = found.boxes.box[k];
    const Box& set = found.settings.box[k];
    const bool by_hand = set.known();
    const bool by_game = learned.box.known() && (set.width == 0 || set.lines == 0);
    const char* from = by_hand && by_game ? "both" : by_hand ? kSettingsFileName : by_game ? "game" : "-";
    text += pad_right(box_kind_name(kBoxKinds[k]), 7) + pad_left(std::to_string(learned.texts), 7) +
            pad_left(std::to_string(learned.broken), 8) + pad_left(cell(box.width), 7) +
            pad_left(cell(box.lines), 7) + "  " + pad_right(line_break_name(learned.line_break), 5) +
            pad_left(box.known() ? std::to_string(found.outside[k]) : "-", 9) + "  " + from + "\n";
  }
  // A kind with a few broken texts, too few to learn from, says so.
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    const LearnedBox& learned = found.learned[k];
    if (!learned.too_few()) continue;
    text += std::string(box_kind_name(kBoxKinds[k])) + ": " + count(learned.broken, "text holds", "texts hold") +
            " a line break, fewer than the " + std::to_string(kMinBrokenTexts) + " a box is learned from: " +
            (found.settings.box[k].known() ? "only what " + std::string(kSettingsFileName) + " sets" : "no box") +
            "\n";
  }
  return text;
}

int run_box(const GameOptions& options, LineSink& out, LineSink& err) {
  // Without TRANSLATIONS, a script file is read alone: its translation
  // file's name is only there for find_game, and is not read.
  GameOptions run_options = options;
  const bool no_translations = options.translations.empty();
  if (no_translations && !is_folder(options.game)) run_options.translations = options.game + ".txt";
  GameRun run(run_options, err);
  int status = kGameDone;
  if (!run.find("", &status)) return status;
  if (no_translations) run_options.translations.clear();
  GameBoxes found;
  std::string error;
  if (!find_boxes(run_options, run.game(), &found, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  out.write_text(box_table(found));
  bool any_learned = false, any_broken = false;
  for (const LearnedBox& learned : found.learned) {
    any_learned |= learned.box.known();
    any_broken |= learned.broken > 0;
  }
  std::string summary = count(run.game().scripts.size(), "script", "scripts") + ": ";
  if (!any_learned) {
    summary += any_broken ? "too few of the game's texts hold line breaks to learn a box from"
                          : "the game's texts hold no line breaks: it wraps them itself";
    summary += found.boxes.any() ? "; checked and wrapped against the boxes " + quarlen::quoted(found.settings.path) + " sets"
                                 : "; nothing is checked or wrapped unless " + std::string(kSettingsFileName) +
                                       " sets a box";
  } else {
    summary += "kinds without a box are neither checked nor wrapped";
  }
  err.write_text(summary + "\n");
  return kGameDone;
}

// box's run: --jobs, GAME and, optionally, TRANSLATIONS.
class BoxCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "Reads the game's texts and prints, per kind (message, e-mail, choice, name), the box\n"
        "they are drawn in: the width in cells (a one-byte character one cell, a two-byte one\n"
        "two) and the lines that all but a few of the texts that hold a line break keep to,\n"
        "the line break they use, how many texts were seen, how many hold a break and how many\n"
        "lie outside the box. A kind with fewer texts holding a break than a box is learned\n"
        "from has none. TRANSLATIONS/quarlen.toml sets a box by hand ([box.message]\n"
        "width = 52, lines = 3), over what is learned. A kind whose texts hold no line break\n"
        "is one the game wraps itself: without a box set, it is neither checked nor wrapped.");
    add_jobs_option(line, &options_);
    line->add_option("GAME", options_.game, "The game's folder, or a script file")->required();
    line->add_option("TRANSLATIONS", options_.translations,
                     "The folder of the translation files, whose quarlen.toml sets boxes by hand");
  }

  void take(PageChoices) override {}

  int run(LineSink& out, LineSink& err) override { return run_box(options_, out, err); }

 private:
  GameOptions options_;
};

}  // namespace

std::unique_ptr<CommandRun> make_box_command() { return std::make_unique<BoxCommand>(); }

}  // namespace quarlen
