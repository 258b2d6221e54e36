// A power cut, and a kill, at every step of every command that writes.
//
// A double of the file steps (FileOps) records each step a run takes, and
// a model of a file system replays the log: after a kill at step k every
// step up to k stands; after a power cut at step k, in the worst order the
// system may have written things, a file holds the bytes of its last flush
// and a folder the names of its last flush. Each such state is rebuilt in a
// folder of its own, with the files' times; a run's recovery alone must
// leave it as it was before the run or as the whole run leaves it, byte for
// byte, and the same command run again on it must give what the whole run
// gave.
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
  std::string other;  // rename: where to; link: the new name
  std::string bytes;  // create: what the file holds
  fs::file_time_type time{};  // create: the file's time once made
};

std::string shown_place(const std::string& place) { return place.empty() ? "." : place; }

std::string describe(const Step& step) {
  switch (step.kind) {
    case Step::kCreate:
      return "create " + step.place + " (" + std::to_string(step.bytes.size()) + " bytes)";
    case Step::kFlushFile: return "flush file " + step.place;
    case Step::kRename: return "rename " + step.place + " -> " + step.other;
    case Step::kLink: return "link " + step.place + " as " + step.other;
    case Step::kRemove: return "remove " + step.place;
    case Step::kMakeFolder: return "make folder " + step.place;
    case Step::kFlushFolder: return "flush folder " + shown_place(step.place);
    case Step::kMadeAside: return "folder made outside the steps: " + step.place;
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
  bool flush_folder(const std::string& r, const std::string& p, std::string* e) override {
    return there(r, p, e);
  }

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
  size_t drop_flush = static_cast<size_t>(-1);
};

// Takes every step through the system's own and logs it. One step at a
// time: the log is the order the steps were taken in. A folder that the
// run makes without a step (the root that open() makes) is logged, as
// made, before the step that follows it.
class RecordingOps : public FileOps {
 public:
  RecordingOps(std::string top, Switches switches)
      : top_(std::move(top)), switches_(switches), known_(folders_below(top_)) {}

  bool create_file(const std::string& r, const std::string& p, const unsigned char* d, size_t n,
                   std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->create_file(r, p, d, n, e)) return failed(e);
    Step step{Step::kCreate, place(r, p), "", std::string(reinterpret_cast<const char*>(d), n)};
    std::error_code ec;
    step.time = fs::last_write_time(fs::path(top_) / step.place, ec);
    log_.push_back(std::move(step));
    return true;
  }
  bool flush_file(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (switches_.drop_file_flushes || flushes_++ == switches_.drop_flush) return true;
    if (!real_->flush_file(r, p, e)) return failed(e);
    log_.push_back(Step{Step::kFlushFile, place(r, p), "", ""});
    return true;
  }
  bool rename_file(const std::string& r, const std::string& f, const std::string& t, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->rename_file(r, f, t, e)) return failed(e);
    log_.push_back(Step{Step::kRename, place(r, f), place(r, t), ""});
    return true;
  }
  bool link_file(const std::string& r, const std::string& p, const std::string& l, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->link_file(r, p, l, e)) return failed(e);
    log_.push_back(Step{Step::kLink, place(r, p), place(r, l), ""});
    return true;
  }
  bool remove_file(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->remove_file(r, p, e)) return failed(e);
    log_.push_back(Step{Step::kRemove, place(r, p), "", ""});
    return true;
  }
  bool make_folder(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (!real_->make_folder(r, p, e)) return failed(e);
    log_.push_back(Step{Step::kMakeFolder, place(r, p), "", ""});
    known_.insert(log_.back().place);
    return true;
  }
  bool flush_folder(const std::string& r, const std::string& p, std::string* e) override {
    std::lock_guard<std::mutex> lock(mutex_);
    note_folders();
    if (switches_.drop_folder_flushes || flushes_++ == switches_.drop_flush) return true;
    if (!real_->flush_folder(r, p, e)) return failed(e);
    log_.push_back(Step{Step::kFlushFolder, place(r, p), "", ""});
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
  FileOps* real_ = &file_ops();
  std::mutex mutex_;
  size_t flushes_ = 0;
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
  // of each folder reached through what lasts of the one above it.
  State after_power_cut() const {
    State state;
    walk(0, "", true, &state);
    return state;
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

  void walk(size_t folder, const std::string& prefix, bool lasting, State* state) const {
    const Node& f = nodes_[folder];
    for (const auto& [leaf, id] : lasting ? f.lasting_names : f.names) {
      const std::string path = prefix + leaf;
      const Node& node = nodes_[id];
      if (node.folder) {
        state->folders.insert(path);
        walk(id, path + "/", lasting, state);
      } else {
        state->files[path] = Placed{id, lasting ? node.lasting : node.bytes, node.time};
      }
    }
  }

  std::vector<Node> nodes_;
};

// ---- folders on the disk ----

// Every file below `top` with its bytes, by its path relative to it.
// Empty folders are not in it: no run leaves one that matters (a made
// root or subfolder that stays empty holds nothing anyone reads, and the
// commit removes those it can), so a state is its files.
using Files = std::map<std::string, std::string>;

Files files_below(const std::string& top) {
  Files files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(fs::path(top), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->symlink_status().type() == fs::file_type::regular) {
      files[it->path().lexically_relative(fs::path(top)).generic_string()] = testing::read_file(it->path().string());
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
    if (w == want.end()) text += "    " + path + ": not wanted\n";
    else if (w->second != bytes) text += "    " + path + ": other bytes: " + glimpse(bytes) + "\n";
  }
  for (const auto& [path, bytes] : want) {
    if (!got.count(path)) text += "    " + path + ": missing\n";
  }
  return text;
}

// A folder of its own for each state.
std::string fresh_folder(const std::string& what) {
  static std::atomic<unsigned> serial{0};
  return resolved_path(::testing::TempDir()) + "/quarlen-power-" + what + "-" + std::to_string(process_id()) + "-" +
         std::to_string(serial++);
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
  size_t prefixes = 0;  // the states checked: 0..N, each after a kill and a power cut
  size_t rebuilt = 0;   // of those, the states not met before in the run, each rebuilt and run
  std::vector<std::string> faults;
};

// A state as one string: its folders, its files with their bytes and
// times, and which names are one file.
std::string key_of(const State& state) {
  std::string key;
  for (const std::string& folder : state.folders) key += "d " + folder + "\n";
  std::map<size_t, std::string> first;
  for (const auto& [path, placed] : state.files) {
    const std::string& as = first.emplace(placed.node, path).first->second;
    key += "f " + path + "\n" + as + "\n" + std::to_string(placed.time.time_since_epoch().count()) + " " +
           std::to_string(placed.bytes.size()) + "\n" + placed.bytes + "\n";
  }
  return key;
}

// The whole property for one state: `state` is what the run at step `k`
// of `log` left (`how`: after a kill or a power cut).
void check_state(const WritingRun& run, const std::vector<Step>& log, size_t k, const char* how, const State& state,
                 const Files& before, const Files& after, Verdict* verdict) {
  const std::string top = fresh_folder("state");
  rebuild(state, top);
  std::string fault;
  {
    UnflushedOps unflushed;
    UsingOps using_ops(&unflushed);
    std::string lines, err;
    {
      FolderCommit recovery(top + "/" + run.commit_root);
      if (!recovery.open(&lines, &err)) fault += "  the recovery failed: " + err + "\n";
    }
    const Files recovered = files_below(top);
    for (const auto& [path, bytes] : recovered) {
      const std::string leaf = fs::path(path).filename().generic_string();
      if (is_staged_name(leaf) || leaf == kJournalName) fault += "  left after the recovery: " + path + "\n";
    }
    if (k == log.size() && recovered != after) {
      fault += "  the run was done, but after the recovery the folder is not the new one:\n" +
               difference(recovered, after);
    } else if (recovered != before && recovered != after) {
      fault += "  after the recovery the folder is neither the old one nor the new one; against the old:\n" +
               difference(recovered, before) + "  against the new:\n" + difference(recovered, after);
    }
    if (fault.empty()) {
      const testing::ProgramResult again = quarlen_in(top, run.args);
      const Files rerun = files_below(top);
      if (again.status != 0) fault += "  the run again gave " + std::to_string(again.status) + ": " + again.err;
      if (rerun != after) fault += "  the run again gave other files:\n" + difference(rerun, after);
    }
    if (!fault.empty()) fault += "  the recovery said: " + (lines.empty() ? std::string("nothing\n") : lines);
  }
  if (!fault.empty()) {
    std::string steps;
    for (size_t i = 0; i < k; ++i) steps += "    " + std::to_string(i + 1) + ". " + describe(log[i]) + "\n";
    verdict->faults.push_back(run.what + ": " + how + " after step " + std::to_string(k) + " of " +
                              std::to_string(log.size()) + ":\n" + fault + "  the steps:\n" + steps +
                              "  the folder held:\n" + listing(files_of(state)));
  }
  remove_folder(top);
}

// Records the run, then checks every prefix of its log after a kill and
// after a power cut; with `first_fault`, stops at the first fault.
Verdict check_run(const WritingRun& run, Switches switches = {}, bool first_fault = false) {
  Verdict verdict;
  const std::string top = fresh_folder("run");
  fs::create_directories(fs::path(top));
  {
    UnflushedOps unflushed;
    UsingOps using_ops(&unflushed);
    run.prepare(top);
  }
  const Files before = files_below(top);
  Model model(top);
  RecordingOps recording(top, switches);
  testing::ProgramResult result;
  {
    UsingOps using_ops(&recording);
    result = quarlen_in(top, run.args);
  }
  const Files after = files_below(top);
  const std::vector<Step>& log = recording.log();
  verdict.steps = log.size();
  if (result.status != 0) verdict.faults.push_back(run.what + ": the run gave " + std::to_string(result.status) +
                                                   ":\n" + result.err);
  for (const std::string& t : recording.trouble()) verdict.faults.push_back(run.what + ": " + t);
  if (after == before) verdict.faults.push_back(run.what + ": the run changed nothing");
  if (!verdict.faults.empty()) {
    remove_folder(top);
    return verdict;
  }
  // The states, replayed from the log.
  std::vector<State> killed{model.now()}, cut{model.after_power_cut()};
  for (const Step& step : log) {
    std::string err;
    if (!model.apply(step, &err)) {
      verdict.faults.push_back(run.what + ": " + err);
      remove_folder(top);
      return verdict;
    }
    killed.push_back(model.now());
    cut.push_back(model.after_power_cut());
  }
  // The log must be the whole run: what it replays to is what the run left.
  if (files_of(killed.back()) != after) {
    verdict.faults.push_back(run.what + ": the log replays to other files than the run left (a step past "
                             "FileOps?):\n" + difference(files_of(killed.back()), after));
    remove_folder(top);
    return verdict;
  }
  // A state met before gives what it gave then: it is checked once (the
  // last prefix, where the state must be the new one, apart).
  std::set<std::string> met;
  for (size_t k = 0; k <= log.size(); ++k) {
    for (const auto& [how, state] : {std::make_pair("killed", &killed[k]), std::make_pair("power cut", &cut[k])}) {
      ++verdict.prefixes;
      if (!met.insert(key_of(*state) + (k == log.size() ? "done" : "")).second) continue;
      ++verdict.rebuilt;
      check_state(run, log, k, how, *state, before, after, &verdict);
    }
    if (first_fault && !verdict.faults.empty()) break;
  }
  remove_folder(top);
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
       testing::script_head() + speaker("Misaki", 20) + said("Hello", 24) + said("Bye", 24) + option("Go left", 24),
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
  EXPECT_TRUE(compose_translation_file(format, data, script.v1.size(), script.name, translations, &file, &problems));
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
                           std::to_string(verdict.prefixes) + " states checked, " +
                           std::to_string(verdict.rebuilt) + " of them rebuilt and run\n";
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
  return WritingRun{std::string("extract --format ") + format_name(format) + " into " + (empty ? "an empty" : "a missing") +
                 " " + tr,
             [=](const std::string& top) {
               write_game(top, false);
               if (empty) fs::create_directories(fs::path(top) / tr);
             },
             {"extract", "--format", format_name(format), "@/game", "@/" + tr}, tr};
}

// The merge of an extract after the game's update, its files partly
// translated; a JSON file handed back without "source" and "label", to be
// paired by its record, when `bare`.
WritingRun merging_extract(TranslationFormat format, bool bare) {
  return WritingRun{std::string("extract merging ") + format_name(format) + (bare ? " without references" : ""),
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
             {"extract", "@/game", "@/tr"}, "tr"};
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
                    {"insert", "@/game", "@/tr", "@/new"}, "new"};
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
                    {"fill", "@/game", "@/tr"}, "tr"};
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

TEST(PowerCut, Each) {
  std::vector<WritingRun> runs = fresh_extracts();
  for (std::vector<WritingRun> more : {merging_extracts(), insert_runs(), fill_runs()}) {
    runs.insert(runs.end(), more.begin(), more.end());
  }
  for (const WritingRun& run : runs) {
    std::string missed;
    for (size_t f = 0; f < 40; ++f) {
      Switches s; s.drop_flush = f;
      const Verdict verdict = check_run(run, s, true);
      if (verdict.steps == check_run(run).steps) break;
      if (verdict.faults.empty()) missed += " " + std::to_string(f);
    }
    printf("%s: not caught without flush%s\n", run.what.c_str(), missed.c_str());
  }
}

TEST(PowerCut, ABuildWithoutTheFlushesOfFilesIsCaught) { expect_caught(Switches{true, false}); }

TEST(PowerCut, ABuildWithoutTheFlushesOfFoldersIsCaught) { expect_caught(Switches{false, true}); }

}  // namespace
}  // namespace quarlen
