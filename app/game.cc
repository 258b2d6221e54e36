/*
 * Turns the paths given on the command line into a list of scripts, each matched with its
 * translation files, and words the refusals when they do not fit together. find_game checks the
 * arguments, lists the scripts and, for a folder, calls index_translation_files, which fills each
 * script's files and the strays. The other functions read that Game, so it must be filled first,
 * and indexed again once files on disk have changed. Scripts and translation files are matched by
 * stem, the path within the folder without its extension. The path helpers work on text and take
 * both kinds of slash.
 */
#include "app/game.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "app/exit_status.h"
#include "app/folder_commit.h"
#include "app/system.h"
#include "base/ascii_case.h"

namespace quarlen {
namespace {

// A bare ".s" is refused, so cutting the last two bytes off an accepted name always leaves a stem.
bool is_script_name(const std::string& name) {
  return name.size() > 2 && ends_with_ignoring_case(name, ".s");
}

// The hint for arguments that look the wrong way round.
const char kSwapped[] = "are GAME and TRANSLATIONS the wrong way round?";

// The notes that a kind keeps beside its file belong to that file.
bool is_translation_name(const std::string& name) {
  TranslationFormat format;
  return format_of_path(name, &format) && !is_unplaced_notes_name(name);
}

// What TRANSLATIONS holds of its own: files whose names start with a dot
// (records, the journal, the lock) and the files a run staged.
bool is_listed_name(const std::string& name) { return name[0] != '.' && !is_staged_name(name); }

// The place of a translation file's kind in kTranslationFormats.
size_t kind_order(const std::string& path) {
  // The result is used as an index into an array of counts as well as for sorting, so `path` must
  // be one that is_translation_name accepts.
  TranslationFormat format = TranslationFormat::kText;
  format_of_path(path, &format);
  return static_cast<size_t>(std::find(std::begin(kTranslationFormats), std::end(kTranslationFormats), format) -
                             std::begin(kTranslationFormats));
}

// `path` without its last part; empty when nothing is left above it.
std::string parent_of(const std::string& path) {
  // Slashes at the end do not count as a part: for "x/y/" the last part is "y" and the result is
  // "x". A path of slashes alone gives an empty result, which ends the climb in lies_within.
  size_t end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return std::string();
  size_t slash = path.find_last_of("/\\", end);
  if (slash == std::string::npos) return std::string();
  // Skips a run of slashes, so "a//b" gives "a" and not "a/".
  size_t keep = path.find_last_not_of("/\\", slash);
  // The root itself ("/", "C:\") stays.
  if (keep == std::string::npos) return path.substr(0, 1);
  // For "C:\a" the colon is at 1, so three bytes are kept: "C:\". Without the slash it would mean
  // the drive's current folder.
  if (path[keep] == ':') return path.substr(0, keep + 2);
  return path.substr(0, keep + 1);
}

// A file found under a folder: its path within it, "/" between the parts.
struct ListedFile {
  std::string name;
  uint64_t size = 0;
};

// Lists every regular file under the folder `root`, at any depth, whose
// name `wanted` accepts, in the byte order of their paths. Links to
// folders are not followed.
bool list_files(const std::string& root, bool (*wanted)(const std::string& name),
                std::vector<ListedFile>* files, std::string* err) {
  // Folders still to be read, relative to the root, with "" for the root itself. Using a list
  // instead of recursion keeps deep trees off the call stack.
  std::vector<std::string> folders{""};
  std::vector<FolderItem> items;
  while (!folders.empty()) {
    // A copy, because pop_back destroys the entry and the loop below adds new ones.
    const std::string folder = folders.back();
    folders.pop_back();
    items.clear();
    if (!list_folder(folder.empty() ? root : root + "/" + folder, &items, err)) return false;
    for (const FolderItem& item : items) {
      const std::string inside = folder.empty() ? item.name : folder + "/" + item.name;
      if (item.folder) {
        // `wanted` sees the last part of the path only, and is not asked about folders: one whose
        // name starts with a dot is walked too.
        folders.push_back(inside);
      } else if (wanted(item.name)) {
        files->push_back(ListedFile{inside, item.size});
      }
    }
  }
  // The walk takes the folders last first and the system lists items in its own order; sorting
  // makes the result the same on each run.
  std::sort(files->begin(), files->end(),
            [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  return true;
}

}  // namespace

// An empty root leaves the path relative, and a root that already ends in a slash gets no second
// one: "game/" and "a.s" give "game/a.s".
std::string join_path(const std::string& root, const std::string& relative) {
  if (root.empty()) return relative;
  const char last = root.back();
  return last == '/' || last == '\\' ? root + relative : root + "/" + relative;
}

// What `game` is on disk decides how the other two paths are read: beside a script file they name
// files, beside a folder they name folders. Neither has to exist yet, and `new_root` may be empty.
// On false, `err` says why and `status_out` tells wrong arguments from trouble with the files;
// `result` may then be partly filled.
bool find_game(const std::string& game, const std::string& translations,
               const std::string& new_root, Game* result, int* status_out, std::string* err) {
  *result = Game();
  // Every refusal below is of the arguments, but where said otherwise.
  *status_out = kGameBadArguments;
  FileStatus status;
  std::string reason;
  if (!get_file_status(game, &status, &reason)) {
    *err = "cannot read '" + game + "': " + reason;
    *status_out = kGameProblems;
    return false;
  }
  if (!status.exists) {
    *err = "there is no script file or folder '" + game + "'";
    return false;
  }
  if (status.regular) {
    if (is_folder(translations)) {
      *err = "'" + game + "' is a script file, so '" + translations +
             "' names its translation file, but it is a folder";
      return false;
    }
    if (!is_translation_name(translations)) {
      *err = "'" + translations + "' must end in " + format_extension_list() + ": the kind of translation file";
      // The hint is added only when both names fit the other's role, so a plain typing mistake
      // does not draw it.
      if (is_translation_name(game) && is_script_name(translations)) *err += std::string("; ") + kSwapped;
      return false;
    }
    if (!new_root.empty() && is_folder(new_root)) {
      *err = "'" + game + "' is a script file, so '" + new_root +
             "' names its new script, but it is a folder";
      return false;
    }
    format_of_path(translations, &result->format);
    result->translation = translations;
    // The stem stays empty for a single script: translation_file_for and translation_files_of go
    // by game.translation instead.
    GameScript script;
    size_t slash = game.find_last_of("/\\");
    script.name = slash == std::string::npos ? game : game.substr(slash + 1);
    script.script = game;
    script.size = status.size;
    script.new_script = new_root;
    result->scripts.push_back(script);
    return true;
  }
  // Neither a regular file nor a folder, a device or a pipe for instance.
  if (status.kind != "directory") {
    *err = "'" + game + "' is a " + status.kind + ", not a script file or a folder";
    return false;
  }
  result->folder = true;
  // A place that does not exist is accepted, since a first run has yet to make it.
  for (const std::string* place : {&translations, &new_root}) {
    FileStatus other;
    if (!place->empty() && get_file_status(*place, &other, &reason) && other.exists &&
        !is_folder(*place)) {
      *err = "'" + game + "' is a folder, so '" + *place + "' names a folder too, but it is a file";
      return false;
    }
  }
  std::vector<ListedFile> files;
  if (!list_files(game, is_script_name, &files, err)) {
    *status_out = kGameProblems;
    return false;
  }
  if (files.empty()) {
    *err = "there are no script files (*.s) under '" + game + "'";
    std::vector<ListedFile> translation_files;
    // This second listing only serves the hint. Its error goes to `reason`, so that the message
    // already in `err` stays.
    if (list_files(game, is_translation_name, &translation_files, &reason) &&
        !translation_files.empty()) {
      *err += std::string(", but translation files: ") + kSwapped;
    }
    return false;
  }
  for (const ListedFile& file : files) {
    const std::string& name = file.name;
    GameScript script;
    script.name = name;
    script.script = join_path(game, name);
    script.size = file.size;
    // The place of the translation without its extension: "scenario/ch01.s" with the folder "tr"
    // gives "tr/scenario/ch01".
    script.stem = join_path(translations, name.substr(0, name.size() - 2));
    if (!new_root.empty()) script.new_script = join_path(new_root, name);
    result->scripts.push_back(script);
  }
  // "ch01.s" and "ch01.S" would share one translation file and one place
  // of the translation's name.
  std::unordered_set<std::string> stems;
  for (const GameScript& script : result->scripts) {
    const std::string stem = script.name.substr(0, script.name.size() - 2);
    // index_translation_files keys the scripts by this same stem and would keep only the first of
    // two equal ones, so duplicates have to be refused before it runs.
    if (!stems.insert(stem).second) {
      *err = "'" + join_path(game, stem) + ".s' is there twice, in two cases of its \".s\": "
             "the two scripts would share their translation file; rename one";
      *status_out = kGameProblems;
      return false;
    }
  }
  if (!index_translation_files(result, translations, err)) {
    *status_out = kGameProblems;
    return false;
  }
  return true;
}

// Checks that there is something to read: one script with one translation file is enough. `game`
// must come from find_game on the same paths. The rest of the function only chooses the most
// helpful message.
bool find_translations(const Game& game, const std::string& game_path,
                       const std::string& translations, int* status_out, std::string* err) {
  *status_out = kGameBadArguments;
  FileStatus status;
  std::string reason;
  if (!get_file_status(translations, &status, &reason)) {
    *err = "cannot read '" + translations + "': " + reason;
    *status_out = kGameProblems;
    return false;
  }
  if (!status.exists) {
    *err = std::string("there is no translation ") + (game.folder ? "folder" : "file") + " '" +
           translations + "'; quarlen extract writes " + (game.folder ? "one" : "it");
    return false;
  }
  for (const GameScript& script : game.scripts) {
    if (!translation_files_of(game, script).empty()) return true;
  }
  std::vector<ListedFile> scripts, translation_files;
  // A folder that cannot be read shows none: that is no wrong argument.
  if (game.folder && !list_files(translations, is_script_name, &scripts, &reason)) {
    *err = reason;
    *status_out = kGameProblems;
    return false;
  }
  *err = "'" + translations + "' holds no translation file of any script in '" + game_path + "'";
  // Scripts found among the translations are the first sign of swapped arguments, and the game's
  // folder is searched only when there are none. If that search fails, the general advice is
  // given.
  if (!scripts.empty()) {
    *err += std::string(", but script files (*.s): ") + kSwapped;
  } else if (list_files(game_path, is_translation_name, &translation_files, &reason) &&
             !translation_files.empty()) {
    *err += ", and '" + game_path + "' holds translation files: " + kSwapped;
  } else {
    *err += "; quarlen extract writes them";
  }
  return false;
}

std::string translation_file_for(const Game& game, const GameScript& script,
                                 TranslationFormat format) {
  // `format` matters for a folder only; with a single script the user has named the file, and its
  // extension settles the kind.
  return game.folder ? script.stem + format_extension(format) : game.translation;
}

// "tr/ch01.json" gives "tr/.ch01.json.quarlen", in the same folder. The dot in front keeps the
// record out of is_listed_name, so it is not reported as a stray.
std::string record_file_for(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".quarlen";
}

std::vector<std::string> translation_files_of(const Game& game, const GameScript& script) {
  // For a folder this is what the last indexing found, while the single file below is looked up on
  // disk at each call.
  if (game.folder) return script.translation_files;
  std::vector<std::string> found;
  FileStatus status;
  std::string ignored;
  if (get_file_status(game.translation, &status, &ignored) && status.exists) found.push_back(game.translation);
  return found;
}

bool index_translation_files(Game* game, const std::string& translations, std::string* err) {
  // Old results are cleared first, so the function can be called again after files were written or
  // moved. A translation folder that does not exist yet leaves the lists empty and counts as
  // success.
  game->strays.clear();
  for (GameScript& script : game->scripts) script.translation_files.clear();
  if (!game->folder || !is_folder(translations)) return true;
  // Each script by its stem within the game ("scenario/ch01"), and the
  // folders that hold the stems ("scenario").
  std::unordered_map<std::string, size_t> by_stem;
  std::vector<std::string> folders;
  for (size_t i = 0; i < game->scripts.size(); ++i) {
    const std::string& name = game->scripts[i].name;
    by_stem.emplace(name.substr(0, name.size() - 2), i);
    const size_t slash = name.find_last_of('/');
    folders.push_back(slash == std::string::npos ? std::string() : name.substr(0, slash));
  }
  std::sort(folders.begin(), folders.end());
  // unique drops only neighbours that are equal, hence the sort above. Each folder is then read
  // once, however many scripts it holds; a second reading would list its files twice.
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // A script's files are looked for in its own folder, as its path names
  // it: through links too.
  std::vector<FolderItem> items;
  for (const std::string& folder : folders) {
    const std::string path = folder.empty() ? translations : join_path(translations, folder);
    items.clear();
    // A game folder with no counterpart among the translations simply has no files yet.
    if (!is_folder(path)) continue;
    if (!list_folder(path, &items, err)) return false;
    for (const FolderItem& item : items) {
      if (item.folder || !is_listed_name(item.name) || !is_translation_name(item.name)) continue;
      const std::string name = folder.empty() ? item.name : folder + "/" + item.name;
      // The folder part stays in the key, so files of the same name in two folders go to their own
      // scripts. The match is exact, letter case included.
      const auto script = by_stem.find(name.substr(0, name.size() - format_extension_size(name)));
      if (script != by_stem.end()) {
        game->scripts[script->second].translation_files.push_back(join_path(translations, name));
      }
    }
  }
  for (GameScript& script : game->scripts) {
    std::sort(script.translation_files.begin(), script.translation_files.end(),
              [](const std::string& a, const std::string& b) {
                // By kind first, in the order of kTranslationFormats, then by path, so that the
                // order does not depend on how the system lists the folder.
                return std::make_pair(kind_order(a), a) < std::make_pair(kind_order(b), b);
              });
  }
  // The strays, anywhere under TRANSLATIONS but behind links to folders.
  std::vector<ListedFile> files;
  if (!list_files(translations, is_listed_name, &files, err)) return false;
  for (const ListedFile& file : files) {
    const std::string& name = file.name;
    if (is_translation_name(name)) {
      // A translation file whose stem no script has. The empty second field marks it as such for
      // stray_message.
      if (by_stem.count(name.substr(0, name.size() - format_extension_size(name))) == 0) {
        game->strays.push_back(StrayFile{join_path(translations, name), std::string()});
      }
      continue;
    }
    if (is_unplaced_notes_name(name)) continue;
    // Named after a script: its stem, then a dot, then anything.
    const size_t base = name.find_last_of('/') + 1;
    // The search starts past the first character of the file's own name, so dots in folder names
    // are ignored. Each dot is tried from the left and the shortest stem wins: "ch01.v2.bak" is
    // tried as "ch01", then as "ch01.v2".
    for (size_t dot = name.find('.', base + 1); dot != std::string::npos; dot = name.find('.', dot + 1)) {
      const auto script = by_stem.find(name.substr(0, dot));
      if (script != by_stem.end()) {
        game->strays.push_back(StrayFile{join_path(translations, name), game->scripts[script->second].script});
        break;
      }
    }
  }
  return true;
}

// Chooses the kind for files yet to be written, one entry per script in the order of game.scripts.
// A script follows the kind most used in its own folder, then the one most used in the whole game,
// then plain kText.
std::vector<TranslationFormat> new_file_formats(const Game& game) {
  constexpr size_t kKinds = std::size(kTranslationFormats);
  using Counts = std::array<size_t, kKinds>;
  // The first kind of the most files; `none` when there are none.
  const auto most = [](const Counts& counts, TranslationFormat none) {
    size_t best = 0;
    for (size_t kind = 1; kind < kKinds; ++kind) {
      // The strict comparison lets the earlier kind win a tie: counts of 2, 3 and 3 give the
      // second kind.
      if (counts[kind] > counts[best]) best = kind;
    }
    return counts[best] > 0 ? kTranslationFormats[best] : none;
  };
  std::unordered_map<std::string, Counts> by_folder;
  Counts all{};
  for (const GameScript& script : game.scripts) {
    // A folder seen for the first time starts with all counts at zero, and gets its entry even
    // when its scripts have no files.
    Counts& here = by_folder[parent_of(script.stem)];
    for (const std::string& file : script.translation_files) {
      ++here[kind_order(file)];
      ++all[kind_order(file)];
    }
  }
  const TranslationFormat overall = most(all, TranslationFormat::kText);
  std::vector<TranslationFormat> formats;
  formats.reserve(game.scripts.size());
  for (const GameScript& script : game.scripts) formats.push_back(most(by_folder[parent_of(script.stem)], overall));
  return formats;
}

// Meant for two files or more; the wording has no form for one.
std::string several_files(const std::vector<std::string>& files, const GameScript& script) {
  std::string list;
  for (size_t i = 0; i < files.size(); ++i) {
    // Three files read "'a', 'b' and 'c'": nothing before the first, " and " before the last, a
    // comma between the others.
    list += (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + ("'" + files[i] + "'");
  }
  return list + (files.size() == 2 ? " are both" : " are all") + " translation files of '" + script.script +
         "': keep one";
}

std::string stray_message(const StrayFile& stray, const std::string& game_path) {
  // An empty script means that the file is of a known kind but belongs to no script; otherwise it
  // is named after a script but has an ending that is not read.
  if (stray.script.empty()) {
    return "'" + stray.path + "' is a translation file of no script in '" + game_path + "'";
  }
  return "'" + stray.path + "' is not read as the translation of '" + stray.script +
         "': quarlen reads files ending in " + format_extension_list() + "; rename it or move it away";
}

// Climbs from `inner` to the top and compares each folder on the way with `outer`. A path lies
// within itself, so equal paths give true.
bool lies_within(const std::string& inner, const std::string& outer) {
  std::string at = resolved_path(inner);
  const std::string resolved_outer = resolved_path(outer);
  while (!at.empty()) {
    // Equal text settles the plain case; same_place is asked as well, for a folder that can be
    // reached under two names.
    if (at == resolved_outer || same_place(at, outer)) return true;
    std::string up = parent_of(at);
    // "/a/b" climbs to "/a", then "/", then to an empty path, which ends the loop. This check ends
    // it too should a path ever be its own parent.
    if (up == at) break;
    at = up;
  }
  return false;
}

}  // namespace quarlen
