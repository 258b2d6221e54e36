// quarlen glossary: the terms a game proposes for its team's glossary
// (its speaker names, its repeated runs of kanji and katakana), written
// into TRANSLATIONS/glossary.tsv for the team to complete; and the reading
// of that glossary, which check and fill share.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/commands.h"
#include "app/exit_status.h"
#include "app/game.h"
#include "app/game_commands.h"
#include "app/script_file.h"
#include "app/staged_files.h"
#include "app/system.h"
#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "translation/glossary.h"

namespace quarlen {

// Fills terms from the first name in kGlossaryNames that exists in the translations folder; later
// names are then not looked at. Having no folder or no glossary is no error: the result is true
// with path and terms empty, so callers tell "none yet" by the empty path. On false, path already
// names the glossary that failed and err says why.
bool read_team_glossary(const GameOptions& options, std::vector<GlossaryTerm>* terms, std::string* path,
                        std::string* err) {
  terms->clear();
  path->clear();
  if (options.translations.empty() || !is_folder(options.translations)) return true;
  for (const char* name : kGlossaryNames) {
    const std::string candidate = join_path(options.translations, name);
    FileStatus status;
    std::string missing;
    if (!get_file_status(candidate, &status, &missing) || !status.exists) continue;
    *path = candidate;
    FileBytes bytes;
    GlossaryFormat format;
    glossary_format_of_path(candidate, &format);
    if (!load_file(candidate, "the glossary", kScriptSizeLimit, &bytes, &status, err)) return false;
    std::string why;
    if (read_glossary(format, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size), terms,
                      &why)) {
      return true;
    }
    *err = "cannot read the glossary " + quarlen::quoted(candidate) + ": " + why;
    return false;
  }
  return true;
}

namespace {

// Nothing is written until every script has been read and the proposals merged, so a failure
// before that leaves the team's glossary as it was.
int run_glossary(const GameOptions& options, LineSink& err) {
  GameRun run(options, err);
  int status = kGameDone;
  if (!run.find("", &status)) return status;
  std::vector<GlossaryTerm> terms;
  std::string path, error;
  if (!read_team_glossary(options, &terms, &path, &error)) {
    err.write_text("Error: " + error + "\n");
    return kGameProblems;
  }
  GlossaryFormat format = GlossaryFormat::kTsv;
  // An empty path means there is no glossary yet, so the format stays TSV and this test is passed
  // over.
  if (!path.empty() && glossary_format_of_path(path, &format) && format != GlossaryFormat::kTsv) {
    err.write_text("Error: the glossary is " + quarlen::quoted(path) +
                   ", which quarlen glossary does not write: it writes glossary.tsv, beside no other\n");
    return kGameBadArguments;
  }
  // The first of kGlossaryNames has to remain a TSV name, because TSV is what gets written to it
  // below.
  if (path.empty()) path = join_path(options.translations, kGlossaryNames[0]);
  // Every text and every speaker of the game, in its order.
  std::vector<std::u16string> texts, speakers;
  for (const GameScript& script : run.game().scripts) {
    FileBytes bytes;
    FileStatus file_status;
    // One unreadable script ends the run, since counts taken from only part of the game would be
    // wrong.
    if (!load_script(script.script, &bytes, &file_status, &error)) {
      err.write_text("Error: " + error + "\n");
      return kGameProblems;
    }
    for (const ScriptEntry& entry : collect_entries(bytes.data(), bytes.size)) {
      texts.emplace_back();
      append_wide(entry_text(bytes.data(), entry), &texts.back());
      // Entries without a speaker add nothing here, so speakers can be shorter than texts and the
      // two do not pair up by index.
      if (entry.has_speaker) {
        speakers.emplace_back();
        append_wide(entry_name(bytes.data(), entry), &speakers.back());
      }
    }
  }
  std::unordered_set<std::u16string> known;
  // Seeded with the team's own terms, so a proposal cannot add a second row for a term that may
  // already have its translation.
  for (const GlossaryTerm& t : terms) known.insert(t.term);
  // Taken before the loop makes terms grow. With 5 terms held and 3 proposals, one of them known,
  // 7 are written and the summary says 2 proposed, 5 kept.
  const size_t kept = terms.size();
  size_t names = 0, runs = 0;
  for (const TermProposal& p : propose_terms(texts, speakers)) {
    // The insert both tests and records: it fails for a team term and for a term proposed earlier
    // in this loop, so the first proposal of a term wins.
    if (!known.insert(p.term).second) continue;
    GlossaryTerm t;
    t.term = p.term;
    // A speaker counted 12 times gets the note "speaker name, 12 lines"; a run counted 3 times
    // gets "3 times".
    const std::string note = p.speaker ? "speaker name, " + count(p.count, "line", "lines") : count(p.count, "time", "times");
    append_utf16(note, &t.note);
    terms.push_back(std::move(t));
    ++(p.speaker ? names : runs);
  }
  // The whole file is replaced, not appended to, so the terms already held must be in this list,
  // ahead of the new ones.
  const std::string tsv = write_glossary_tsv(terms);
  std::vector<std::string> created;
  // The folder may not exist yet, as reading accepts that, so it is made before the file is put in
  // it.
  if (!make_folders(options.translations, &created, &error) ||
      !replace_file(path, reinterpret_cast<const unsigned char*>(tsv.data()), tsv.size(), &error)) {
    err.write_text("Error: cannot write " + quarlen::quoted(path) + ": " + error + "\n");
    return kGameProblems;
  }
  err.write_text("wrote " + quarlen::quoted(path) + ": " + count(names + runs, "term", "terms") + " proposed (" +
                 count(names, "speaker name", "speaker names") + ", " + count(runs, "run", "runs") +
                 " of kanji or katakana), " + std::to_string(kept) + " kept\n");
  return kGameDone;
}

// glossary's run: GAME and TRANSLATIONS.
class GlossaryCommand : public CommandRun {
 public:
  GameOptions& shared() override { return options_; }

  void add_options(CLI::App* line) override {
    line->footer(
        "Proposes the terms of the game for its team's glossary: every speaker name, with the\n"
        "lines it says, and every longest run of kanji or of katakana that the texts hold twice or\n"
        "more, with its count. Writes them, after the terms it holds already, to\n"
        "TRANSLATIONS/glossary.tsv (term, translation, note, speaker), for the team to give each\n"
        "its translation; check then holds the translations against it, and fill takes the names.");
    // The parser fills options_ through this address, so the command object must stay alive until
    // the line is parsed.
    add_game_arguments(line, &options_);
  }

  void take(PageChoices) override {}

  // The first sink goes unused: the closing summary goes to err, as the errors do.
  int run(LineSink&, LineSink& err) override { return run_glossary(options_, err); }

 private:
  GameOptions options_;
};

}  // namespace

std::unique_ptr<CommandRun> make_glossary_command() { return std::make_unique<GlossaryCommand>(); }

}  // namespace quarlen
