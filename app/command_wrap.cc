// quarlen wrap: every translated text too big for its box broken into
// lines that fit, in the translation files themselves, written through the
// run's commit of TRANSLATIONS.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/folder_commit.h"
#include "app/game.h"
#include "app/game_commands.h"
#include "app/game_settings.h"
#include "app/memory_budget.h"
#include "app/script_file.h"
#include "app/system.h"
#include "translation/wrap_file.h"

namespace quarlen {
namespace {

// wrap's own options.
struct WrapOptions : GameOptions {
  bool rewrap = false;  // the translator's own breaks may go too
};

// What wrapping one script's translation file came to.
struct WrapOutcomeOfFile {
  bool problem = false;    // it could not be read or written
  bool one_line = false;   // its format keeps a translation on one line: left
  // Stays 0 unless the new file was staged; above 0 is what makes the run count the file as
  // wrapped.
  size_t wrapped = 0;
  size_t left = 0;
  std::string lines;
};

// Works on one script, possibly beside other calls: it fills its own outcome and shares the commit
// and the budget. The new file is staged here and no more, so the file at path stays as it was
// until the run commits.
WrapOutcomeOfFile wrap_one(const WrapOptions& options, const Game& game, const GameScript& script,
                           const Boxes& boxes, FolderCommit* commit, MemoryBudget* budget) {
  WrapOutcomeOfFile outcome;
  const std::vector<std::string> files = translation_files_of(game, script);
  // A script with no translation file has nothing to wrap: no problem, no line, counts of 0.
  if (files.empty()) return outcome;
  auto fail = [&](const std::string& why) {
    // A failure drops the count and the lines gathered so far, such as those of texts left, so
    // that the error alone is said.
    outcome.problem = true;
    outcome.wrapped = 0;
    outcome.lines = "Error: " + why + "\n";
    return outcome;
  };
  if (files.size() > 1) return fail(several_files(files, script));
  const std::string& path = files[0];
  TranslationFormat format;
  format_of_path(path, &format);
  // Asked before anything is loaded, since a file of such a format is left unread.
  if (!format_holds_line_breaks(format)) {
    outcome.one_line = true;
    return outcome;
  }
  FileBytes bytes, text;
  FileStatus status;
  std::string error;
  // Declared at this level so that it lives until the function returns, through the wrapping and
  // the staging.
  MemoryReservation held;
  // The text is loaded before the reservation because its bytes and size go into it. The first
  // step to fail ends the chain, and error holds its words.
  if (!read_script(script, &bytes, &error) ||
      !load_file(path, "translation file", UINT64_MAX, &text, &status, &error) ||
      !reserve_reading(budget, path, format, text.data(), text.size, FileWork::kFill, &held, &error)) {
    return fail(error);
  }
  WrapFileResult result;
  // The storage is moved away here, so text is not to be read below this call.
  if (!wrap_translation_file(format, std::move(text.storage), text.size, bytes.data(), bytes.size, script.name,
                             options.cp, boxes, options.rewrap, &result, &error)) {
    return fail("cannot wrap " + quarlen::quoted(path) + ": " + error);
  }
  for (const Problem& left : result.left) outcome.lines += path + ": " + format_problem(left) + "\n";
  outcome.left = result.left.size();
  // An empty result means there is no new file to write, and nothing is staged.
  if (!result.file.empty() &&
      !commit->stage(path, reinterpret_cast<const unsigned char*>(result.file.data()), result.file.size(), &error)) {
    return fail("cannot write " + quarlen::quoted(path) + ": " + error + "; it is left as it is");
  }
  outcome.wrapped = result.wrapped;
  if (outcome.wrapped > 0) {
    outcome.lines += "wrapped " + quarlen::quoted(path) + ": " + count(outcome.wrapped, "text", "texts") + "\n";
  }
  return outcome;
}

int run_game_wrap(const WrapOptions& options, LineSink& out, LineSink& err) {
  (void)out;
  GameRun run(options, err);
  int exit_status = kGameDone;
  if (!run.find("", &exit_status) || !run.find_translations(&exit_status)) return exit_status;
  const Game& game = run.game();
  GameBoxes boxes;
  std::string error;
  if (!find_boxes(options, game, &boxes, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  const size_t n = game.scripts.size();
  // Without any box the run ends here as done, before the commit is opened, so the folder is
  // neither locked nor changed by it.
  if (!boxes.boxes.any()) {
    bool any_broken = false;
    for (const LearnedBox& learned : boxes.learned) any_broken |= learned.broken > 0;
    err.write_text(count(n, "script", "scripts") +
                   (any_broken ? ": too few of the game's texts hold line breaks to learn a box from"
                               : ": the game's texts hold no line breaks: it wraps them itself") +
                   "; nothing is wrapped unless " + kSettingsFileName + " sets a box\n");
    return kGameDone;
  }
  // What a stopped run left is completed or rolled back before anything is read.
  FolderCommit commit = commit_for(options.translations, game.folder);
  if (!run.open_translations(&commit)) return kGameProblems;
  MemoryBudget budget(run_memory_budget(options));
  // Sized before the work starts, so that each call fills the slot of its own script and no slot
  // moves.
  std::vector<WrapOutcomeOfFile> outcomes(n);
  size_t wrapped = 0, left = 0, files = 0, one_line = 0, problems = 0;
  std::string lines;  // said once the files are in place
  // The first function does the work of script i, the second adds its outcome to the totals. The
  // totals have no lock here, so the second must not run for two scripts at once.
  run.each([&](size_t i) { outcomes[i] = wrap_one(options, game, game.scripts[i], boxes.boxes, &commit, &budget); },
           [&](size_t i) {
             const WrapOutcomeOfFile& done = outcomes[i];
             wrapped += done.wrapped;
             // Counts files, not texts: outcomes of 4, 0 and 2 wrapped texts give wrapped 6 and
             // files 2.
             files += done.wrapped > 0;
             left += done.left;
             one_line += done.one_line;
             problems += done.problem;
             // An error holds whatever the commit comes to, so it is handed back now; the other
             // lines may speak of a wrapped file and wait for the commit.
             if (done.problem) return done.lines;
             lines += done.lines;
             return std::string();
           });
  if (!commit.commit(options.jobs, &error)) {
    err.write_text("Error: " + error + "; nothing is wrapped\n");
    // The summary and the waiting lines must not claim files when the commit reported a failure;
    // the added problem sets the exit status.
    wrapped = files = 0;
    ++problems;
    lines.clear();
  }
  err.write_text(lines);
  if (one_line > 0) {
    err.write_text(count(one_line, "translation file keeps", "translation files keep") +
                   " each translation on one line (the text format): left as " +
                   (one_line == 1 ? "it is; wrap it" : "they are; wrap them") +
                   " as the game is built with quarlen insert --wrap, or move to a format that holds line "
                   "breaks (PO, JSON, XLIFF, a workbook)\n");
  }
  std::string summary = count(n, "script", "scripts") + ": " + count(wrapped, "text", "texts") + " wrapped in " +
                        count(files, "file", "files") + ", " + std::to_string(left) + " that cannot fit left";
  if (problems > 0) summary += "; " + count(problems, "problem", "problems");
  err.write_text(summary + "\n");
  // Neither texts left nor files of a one-line format count here: they are reported, but the
  // status stays that of a finished run.
  return problems > 0 ? kGameProblems : kGameDone;
}

// wrap's run: --rewrap, --encoding, --jobs, GAME and TRANSLATIONS.
class WrapCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "Breaks each translated text that does not fit its box (see quarlen box) into lines that\n"
        "do, where the Unicode line breaking rules and the Japanese and Chinese line-start and\n"
        "line-end rules let a line break, as evenly as it can. A break takes the place of a space\n"
        "where there is one; where it costs bytes, the text is wrapped only if it still fits its\n"
        "record. The translator's own breaks are kept, unless --rewrap. Texts that cannot fit, and\n"
        "entries marked for review, are left as they are. The files are written as one commit. A\n"
        "file of the text format keeps each translation on one line and is left: wrap as the game\n"
        "is built with quarlen insert --wrap, or move to another format.");
    line->add_flag("--rewrap", options_.rewrap, "The translator's own line breaks may go too");
    add_encoding_option(line, &encoding);
    add_jobs_option(line, &options_);
    add_game_arguments(line, &options_);
  }

  void take(PageChoices) override {}

  int run(LineSink& out, LineSink& err) override { return run_game_wrap(options_, out, err); }

 private:
  WrapOptions options_;
};

}  // namespace

std::unique_ptr<CommandRun> make_wrap_command() { return std::make_unique<WrapCommand>(); }

}  // namespace quarlen
