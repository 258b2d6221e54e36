// quarlen extract: the translation file of every script written, or an
// existing one carried over to its script.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/folder_commit.h"
#include "app/game.h"
#include "app/game_commands.h"
#include "app/memory_budget.h"
#include "app/script_file.h"
#include "app/system.h"
#include "base/hash.h"
#include "script/entries.h"
#include "translation/json_file.h"
#include "translation/json_loop.h"
#include "translation/merge.h"
#include "translation/po_file.h"
#include "translation/translation_format.h"
#include "translation/txt_writer.h"
#include "translation/xliff_file.h"
#if QUARLEN_XLSX
#include "translation/xlsx_file.h"
#endif

namespace quarlen {
namespace {

// extract's own options.
struct ExtractOptions : GameOptions {
  TranslationFormat format = TranslationFormat::kText;  // of new files
  // Each new file of a folder takes the kind of the files around it
  // (new_file_formats) in place of `format`, as when --format is not given.
  bool format_from_folder = false;
  bool context = false;  // --context: new JSON files carry the loop's keys (translation/json_loop.h)
};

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

// Writes the fresh translation file of `format` (any but the workbook, which
// its library writes whole) of the script at `data` to `put` a piece at a
// time; `entries` gets their number. False when a piece could not be written.
bool write_fresh_in_pieces(TranslationFormat format, const unsigned char* data, size_t size,
                           std::string_view script_name, const PutPiece& put, size_t* entries) {
  switch (format) {
    case TranslationFormat::kPo: return write_po_file_in_pieces(data, size, script_name, put, entries);
    case TranslationFormat::kJson: return write_json_file_in_pieces(data, size, put, entries);
    case TranslationFormat::kXliff: return write_xliff_file_in_pieces(data, size, script_name, put, entries);
    default: return write_text_file_in_pieces(data, size, put, entries);
  }
}

// A file by its size and hash, as a record is tied to it.
struct FileSeal {
  uint64_t size = 0;
  uint64_t hash = 0;
};

FileSeal seal_of(std::string_view bytes) { return FileSeal{bytes.size(), hash_bytes(bytes.data(), bytes.size())}; }

// The record of what extract wrote into a file of a kind that keeps one,
// kept beside it: a tool that fills such files in may drop their labels and references,
// which a merge then takes from it: the keys it pairs by and each entry's
// label and text. It is tied to the file it was written with by that
// file's size and hash (`file`, the translation file's). Added to `files` only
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

// Why the translation file at `path` (of `format`, which keeps a record),
// whose objects lost their references, cannot be carried over: its record
// is not beside it, or does not read. What to bring back, by its exact
// name and place, and what else there is to do.
std::string record_missing(const std::string& path, TranslationFormat format) {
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
         ". Copying *" + format_extension(format) + " leaves the record behind, as a name that starts with a dot is hidden: copy " +
         quarlen::quoted(name) + " with its date (a file manager's copy keeps it; cp needs -p) from the "
         "folder the file came from into " + quarlen::quoted(folder) +
         " and run quarlen extract again. Otherwise put back the file as quarlen extract wrote it, with "
         "its \"source\" keys, or carry its translations over by hand; " + quarlen::quoted(path) +
         " is left as it is";
}

ExtractOutcome extract_one(const Game& game, const GameScript& script, TranslationFormat new_format,
                           FolderCommit* commit, MemoryBudget* budget, const JsonLoop* loop) {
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
    size_t entries = 0;
    std::vector<FileToWrite> files;
    FileSeal seal;
    // A workbook is made whole by its library, and a JSON file given the
    // keys of a translation step has them added to the whole file.
    const bool in_pieces = format != TranslationFormat::kXlsx && !(loop && format == TranslationFormat::kJson);
    if (in_pieces) {
      // Written through a buffer of its own into the staged file as it is
      // composed: the file is never held whole.
      const auto make = [&](const PutPiece& put) {
        return write_fresh_in_pieces(format, bytes.data(), bytes.size, script.name, put, &entries);
      };
      if (!commit->stage_in_pieces(path, make, &error, &seal.size, &seal.hash)) {
        outcome.line = "Error: cannot write " + quarlen::quoted(path) + ": " + error + "\n";
        return outcome;
      }
    } else {
      files.resize(1);
      files[0].path = path;
      entries = write_translation_file(format, bytes.data(), bytes.size, script.name, &files[0].bytes);
      if (files[0].bytes.empty()) {
        outcome.line = "Error: cannot write " + quarlen::quoted(path) + ": " + format_write_error(format) + "\n";
        return outcome;
      }
      seal = seal_of(files[0].bytes);
    }
    if (loop && format == TranslationFormat::kJson) {
      add_json_loop_keys(bytes.data(), bytes.size, *loop, &files[0].bytes);
    }
    if (format_row(format).keeps_record && in_pieces) {
      // The record too goes a piece at a time, each text decoded where its
      // line is written.
      const std::string record_path = record_file_for(path);
      const std::vector<ScriptEntry> script_entries = collect_entries(bytes.data(), bytes.size);
      const auto make = [&](const PutPiece& put) {
        return write_script_record_in_pieces(bytes.data(), bytes.size, script_entries, seal.size, seal.hash, put);
      };
      if (!commit->stage_in_pieces(record_path, make, &error)) {
        commit->drop(path);
        outcome.line = "Error: cannot write " + quarlen::quoted(record_path) + ": " + error + "\n";
        return outcome;
      }
    } else if (format_row(format).keeps_record) {
      keep_record(path, bytes.data(), bytes.size, seal_of(files[0].bytes), nullptr, &files);
    }
    if (!stage_together(commit, files, &error)) {
      if (in_pieces) commit->drop(path);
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
  const bool keeps_record = format_row(format).keeps_record;
  if (keeps_record) {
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
    outcome.line = keeps_record && merge.unreferenced
                       ? "Error: " + record_missing(path, format) + "\n"
                       : "Error: cannot read translation file " + quarlen::quoted(path) + ": " + error +
                             "; it is left as it is\n";
    return outcome;
  }
  std::vector<FileToWrite> files;
  if (merge.untouched) {
    if (keeps_record) {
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
    std::string side = unplaced_notes_path(format, path, 1);
    for (int n = 2; n < kUnplacedFiles; ++n) {
      FileStatus place;
      std::string ignored;
      if (!get_file_status(side, &place, &ignored) || !place.exists) break;
      side = unplaced_notes_path(format, path, n);
    }
    files.push_back(FileToWrite{side, std::move(merge.unplaced)});
  }
  files.push_back(FileToWrite{path, std::move(merge.file)});
  if (keeps_record) {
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

int run_game_extract(const ExtractOptions& options, LineSink& out, LineSink& err) {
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
  if (!run.open_translations(&commit)) return kGameProblems;
  std::string error;
  std::vector<TranslationFormat> new_formats(game.scripts.size(), options.format);
  if (game.folder && options.format_from_folder) new_formats = new_file_formats(game);
  MemoryBudget budget(run_memory_budget(options));
  std::vector<ExtractOutcome> outcomes(game.scripts.size());
  size_t counts[4] = {0, 0, 0, 0};
  // Each line waits until the files are in place: a line says what is so.
  std::string said;
  // The loop's keys for new JSON files, with the team's glossary.
  JsonLoop loop;
  loop.cp = options.cp;
  std::string glossary_path;
  if (options.context && !read_team_glossary(options, &loop.glossary, &glossary_path, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  const JsonLoop* with_loop = options.context ? &loop : nullptr;
  run.each([&](size_t i) {
             outcomes[i] = extract_one(game, game.scripts[i], new_formats[i], &commit, &budget, with_loop);
           },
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

// extract's run: --format, --jobs, GAME and TRANSLATIONS.
class ExtractCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "A translation file that exists already is never replaced: while it still matches its\n"
        "script it stays as it is, byte for byte; when the script has changed, each new entry\n"
        "whose text stood in the old file takes its translation, and translations that find no\n"
        "place are kept as notes (// lines) at the end of the file.");
    std::vector<std::string> formats;
    for (TranslationFormat format : kTranslationFormats) formats.push_back(format_name(format));
    line->add_option("--format", format_,
                     "The kind of new translation files (default: the kind most files around them have, "
                     "else txt)")
        ->check(CLI::IsMember(formats));
    line->add_flag("--context", options_.context,
                   "New JSON files carry, for a machine-translation step, each entry's glossary terms, its "
                   "budget in characters (max_chars) and the texts before and after it");
    add_encoding_option(line, &encoding);
    add_jobs_option(line, &options_);
    add_game_arguments(line, &options_);
    from_line_ = true;
  }

  void take(PageChoices choices) override { options_.format = choices.format; }

  int run(LineSink& out, LineSink& err) override {
    if (from_line_) {
      options_.format_from_folder = format_.empty();
      if (!format_.empty()) parse_format(format_, &options_.format);
    }
    return run_game_extract(options_, out, err);
  }

 private:
  ExtractOptions options_;
  std::string format_;      // --format as given; empty when it is not
  bool from_line_ = false;  // whether the command line sets the options
};

}  // namespace

std::unique_ptr<CommandRun> make_extract_command() { return std::make_unique<ExtractCommand>(); }

}  // namespace quarlen
