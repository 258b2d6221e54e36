/*
 * Reads the TOML settings kept with a game's translations and works out the box sizes its texts
 * are measured against. read_game_settings finds and loads the file, and parse_game_settings hands
 * each top-level key to its reader in kSections. find_boxes starts from those settings, learns
 * from the texts of the scripts and joins the two. Parsing stops at the first unknown name or bad
 * value, and what was read before it stays in the settings, so they are of use only after a true
 * result.
 */
#include "app/game_settings.h"

#include <cstdint>

// Must stand before the include: with exceptions off, toml::parse returns a result holding either
// the table or the error, which parse_game_settings tests.
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "app/game.h"
#include "app/ordered_pool.h"
#include "app/script_file.h"
#include "app/system.h"
#include "script/entries.h"

namespace quarlen {
namespace {

// The settings are small: a file past this is not one.
constexpr uint64_t kSettingsSizeLimit = 1 << 20;

// "'path' line N: what", the line where toml++ placed `node`.
std::string at_line(const std::string& path, const toml::node& node, const std::string& what) {
  // Lines count from 1; 0 means that toml++ has no position for the node, and the line is then
  // left out.
  const auto line = node.source().begin.line;
  return quoted(path) + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " + what;
}

// One kind's box from its table, [box.KIND].
bool read_box(const std::string& path, const std::string& kind_name, const toml::table& table, Box* box,
              std::string* err) {
  // A setting that the table does not name keeps the value box already had, so width can be given
  // without lines.
  for (const auto& [key, value] : table) {
    size_t* field = key.str() == "width" ? &box->width : key.str() == "lines" ? &box->lines : nullptr;
    if (!field) {
      *err = at_line(path, value, "[box." + kind_name + "] has no setting " + std::string(key.str()) +
                                      ": it takes width and lines");
      return false;
    }
    // value_exact converts nothing: 40 is taken, while 40.0 and "40" give no value and are
    // refused. The range is tested before the cast to size_t, where a negative number would turn
    // into a huge one.
    const std::optional<int64_t> number = value.value_exact<int64_t>();
    if (!number || *number < 1 || *number > 10000) {
      *err = at_line(path, value,
                     "box." + kind_name + "." + std::string(key.str()) + " must be a whole number from 1 to 10000");
      return false;
    }
    *field = static_cast<size_t>(*number);
  }
  return true;
}

// The [box.*] tables.
bool read_boxes(const std::string& path, const toml::node& node, GameSettings* settings, std::string* err) {
  const toml::table* boxes = node.as_table();
  if (!boxes) {
    *err = at_line(path, node, "box must be a table of kinds, as [box.message]");
    return false;
  }
  for (const auto& [key, value] : *boxes) {
    BoxKind kind;
    const std::string name(key.str());
    if (!box_kind_of_name(name, &kind)) {
      *err = at_line(path, value, "no box is called " + name + ": the boxes are message, e-mail, choice and name");
      return false;
    }
    const toml::table* table = value.as_table();
    if (!table) {
      *err = at_line(path, value, "box." + name + " must be a table, as [box." + name + "]");
      return false;
    }
    // The kind's numeric value is its index in settings->box, the same order find_boxes relies on
    // when it walks kBoxKinds.
    if (!read_box(path, name, *table, &settings->box[static_cast<size_t>(kind)], err)) return false;
  }
  return true;
}

// The [checks] table: each named check on (true) or off (false).
bool read_checks(const std::string& path, const toml::node& node, GameSettings* settings, std::string* err) {
  const toml::table* checks = node.as_table();
  if (!checks) {
    *err = at_line(path, node, "checks must be a table, as [checks]");
    return false;
  }
  // Set by the table's presence, so an empty [checks] counts as asked too.
  settings->checks.asked = true;
  for (const auto& [key, value] : *checks) {
    const std::string name(key.str());
    const std::optional<bool> on = value.value_exact<bool>();
    if (!on) {
      *err = at_line(path, value, "checks." + name + " must be true or false");
      return false;
    }
    if (!settings->checks.set(name, *on)) {
      std::string names;
      // Built from named_checks, so the message follows that list when a check is added.
      for (const NamedCheck& c : named_checks()) names += (names.empty() ? "" : ", ") + std::string(c.name);
      *err = at_line(path, value, "no check is called " + name + ": the checks are " + names);
      return false;
    }
  }
  return true;
}

// The file's sections, each with its reader.
struct Section {
  const char* name;
  // Takes the node and not a table, so each reader refuses a value of the wrong type, such as box
  // = 40, with its own message.
  bool (*read)(const std::string& path, const toml::node& node, GameSettings* settings, std::string* err);
};
// A new section needs its entry here, or parse_game_settings refuses it as unknown.
constexpr Section kSections[] = {
    {"box", read_boxes},
    {"checks", read_checks},
};

}  // namespace

bool parse_game_settings(std::string_view text, const std::string& path, GameSettings* settings,
                         std::string* err) {
  // The path only names the source; the text parsed is the one passed in.
  toml::parse_result parsed = toml::parse(text, path);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    *err = quoted(path) + " line " + std::to_string(error.source().begin.line) + ": " +
           std::string(error.description());
    return false;
  }
  for (const auto& [key, value] : parsed.table()) {
    const Section* section = nullptr;
    for (const Section& s : kSections) {
      if (key.str() == s.name) section = &s;
    }
    if (!section) {
      *err = at_line(path, value, "quarlen has no setting " + std::string(key.str()));
      return false;
    }
    if (!section->read(path, value, settings, err)) return false;
  }
  return true;
}

bool read_game_settings(const std::string& translations, GameSettings* settings, std::string* err) {
  *settings = GameSettings();
  // No translations means default settings, with path left empty and found false.
  if (translations.empty()) return true;
  // A single translation file takes the settings of the folder it is in.
  const std::string folder =
      is_folder(translations) ? translations : file_path(translations).parent_path().u8string();
  // For a bare "ch01.txt" the parent path is empty, and join_path then gives the file name alone,
  // looked for in the current folder.
  settings->path = join_path(folder, kSettingsFileName);
  FileStatus status;
  if (!get_file_status(settings->path, &status, err)) return false;
  // A missing file is no error: the defaults stand, and path still says where the file would be.
  if (!status.exists) return true;
  FileBytes bytes;
  if (!load_file(settings->path, "settings file", kSettingsSizeLimit, &bytes, &status, err)) return false;
  // Set before parsing, so found is true even for a file whose contents are refused.
  settings->found = true;
  return parse_game_settings(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size),
                             settings->path, settings, err);
}

bool find_boxes(const GameOptions& options, const Game& game, GameBoxes* boxes, std::string* err) {
  if (!read_game_settings(options.translations, &boxes->settings, err)) return false;
  // Each script's texts collected on its own, then taken in the scripts'
  // order: the same box for any number of jobs.
  std::vector<BoxLearner> learners(game.scripts.size());
  // One slot for each script, as with learners: a task writes only to its own index, so the tasks
  // need no lock.
  std::vector<std::string> errors(game.scripts.size());
  BoxLearner all;
  std::string first_error;
  run_in_order(
      game.scripts.size(), options.jobs,
      [&](size_t i) {
        FileBytes bytes;
        if (!read_script(game.scripts[i], &bytes, &errors[i])) return;
        learners[i].add_script(bytes.data(), collect_entries(bytes.data(), bytes.size));
      },
      [&](size_t i) {
        // Runs in the scripts' order, so the error kept is that of the first failing script by
        // name, whichever task failed first. The other scripts are still read before it is
        // returned.
        if (!errors[i].empty() && first_error.empty()) first_error = errors[i];
        all.merge(std::move(learners[i]));
      },
      [] {});
  if (!first_error.empty()) {
    *err = first_error;
    return false;
  }
  boxes->learned = all.learn();
  boxes->boxes = choose_boxes(boxes->learned, boxes->settings.box);
  // Has to follow choose_boxes, since the texts are held against the box finally chosen, not the
  // learned one.
  for (size_t k = 0; k < kBoxKindCount; ++k) boxes->outside[k] = all.outside(kBoxKinds[k], boxes->boxes.box[k]);
  return true;
}

}  // namespace quarlen
