#include "app/game.h"

#include <algorithm>
#include <unordered_set>

#include "app/exit_status.h"
#include "app/system.h"
#include "base/ascii_case.h"

namespace quarlen {
namespace {

bool is_script_name(const std::string& name) {
  return name.size() > 2 && ends_with_ignoring_case(name, ".s");
}

// The hint for arguments that look the wrong way round.
const char kSwapped[] = "are GAME and TRANSLATIONS the wrong way round?";

// The notes that the JSON kind keeps beside its file belong to that file.
bool is_translation_name(const std::string& name) {
  TranslationFormat format;
  return format_of_path(name, &format) && !ends_with_ignoring_case(name, ".unplaced.json");
}

// `path` without its last part; empty when nothing is left above it.
std::string parent_of(const std::string& path) {
  size_t end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return std::string();
  size_t slash = path.find_last_of("/\\", end);
  if (slash == std::string::npos) return std::string();
  size_t keep = path.find_last_not_of("/\\", slash);
  // The root itself ("/", "C:\") stays.
  if (keep == std::string::npos) return path.substr(0, 1);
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
  std::vector<std::string> folders{""};
  std::vector<FolderItem> items;
  while (!folders.empty()) {
    const std::string folder = folders.back();
    folders.pop_back();
    items.clear();
    if (!list_folder(folder.empty() ? root : root + "/" + folder, &items, err)) return false;
    for (const FolderItem& item : items) {
      const std::string inside = folder.empty() ? item.name : folder + "/" + item.name;
      if (item.folder) {
        folders.push_back(inside);
      } else if (wanted(item.name)) {
        files->push_back(ListedFile{inside, item.size});
      }
    }
  }
  std::sort(files->begin(), files->end(),
            [](const ListedFile& a, const ListedFile& b) { return a.name < b.name; });
  return true;
}

}  // namespace

std::string join_path(const std::string& root, const std::string& relative) {
  if (root.empty()) return relative;
  const char last = root.back();
  return last == '/' || last == '\\' ? root + relative : root + "/" + relative;
}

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
      *err = "'" + translations + "' must end in .txt, .po or .json: the kind of translation file";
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
    GameScript script;
    size_t slash = game.find_last_of("/\\");
    script.name = slash == std::string::npos ? game : game.substr(slash + 1);
    script.script = game;
    script.size = status.size;
    script.new_script = new_root;
    result->scripts.push_back(script);
    return true;
  }
  if (status.kind != "directory") {
    *err = "'" + game + "' is a " + status.kind + ", not a script file or a folder";
    return false;
  }
  result->folder = true;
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
    script.stem = join_path(translations, name.substr(0, name.size() - 2));
    if (!new_root.empty()) script.new_script = join_path(new_root, name);
    result->scripts.push_back(script);
  }
  // "ch01.s" and "ch01.S" would share one translation file and one place
  // of the translation's name.
  std::unordered_set<std::string> stems;
  for (const GameScript& script : result->scripts) {
    const std::string stem = script.name.substr(0, script.name.size() - 2);
    if (!stems.insert(stem).second) {
      *err = "'" + join_path(game, stem) + ".s' is there twice, in two cases of its \".s\": "
             "the two scripts would share their translation file; rename one";
      *status_out = kGameProblems;
      return false;
    }
  }
  return true;
}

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
  return game.folder ? script.stem + format_extension(format) : game.translation;
}

std::string record_file_for(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, name) + "." + path.substr(name) + ".quarlen";
}

std::vector<std::string> translation_files_of(const Game& game, const GameScript& script) {
  std::vector<std::string> found;
  if (!game.folder) {
    FileStatus status;
    std::string ignored;
    if (get_file_status(game.translation, &status, &ignored) && status.exists) {
      found.push_back(game.translation);
    }
    return found;
  }
  for (TranslationFormat format : kTranslationFormats) {
    std::string path = translation_file_for(game, script, format);
    FileStatus status;
    std::string ignored;
    if (get_file_status(path, &status, &ignored) && status.exists) found.push_back(path);
  }
  return found;
}

bool orphan_translation_files(const Game& game, const std::string& translations,
                              std::vector<std::string>* orphans, std::string* err) {
  if (!game.folder || !is_folder(translations)) return true;
  std::unordered_set<std::string> stems;
  for (const GameScript& script : game.scripts) stems.insert(script.name.substr(0, script.name.size() - 2));
  std::vector<ListedFile> files;
  if (!list_files(translations, is_translation_name, &files, err)) return false;
  for (const ListedFile& file : files) {
    const std::string& name = file.name;
    TranslationFormat format;
    format_of_path(name, &format);
    const size_t extension = std::string(format_extension(format)).size();
    if (stems.count(name.substr(0, name.size() - extension)) == 0) {
      orphans->push_back(join_path(translations, name));
    }
  }
  return true;
}

bool lies_within(const std::string& inner, const std::string& outer) {
  std::string at = resolved_path(inner);
  const std::string resolved_outer = resolved_path(outer);
  while (!at.empty()) {
    if (at == resolved_outer || same_place(at, outer)) return true;
    std::string up = parent_of(at);
    if (up == at) break;
    at = up;
  }
  return false;
}

}  // namespace quarlen
