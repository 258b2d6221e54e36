/*
 * Turns a command line into one insertion run: the arguments are parsed, the script and the
 * translation file are loaded, and the translations are put into the script's bytes in memory.
 * Those bytes go to NEW.s in one write near the end, after the checks that can still call the run
 * off. The order matters: NEW.s is compared with both inputs before any insertion, and the boxes
 * are learned from the script before its texts change. Warnings, problems and the summary go to
 * `err`.
 */
#include "app/insert.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/game_settings.h"
#include "app/script_file.h"
#include "app/staged_files.h"
#include "app/system.h"
#include "codepage/encode.h"
#include "translation/box.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

// The usage text in two halves: usage() puts the sentence on the other translation formats between
// them.
const char kUsageHead[] =
    "Usage: quarlen-insert [--partial] [--strict] [--wrap [--rewrap]] [--encoding cp932|cp936]\n"
    "                      SCRIPT.s TRANSLATION.txt NEW.s\n"
    "       quarlen-insert --check [--strict] [--wrap [--rewrap]] [--encoding cp932|cp936]\n"
    "                      SCRIPT.s TRANSLATION.txt\n"
    "\n"
    "Puts the translations of TRANSLATION.txt, the file quarlen-extract made from\n"
    "SCRIPT.s with its lines filled in, into a copy of SCRIPT.s written as NEW.s.\n";
const char kUsageTail[] =
    "Each new text goes into the bytes that its record gives it now, so nothing\n"
    "else in the script moves. Whatever cannot be put in exactly is listed with its\n"
    "line number, and then nothing is written, unless --partial.\n"
    "Under cp936 the texts and names kept as in SCRIPT.s are encoded again too;\n"
    "one that cannot be stays in its cp932 bytes and is listed as a warning.\n"
    "A text wider than its box, or with more lines than it holds, is a warning\n"
    "too: the box as SCRIPT.s's own texts show it, or as quarlen.toml beside\n"
    "TRANSLATION.txt sets it (see quarlen box).\n"
    "\n"
    "  --check            do every step, but write nothing\n"
    "  --partial          a build to play-test: an entry with a problem keeps the\n"
    "                     script's text, every other translation goes in, and\n"
    "                     NEW.s is written (the status is 1 all the same)\n"
    "  --strict           warnings count as problems\n"
    "  --wrap             break each text that does not fit its box into lines\n"
    "                     that do, as it goes in (TRANSLATION.txt is left as it is)\n"
    "  --rewrap           with --wrap, the translator's own breaks may go too\n"
    "  --encoding NAME    the code page the game reads its texts in: cp932 (the\n"
    "                     default) for a Japanese or English build, cp936 (GBK)\n"
    "                     for a Chinese build\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 done, 1 a problem with the input (listed; nothing written,\n"
    "unless --partial), 2 wrong arguments.\n";

// The usage text, the line on the other kinds of translation file made
// from their table.
std::string usage() {
  // The first entry is the text format's, so it is cut off together with the ", " after it; the
  // list needs that format first and at least one more behind it.
  const std::string all = format_extension_list();
  const std::string others = all.substr(all.find(", ") + 2);  // but the text file's
  return std::string(kUsageHead) + "A translation file ending in " + others + " is read in that kind.\n" +
         kUsageTail;
}

// What the command line asks for.
struct Arguments {
  bool check = false;
  bool partial = false;  // write what goes in, leave entries with problems out
  bool strict = false;   // warnings count as problems
  bool wrap = false;     // texts too big for their box wrapped as they go in
  bool rewrap = false;   // and the translator's breaks with them
  bool help = false;
  bool version = false;
  Codepage cp = Codepage::kCp932;
  std::vector<std::string> files;  // SCRIPT.s, TRANSLATION.txt and, unless checking, NEW.s
};

// Walks argv once, filling `args`; false with `err` set at the first bad option. How options and
// file names go together is tested after the walk, so options may stand before, between or after
// the names.
bool parse_arguments(int argc, const char* const* argv, Arguments* args, std::string* err) {
  // Cleared by the first "--"; from then on each argument is a file name, even one that starts
  // with a dash or is a second "--".
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      args->help = true;
    } else if (options && arg == "--version") {
      args->version = true;
    } else if (options && arg == "--check") {
      args->check = true;
    } else if (options && arg == "--partial") {
      args->partial = true;
    } else if (options && arg == "--strict") {
      args->strict = true;
    } else if (options && arg == "--wrap") {
      args->wrap = true;
    } else if (options && arg == "--rewrap") {
      args->rewrap = true;
    } else if (options && (arg == "--encoding" || arg.rfind("--encoding=", 0) == 0)) {
      std::string name;
      if (arg == "--encoding") {
        if (i + 1 == argc) {
          *err = "--encoding needs a code page: cp932 or cp936";
          return false;
        }
        // Takes the next argument whatever it looks like: in "--encoding --check" the name is
        // "--check", not an option.
        name = argv[++i];
      } else {
        // sizeof counts the literal's closing zero, hence the 1 taken off: 11 characters go, and
        // "--encoding=cp936" leaves "cp936".
        name = arg.substr(sizeof "--encoding=" - 1);
      }
      if (!parse_codepage(name, &args->cp)) {
        *err = "unknown encoding '" + name + "': use cp932 or cp936";
        return false;
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      *err = "unknown option '" + arg + "'";
      return false;
    } else {
      // A lone "-" and an empty argument land here too, as file names.
      args->files.push_back(arg);
    }
  }
  // Help and version need no file names, so the count below is not asked of them. An option the
  // loop refused has already failed the call, even beside --help.
  if (args->help || args->version) return true;
  if (args->rewrap && !args->wrap) {
    *err = "--rewrap goes with --wrap";
    return false;
  }
  const size_t want = args->check ? 2 : 3;
  if (args->files.size() != want) {
    *err = args->check ? "--check takes SCRIPT.s and TRANSLATION.txt"
                       : "give SCRIPT.s, TRANSLATION.txt and NEW.s";
    return false;
  }
  return true;
}

int fail(LineSink& err, const std::string& message) {
  err.write_text("Error: " + message + "\n");
  return kInsertProblems;
}

}  // namespace

int run_insert(int argc, const char* const* argv, LineSink& out, LineSink& err) {
  Arguments args;
  std::string error;
  if (!parse_arguments(argc, argv, &args, &error)) {
    err.write_text("quarlen-insert: " + error + "\n\n" + usage());
    return kInsertBadArguments;
  }
  if (args.version) {
    out.write_text(std::string("quarlen-insert ") + QUARLEN_VERSION + "\n");
    return kInsertDone;
  }
  if (args.help) {
    out.write_text(usage());
    return kInsertDone;
  }
  // The parser has checked the count, so these two indexes exist, and files[2] does whenever
  // `check` is off.
  const std::string& script_path = args.files[0];
  const std::string& text_path = args.files[1];

  FileBytes script;
  FileStatus script_status;
  if (!load_script(script_path, &script, &script_status, &error)) return fail(err, error);
  FileBytes text_bytes;
  FileStatus text_status;
  if (!load_file(text_path, "translation file", UINT64_MAX, &text_bytes, &text_status, &error)) {
    return fail(err, error);
  }
  if (!args.check) {
    // Writing NEW.s must never replace either of the files it is made from.
    const std::string& new_path = args.files[2];
    FileStatus new_status;
    std::string ignored;  // a path that cannot be examined fails to be written below
    if (get_file_status(new_path, &new_status, &ignored)) {
      // Compared by what the system says of the files, not by name, so another spelling of the
      // path or a hard link to an input is caught as well.
      const std::string* same = same_file(new_status, script_status) ? &script_path
                                : same_file(new_status, text_status) ? &text_path
                                                                       : nullptr;
      // `same` points at one of the two path variables themselves, so comparing addresses tells
      // which input it is.
      if (same) {
        return fail(err, "will not write " + quoted(new_path) + ": it is " +
                             (same == &script_path ? "the script file " : "the translation file ") +
                             quoted(*same) + " itself");
      }
    }
  }

  // PO and JSON by their extension; any other name is the text format.
  TranslationFormat format = TranslationFormat::kText;
  if (!format_of_path(text_path, &format)) format = TranslationFormat::kText;
  // The box: as the script's own texts show it, under quarlen.toml beside
  // the translation file.
  GameSettings settings;
  if (!read_game_settings(text_path, &settings, &error)) {
    return fail(err, error);
  }
  // Has to come before the insertion, which changes these same script bytes: learned afterwards,
  // the boxes would be drawn from the translations rather than from the game's own texts.
  BoxWork box{boxes_of_script(script.data(), script.size, settings.box), args.wrap, args.rewrap};
  Insertion insertion;
  // Hands over the translation's bytes and edits the script's in place. The box is null when no
  // kind of box is known, and then there is nothing to wrap to, whatever --wrap says.
  if (!insert_translation_file(format, std::move(text_bytes.storage), text_bytes.size, script.data(),
                               script.size, args.cp, &insertion, &error,
                               args.partial ? InsertMode::kPartial : InsertMode::kWhole,
                               box.boxes.any() ? &box : nullptr)) {
    return fail(err, "cannot read translation file " + quoted(text_path) + ": " + error);
  }
  for (const Problem& warning : insertion.warnings) {
    err.write_text(format_warning(warning) + "\n");
  }
  for (const Problem& warning : insertion.box_warnings) {
    err.write_text(format_warning(warning) + "\n");
  }
  for (const Problem& problem : insertion.problems) {
    err.write_text(format_problem(problem) + "\n");
  }

  const size_t notes = insertion.notes + notes_beside(text_path, format);
  // The summary ends in "; " whichever parts are present, so the closing words chosen below can be
  // appended as they are. The parts on warnings, wrapped texts and box warnings drop out when
  // there are none.
  std::string summary = count(insertion.entries, "entry", "entries") + ": " +
                        std::to_string(insertion.changed) + " changed, " +
                        std::to_string(insertion.unchanged) + " unchanged" +
                        fuzzy_count(insertion.fuzzy) + "; " +
                        change_counts(insertion.texts, insertion.names, notes) + "; " +
                        (insertion.warnings.empty() ? ""
                                                    : count_warnings(insertion.warnings.size()) + "; ") +
                        (insertion.wrapped == 0 ? "" : count(insertion.wrapped, "text", "texts") + " wrapped; ") +
                        (insertion.box_warnings.empty() ? ""
                                                        : count_box_warnings(insertion.box_warnings.size()) + "; ");
  const std::string problems = count(insertion.problems.size(), "problem", "problems");
  // Without --partial a problem stops the run here; with it, the run goes on if the insertion is
  // writable. --check stops at a problem either way, since it has no file to write.
  if (!insertion.problems.empty() && (args.check || !insertion.writable())) {
    err.write_text(summary + problems + ", nothing written\n");
    return kInsertProblems;
  }
  // Tested after the problems, so a run stopped by those is reported by their count. Under
  // --partial, warnings still hold the file back here. A text that --wrap has made fit gives no
  // box warning and so passes.
  if (args.strict && !(insertion.warnings.empty() && insertion.box_warnings.empty())) {
    err.write_text(summary + "warnings (--strict), nothing written\n");
    return kInsertProblems;
  }
  if (args.check) {
    err.write_text(summary + "no problems (--check: nothing written)\n");
    return kInsertDone;
  }
  const std::string& new_path = args.files[2];
  if (!replace_file(new_path, script.data(), script.size, &error)) {
    err.write_text("Error: cannot write " + quoted(new_path) + ": " + error + "\n");
    err.write_text(summary + "nothing written\n");
    return kInsertProblems;
  }
  // Only a --partial run gets here with problems. The file is written, yet the status stays
  // kInsertProblems, so a calling script can tell that entries were left out.
  if (!insertion.problems.empty()) {
    err.write_text(summary + problems + ": " + count_left(insertion.left) + "; wrote " +
                   quoted(new_path) + " (--partial)\n");
    return kInsertProblems;
  }
  err.write_text(summary + "wrote " + quoted(new_path) + "\n");
  return kInsertDone;
}

}  // namespace quarlen
