// A power cut, and a kill, at every step of every command that writes.
//
// A double of the file steps (FileOps) logs each step a run takes, and a
// model of a file system replays the log. After a kill at step k every
// step up to k stands; after a power cut at step k, in the worst order the
// system may have written things, a file holds the bytes of its last flush
// and a folder the names of its last flush, a folder made by the run being
// there only where the one above it was flushed after. Each such state is
// rebuilt in a folder of its own, the files' times kept; a recovery alone
// must leave it as it was before the run or as the whole run leaves it
// (that one where the run had said it was done), byte for byte, with
// nothing staged and no journal, and the same command run again on it must
// give what the whole run gave. Beside those: a power cut at each step of
// that recovery (after a kill, what the killed run had not flushed lasts no
// more for it); while flushes taken on several threads at once end in any
// order; and after a run that was done, when later runs have flushed some
// of the folders it left changes in and not the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/folder_commit.h"
#include "app/quarlen.h"
#include "app/system.h"
#include "script/entries.h"
#include "tests/test_util.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

namespace fs = std::filesystem;

// ---- the log ----

// One step of a run, its places relative to the test's folder ("" for
// the folder itself).
struct Step {
  enum Kind { kCreate, kFlushFile, kRename, kLink, kRemove, kMakeFolder, kFlushFolder, kMadeAside };
  Kind kind;
  std::string place;
  std::string other;          // rename: where to; link: the new name
  std::string bytes;          // create: what the file holds
  fs::file_time_type time{};  // create: the file's time once made
  bool pooled = false;        // taken on another thread than the run's own, beside others
};

std::string shown_place(const std::string& place) { return place.empty() ? "." : place; }

std::string describe(const Step& step) {
  switch (step.kind) {
    case Step::kCreate:
      return "create " + step.place + " (" + std::to_string(step.bytes.size()) + " bytes)";
    case Step::kFlushFile:
      return "flush file " + step.place;
    case Step::kRename:
      return "rename " + step.place + " -> " + step.other;
    case Step::kLink:
      return "link " + step.place + " as " + step.other;
    case Step::kRemove:
      return "remove " + step.place;
    case Step::kMakeFolder:
      return "make folder " + step.place;
    case Step::kFlushFolder:
      return "flush folder " + shown_place(step.place);
    case Step::kMadeAside:
      return "folder made outside the steps: " + step.place;
  }
  return "?";
}

// The folders below `top`, relative to it, links not followed.
std::set<std::string> folders_below(const std::string& top) {
  std::set<std::string> folders;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(fs::path(top), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status().type() == fs::file_type::directory) {
      folders.insert(it->path().lexically_relative(fs::path(top)).generic_string());
    }
  }
  return folders;
}

// The system's steps with the flushes left out: the recovery and the runs
// that a test makes around the recorded one need their files, not their
// lasting, and a flush on this disk costs milliseconds. A flush still
// asks for its place to be there.
class UnflushedOps : public FileOps {
 public:
  bool create_file(const std::string& r, const std::string& p, const unsigned char* d, size_t n,
                   std::string* e) override {
    return real_->create_file(r, p, d, n, e);
  }
  bool flush_file(const std::string& r, const std::string& p, std::string* e) override { return there(r, p, e); }
  bool rename_file(const std::string& r, const std::string& f, const std::string& t, std::string* e) override {
    return real_->rename_file(r, f, t, e);
  }
  bool link_file(const std::string& r, const std::string& p, const std::string& l, std::string* e) override {
    return real_->link_file(r, p, l, e);
  }
  bool remove_file(const std::string& r, const std::string& p, std::string* e) override {
    return real_->remove_file(r, p, e);
  }
  bool make_folder(const std::string& r, const std::string& p, std::string* e) override {
    return real_->make_folder(r, p, e);
  }
  bool flush_folder(const std::string& r, const std::string& p, std::string* e) override { return there(r, p, e); }

 private:
  static bool there(const std::string& root, const std::string& relative, std::string* err) {
    PlaceStatus place;
    if (!get_place_status(root, relative, &place, err)) return false;
    if (!place.exists) *err = "no such file or folder";
    return place.exists;
  }
  FileOps* real_ = &file_ops();
};

// Puts a double in place of the system's steps for a scope.
struct UsingOps {
  explicit UsingOps(FileOps* ops) { set_file_ops(ops); }
  ~UsingOps() { set_file_ops(nullptr); }
};

// What the recording leaves out, as a build without that flush would.
struct Switches {
  bool drop_file_flushes = false;
  bool drop_folder_flushes = false;
};

// Takes every step through the system's own and logs it. One step at a
// time: the log is the order the steps were taken in. A folder that the
// run makes without a step (the root that open() makes) is logged, as
// made, before the step that follows it.
class RecordingOps : public FileOps {
 public:
  // `real` takes the steps: the system's own, or (for a recovery, whose
  // flushes only the log needs) a double.
  RecordingOps(std::string top, Switches switches, FileOps* real)
      : top_(std::move(top)), switches_(switches), real_(real), known_(folders_below(top_)) {}

  bool create_file(const std::string& r, const std::string& p, const unsigned char* d, size_t n,
                   std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->create_file(r, p, d, n, e)) return failed(e);
    Step step{Step::kCreate, place(r, p), "", std::string(reinterpret_cast<const char*>(d), n)};
    std::error_code ec;
    step.time = fs::last_write_time(fs::path(top_) / step.place, ec);
    logged(std::move(step));
    return true;
  }
  bool flush_file(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (switches_.drop_file_flushes) return true;
    if (!real_->flush_file(r, p, e)) return failed(e);
    logged(Step{Step::kFlushFile, place(r, p), "", ""});
    return true;
  }
  bool rename_file(const std::string& r, const std::string& f, const std::string& t, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->rename_file(r, f, t, e)) return failed(e);
    logged(Step{Step::kRename, place(r, f), place(r, t), ""});
    return true;
  }
  bool link_file(const std::string& r, const std::string& p, const std::string& l, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->link_file(r, p, l, e)) return failed(e);
    logged(Step{Step::kLink, place(r, p), place(r, l), ""});
    return true;
  }
  bool remove_file(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->remove_file(r, p, e)) return failed(e);
    logged(Step{Step::kRemove, place(r, p), "", ""});
    return true;
  }
  bool make_folder(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->make_folder(r, p, e)) return failed(e);
    logged(Step{Step::kMakeFolder, place(r, p), "", ""});
    known_.insert(log_.back().place);
    return true;
  }
  bool flush_folder(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (switches_.drop_folder_flushes) return true;
    if (!real_->flush_folder(r, p, e)) return failed(e);
    logged(Step{Step::kFlushFolder, place(r, p), "", ""});
    return true;
  }

  const std::vector<Step>& log() const { return log_; }
  // The steps that failed, and the places outside the test's folder.
  const std::vector<std::string>& trouble() const { return trouble_; }

 private:
  // `relative` below `root`, relative to the test's folder.
  std::string place(std::string root, const std::string& relative) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    const fs::path whole = (relative.empty() ? fs::path(root) : fs::path(root) / relative).lexically_normal();
    const fs::path inside = whole.lexically_relative(fs::path(top_));
    const std::string text = inside.generic_string();
    if (text.empty() || text == ".." || text.rfind("../", 0) == 0) {
      trouble_.push_back("a step outside the test's folder: " + whole.generic_string());
    }
    return text == "." ? std::string() : text;
  }

  void logged(Step step) {
    step.pooled = std::this_thread::get_id() != own_;
    log_.push_back(std::move(step));
  }

  void note_folders() {
    for (const std::string& folder : folders_below(top_)) {
      if (known_.insert(folder).second) log_.push_back(Step{Step::kMadeAside, folder, "", ""});
    }
  }

  bool failed(const std::string* err) {
    trouble_.push_back("a step failed: " + *err);
    return false;
  }

  const std::string top_;
  const Switches switches_;
  FileOps* const real_;
  const std::thread::id own_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::set<std::string> known_;
  std::vector<Step> log_;
  std::vector<std::string> trouble_;
};

// ---- the model ----

// A file as a state holds it.
struct Placed {
  size_t node = 0;  // names of one node are links of one file
  std::string bytes;
  fs::file_time_type time{};
};

// A folder's state: its folders (which may be empty) and its files.
struct State {
  std::set<std::string> folders;
  std::map<std::string, Placed> files;
};

// The test's folder as a file system of nodes (inodes): each file its
// bytes now and as last flushed, each folder its names now and as last
// flushed. Node 0 is the test's folder, which lasts whatever happens.
class Model {
 public:
  // What `top` holds before the run, all of it lasting.
  explicit Model(const std::string& top) {
    nodes_.emplace_back();
    nodes_[0].folder = true;
    scan(fs::path(top), 0);
  }

  // What `state` holds, all of it lasting: the disk after a power cut.
  explicit Model(const State& state) {
    nodes_.emplace_back();
    nodes_[0].folder = true;
    std::string err;
    for (const std::string& folder : state.folders) {
      Step made{Step::kMadeAside, folder, "", ""};
      apply(made, &err);
    }
    std::map<size_t, size_t> made;  // the state's nodes, as this model's
    for (const auto& [path, placed] : state.files) {
      size_t folder = 0;
      std::string leaf;
      parent_of(path, &folder, &leaf, &err);
      auto first = made.find(placed.node);
      if (first == made.end()) {
        Node file;
        file.bytes = file.lasting = placed.bytes;
        file.time = placed.time;
        nodes_.push_back(std::move(file));
        first = made.emplace(placed.node, nodes_.size() - 1).first;
      }
      nodes_[folder].names[leaf] = first->second;
    }
    for (Node& node : nodes_) node.lasting_names = node.names;
  }

  // Takes the step; false, with `err`, when the model cannot (a place
  // that it does not hold).
  bool apply(const Step& step, std::string* err) {
    size_t folder = 0;
    std::string leaf;
    switch (step.kind) {
      case Step::kCreate: {
        if (!parent_of(step.place, &folder, &leaf, err)) return false;
        if (nodes_[folder].names.count(leaf)) return fail(err, "it exists already", step);
        Node file;
        file.bytes = step.bytes;  // and nothing lasts of it yet
        file.time = step.time;
        nodes_.push_back(std::move(file));
        nodes_[folder].names[leaf] = nodes_.size() - 1;
        return true;
      }
      case Step::kFlushFile: {
        const size_t node = at(step.place);
        if (node == kNone || nodes_[node].folder) return fail(err, "no such file", step);
        nodes_[node].lasting = nodes_[node].bytes;
        return true;
      }
      case Step::kRename:
      case Step::kLink: {
        size_t to_folder = 0;
        std::string to_leaf;
        if (!parent_of(step.place, &folder, &leaf, err) || !parent_of(step.other, &to_folder, &to_leaf, err)) {
          return false;
        }
        auto from = nodes_[folder].names.find(leaf);
        if (from == nodes_[folder].names.end()) return fail(err, "no such file", step);
        const size_t node = from->second;
        if (step.kind == Step::kRename) nodes_[folder].names.erase(from);
        nodes_[to_folder].names[to_leaf] = node;
        return true;
      }
      case Step::kRemove:
        if (!parent_of(step.place, &folder, &leaf, err)) return false;
        if (!nodes_[folder].names.erase(leaf)) return fail(err, "no such file", step);
        return true;
      case Step::kMakeFolder:
      case Step::kMadeAside: {
        if (!parent_of(step.place, &folder, &leaf, err)) return false;
        if (nodes_[folder].names.count(leaf)) return fail(err, "it exists already", step);
        Node made;
        made.folder = true;  // and no name in it lasts yet
        nodes_.push_back(std::move(made));
        nodes_[folder].names[leaf] = nodes_.size() - 1;
        return true;
      }
      case Step::kFlushFolder: {
        const size_t node = at(step.place);
        if (node == kNone || !nodes_[node].folder) return fail(err, "no such folder", step);
        nodes_[node].lasting_names = nodes_[node].names;
        return true;
      }
    }
    return fail(err, "an unknown step", step);
  }

  // What the folder holds now: after a kill, all of it.
  State now() const {
    State state;
    walk(0, "", false, &state);
    return state;
  }

  // What a power cut now leaves, the worst the system may do: what lasts
  // of each folder reached through what lasts of the one above it; of the
  // folders in `landed` (flushed by a later run), the names they have now.
  State after_power_cut(const std::set<size_t>& landed = {}) const {
    State state;
    walk(0, "", true, &state, &landed);
    return state;
  }

  // The folders reached now whose names have changed since their last
  // flush.
  std::vector<size_t> pending_folders() const {
    std::vector<size_t> pending;
    std::vector<size_t> folders = {0};
    while (!folders.empty()) {
      const size_t folder = folders.back();
      folders.pop_back();
      if (nodes_[folder].names != nodes_[folder].lasting_names) pending.push_back(folder);
      for (const auto& [leaf, id] : nodes_[folder].names) {
        if (nodes_[id].folder) folders.push_back(id);
      }
    }
    std::sort(pending.begin(), pending.end());
    return pending;
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  struct Node {
    bool folder = false;
    std::string bytes, lasting;  // a file's
    fs::file_time_type time{};
    std::map<std::string, size_t> names, lasting_names;  // a folder's
  };

  void scan(const fs::path& path, size_t folder) {
    for (const fs::directory_entry& item : fs::directory_iterator(path)) {
      Node node;
      const std::string leaf = item.path().filename().generic_string();
      if (item.symlink_status().type() == fs::file_type::directory) {
        node.folder = true;
        nodes_.push_back(node);
        const size_t id = nodes_.size() - 1;
        nodes_[folder].names[leaf] = nodes_[folder].lasting_names[leaf] = id;
        scan(item.path(), id);
        nodes_[id].lasting_names = nodes_[id].names;
        continue;
      }
      node.bytes = node.lasting = testing::read_file(item.path().string());
      node.time = fs::last_write_time(item.path());
      nodes_.push_back(std::move(node));
      nodes_[folder].names[leaf] = nodes_[folder].lasting_names[leaf] = nodes_.size() - 1;
    }
  }

  static bool fail(std::string* err, const std::string& why, const Step& step) {
    *err = "the model cannot take the step " + describe(step) + ": " + why;
    return false;
  }

  size_t at(const std::string& place) const {
    size_t node = 0;
    size_t start = 0;
    while (start < place.size()) {
      size_t slash = place.find('/', start);
      if (slash == std::string::npos) slash = place.size();
      if (!nodes_[node].folder) return kNone;
      auto it = nodes_[node].names.find(place.substr(start, slash - start));
      if (it == nodes_[node].names.end()) return kNone;
      node = it->second;
      start = slash + 1;
    }
    return node;
  }

  bool parent_of(const std::string& place, size_t* folder, std::string* leaf, std::string* err) const {
    const size_t slash = place.rfind('/');
    *folder = slash == std::string::npos ? 0 : at(place.substr(0, slash));
    *leaf = slash == std::string::npos ? place : place.substr(slash + 1);
    if (*folder == kNone || !nodes_[*folder].folder || leaf->empty()) {
      *err = "the model has no folder for " + place;
      return false;
    }
    return true;
  }

  void walk(size_t folder, const std::string& prefix, bool lasting, State* state,
            const std::set<size_t>* landed = nullptr) const {
    const Node& f = nodes_[folder];
    for (const auto& [leaf, id] : lasting && !(landed && landed->count(folder)) ? f.lasting_names : f.names) {
      const std::string path = prefix + leaf;
      const Node& node = nodes_[id];
      if (node.folder) {
        state->folders.insert(path);
        walk(id, path + "/", lasting, state, landed);
      } else {
        state->files[path] = Placed{id, lasting ? node.lasting : node.bytes, node.time};
      }
    }
  }

  std::vector<Node> nodes_;
};

// ---- folders on the disk ----

// Every file below `top` with its bytes, by its path relative to it.
// Empty folders are left out: a folder made for a run that a cut leaves
// empty holds nothing a run reads, and a state is compared by its files.
using Files = std::map<std::string, std::string>;

Files files_below(const std::string& top) {
  Files files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(fs::path(top), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status().type() == fs::file_type::regular) {
      files[it->path().lexically_relative(fs::path(top)).generic_string()] =
          testing::read_file(it->path().string());
    }
  }
  return files;
}

Files files_of(const State& state) {
  Files files;
  for (const auto& [path, placed] : state.files) files[path] = placed.bytes;
  return files;
}

// Makes `state` in the new folder `top`: its folders, its files with their
// times, the names of one file as links of one file.
void rebuild(const State& state, const std::string& top) {
  fs::create_directories(fs::path(top));
  for (const std::string& folder : state.folders) fs::create_directories(fs::path(top) / folder);
  std::map<size_t, fs::path> made;
  for (const auto& [path, placed] : state.files) {
    const fs::path where = fs::path(top) / path;
    auto first = made.find(placed.node);
    if (first != made.end()) {
      fs::create_hard_link(first->second, where);
      continue;
    }
    testing::write_file(where.string(), placed.bytes);
    fs::last_write_time(where, placed.time);
    made[placed.node] = where;
  }
}

// A short sight of bytes: printable ASCII as it is, the rest as \xNN.
std::string glimpse(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < 48; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return bytes.size() > 48 ? out + "..." : out;
}

std::string listing(const Files& files) {
  std::string text;
  for (const auto& [path, bytes] : files) {
    text += "    " + path + " (" + std::to_string(bytes.size()) + " bytes): " + glimpse(bytes) + "\n";
  }
  return text.empty() ? "    (no files)\n" : text;
}

// How `got` differs from `want`, file by file.
std::string difference(const Files& got, const Files& want) {
  std::string text;
  for (const auto& [path, bytes] : got) {
    auto w = want.find(path);
    if (w == want.end()) {
      text += "    " + path + ": not wanted\n";
    } else if (w->second != bytes) {
      text += "    " + path + ": other bytes: " + glimpse(bytes) + "\n";
    }
  }
  for (const auto& [path, bytes] : want) {
    if (!got.count(path)) text += "    " + path + ": missing\n";
  }
  return text;
}

// A folder of its own for each state.
std::string fresh_folder(const std::string& what) {
  static std::atomic<unsigned> serial{0};
  return resolved_path(::testing::TempDir()) + "/quarlen-power-" + what + "-" + std::to_string(process_id()) +
         "-" + std::to_string(serial++);
}

void remove_folder(const std::string& top) {
  std::error_code ignored;
  fs::remove_all(fs::path(top), ignored);
}

// ---- the runs ----

// A run of quarlen whose power is cut: what is there before it, the
// command line ("@" opening an argument stands for the run's folder) and
// the folder the command commits to, relative to the run's folder.
struct WritingRun {
  std::string what;
  std::function<void(const std::string& top)> prepare;
  std::vector<std::string> args;
  std::string commit_root;
};

testing::ProgramResult quarlen_in(const std::string& top, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"quarlen"};
  for (const std::string& a : args) argv.push_back(!a.empty() && a[0] == '@' ? top + a.substr(1) : a);
  return testing::run_captured(run_quarlen, argv);
}

// What checking a run found.
struct Verdict {
  size_t steps = 0;     // the run's steps (N)
  size_t prefixes = 0;  // the states after a kill or a power cut at each of its prefixes, 2 (N + 1)
  size_t more = 0;      // the states of cuts beside those: during a recovery, concurrent flushes, later flushes
  size_t rebuilt = 0;   // of all those, the states not met before in the run, each rebuilt and recovered
  std::vector<std::string> faults;
};

// A state as one string: its folders, its files with their bytes and
// times, and which names are one file; with `nodes`, each file's node,
// which a run's models share.
std::string key_of(const State& state, bool nodes = false) {
  std::string key;
  for (const std::string& folder : state.folders) key += "d " + folder + "\n";
  std::map<size_t, std::string> first;
  for (const auto& [path, placed] : state.files) {
    const std::string as = nodes ? std::to_string(placed.node) : first.emplace(placed.node, path).first->second;
    key += "f " + path + "\n" + as + "\n" + std::to_string(placed.time.time_since_epoch().count()) + " " +
           std::to_string(placed.bytes.size()) + "\n" + placed.bytes + "\n";
  }
  return key;
}

std::string steps_text(const std::vector<Step>& log, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += "    " + std::to_string(i + 1) + ". " + describe(log[i]) + "\n";
  return text;
}

// What is left after a recovery that must not be: a staged file or a journal.
std::string leftovers(const Files& files) {
  std::string text;
  for (const auto& [path, bytes] : files) {
    const std::string leaf = fs::path(path).filename().generic_string();
    if (is_staged_name(leaf) || leaf == kJournalName) text += "  left after the recovery: " + path + "\n";
  }
  return text;
}

// Checks one recorded run: every state a kill or a power cut may leave,
// each rebuilt, recovered and compared; the run again on each.
class RunCheck {
 public:
  RunCheck(const WritingRun& run, Switches switches, bool first_fault, Verdict* verdict)
      : run_(run), switches_(switches), first_fault_(first_fault), verdict_(*verdict) {}

  void check() {
    const std::string top = fresh_folder("run");
    fs::create_directories(fs::path(top));
    if (record(top)) check_states();
    remove_folder(top);
  }

 private:
  // Prepares the run's folder, records the run and replays its log into
  // the model's states; false, with the fault, when the run or the log
  // does not hold.
  bool record(const std::string& top) {
    {
      UnflushedOps unflushed;
      UsingOps using_ops(&unflushed);
      run_.prepare(top);
    }
    before_ = files_below(top);
    models_.emplace_back(top);
    RecordingOps recording(top, switches_, &file_ops());
    testing::ProgramResult result;
    {
      UsingOps using_ops(&recording);
      result = quarlen_in(top, run_.args);
    }
    after_ = files_below(top);
    log_ = recording.log();
    verdict_.steps = log_.size();
    if (result.status != 0) fault("the run gave " + std::to_string(result.status) + ":\n" + result.err);
    for (const std::string& t : recording.trouble()) fault(t);
    if (after_ == before_) fault("the run changed nothing");
    for (const Step& step : log_) {
      std::string err;
      models_.push_back(models_.back());
      if (!models_.back().apply(step, &err)) {
        fault(err);
        break;
      }
    }
    // The log must be the whole run: what it replays to is what the run left.
    if (verdict_.faults.empty() && files_of(models_.back().now()) != after_) {
      fault("the log replays to other files than the run left (a step past FileOps?):\n" +
            difference(files_of(models_.back().now()), after_));
    }
    return verdict_.faults.empty();
  }

  void check_states() {
    const size_t n = log_.size();
    for (size_t k = 0; k <= n && !stop(); ++k) {
      const std::string at = " after step " + std::to_string(k) + " of " + std::to_string(n);
      check_state("killed" + at, steps_text(log_, 0, k), models_[k], true, {}, k == n, false);
      check_state("power cut" + at, steps_text(log_, 0, k), models_[k], false, {}, k == n, false);
      verdict_.prefixes += 2;
    }
    // Flushes taken on several threads at once end in any order: a cut
    // may come when any of them are done, not only the first ones.
    for (size_t a = 0; a < n && !stop();) {
      size_t b = a + 1;
      const bool flush = log_[a].kind == Step::kFlushFile || log_[a].kind == Step::kFlushFolder;
      while (flush && log_[a].pooled && b < n && log_[b].kind == log_[a].kind && log_[b].pooled) ++b;
      for (unsigned done = 1; b - a > 1 && b - a < 8 && done + 1 < (1u << (b - a)) && !stop(); ++done) {
        if ((done & (done + 1)) == 0) continue;  // the first ones: a prefix, checked already
        Model model = models_[a];
        std::string which;
        for (size_t i = a; i < b; ++i) {
          if (!(done >> (i - a) & 1)) continue;
          std::string err;
          model.apply(log_[i], &err);
          which += " " + std::to_string(i + 1);
        }
        check_state("power cut during the flushes of steps " + std::to_string(a + 1) + " to " + std::to_string(b) +
                        ", when only step(s)" + which + " of them had ended",
                    steps_text(log_, 0, b), model, false, {}, false, true);
      }
      a = b;
    }
    // The run is done; later runs flush some of the folders it wrote, not
    // others: each such folder's names as they are now, the rest's as at
    // their last flush.
    const std::vector<size_t> pending = models_[n].pending_folders();
    for (unsigned landed = 1; pending.size() < 8 && landed < (1u << pending.size()) && !stop(); ++landed) {
      std::set<size_t> folders;
      for (size_t i = 0; i < pending.size(); ++i) {
        if (landed >> i & 1) folders.insert(pending[i]);
      }
      check_state("power cut after the run, when later runs had flushed " + std::to_string(folders.size()) +
                      " of the " + std::to_string(pending.size()) + " folders it left changes in",
                  steps_text(log_, 0, n), models_[n], false, folders, true, true);
    }
  }

  bool stop() const { return first_fault_ && !verdict_.faults.empty(); }

  void fault(const std::string& text) { verdict_.faults.push_back(run_.what + ": " + text); }

  // Checks the state that `model` gives: after a kill (`killed`) all of
  // it, else what a power cut leaves, the folders in `landed` flushed
  // later. `steps` are those of the run up to it; when the run was done,
  // the state must recover to the new one. Then the recovery's own steps
  // are cut in their turn.
  void check_state(const std::string& how, const std::string& steps, const Model& model, bool killed,
                   const std::set<size_t>& landed, bool done, bool beside) {
    if (beside) ++verdict_.more;
    const State state = killed ? model.now() : model.after_power_cut(landed);
    // After a kill, what lasts of the state matters too: the recovery's
    // own cuts go on from it.
    const std::string key =
        killed ? "killed\n" + key_of(state, true) + "lasting\n" + key_of(model.after_power_cut(), true)
               : "cut\n" + key_of(state);
    if (!met_.insert(key + (done ? "done" : "")).second) return;
    ++verdict_.rebuilt;
    const std::string top = fresh_folder("state");
    rebuild(state, top);
    std::string fault_text, lines, err;
    // The recovery is recorded too: a power cut may come while it works.
    UnflushedOps unflushed;
    RecordingOps recording(top, Switches{}, &unflushed);
    {
      UsingOps using_ops(&recording);
      FolderCommit recovery(top + "/" + run_.commit_root);
      if (!recovery.open(&lines, &err)) fault_text += "  the recovery failed: " + err + "\n";
    }
    for (const std::string& t : recording.trouble()) fault_text += "  in the recovery, " + t + "\n";
    const Files recovered = files_below(top);
    fault_text += leftovers(recovered);
    if (done && recovered != after_) {
      fault_text += "  the run was done, but after the recovery the folder is not the new one:\n" +
                    difference(recovered, after_);
    } else if (recovered != before_ && recovered != after_) {
      fault_text += "  after the recovery the folder is neither the old one nor the new one; against the old:\n" +
                    difference(recovered, before_) + "  against the new:\n" + difference(recovered, after_);
    }
    if (fault_text.empty()) {
      UsingOps using_ops(&unflushed);
      const testing::ProgramResult again = quarlen_in(top, run_.args);
      const Files rerun = files_below(top);
      if (again.status != 0) {
        fault_text += "  the run again gave " + std::to_string(again.status) + ": " + again.err;
      }
      if (rerun != after_) fault_text += "  the run again gave other files:\n" + difference(rerun, after_);
    }
    remove_folder(top);
    if (!fault_text.empty()) {
      fault(how + ":\n" + fault_text +
            "  the recovery said: " + (lines.empty() ? std::string("nothing\n") : lines) + "  the steps:\n" +
            steps + "  the folder held:\n" + listing(files_of(state)));
      return;
    }
    // A power cut at each step of the recovery: after a kill the folder's
    // model goes on (what the run did that lasts not yet, lasts not yet);
    // after a power cut the folder as rebuilt lasts whole.
    const std::vector<Step>& log = recording.log();
    Model next = killed ? model : Model(state);
    for (size_t j = 0; j < log.size() && !stop(); ++j) {
      std::string apply_err;
      if (!next.apply(log[j], &apply_err)) {
        fault(how + ", then in the recovery: " + apply_err);
        return;
      }
      check_cut_recovery(how, steps, log, j + 1, next.after_power_cut(), recovered, state);
    }
  }

  // Checks the state a power cut at step `j` of the recovery `log` leaves:
  // a recovery again must leave the old or the new folder, and, at its
  // end, what the first recovery left.
  void check_cut_recovery(const std::string& how, const std::string& steps, const std::vector<Step>& log, size_t j,
                          const State& state, const Files& recovered, const State& first) {
    ++verdict_.more;
    const bool done = j == log.size();
    if (!met_.insert("again\n" + key_of(state) + (done ? "recovered\n" + key_of(first) : "")).second) return;
    ++verdict_.rebuilt;
    const std::string top = fresh_folder("state");
    rebuild(state, top);
    std::string fault_text, lines, err;
    {
      UnflushedOps unflushed;
      UsingOps using_ops(&unflushed);
      FolderCommit recovery(top + "/" + run_.commit_root);
      if (!recovery.open(&lines, &err)) fault_text += "  the recovery failed: " + err + "\n";
    }
    const Files again = files_below(top);
    remove_folder(top);
    fault_text += leftovers(again);
    if (done && again != recovered) {
      fault_text += "  the recovery was done, but after another the folder is not what it left:\n" +
                    difference(again, recovered);
    } else if (again != before_ && again != after_) {
      fault_text +=
          "  after another recovery the folder is neither the old one nor the new one; against the old:\n" +
          difference(again, before_) + "  against the new:\n" + difference(again, after_);
    }
    if (!fault_text.empty()) {
      fault(how + ", then a power cut after step " + std::to_string(j) + " of the recovery's " +
            std::to_string(log.size()) + ":\n" + fault_text + "  the second recovery said: " +
            (lines.empty() ? std::string("nothing\n") : lines) + "  the run's steps:\n" + steps +
            "  the folder held after them:\n" + listing(files_of(first)) + "  the recovery's steps:\n" +
            steps_text(log, 0, j) + "  the folder held after the cut:\n" + listing(files_of(state)));
    }
  }

  const WritingRun& run_;
  const Switches switches_;
  const bool first_fault_;
  Verdict& verdict_;
  Files before_, after_;
  std::vector<Step> log_;
  std::vector<Model> models_;  // after 0..N steps
  std::set<std::string> met_;
};

// Records the run, then checks every state it may leave; with
// `first_fault`, stops at the first fault.
Verdict check_run(const WritingRun& run, Switches switches = {}, bool first_fault = false) {
  Verdict verdict;
  RunCheck(run, switches, first_fault, &verdict).check();
  return verdict;
}

// ---- the game ----

// Records padded with NULs to a room of `room` bytes, so that
// translations longer than the text fit.
std::string said(const std::string& text, int room) {
  return testing::word(text, room) + std::string(room - text.size() - 1, '\0');
}
std::string speaker(const std::string& name, int room) {
  return testing::name(name, room) + std::string(room - name.size() - 1, '\0');
}
std::string mail(const std::string& text, int room) {
  return testing::email(text, room) + std::string(room - text.size() - 1, '\0');
}
std::string option(const std::string& text, int room) {
  return testing::choice(text, room) + std::string(room - text.size() - 1, '\0');
}

// The small game: a script at the top and two in a folder, as it was and
// as an update changes it (a text changed, one gone, entries added).
struct Script {
  const char* name;
  std::string v1, v2;
};

const std::vector<Script>& game_scripts() {
  static const std::vector<Script> scripts = {
      {"top.s",
       testing::script_head() + speaker("Misaki", 20) + said("Hello", 24) + said("Bye", 24) +
           option("Go left", 24),
       testing::script_head() + speaker("Misaki", 20) + said("Hello", 24) + said("Bye", 24) +
           option("Go left", 24) + said("New line", 24)},
      {"scenario/ch01.s",
       testing::script_head() + speaker("Ken", 20) + said("Morning", 32) + mail("A mail", 32) + said("Hello", 24) +
           said("Bye", 24) + said("Night", 24),
       testing::script_head() + speaker("Ken", 20) + said("Good morning", 32) + mail("A mail", 32) +
           said("Hello", 24) + said("Bye", 24) + said("Later", 24)},
      {"scenario/ch02.s", testing::script_head() + said("Rain", 24) + said("Hello", 24),
       testing::script_head() + said("Rain", 24) + said("Hello", 24)},
  };
  return scripts;
}

void write_game(const std::string& top, bool updated) {
  for (const Script& s : game_scripts()) {
    fs::create_directories((fs::path(top) / "game" / s.name).parent_path());
    testing::write_file(top + "/game/" + s.name, updated ? s.v2 : s.v1);
  }
}

// A translation of an entry, by its place in the script: its text and
// its speaker's name, each left out when empty.
struct Done {
  size_t entry;
  std::u16string text, name;
};

// The translation file of `format` for the script `name` as it was,
// holding `done`.
std::string translated(TranslationFormat format, const Script& script, const std::vector<Done>& done) {
  const auto* data = reinterpret_cast<const unsigned char*>(script.v1.data());
  std::vector<Translation> translations(collect_entries(data, script.v1.size()).size());
  for (const Done& d : done) {
    translations.at(d.entry).has_text = !d.text.empty();
    translations[d.entry].text = d.text;
    translations[d.entry].has_name = !d.name.empty();
    translations[d.entry].name = d.name;
  }
  std::string file;
  std::vector<Problem> problems;
  EXPECT_TRUE(
      compose_translation_file(format, data, script.v1.size(), script.name, translations, &file, &problems));
  EXPECT_TRUE(problems.empty());
  return file;
}

// A JSON file as a tool hands it back that keeps only names and messages.
std::string without_references(const std::string& file) {
  nlohmann::ordered_json objects = nlohmann::ordered_json::parse(file);
  std::string out = "[\n";
  for (size_t i = 0; i < objects.size(); ++i) {
    objects[i].erase("source");
    objects[i].erase("label");
    out += "  " + objects[i].dump() + (i + 1 < objects.size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

// The translation file's path of a script below TRANSLATIONS.
std::string translation_path(const std::string& root, const Script& script, TranslationFormat format) {
  std::string stem = script.name;
  stem.resize(stem.size() - 2);
  return root + "/" + stem + format_extension(format);
}

// Some of the game translated, an entry of each script's first version
// at a time: a text whose script changes, one that goes, a speaker.
const std::vector<std::vector<Done>>& some_done() {
  static const std::vector<std::vector<Done>> done = {
      {{0, u"Bonjour", u"Misaki-san"}, {1, u"Salut", u""}},
      {{0, u"Bon matin", u"Ken-kun"}, {2, u"Coucou", u""}, {4, u"Bonne nuit", u""}},
      {},
  };
  return done;
}

void expect_sound(const WritingRun& run, const Verdict& verdict) {
  EXPECT_GT(verdict.steps, 0u);
  const std::string line = "[ power cut ] " + run.what + ": " + std::to_string(verdict.steps) + " steps, " +
                           std::to_string(verdict.prefixes) + " states at its prefixes and " +
                           std::to_string(verdict.more) + " more; " + std::to_string(verdict.rebuilt) +
                           " distinct ones rebuilt and recovered\n";
  std::fputs(line.c_str(), stdout);
  for (const std::string& fault : verdict.faults) ADD_FAILURE() << fault;
}

std::vector<TranslationFormat> formats() {
  return std::vector<TranslationFormat>(std::begin(kTranslationFormats), std::end(kTranslationFormats));
}

// A fresh extract of `format`; with `where` "missing/tr" its folder and
// the one above are made, with "empty" TRANSLATIONS is there, empty.
WritingRun fresh_extract(TranslationFormat format, const std::string& where) {
  const bool empty = where == "empty";
  const std::string tr = empty ? "tr" : where;
  return WritingRun{std::string("extract --format ") + format_name(format) + " into " +
                        (empty ? "an empty" : "a missing") + " " + tr,
                    [=](const std::string& top) {
                      write_game(top, false);
                      if (empty) fs::create_directories(fs::path(top) / tr);
                    },
                    {"extract", "--format", format_name(format), "@/game", "@/" + tr},
                    tr};
}

// The merge of an extract after the game's update, its files partly
// translated; a JSON file handed back without "source" and "label", to be
// paired by its record, when `bare`.
WritingRun merging_extract(TranslationFormat format, bool bare) {
  return WritingRun{
      std::string("extract merging ") + format_name(format) + (bare ? " without references" : ""),
      [=](const std::string& top) {
        write_game(top, false);
        ASSERT_EQ(quarlen_in(top, {"extract", "--format", format_name(format), "@/game", "@/tr"}).status, 0);
        const std::vector<Script>& scripts = game_scripts();
        for (size_t i = 0; i < scripts.size(); ++i) {
          if (some_done()[i].empty()) continue;
          const std::string file = translated(format, scripts[i], some_done()[i]);
          testing::write_file(translation_path(top + "/tr", scripts[i], format),
                              bare ? without_references(file) : file);
        }
        write_game(top, true);
      },
      {"extract", "@/game", "@/tr"},
      "tr"};
}

// Other translations of the first version, for a second insert.
const std::vector<std::vector<Done>>& other_done() {
  static const std::vector<std::vector<Done>> done = {
      {{0, u"Salut", u"Misa"}, {2, u"A gauche", u""}},
      {{0, u"Buongiorno", u""}, {3, u"Ciao", u""}},
      {{0, u"Pluie", u""}},
  };
  return done;
}

// Writes the translation files of the game's first version, each of its
// format, holding `done`.
void write_translations(const std::string& top, const std::vector<TranslationFormat>& formats,
                        const std::vector<std::vector<Done>>& done) {
  const std::vector<Script>& scripts = game_scripts();
  for (size_t i = 0; i < scripts.size(); ++i) {
    const std::string path = translation_path(top + "/tr", scripts[i], formats[i]);
    fs::create_directories(fs::path(path).parent_path());
    testing::write_file(path, translated(formats[i], scripts[i], done[i]));
  }
}

// The new scripts put into NEW: missing, or holding those of an earlier
// insert of other translations.
WritingRun insert_run(bool older) {
  return WritingRun{std::string("insert into ") + (older ? "a NEW of older new scripts" : "a missing NEW"),
                    [=](const std::string& top) {
                      const std::vector<TranslationFormat> txt(3, TranslationFormat::kText);
                      write_game(top, false);
                      if (older) {
                        write_translations(top, txt, other_done());
                        ASSERT_EQ(quarlen_in(top, {"insert", "@/game", "@/tr", "@/new"}).status, 0);
                      }
                      write_translations(top, txt, some_done());
                    },
                    {"insert", "@/game", "@/tr", "@/new"},
                    "new"};
}

// A fill of the texts that one script translates into the two others,
// each file of its format.
WritingRun fill_run(const std::vector<TranslationFormat>& formats) {
  std::string what = "fill of";
  for (TranslationFormat format : formats) what += std::string(" ") + format_name(format);
  return WritingRun{what,
                    [=](const std::string& top) {
                      write_game(top, false);
                      // ch01 translates "Hello" and "Bye", which top.s has too,
                      // and ch02.s has "Hello".
                      write_translations(top, formats, {{}, {{2, u"Coucou", u""}, {3, u"Ciao", u""}}, {}});
                    },
                    {"fill", "@/game", "@/tr"},
                    "tr"};
}

std::vector<WritingRun> insert_runs() { return {insert_run(false), insert_run(true)}; }

std::vector<WritingRun> fill_runs() {
  using F = TranslationFormat;
  std::vector<WritingRun> runs = {fill_run({F::kText, F::kPo, F::kJson})};
#if QUARLEN_XLSX
  runs.push_back(fill_run({F::kXlsx, F::kText, F::kXliff}));
#else
  runs.push_back(fill_run({F::kXliff, F::kText, F::kJson}));
#endif
  return runs;
}

std::vector<WritingRun> fresh_extracts() {
  std::vector<WritingRun> runs;
  for (TranslationFormat format : formats()) {
    for (const char* where : {"tr", "out/tr", "empty"}) runs.push_back(fresh_extract(format, where));
  }
  return runs;
}

std::vector<WritingRun> merging_extracts() {
  std::vector<WritingRun> runs;
  for (TranslationFormat format : formats()) runs.push_back(merging_extract(format, false));
  runs.push_back(merging_extract(TranslationFormat::kJson, true));
  return runs;
}

void expect_all_sound(const std::vector<WritingRun>& runs) {
  for (const WritingRun& run : runs) {
    SCOPED_TRACE(run.what);
    expect_sound(run, check_run(run));
  }
}

TEST(PowerCut, FreshExtractInEveryFormat) { expect_all_sound(fresh_extracts()); }

TEST(PowerCut, MergingExtractInEveryFormat) { expect_all_sound(merging_extracts()); }

TEST(PowerCut, InsertIntoAMissingOrAnOlderNew) { expect_all_sound(insert_runs()); }

TEST(PowerCut, FillOfSeveralFiles) { expect_all_sound(fill_runs()); }

// The test's own power: without the flushes of the files, or of the
// folders, some run is found to leave a folder neither old nor new.
void expect_caught(Switches switches) {
  std::vector<WritingRun> runs = fresh_extracts();
  for (std::vector<WritingRun> more : {merging_extracts(), insert_runs(), fill_runs()}) {
    runs.insert(runs.end(), more.begin(), more.end());
  }
  size_t caught = 0;
  for (const WritingRun& run : runs) {
    const Verdict verdict = check_run(run, switches, true);
    if (verdict.faults.empty()) continue;
    if (caught++ == 0) std::fputs(("[ power cut ] the first fault found:\n" + verdict.faults[0]).c_str(), stdout);
  }
  const std::string line =
      "[ power cut ] caught in " + std::to_string(caught) + " of " + std::to_string(runs.size()) + " runs\n";
  std::fputs(line.c_str(), stdout);
  EXPECT_GT(caught, 0u);
}

TEST(PowerCut, ABuildWithoutTheFlushesOfFilesIsCaught) { expect_caught(Switches{true, false}); }

TEST(PowerCut, ABuildWithoutTheFlushesOfFoldersIsCaught) { expect_caught(Switches{false, true}); }

}  // namespace
}  // namespace quarlen
