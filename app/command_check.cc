// quarlen check: every translation file read against its script, its
// problems listed, the translation's progress in a table, and a report.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/game.h"
#include "app/game_commands.h"
#include "app/game_settings.h"
#include "app/staged_files.h"
#include "app/system.h"
#include "script/entries.h"
#include "translation/box.h"
#include "translation/checks.h"
#include "translation/problem_report.h"

namespace quarlen {
namespace {

// check's own options.
struct CheckOptions : GameOptions {
  std::string report;  // a .csv, .json or .xlsx file of every problem, or empty
  bool strict = false;  // warnings, the checks' among them, count as problems for the exit status
  bool run_checks = false;  // --checks: the named checks run
};

// The named checks over one script's file, which check_one read: their
// warnings, or none when the file or script cannot be read again.
std::vector<CheckWarning> check_texts(const CheckSettings& checks, const GameScript& script,
                                      const CheckOutcome& outcome, const std::vector<GlossaryTerm>& glossary) {
  std::vector<CheckWarning> warnings;
  if (!outcome.started || !outcome.readable || outcome.translation.empty()) return warnings;
  TranslationFormat format;
  FileBytes bytes, text;
  FileStatus status;
  std::string error;
  std::vector<CheckedEntry> entries;
  if (!format_of_path(outcome.translation, &format) || !load_script(script.script, &bytes, &status, &error) ||
      !load_file(outcome.translation, "translation file", UINT64_MAX, &text, &status, &error) ||
      !checked_entries(format, std::string_view(reinterpret_cast<const char*>(text.data()), text.size), bytes.data(),
                       bytes.size, &entries, &error)) {
    return warnings;
  }
  run_checks(checks, glossary, entries, &warnings);
  return warnings;
}

// Whether the report of `check` may go to `path`; false, with the error,
// when its name asks for no report's kind, or when inside GAME or
// TRANSLATIONS it would be taken for a translation file.
bool check_report_path(const CheckOptions& options, ReportFormat* format, std::string* error) {
  if (!report_format_of_path(options.report, format)) {
    *error = "--report takes a " + report_extensions() + " file, not " + quarlen::quoted(options.report);
    return false;
  }
  if (!report_format_built(*format)) {
    *error = "--report cannot write " + quarlen::quoted(options.report) +
             ": this build has no workbook (.xlsx); it takes a " + report_extensions() + " file";
    return false;
  }
  TranslationFormat ignored;
  if (!format_of_path(options.report, &ignored)) return true;
  for (const std::string* root : {&options.game, &options.translations}) {
    if (lies_within(options.report, *root)) {
      *error = "will not write the report to " + quarlen::quoted(options.report) + ": in " +
               quarlen::quoted(*root) + " it would be taken for a translation file";
      return false;
    }
  }
  return true;
}

// The progress table of `check`: one row per script, then the totals.
class ProgressTable {
 public:
  void add(const std::string& name, const CheckOutcome& outcome) {
    Row row{name, {std::to_string(outcome.insertion.entries), "-", "-", "-", "-", "-"}, "not started"};
    totals_[0] += outcome.insertion.entries;
    if (outcome.started) {
      if (outcome.readable) {
        const Insertion& done = outcome.insertion;
        const size_t counts[kColumns] = {done.entries, done.texts, done.names, done.unchanged,
                                         done.fuzzy, done.notes};
        for (size_t c = 1; c < kColumns; ++c) {
          row.counts[c] = std::to_string(counts[c]);
          totals_[c] += counts[c];
        }
      }
      row.problems = std::to_string(outcome.problems);
    }
    problems_ += outcome.problems;
    rows_.push_back(row);
  }

  void add_orphans(size_t n) { problems_ += n; }

  std::string text() const {
    const size_t entries = totals_[0], translated = totals_[1];
    char share[32];
    std::snprintf(share, sizeof share, "%.1f%%",
                  entries == 0 ? 0.0 : 100.0 * static_cast<double>(translated) / static_cast<double>(entries));
    Row total{"total", {}, std::to_string(problems_)};
    for (size_t c = 0; c < kColumns; ++c) total.counts[c] = std::to_string(totals_[c]);
    size_t width = 6;
    for (const Row& row : rows_) width = std::max(width, terminal_columns(row.name));
    Row heading{"script", {}, "problems"};
    for (size_t c = 0; c < kColumns; ++c) heading.counts[c] = kHeadings[c];
    std::string text = format(heading, width);
    for (const Row& row : rows_) text += format(row, width);
    text += format(total, width);
    text += std::string(share) + " of " + count(entries, "entry", "entries") + " translated\n";
    return text;
  }

 private:
  // The counted columns: entries, texts translated, speakers renamed,
  // entries unchanged, translations to review (fuzzy), notes kept.
  static constexpr size_t kColumns = 6;
  static constexpr const char* kHeadings[kColumns] = {"entries", "translated", "renamed",
                                                      "unchanged", "review", "notes"};

  struct Row {
    std::string name;
    std::string counts[kColumns];
    std::string problems;
  };

  static std::string pad_left(const std::string& text, size_t width) {
    return std::string(width > text.size() ? width - text.size() : 0, ' ') + text;
  }

  // Each count right-aligned under its heading, two spaces before it.
  static std::string format(const Row& row, size_t width) {
    std::string line = row.name + std::string(width - terminal_columns(row.name), ' ');
    for (size_t c = 0; c < kColumns; ++c) {
      line += pad_left(row.counts[c], std::string(kHeadings[c]).size() + 2);
    }
    return line + "  " + row.problems + "\n";
  }

  std::vector<Row> rows_;
  size_t totals_[kColumns] = {};
  size_t problems_ = 0;
};

int run_game_check(const CheckOptions& options, LineSink& out, LineSink& err) {
  ReportFormat report_format = ReportFormat::kCsv;
  std::string error;
  if (!options.report.empty() && !check_report_path(options, &report_format, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameBadArguments;
  }
  GameRun run(options, err);
  int exit_status = kGameDone;
  if (!run.find("", &exit_status) || !run.find_translations(&exit_status)) return exit_status;
  const Game& game = run.game();
  GameBoxes boxes;
  if (!find_boxes(options, game, &boxes, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  BoxWork box_work{boxes.boxes};
  const BoxWork* measured = boxes.boxes.any() ? &box_work : nullptr;
  MemoryBudget budget(run_memory_budget(options));
  std::vector<CheckOutcome> outcomes(game.scripts.size());
  std::vector<GlossaryTerm> glossary;
  std::string glossary_path;
  if (!read_team_glossary(options, &glossary, &glossary_path, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  std::vector<std::vector<CheckWarning>> checked(game.scripts.size());
  // Which named checks run, as quarlen.toml's [checks] sets them.
  const CheckSettings& checks = boxes.settings.checks;
  const bool checking = options.run_checks || checks.asked || !glossary.empty();
  size_t by_check[kCheckCount] = {};
  ProgressTable table;
  ProblemReport report(report_format);
  ProblemReport* rows = options.report.empty() ? nullptr : &report;
  size_t problems = 0, warnings = 0, box_warnings = 0;
  run.each([&](size_t i) {
             outcomes[i] = check_one(options, InsertMode::kWhole, game, game.scripts[i], &budget, nullptr, measured);
             if (checking) checked[i] = check_texts(checks, game.scripts[i], outcomes[i], glossary);
           },
           [&](size_t i) {
             CheckOutcome& outcome = outcomes[i];
             for (const CheckWarning& w : checked[i]) {
               outcome.lines += outcome.translation + ": " + format_check_warning(w) + "\n";
               ++by_check[static_cast<size_t>(w.check)];
             }
             if (options.strict) outcome.problems += checked[i].size();
             if (rows) rows->add_checks(outcome.translation, checked[i]);
             std::vector<CheckWarning>().swap(checked[i]);
             table.add(game.scripts[i].name, outcome);
             problems += outcome.problems;
             warnings += outcome.warnings;
             box_warnings += outcome.box_warnings;
             if (rows && outcome.readable) {
               rows->add(outcome.translation, outcome.insertion);
             } else if (rows) {
               // The one line of an error about the file as a whole.
               std::string message = outcome.lines.substr(0, outcome.lines.find('\n'));
               if (message.rfind("Error: ", 0) == 0) message.erase(0, 7);
               rows->add_error(outcome.started && !outcome.translation.empty() ? outcome.translation
                                                                               : game.scripts[i].script,
                               message);
             }
             std::string lines = std::move(outcomes[i].lines);
             outcomes[i] = CheckOutcome();  // its problems are printed: nothing more to keep
             return lines;
           });
  const size_t orphans = report_orphans(options, game, &run, rows);
  table.add_orphans(orphans);
  problems += orphans;
  out.write_text(table.text());
  if (rows) {
    // A workbook is made beside the report, never elsewhere.
    std::string bytes;
    if (!report.finish(file_path(options.report).parent_path().u8string(), &bytes, &error) ||
        !replace_file(options.report, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      &error)) {
      err.write_text("Error: cannot write " + quarlen::quoted(options.report) + ": " + error + "\n");
      problems += 1;
    }
  }
  // What each named check found, in the order of the table.
  std::string found;
  size_t checks_found = 0;
  for (const NamedCheck& c : named_checks()) {
    const size_t n = by_check[static_cast<size_t>(c.kind)];
    if (n == 0) continue;
    found += (found.empty() ? "" : ", ") + std::string(c.name) + " " + std::to_string(n);
    checks_found += n;
  }
  if (!found.empty()) {
    out.write_text("checks: " + found + (options.strict ? " (--strict: problems)" : "") + "\n");
  }
  err.write_text(count(game.scripts.size(), "script", "scripts") + ": " +
                 (problems == 0 ? std::string("no problems") : count(problems, "problem", "problems")) +
                 (warnings == 0 ? "" : "; " + count_warnings(warnings)) +
                 (checks_found == 0 || options.strict ? "" : "; " + count(checks_found, "check warning", "check warnings")) +
                 (box_warnings == 0 ? "" : "; " + count_box_warnings(box_warnings)) + "\n");
  const bool strict_fails = options.strict && warnings + box_warnings > 0;
  return problems > 0 || strict_fails ? kGameProblems : kGameDone;
}

// check's run: --encoding, --report, --jobs, GAME and TRANSLATIONS.
class CheckCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "Reads every translation file against its script as quarlen-insert --check does and\n"
        "prints a table: per script its entries, the texts translated, the speakers renamed, the\n"
        "entries unchanged, those to review (fuzzy), the notes kept and the problems. Scripts\n"
        "without a translation file count as not started. Writes nothing, but the report: with\n"
        "--report FILE.csv, FILE.json or FILE.xlsx, one row per problem, warning and entry to\n"
        "review, each with its file, line, label, kind, the bytes needed, the budget, how far\n"
        "over, the reference and the translation (CSV in UTF-8 with a byte-order mark; a\n"
        "workbook with every cell as text, in builds that have the workbook). Warns of a text\n"
        "wider than its box or with more lines than it holds (see quarlen box); warnings leave\n"
        "the exit status as it is, unless --strict.");
    add_encoding_option(line, &encoding);
    line->add_option("--report", options_.report,
                     "Also writes every problem to FILE, a .csv, .json or .xlsx file, for review")
        ->type_name("FILE");
    line->add_flag("--checks", options_.run_checks,
                   "Also runs the named checks (source-left, breaks, numbers, punctuation,\n"
                   "untranslated-among-translated, glossary), as warnings; they run without it where\n"
                   "TRANSLATIONS holds a glossary or quarlen.toml a [checks] section");
    add_strict_option(line, &options_.strict);
    add_jobs_option(line, &options_);
    add_game_arguments(line, &options_);
  }

  void take(PageChoices) override {}

  int run(LineSink& out, LineSink& err) override { return run_game_check(options_, out, err); }

 private:
  CheckOptions options_;
};

}  // namespace

std::unique_ptr<CommandRun> make_check_command() { return std::make_unique<CheckCommand>(); }

}  // namespace quarlen
