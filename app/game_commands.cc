#include "app/game_commands.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/folder_commit.h"
#include "app/game.h"
#include "app/memory_budget.h"
#include "app/ordered_pool.h"
#include "app/script_file.h"
#include "app/staged_files.h"
#include "app/status_line.h"
#include "app/system.h"
#include "translation/insertion.h"
#include "translation/json_file.h"
#include "translation/problem_report.h"
#if QUARLEN_XLSX
#include "translation/xlsx_file.h"
#endif
#include "base/hash.h"

namespace quarlen {
namespace {

// A command's run over the scripts of a game: the game found, the work
// done in parallel and its lines printed in the scripts' order.
class GameRun {
 public:
  GameRun(const GameOptions& options, LineSink& err) : options_(options), err_(err) {}

  // Finds the game; false, with the error printed and `status` the exit
  // status it calls for, when it cannot be.
  bool find(const std::string& new_root, int* status) {
    std::string error;
    if (!find_game(options_.game, options_.translations, new_root, &game_, status, &error)) {
      err_.write_text("Error: " + error + "\n");
      return false;
    }
    return true;
  }

  // Finds the translation files that check and insert read; false, with
  // the error printed and `status` the exit status it calls for, when
  // TRANSLATIONS is missing or holds none of them.
  bool find_translations(int* status) {
    std::string error;
    if (!quarlen::find_translations(game_, options_.game, options_.translations, status, &error)) {
      err_.write_text("Error: " + error + "\n");
      return false;
    }
    return true;
  }

  // Lists the translation files again, after a stopped run was completed
  // or rolled back; false, with the error printed, when they cannot be.
  bool index_translations() {
    std::string error;
    if (!index_translation_files(&game_, options_.translations, &error)) {
      err_.write_text("Error: " + error + "\n");
      return false;
    }
    return true;
  }

  const Game& game() const { return game_; }

  // Runs `task` for every script, `lines(i)` giving what to print once it is done.
  template <typename Task, typename Lines>
  void each(Task task, Lines lines) {
    uint64_t total = 0;
    for (const GameScript& script : game_.scripts) total += script.size;
    StatusLine status(err_, options_.status_line, game_.scripts.size(), total);
    run_in_order(
        game_.scripts.size(), options_.jobs, task,
        [&](size_t i) {
          std::string text = lines(i);
          if (!text.empty()) status.print(text);
          status.advance(game_.scripts[i].size, game_.scripts[i].name);
        },
        [&] { status.redraw(); });
    status.erase();
  }

  void print(const std::string& lines) { err_.write_text(lines); }

 private:
  const GameOptions& options_;
  LineSink& err_;
  Game game_;
};

// Reads a script; on failure `error` is the message.
bool read_script(const GameScript& script, FileBytes* bytes, std::string* error) {
  FileStatus status;
  return load_script(script.script, bytes, &status, error);
}

// ---- extract ----

struct ExtractOutcome {
  enum Kind { kWritten, kMerged, kUnchanged, kProblem } kind = kProblem;
  std::string line;
};

// Why a writer of `format` gave no file (only a workbook's can fail).
std::string format_write_error(TranslationFormat format) {
#if QUARLEN_XLSX
  if (format == TranslationFormat::kXlsx) return workbook_write_error();
#endif
  (void)format;
  return "the file could not be made";
}

// A file to be written, with its bytes.
struct FileToWrite {
  std::string path;
  std::string bytes;
};

// Stages every file of `files` in `commit`, all or none: the files of one
// script go in place together or not at all. False, with `error` naming
// the file, when one cannot be staged.
bool stage_together(FolderCommit* commit, const std::vector<FileToWrite>& files, std::string* error) {
  for (size_t i = 0; i < files.size(); ++i) {
    const FileToWrite& file = files[i];
    std::string why;
    if (!commit->stage(file.path, reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size(),
                       &why)) {
      *error = "cannot write " + quarlen::quoted(file.path) + ": " + why;
      for (size_t k = 0; k < i; ++k) commit->drop(files[k].path);
      return false;
    }
  }
  return true;
}

// A file by its size and hash, as a record is tied to it.
struct FileSeal {
  uint64_t size = 0;
  uint64_t hash = 0;
};

FileSeal seal_of(std::string_view bytes) { return FileSeal{bytes.size(), hash_bytes(bytes.data(), bytes.size())}; }

// The record of what extract wrote into a JSON file, kept beside it: a
// tool that fills such files in may drop their labels and references,
// which a merge then takes from it: the keys it pairs by and each entry's
// label and text. It is tied to the file it was written with by that
// file's size and hash (`file`, the JSON file's). Added to `files` only
// when it says something new of the script.
void keep_record(const std::string& path, const unsigned char* data, size_t size, const FileSeal& file,
                 const ReferenceRecord* old, std::vector<FileToWrite>* files) {
  const std::vector<ScriptEntry> entries = collect_entries(data, size);
  ReferenceRecord record = record_of_script(data, size, entries);
  if (old && old->tied && old->full == record.full && old->text_only == record.text_only &&
      old->bare == record.bare && old->sources.size() == record.full.size()) {
    return;  // the same script, the record tied to the file as it is
  }
  add_sources(data, entries, &record);
  record.tied = true;
  record.file_size = file.size;
  record.file_hash = file.hash;
  files->push_back(FileToWrite{record_file_for(path), write_record(record)});
}

// What reading the record kept beside `path` gave.
enum class RecordState { kNone, kTied, kUntied };

// The record kept beside `path`, whose file is sealed by `file` and whose status
// is `status`: none when there is none that reads; untied when it was
// written with another file than this one (older than the record and
// not the bytes it was written with).
RecordState load_record(const std::string& path, const FileSeal& file, const FileStatus& status,
                        ReferenceRecord* record) {
  const std::string place = record_file_for(path);
  FileBytes bytes;
  FileStatus record_status;
  std::string ignored;
  if (!get_file_status(place, &record_status, &ignored) || !record_status.exists || !record_status.regular ||
      !load_file(place, "record", UINT64_MAX, &bytes, &record_status, &ignored) ||
      !read_record(std::string_view(reinterpret_cast<const char*>(bytes.storage.get()), bytes.size), record)) {
    return RecordState::kNone;
  }
  if (!record->tied) return RecordState::kTied;  // an older record says nothing of its file
  if (record->file_size == file.size && record->file_hash == file.hash) {
    return RecordState::kTied;
  }
  // Changed since: by a tool after the record was written, or put back
  // from before it.
  return status.modified >= record_status.modified ? RecordState::kTied : RecordState::kUntied;
}

// Why the JSON file at `path`, whose objects lost their references, cannot
// be carried over: its record is not beside it, or does not read. What to
// bring back, by its exact name and place, and what else there is to do.
std::string record_missing(const std::string& path) {
  const std::string record = record_file_for(path);
  const size_t slash = record.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? record : record.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string(".") : record.substr(0, slash);
  FileStatus status;
  std::string ignored;
  const bool there = get_file_status(record, &status, &ignored) && status.exists;
  return "cannot carry " + quarlen::quoted(path) +
         " over to the script: its objects have no \"source\" (a tool dropped them), and the record that "
         "quarlen extract wrote beside it, " + quarlen::quoted(name) +
         (there ? ", cannot be read in " : ", is not in ") + quarlen::quoted(folder) +
         ". Copying *.json leaves the record behind, as a name that starts with a dot is hidden: copy " +
         quarlen::quoted(name) + " with its date (a file manager's copy keeps it; cp needs -p) from the "
         "folder the file came from into " + quarlen::quoted(folder) +
         " and run quarlen extract again. Otherwise put back the file as quarlen extract wrote it, with "
         "its \"source\" keys, or carry its translations over by hand; " + quarlen::quoted(path) +
         " is left as it is";
}

ExtractOutcome extract_one(const Game& game, const GameScript& script, TranslationFormat new_format,
                           FolderCommit* commit, MemoryBudget* budget) {
#if QUARLEN_XLSX
  // A workbook is made in the folder it goes to, never elsewhere.
  const WorkbookScratch scratch(commit->root().empty() ? std::string(".") : commit->root());
#endif
  ExtractOutcome outcome;
  FileBytes bytes;
  std::string error;
  if (!read_script(script, &bytes, &error)) {
    outcome.line = "Error: " + error + "\n";
    return outcome;
  }
  const std::vector<std::string> existing = translation_files_of(game, script);
  if (existing.size() > 1) {
    outcome.line = "Error: " + several_files(existing, script) + "; they are left as they are\n";
    return outcome;
  }
  if (existing.empty()) {
    // For a single script the name of its translation file says its kind.
    const TranslationFormat format = game.folder ? new_format : game.format;
    const std::string path = translation_file_for(game, script, format);
    std::vector<FileToWrite> files(1);
    files[0].path = path;
    const size_t entries = write_translation_file(format, bytes.data(), bytes.size, script.name, &files[0].bytes);
    if (files[0].bytes.empty()) {
      outcome.line = "Error: cannot write " + quarlen::quoted(path) + ": " + format_write_error(format) + "\n";
      return outcome;
    }
    if (format == TranslationFormat::kJson) {
      keep_record(path, bytes.data(), bytes.size, seal_of(files[0].bytes), nullptr, &files);
    }
    if (!stage_together(commit, files, &error)) {
      outcome.line = "Error: " + error + "\n";
      return outcome;
    }
    outcome.kind = ExtractOutcome::kWritten;
    outcome.line = "wrote " + quarlen::quoted(path) + ": " + count(entries, "entry", "entries") + "\n";
    return outcome;
  }

  const std::string& path = existing[0];
  TranslationFormat format;
  format_of_path(path, &format);
  FileBytes old;
  FileStatus status;
  Merge merge;
  MemoryReservation held;
  if (!load_file(path, "translation file", UINT64_MAX, &old, &status, &error) ||
      !reserve_reading(budget, path, format, old.data(), old.size, FileWork::kMerge, &held, &error)) {
    outcome.line = "Error: " + error + "; it is left as it is\n";
    return outcome;
  }
  // The old file's seal, taken before its buffer goes to the merge: the
  // record is tied to it, and kept for it when the merge leaves it as it is.
  FileSeal old_seal;
  ReferenceRecord record;
  RecordState recorded = RecordState::kNone;
  if (format == TranslationFormat::kJson) {
    old_seal = seal_of(std::string_view(reinterpret_cast<const char*>(old.data()), old.size));
    recorded = load_record(path, old_seal, status, &record);
  }
  if (recorded == RecordState::kUntied) {
    outcome.line = "Error: cannot pair " + quarlen::quoted(path) + " by its record " +
                   quarlen::quoted(record_file_for(path)) +
                   ": the record was written with another version of the file, and this one is older "
                   "than the record. Put back the file that was written with the record, or remove the "
                   "record to pair by what the file itself holds; " + quarlen::quoted(path) +
                   " is left as it is\n";
    return outcome;
  }
  if (!merge_translation_file(format, std::move(old.storage), old.size, bytes.data(), bytes.size,
                              script.name, recorded == RecordState::kTied ? &record : nullptr, &merge, &error)) {
    outcome.line = format == TranslationFormat::kJson && merge.unreferenced
                       ? "Error: " + record_missing(path) + "\n"
                       : "Error: cannot read translation file " + quarlen::quoted(path) + ": " + error +
                             "; it is left as it is\n";
    return outcome;
  }
  std::vector<FileToWrite> files;
  if (merge.untouched) {
    if (format == TranslationFormat::kJson) {
      keep_record(path, bytes.data(), bytes.size, old_seal,
                  recorded == RecordState::kTied ? &record : nullptr, &files);
    }
    outcome.kind = ExtractOutcome::kUnchanged;
    if (!files.empty() && !stage_together(commit, files, &error)) {
      outcome.kind = ExtractOutcome::kProblem;
      outcome.line = "Error: " + error + "\n";
    }
    return outcome;
  }
  if (merge.file.empty()) {
    outcome.line = "Error: cannot write " + quarlen::quoted(path) + ": " + format_write_error(format) +
                   "; it is left as it is\n";
    return outcome;
  }
  if (!merge.unplaced.empty()) {
    // Notes of an earlier merge stay: these go beside them, in a file of
    // their own (NAME.2.unplaced.json, ...).
    std::string side = unplaced_json_path(path, 1);
    for (int n = 2; n < kUnplacedFiles; ++n) {
      FileStatus place;
      std::string ignored;
      if (!get_file_status(side, &place, &ignored) || !place.exists) break;
      side = unplaced_json_path(path, n);
    }
    files.push_back(FileToWrite{side, std::move(merge.unplaced)});
  }
  files.push_back(FileToWrite{path, std::move(merge.file)});
  if (format == TranslationFormat::kJson) {
    keep_record(path, bytes.data(), bytes.size, seal_of(files.back().bytes), nullptr, &files);
  }
  if (!stage_together(commit, files, &error)) {
    outcome.line = "Error: " + error + "; " + quarlen::quoted(path) + " is left as it is\n";
    return outcome;
  }
  outcome.kind = ExtractOutcome::kMerged;
  if (merge.restored) {
    outcome.line = "mended " + quarlen::quoted(path) + ": " + count(merge.restored, "entry", "entries") +
                   " given back what a tool dropped (budgets, references)\n";
    return outcome;
  }
  outcome.line = "merged " + quarlen::quoted(path) + ": " + count(merge.entries, "entry", "entries") + ", " +
                 std::to_string(merge.carried) + " carried over, " + std::to_string(merge.fresh) +
                 " new, " + std::to_string(merge.review) + " kept for review, " +
                 std::to_string(merge.notes) + " kept as notes\n";
  return outcome;
}

// ---- check and insert ----

// What reading one script's translation file gave.
struct CheckOutcome {
  bool started = false;     // the script has a translation file
  bool readable = true;     // and it could be read
  std::string translation;  // its path
  Insertion insertion;      // entries, changed, unchanged, problems
  size_t problems = 0;
  size_t warnings = 0;      // kept texts left in code page 932
  bool stage_failed = false;  // the new script could not be written beside its place
  std::string lines;        // the warnings and problems, one per line, with the file's path
};

// Reads the translation file of `script` and puts it into the script in
// memory; with `staged`, also writes the new script beside its place.
CheckOutcome check_one(const GameOptions& options, const Game& game, const GameScript& script,
                       MemoryBudget* budget, FolderCommit* staged) {
  CheckOutcome outcome;
  FileBytes bytes;
  std::string error;
  const std::vector<std::string> existing = translation_files_of(game, script);
  auto fail = [&](const std::string& line) {
    outcome.readable = false;
    outcome.problems = 1;
    outcome.lines = line + "\n";
    return outcome;
  };
  if (!read_script(script, &bytes, &error)) return fail("Error: " + error);
  if (existing.empty()) {
    // Not started: the entries are counted all the same.
    outcome.insertion.entries = collect_entries(bytes.data(), bytes.size).size();
    return outcome;
  }
  outcome.started = true;
  if (existing.size() > 1) {
    outcome.insertion.entries = collect_entries(bytes.data(), bytes.size).size();
    return fail("Error: " + several_files(existing, script));
  }
  outcome.translation = existing[0];
  TranslationFormat format;
  format_of_path(outcome.translation, &format);
  FileBytes text;
  FileStatus status;
  MemoryReservation held;
  if (!load_file(outcome.translation, "translation file", UINT64_MAX, &text, &status, &error) ||
      !reserve_reading(budget, outcome.translation, format, text.data(), text.size, FileWork::kInsert, &held,
                       &error)) {
    return fail("Error: " + error);
  }
  if (!insert_translation_file(format, std::move(text.storage), text.size, bytes.data(), bytes.size,
                               options.cp, &outcome.insertion, &error,
                               options.partial ? InsertMode::kPartial : InsertMode::kWhole)) {
    return fail("Error: cannot read translation file " + quarlen::quoted(outcome.translation) + ": " + error);
  }
  outcome.insertion.notes += notes_beside(outcome.translation, format);
  outcome.problems = outcome.insertion.problems.size();
  outcome.warnings = outcome.insertion.warnings.size();
  for (const Problem& warning : outcome.insertion.warnings) {
    outcome.lines += outcome.translation + ": " + format_warning(warning) + "\n";
  }
  for (const Problem& problem : outcome.insertion.problems) {
    outcome.lines += outcome.translation + ": " + format_problem(problem) + "\n";
  }
  if (staged && outcome.insertion.writable() &&
      !staged->stage(script.new_script, bytes.data(), bytes.size, &error)) {
    outcome.lines = "Error: cannot write " + quarlen::quoted(script.new_script) + ": " + error + "\n";
    outcome.problems = 1;
    outcome.stage_failed = true;
  }
  return outcome;
}

// Whether the script's translation file holds a translation: it reads,
// and changes an entry's text or name.
bool holds_translation(const CheckOutcome& outcome) {
  const Insertion& done = outcome.insertion;
  return outcome.started && outcome.readable && (done.changed > 0 || done.texts > 0 || done.names > 0);
}

// Whether the script is not translated yet: it has no translation file, or
// one that reads and translates nothing.
bool not_started(const CheckOutcome& outcome) {
  return !outcome.started || (outcome.readable && !holds_translation(outcome));
}

// The opening of the summary of insert: "3 scripts, 2
// translated, 1 not started", the last only when there are any.
std::string scripts_progress(size_t scripts, size_t translated, size_t waiting) {
  return count(scripts, "script", "scripts") + ", " + std::to_string(translated) + " translated" +
         (waiting == 0 ? "" : ", " + std::to_string(waiting) + " not started");
}

// Lists the files in TRANSLATIONS that belong to no script, as problems,
// and adds them to `report` when there is one.
size_t report_orphans(const GameOptions& options, const Game& game, GameRun* run,
                      ProblemReport* report = nullptr) {
  for (const StrayFile& stray : game.strays) {
    const std::string message = stray_message(stray, options.game);
    run->print("Error: " + message + "\n");
    if (report) report->add_error(stray.path, message);
  }
  return game.strays.size();
}

// Whether the report of `check` may go to `path`; false, with the error,
// when its name asks for no report's kind, or when inside GAME or
// TRANSLATIONS it would be taken for a translation file.
bool check_report_path(const GameOptions& options, ReportFormat* format, std::string* error) {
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

}  // namespace

uint64_t run_memory_budget(const GameOptions& options) {
  return options.memory_budget != 0 ? options.memory_budget : default_memory_budget();
}

int run_game_extract(const GameOptions& options, LineSink& out, LineSink& err) {
  (void)out;
  GameRun run(options, err);
  int exit_status = kGameDone;
  if (!run.find("", &exit_status)) return exit_status;
  const Game& game = run.game();
  if (!game.folder && same_place(options.game, options.translations)) {
    err.write_text("Error: will not write " + quarlen::quoted(options.translations) +
                   ": it is the script file itself\n");
    return kGameBadArguments;
  }
  // The run's files go in together, after a stopped run's are completed
  // or rolled back.
  FolderCommit commit = commit_for(options.translations, game.folder);
  std::string lines, error;
  const bool opened = commit.open(&lines, &error);
  err.write_text(lines);
  if (!opened) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  if (!run.index_translations()) return kGameProblems;
  std::vector<TranslationFormat> new_formats(game.scripts.size(), options.format);
  if (game.folder && options.format_from_folder) new_formats = new_file_formats(game);
  MemoryBudget budget(run_memory_budget(options));
  std::vector<ExtractOutcome> outcomes(game.scripts.size());
  size_t counts[4] = {0, 0, 0, 0};
  // Each line waits until the files are in place: a line says what is so.
  std::string said;
  run.each([&](size_t i) { outcomes[i] = extract_one(game, game.scripts[i], new_formats[i], &commit, &budget); },
           [&](size_t i) {
             ++counts[outcomes[i].kind];
             said += outcomes[i].line;
             return std::string();
           });
  if (!commit.commit(options.jobs, &error)) {
    err.write_text("Error: " + error + "; no translation file was changed\n");
    err.write_text(count(game.scripts.size(), "script", "scripts") + ": nothing written\n");
    return kGameProblems;
  }
  err.write_text(said);
  size_t orphans = 0;
  for (const StrayFile& stray : game.strays) {
    if (stray.script.empty()) {
      ++orphans;
      err.write_text("no script for " + quarlen::quoted(stray.path) + ": it is left as it is\n");
    } else {
      err.write_text(stray_message(stray, options.game) + "; it is left as it is\n");
    }
  }
  std::string summary = count(game.scripts.size(), "script", "scripts") + ": " +
                        std::to_string(counts[ExtractOutcome::kWritten]) + " written, " +
                        std::to_string(counts[ExtractOutcome::kMerged]) + " merged, " +
                        std::to_string(counts[ExtractOutcome::kUnchanged]) + " unchanged";
  if (orphans > 0) {
    summary += "; " + count(orphans, "translation file", "translation files") + " without a script";
  }
  if (game.strays.size() > orphans) {
    summary += "; " + count(game.strays.size() - orphans, "file", "files") + " not read";
  }
  if (counts[ExtractOutcome::kProblem] > 0) {
    summary += "; " + count(counts[ExtractOutcome::kProblem], "problem", "problems");
  }
  err.write_text(summary + "\n");
  return counts[ExtractOutcome::kProblem] > 0 ? kGameProblems : kGameDone;
}

int run_game_check(const GameOptions& options, LineSink& out, LineSink& err) {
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
  MemoryBudget budget(run_memory_budget(options));
  std::vector<CheckOutcome> outcomes(game.scripts.size());
  ProgressTable table;
  ProblemReport report(report_format);
  ProblemReport* rows = options.report.empty() ? nullptr : &report;
  size_t problems = 0, warnings = 0;
  run.each([&](size_t i) { outcomes[i] = check_one(options, game, game.scripts[i], &budget, nullptr); },
           [&](size_t i) {
             const CheckOutcome& outcome = outcomes[i];
             table.add(game.scripts[i].name, outcome);
             problems += outcome.problems;
             warnings += outcome.warnings;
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
  err.write_text(count(game.scripts.size(), "script", "scripts") + ": " +
                 (problems == 0 ? std::string("no problems") : count(problems, "problem", "problems")) +
                 (warnings == 0 ? "" : "; " + count_warnings(warnings)) + "\n");
  return problems > 0 ? kGameProblems : kGameDone;
}

int run_game_insert(const GameOptions& options, LineSink& out, LineSink& err) {
  (void)out;
  // The new scripts must never land on the game or its translation files.
  for (const std::string* other : {&options.game, &options.translations}) {
    if (lies_within(options.new_root, *other) || lies_within(*other, options.new_root)) {
      err.write_text("Error: will not write the new scripts to " + quarlen::quoted(options.new_root) +
                     ": it is, holds or lies inside " + quarlen::quoted(*other) + "\n");
      return kGameBadArguments;
    }
  }
  GameRun run(options, err);
  int exit_status = kGameDone;
  if (!run.find(options.new_root, &exit_status) || !run.find_translations(&exit_status)) return exit_status;
  const Game& game = run.game();
  const size_t n = game.scripts.size();
  MemoryBudget budget(run_memory_budget(options));

  // First every pair is read and checked; nothing is written on a problem.
  std::vector<CheckOutcome> outcomes(n);
  std::vector<char> started(n, 0);     // has a translation file
  std::vector<char> translated(n, 0);  // and, partial, one that reads
  size_t problems = 0, warnings = 0, holding = 0, waiting = 0;
  Insertion totals;  // the counts of every script's insertion, summed
  run.each([&](size_t i) { outcomes[i] = check_one(options, game, game.scripts[i], &budget, nullptr); },
           [&](size_t i) {
             holding += holds_translation(outcomes[i]);
             waiting += not_started(outcomes[i]);
             started[i] = outcomes[i].started;
             translated[i] = started[i] && (!options.partial || outcomes[i].readable);
             problems += outcomes[i].problems;
             warnings += outcomes[i].warnings;
             const Insertion& done = outcomes[i].insertion;
             totals.entries += done.entries;
             totals.changed += done.changed;
             totals.fuzzy += done.fuzzy;
             totals.texts += done.texts;
             totals.names += done.names;
             totals.notes += done.notes;
             totals.left += done.left;
             std::string lines = std::move(outcomes[i].lines);
             outcomes[i] = CheckOutcome();
             return lines;
           });
  problems += report_orphans(options, game, &run);
  size_t written = 0;
  for (char t : translated) written += t;
  const std::string summary = scripts_progress(n, holding, waiting) + ": " +
                              std::to_string(totals.changed) + " of " +
                              count(totals.entries, "entry", "entries") + " changed" +
                              fuzzy_count(totals.fuzzy) + "; " +
                              change_counts(totals.texts, totals.names, totals.notes) + "; " +
                              (warnings == 0 ? "" : count_warnings(warnings) + "; ");
  const std::string problem_count = count(problems, "problem", "problems");
  if (problems > 0 && !options.partial) {
    err.write_text(summary + problem_count + ", nothing written\n");
    return kGameProblems;
  }

  // Then the new scripts are written beside their places, and put in place
  // only when every one of them could be.
  FolderCommit commit = commit_for(options.new_root, game.folder);
  std::string lines, error;
  bool ok = commit.open(&lines, &error);
  err.write_text(lines);
  std::vector<std::string> failures(n);
  if (ok) {
    run.each(
        [&](size_t i) {
          if (!translated[i]) return;
          CheckOutcome outcome = check_one(options, game, game.scripts[i], &budget, &commit);
          // Partial, the problems of the entries were listed already.
          if (outcome.problems > 0 && (!options.partial || !outcome.readable || outcome.stage_failed)) {
            failures[i] = outcome.lines;
          }
        },
        [&](size_t i) {
          if (!failures[i].empty()) ok = false;
          if (!translated[i]) {
            // Partial, a file that does not read was listed as an error.
            if (options.partial && started[i]) return std::string();
            return "not translated, not written: " + quarlen::quoted(game.scripts[i].script) + "\n";
          }
          return failures[i];
        });
  } else {
    err.write_text("Error: " + error + "\n");
  }
  if (ok && !commit.commit(options.jobs, &error)) {
    err.write_text("Error: " + error + "\n");
    ok = false;
  }
  if (!ok) {
    commit.discard();
    err.write_text(summary + "nothing written\n");
    return kGameProblems;
  }
  const std::string wrote = "wrote " + count(written, "new script", "new scripts") + " to " +
                            quarlen::quoted(options.new_root);
  if (problems > 0) {
    err.write_text(summary + problem_count + ": " + count_left(totals.left) + "; " + wrote +
                   " (--partial)\n");
    return kGameProblems;
  }
  err.write_text(summary + wrote + "\n");
  return kGameDone;
}

}  // namespace quarlen
