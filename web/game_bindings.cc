// The quarlen program's commands as the page runs them: over folders in
// the module's own file system (in memory), which the page fills with the
// game and its translation files and reads back, so that every file it
// saves is the one the program writes. The console's lines come back as
// text, the program's exit status as the result.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/game.h"
#include "base/file_memory.h"
#include "base/line_sink.h"
#include "translation/fill.h"
#include "translation/translation_format.h"
#include "web/bridge.h"

namespace quarlen {
namespace {

// Hands a command's progress to the module's onGameProgress, when it has
// one: files done, of how many, and the file's name in UTF-8.
EM_JS(void, qw_game_progress, (uint32_t files, uint32_t total, const char* name, uint32_t size), {
  if (Module.onGameProgress) Module.onGameProgress(files, total, new TextDecoder().decode(HEAPU8.subarray(name, name + size)));
});

// Console lines kept whole, one after the other; the progress of the
// standard error's status line handed on.
class TextSink : public LineSink {
 public:
  void write_line(std::string_view bytes) override { text.append(bytes.data(), bytes.size()); }
  void progress(size_t files, size_t total_files, std::string_view current) override {
    qw_game_progress(static_cast<uint32_t>(files), static_cast<uint32_t>(total_files), current.data(),
                     static_cast<uint32_t>(current.size()));
  }
  std::string text;
};

TextSink g_out;  // what the last command printed on standard output
TextSink g_err;  // and on standard error
std::vector<FillGiven> g_given;   // what the next fill fills in, when given
std::vector<uint32_t> g_wanted;  // the last qw_game_wanted's hashes

// The next of the NUL-ended strings at `*at`, moving past it.
std::string next_string(const char** at, const char* end) {
  const char* from = *at;
  while (*at < end && **at != '\0') ++*at;
  std::string s(from, *at);
  if (*at < end) ++*at;
  return s;
}

}  // namespace
}  // namespace quarlen

using namespace quarlen;

extern "C" {

// Runs the quarlen program's command named first in `strings` (as
// app/commands.h names it: "extract", "check", "insert", "fill") on one
// job. `strings` holds the name, then GAME, TRANSLATIONS and NEW, each
// ended by a NUL, as the command line gives them; `cp` is the code page
// (0 cp932, 1 cp936), `format` the kind of new translation files in the
// order of kTranslationFormats, `partial` insert's --partial. Returns the
// exit status (0 done, 1 a problem with a file, 2 wrong arguments, and for
// a name of no command); the lines are at qw_game_out() and qw_game_err().
EMSCRIPTEN_KEEPALIVE int qw_game_run(int cp, int format, int partial, const char* strings, uint32_t size) {
  g_out.text.clear();
  g_err.text.clear();
  PageChoices choices;
  choices.given.swap(g_given);
  g_given.clear();
  const char* at = strings;
  const Command* command = find_command(next_string(&at, strings + size));
  if (command == nullptr) return kGameBadArguments;
  std::unique_ptr<CommandRun> run = command->make();
  GameOptions& options = run->shared();
  options.game = next_string(&at, strings + size);
  options.translations = next_string(&at, strings + size);
  choices.new_root = next_string(&at, strings + size);
  options.jobs = 1;
  options.cp = cp == 1 ? Codepage::kCp936 : Codepage::kCp932;
  if (format < 0 || format >= static_cast<int>(std::size(kTranslationFormats))) return kGameBadArguments;
  choices.format = kTranslationFormats[format];
  choices.partial = partial != 0;
  run->take(std::move(choices));
  return run->run(g_out, g_err);
}

// Gives the next fill (only) a translation to fill in, as `quarlen fill`
// is given one: that of the text (`is_name`: the speaker's name) of entry
// `entry` of the game's script `script` (`size` bytes, its name within the
// game), `n` UTF-16 units at `units`.
EMSCRIPTEN_KEEPALIVE void qw_game_give(const char* script, uint32_t size, uint32_t entry, int is_name,
                                       const char16_t* units, uint32_t n) {
  g_given.push_back(FillGiven{std::string(script, size), entry, is_name != 0, std::u16string(units, n)});
}

// What the translation file of `format` (in the order of
// kTranslationFormats; `file_size` bytes at `file`) of the script at
// `script` lacks, as a fill reads it: the hashes of the keys of its
// untranslated texts and names not kept for review, low and high
// number of each, sorted, at qw_game_wanted_hashes(). Returns how many;
// none when the file cannot be read.
EMSCRIPTEN_KEEPALIVE uint32_t qw_game_wanted(int format, const unsigned char* script, uint32_t size,
                                             const char* file, uint32_t file_size) {
  g_wanted.clear();
  if (format < 0 || format >= static_cast<int>(std::size(kTranslationFormats))) return 0;
  FileMemory memory = heap_file_memory(file_size / 2 + 1);
  std::copy(file, file + file_size, reinterpret_cast<char*>(memory.get()));
  std::vector<uint64_t> wanted;
  std::string err;
  if (!read_fill_file(kTranslationFormats[format], std::move(memory), file_size, script, size, 0, nullptr,
                      &wanted, &err)) {
    return 0;
  }
  std::sort(wanted.begin(), wanted.end());
  for (uint64_t hash : wanted) {
    g_wanted.push_back(static_cast<uint32_t>(hash));
    g_wanted.push_back(static_cast<uint32_t>(hash >> 32));
  }
  return static_cast<uint32_t>(wanted.size());
}
EMSCRIPTEN_KEEPALIVE const uint32_t* qw_game_wanted_hashes() { return g_wanted.data(); }

// The translation files of every script of the game in the folder GAME,
// as the quarlen program finds them in the folder TRANSLATIONS (`strings`
// holds the two paths, each ended by a NUL): a reply, a list with a
// record per script that has any, { script: its name within the game,
// files: [{ path: within TRANSLATIONS, format: its kind's place in
// kTranslationFormats, keepsRecord: whether extract keeps a record beside
// a file of its kind }] }, its files in the order the program takes them
// (the first is the one it reads). A list of none when the game
// cannot be read.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_game_translation_files(const char* strings, uint32_t size) {
  const char* at = strings;
  const std::string game_path = next_string(&at, strings + size);
  const std::string translations = next_string(&at, strings + size);
  Game game;
  int status = 0;
  std::string err;
  Reply reply;
  if (!find_game(game_path, translations, std::string(), &game, &status, &err) || !game.folder) {
    reply.list(0);
    return reply.release();
  }
  std::vector<const GameScript*> found;
  for (const GameScript& script : game.scripts) {
    if (!translation_files_of(game, script).empty()) found.push_back(&script);
  }
  const std::string prefix = translations + "/";
  reply.list(found.size());
  for (const GameScript* script : found) {
    const std::vector<std::string> files = translation_files_of(game, *script);
    reply.record(2);
    reply.field("script");
    reply.utf8(script->name);
    reply.field("files");
    reply.list(files.size());
    for (const std::string& file : files) {
      TranslationFormat format = TranslationFormat::kText;
      format_of_path(file, &format);
      const size_t place = static_cast<size_t>(
          std::find(std::begin(kTranslationFormats), std::end(kTranslationFormats), format) -
          std::begin(kTranslationFormats));
      reply.record(3);
      reply.field("path");
      reply.utf8(file.compare(0, prefix.size(), prefix) == 0 ? std::string_view(file).substr(prefix.size())
                                                              : std::string_view(file));
      reply.field("format");
      reply.uint(static_cast<uint32_t>(place));
      reply.field("keepsRecord");
      reply.boolean(format_row(format).keeps_record);
    }
  }
  return reply.release();
}

// The standard output of the last command, and its size.
EMSCRIPTEN_KEEPALIVE const char* qw_game_out() { return g_out.text.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t qw_game_out_size() { return static_cast<uint32_t>(g_out.text.size()); }

// The standard error of the last command, and its size.
EMSCRIPTEN_KEEPALIVE const char* qw_game_err() { return g_err.text.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t qw_game_err_size() { return static_cast<uint32_t>(g_err.text.size()); }

}  // extern "C"

// The boxes of the whole game, as quarlen box and quarlen wrap find them:
// learned from every script of the game, under what the translations'
// quarlen.toml sets. The page's box (web/bindings.cc, qw_use_boxes) takes
// them while the game's scripts are open.
#include "app/game_settings.h"

extern "C" {

// The boxes of the game at GAME, its translations at TRANSLATIONS (both in
// `strings`, each ended by a NUL, as qw_game_run takes them): ok and
// numbers (width, lines and line break, 0 none, 1 LF, 2 CR LF, of each
// kind in the order of kBoxKinds), or ok false and error.
EMSCRIPTEN_KEEPALIVE uint8_t* qw_game_boxes(const char* strings, uint32_t size) {
  const char* at = strings;
  GameOptions options;
  options.game = next_string(&at, strings + size);
  options.translations = next_string(&at, strings + size);
  options.jobs = 1;
  Game game;
  GameBoxes boxes;
  int status = 0;
  std::string err;
  const bool ok = find_game(options.game, options.translations, "", &game, &status, &err) &&
                  find_boxes(options, game, &boxes, &err);
  Reply r;
  r.record(2);
  r.field("ok");
  r.boolean(ok);
  if (!ok) {
    r.field("error");
    r.utf8(err);
    return r.release();
  }
  std::vector<uint32_t> numbers;
  for (size_t k = 0; k < kBoxKindCount; ++k) {
    numbers.push_back(static_cast<uint32_t>(boxes.boxes.box[k].width));
    numbers.push_back(static_cast<uint32_t>(boxes.boxes.box[k].lines));
    numbers.push_back(static_cast<uint32_t>(boxes.boxes.line_break[k]));
  }
  r.field("numbers");
  r.uint32s(numbers.data(), numbers.size());
  return r.release();
}

}  // extern "C"
