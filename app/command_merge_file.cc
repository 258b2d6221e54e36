// quarlen merge-file: three versions of one translation file merged entry
// by entry, as git's merge driver: the result replaces OURS, and the exit
// status tells git whether the two sides changed an entry differently.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/exit_status.h"
#include "app/script_file.h"
#include "app/staged_files.h"
#include "app/system.h"
#include "translation/merge_file.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

// merge-file's status where both sides changed an entry differently: git
// takes any other status than 0 for a conflict to resolve.
constexpr int kMergeConflict = 1;
// Where nothing was merged: a side cannot be read, or the files are of two scripts.
constexpr int kMergeRefused = 2;

// merge-file's own options.
struct MergeFileOptions : GameOptions {
  std::string base, ours, theirs;
  std::string name;    // the file's path in the repository, for its kind and the messages (git's %P)
  std::string format;  // --format, where neither name tells the kind
};

// The kind of the files: --format, else the extension of the name, of
// OURS, else what OURS's bytes say (git hands the driver files of its own
// names, which may have no extension).
bool kind_of(const MergeFileOptions& options, std::string_view ours, TranslationFormat* format, std::string* err) {
  if (!options.format.empty()) {
    if (parse_format(options.format, format)) return true;
    *err = "--format takes txt, po, json, xliff or xlsx, not " + quoted(options.format);
    return false;
  }
  if (format_of_path(options.name, format) || format_of_path(options.ours, format) ||
      format_of_content(ours, format)) {
    return true;
  }
  *err = "cannot tell the kind of " + quoted(options.ours) + ": give --format";
  return false;
}

int run_merge_file(const MergeFileOptions& options, LineSink& err) {
  const std::string shown = options.name.empty() ? options.ours : options.name;
  const auto refuse = [&](const std::string& why) {
    err.write_text("Error: " + shown + ": " + why + "; " + quoted(options.ours) + " is left as it is\n");
    return kMergeRefused;
  };
  FileBytes bytes[3];
  const std::string* paths[3] = {&options.base, &options.ours, &options.theirs};
  std::string error;
  for (int k = 0; k < 3; ++k) {
    FileStatus status;
    if (!load_file(*paths[k], "translation file", kScriptSizeLimit, &bytes[k], &status, &error)) return refuse(error);
  }
  const auto view = [&](int k) {
    return std::string_view(reinterpret_cast<const char*>(bytes[k].data()), bytes[k].size);
  };
  TranslationFormat format;
  if (!kind_of(options, view(1), &format, &error)) return refuse(error);
  FileMerge merge;
  if (!merge_translation_versions(format, view(0), view(1), view(2), &merge, &error)) return refuse(error);
  if (merge.file != view(1) &&
      !replace_file(options.ours, reinterpret_cast<const unsigned char*>(merge.file.data()), merge.file.size(),
                    &error)) {
    return refuse("cannot write " + quoted(options.ours) + ": " + error);
  }
  std::string line = shown + ": merged, " + count(merge.from_ours, "entry", "entries") + " from ours, " +
                     std::to_string(merge.from_theirs) + " from theirs";
  if (merge.game_update) line += ", across a new version of the script";
  if (merge.conflicts == 0) {
    err.write_text(line + ", no conflict\n");
    return kGameDone;
  }
  line += ", " + count(merge.conflicts, "conflict", "conflicts") + ":";
  for (const std::string& label : merge.conflict_labels) line += " " + label;
  err.write_text(line + "\n  ours is kept, marked for review, and theirs is kept beside it as a note\n");
  return kMergeConflict;
}

// merge-file's run: BASE, OURS, THEIRS, and --name and --format.
class MergeFileCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "Merges two versions of one translation file, OURS and THEIRS, over their common\n"
        "ancestor BASE, entry by entry by label, and writes the result to OURS: an entry changed\n"
        "on one side takes that side's translation; where both changed it differently, ours stays,\n"
        "marked for review, and theirs is kept beside it as the format keeps notes. Exit status 0\n"
        "without a conflict, 1 with one, 2 when nothing is merged (a side cannot be read, or the\n"
        "files are of two different scripts). As git's merge driver:\n"
        "  git config merge.quarlen.driver \"quarlen merge-file %O %A %B --name %P\"\n"
        "and in .gitattributes:  *.po merge=quarlen");
    line->add_option("BASE", options_.base, "The common ancestor's version of the file")->required();
    line->add_option("OURS", options_.ours, "Our version of the file, replaced by the merge")->required();
    line->add_option("THEIRS", options_.theirs, "Their version of the file")->required();
    line->add_option("--name", options_.name, "The file's path, which tells its kind (git's %P)");
    line->add_option("--format", options_.format, "The files' kind, where no name tells it");
  }

  void take(PageChoices) override {}

  int run(LineSink&, LineSink& err) override { return run_merge_file(options_, err); }

 private:
  MergeFileOptions options_;
};

}  // namespace

std::unique_ptr<CommandRun> make_merge_file_command() { return std::make_unique<MergeFileCommand>(); }

}  // namespace quarlen
