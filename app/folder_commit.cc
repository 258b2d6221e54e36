/*
 * Puts a run's files below one folder in place together. open makes and locks the folder and
 * settles what a stopped run left; the stage calls then write each file under a temporary name
 * beside its place; commit flushes them, writes a journal of names, sizes and hashes, and renames
 * them. The journal is the turning point: a run stopped before it is whole is rolled back by the
 * next open, one stopped later is completed from it. Threads share staged_, made_folders_ and
 * known_folders_ under mutex_, and what was never committed goes with the destructor's discard.
 */
#include "app/folder_commit.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "app/game.h"
#include "app/journal.h"
#include "app/ordered_pool.h"
#include "app/script_file.h"
#include "base/hash.h"

namespace quarlen {

const char kJournalName[] = ".quarlen-journal";

namespace {

// Flushes wait on the disk, not on a processor: many at once let the file
// system write them in one go. The page's build has no threads.
#ifdef __EMSCRIPTEN__
constexpr unsigned kFlushThreads = 1;
#else
constexpr unsigned kFlushThreads = 16;
#endif

// How long a run waits for another that holds the folder, in steps.
constexpr int kLockTries = 60;
// 60 steps of 50 ms: a run gives up after about three seconds.
constexpr auto kLockStep = std::chrono::milliseconds(50);

// The folder of a place: "a/b/c.txt" gives "a/b", "c.txt" gives "".
std::string folder_of_place(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

// Whether the file `relative` below `root` holds `size` bytes of `hash`.
bool holds(const std::string& root, const std::string& relative, uint64_t size, uint64_t hash) {
  PlaceStatus place;
  std::string ignored;
  if (!get_place_status(root, relative, &place, &ignored) || !place.regular) return false;
  FileBytes bytes;
  FileStatus status;
  return load_file(join_path(root, relative), "file", UINT64_MAX, &bytes, &status, &ignored) &&
         bytes.size == size && hash_bytes(bytes.data(), bytes.size) == hash;
}

}  // namespace

// Knows the names that stage_with and commit make: a place, .quarlen-, digits, a dash, digits, and
// perhaps .old. From a.po.quarlen-12-3.old the .old is cut, the tail is 12-3 and it passes; tails
// such as 12-, -3 and 1-2-3 fail, the last because a second dash is not a digit.
bool is_staged_name(const std::string& name) {
  std::string rest = name;
  if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".old") == 0) rest.resize(rest.size() - 4);
  const size_t mark = rest.rfind(".quarlen-");
  if (mark == std::string::npos) return false;
  const std::string tail = rest.substr(mark + 9);  // PID-N
  const size_t dash = tail.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i != dash && (tail[i] < '0' || tail[i] > '9')) return false;
  }
  return true;
}

FolderCommit::FolderCommit(std::string root, std::string only)
    : root_(std::move(root)), only_(std::move(only)) {}

// After a commit that succeeded staged_ is empty, so this removes no file that was put in place.
FolderCommit::~FolderCommit() { discard(); }

std::string FolderCommit::shown(const std::string& relative) const {
  return relative.empty() ? (root_.empty() ? std::string(".") : root_) : join_path(root_, relative);
}

// Once open, a further call does nothing. The order of steps is needed: the folder must exist to
// be locked, and recover and sweep touch files that another run may still be using until the lock
// is held.
bool FolderCommit::open(std::string* lines, std::string* err) {
  if (opened_) return true;
  std::vector<std::string> created;
  if (!root_.empty() && !make_folders(root_, &created, err)) return false;
  made_roots_ = created;
  for (const std::string& folder : created) {
    // Each made folder lasts in the folder above it.
    const size_t slash = folder.find_last_of("/\\");
    const std::string parent = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    if (!file_ops().flush_folder(parent, "", err)) return false;
  }
  for (int attempt = 0;; ++attempt) {
    std::string error;
    const FolderLock::Result taken = lock_.take(root_, &error);
    if (taken == FolderLock::kTaken) break;
    if (taken == FolderLock::kFailed) {
      *err = "cannot lock the folder " + quoted(shown("")) + " for this run: " + error;
      return false;
    }
    if (attempt == kLockTries) {
      *err = "another run of quarlen is writing to " + quoted(shown("")) +
             ": run this again when it has finished";
      return false;
    }
    std::this_thread::sleep_for(kLockStep);
  }
  // recover comes first because sweep removes files by their staged names, among them those a
  // whole journal still needs. For the same reason open must come before anything is staged.
  if (!recover(lines, err)) return false;
  const size_t swept = sweep("");
  if (swept > 0) {
    *lines += "removed " + count(swept, "file", "files") + " that a stopped run left in " + quoted(shown("")) +
              "\n";
  }
  opened_ = true;
  return true;
}

// Settles a journal found in the folder. Each entry is looked for by size and hash, first at its
// temporary name, then at its place. If all are found, the remaining renames are done; if one is
// lost and none is in place, the staged files are removed. Three entries with one placed and two
// waiting are whole, and two renames complete them.
bool FolderCommit::recover(std::string* lines, std::string* err) {
  PlaceStatus journal;
  if (!get_place_status(root_, kJournalName, &journal, err)) return false;
  if (!journal.exists) return true;
  FileBytes bytes;
  FileStatus status;
  std::vector<JournalEntry> entries;
  std::string error;
  const bool read = journal.regular &&
                    load_file(shown(kJournalName), "journal", UINT64_MAX, &bytes, &status, &error) &&
                    read_journal(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size), &entries);
  // A journal that does not read was not whole when the run stopped, and
  // then nothing was put in place yet.
  bool whole = read;
  size_t waiting = 0, placed = 0;
  std::string broken;  // the first file that is neither staged whole nor in its place
  for (const JournalEntry& e : entries) {
    if (holds(root_, e.temporary, e.size, e.hash)) {
      ++waiting;
    } else if (holds(root_, e.place, e.size, e.hash)) {
      ++placed;
    } else if (whole) {
      whole = false;
      broken = e.place;
    }
  }
  if (read && !whole && placed > 0) {
    // Only a disk that lost what it said it wrote, or someone's hand, can
    // leave this: the run is neither to be completed nor undone.
    *err = "cannot complete the run that was stopped in " + quoted(shown("")) + ": " + quoted(shown(broken)) +
           " is not what the run wrote, and " + count(placed, "file", "files") +
           " of it are in place already. Put the folder back from a copy, or remove " +
           quoted(shown(kJournalName)) + " to keep it as it is";
    return false;
  }
  FileOps& ops = file_ops();
  if (whole) {
    // A run that was killed, not cut off, may have left the journal and
    // some of its renames to the system: the journal lasts before anything
    // is put in place, and each folder it names is flushed before it goes,
    // those whose files are in place already too.
    if (!ops.flush_file(root_, kJournalName, &error) || !ops.flush_folder(root_, "", &error)) {
      *err = "cannot complete the run that was stopped in " + quoted(shown("")) + ": cannot flush its journal " +
             quoted(shown(kJournalName)) + ": " + error;
      return false;
    }
    std::set<std::string> folders;
    for (const JournalEntry& e : entries) {
      folders.insert(folder_of_place(e.place));
      PlaceStatus staged;
      if (!get_place_status(root_, e.temporary, &staged, err)) return false;
      if (!staged.exists) continue;  // in its place already
      if (!ops.rename_file(root_, e.temporary, e.place, &error)) {
        *err = "cannot complete the run that was stopped in " + quoted(shown("")) + ": cannot put " +
               quoted(shown(e.place)) + " in place: " + error;
        return false;
      }
    }
    for (const std::string& folder : folders) {
      if (!ops.flush_folder(root_, folder, err)) return false;
    }
    *lines += "completed the run that was stopped in " + quoted(shown("")) + ": " +
              count(waiting, "file", "files") + " put in place\n";
  } else {
    // A journal that did not read may name too few files here; the sweep that open does next finds
    // staged files by name instead.
    for (const JournalEntry& e : entries) {
      PlaceStatus staged;
      if (get_place_status(root_, e.temporary, &staged, &error) && staged.exists) {
        ops.remove_file(root_, e.temporary, &error);
      }
    }
    *lines += "rolled back the run that was stopped in " + quoted(shown("")) +
              " before it put its files in place: they are as they were\n";
  }
  // Last in both cases: while the journal stands, a stop during the steps above lets the next open
  // start recover again.
  if (!ops.remove_file(root_, kJournalName, &error) || !ops.flush_folder(root_, "", &error)) {
    *err = "cannot remove the journal " + quoted(shown(kJournalName)) + ": " + error;
    return false;
  }
  return true;
}

// Removes files with staged names and returns how many went. A folder that cannot be listed counts
// 0 rather than stopping open.
size_t FolderCommit::sweep(const std::string& folder) {
  std::vector<FolderItem> items;
  std::string ignored;
  if (!list_folder(shown(folder), &items, &ignored)) return 0;
  size_t removed = 0;
  for (const FolderItem& item : items) {
    const std::string place = folder.empty() ? item.name : folder + "/" + item.name;
    if (item.folder) {
      if (only_.empty()) removed += sweep(place);
      continue;
    }
    if (!is_staged_name(item.name)) continue;
    // With only_ set the commit concerns one file, and staged files of other names are not its to
    // remove: for a.po, a.po.quarlen-12-3 goes and b.po.quarlen-12-3 stays.
    if (!only_.empty() && item.name.rfind(only_ + ".quarlen-", 0) != 0 &&
        item.name.rfind(".workbook.quarlen-", 0) != 0) {
      continue;
    }
    removed += file_ops().remove_file(root_, place, &ignored);
  }
  return removed;
}

// Strips root_ by its spelling, without asking the file system: root a/b turns a/b/c.txt into
// c.txt, skip being 3 + 1. a/bc/x is refused, as no separator follows the root, and so is the root
// itself. Backslashes become slashes, which folder_of_place and make_folders_for look for.
bool FolderCommit::relative_of(const std::string& path, std::string* relative, std::string* err) const {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  size_t skip = 0;
  if (!root_.empty()) {
    skip = root_.size() + (separator(root_.back()) ? 0 : 1);
    if (path.size() <= skip || path.compare(0, root_.size(), root_) != 0 ||
        (!separator(root_.back()) && !separator(path[root_.size()]))) {
      *err = quoted(path) + " is not in " + quoted(shown(""));
      return false;
    }
  }
  *relative = path.substr(skip);
  for (char& c : *relative) {
    if (c == '\\') c = '/';
  }
  return true;
}

// Makes the folders above the file, outermost first: a/b/c.txt asks for a, then a/b. The lock is
// held throughout so that two threads do not both make one folder, and made_folders_ gets parents
// before children, an order discard relies on.
bool FolderCommit::make_folders_for(const std::string& relative, std::string* err) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t slash = 0;
  while ((slash = relative.find('/', slash)) != std::string::npos) {
    const std::string folder = relative.substr(0, slash++);
    if (known_folders_.count(folder)) continue;
    PlaceStatus place;
    if (!get_place_status(root_, folder, &place, err)) return false;
    if (place.link) {
      *err = link_refused(root_, folder);
      return false;
    }
    if (!place.exists) {
      if (!file_ops().make_folder(root_, folder, err)) return false;
      made_folders_.push_back(folder);
    } else if (!place.folder) {
      *err = quoted(shown(folder)) + " is a file, where a folder is wanted";
      return false;
    }
    known_folders_.insert(folder);
  }
  return true;
}

bool FolderCommit::stage(const std::string& path, const unsigned char* data, size_t size,
                         std::string* err) {
  return stage_with(
      path,
      [&](const std::string& temporary, Staged* staged, std::string* why) {
        staged->size = size;
        staged->hash = hash_bytes(data, size);
        return file_ops().create_file(root_, temporary, data, size, why);
      },
      err);
}

bool FolderCommit::stage_in_pieces(const std::string& path, const std::function<bool(const PutPiece&)>& make,
                                   std::string* err, uint64_t* size, uint64_t* hash) {
  return stage_with(
      path,
      [&](const std::string& temporary, Staged* staged, std::string* why) {
        PieceHash taken;
        // Wraps put so that each piece is hashed on its way to the file, which need not be whole
        // in memory for it.
        const auto hashed = [&](const PutPiece& put) {
          return make([&](const unsigned char* data, size_t n) {
            taken.add(data, n);
            return put(data, n);
          });
        };
        if (!file_ops().create_file_in_pieces(root_, temporary, hashed, &staged->size, why)) return false;
        staged->hash = taken.value();
        if (size) *size = staged->size;
        if (hash) *hash = staged->hash;
        return true;
      },
      err);
}

// The shared part of both ways to stage: finds the place, makes its folders, picks a temporary
// name in the same folder, and lets create write the file. A file enters staged_ once its create
// has succeeded. The lock is not held during the writing, so threads can stage side by side; the
// process id and the serial keep their names apart.
bool FolderCommit::stage_with(
    const std::string& path,
    const std::function<bool(const std::string& temporary, Staged* staged, std::string* err)>& create,
    std::string* err) {
  static std::atomic<unsigned> serial{0};
  Staged staged;
  if (!relative_of(path, &staged.place, err) || !make_folders_for(staged.place, err)) return false;
  for (int attempt = 0;; ++attempt) {
    staged.temporary = staged.place + ".quarlen-" + std::to_string(process_id()) + "-" +
                       std::to_string(serial++);
    PlaceStatus place;
    if (!get_place_status(root_, staged.temporary, &place, err)) return false;
    if (place.exists && attempt < 100) continue;
    if (!create(staged.temporary, &staged, err)) return false;
    break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  staged_.push_back(std::move(staged));
  return true;
}

size_t FolderCommit::staged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return staged_.size();
}

// Flushes files and folders as one list: index i is a file below files.size() and a folder from
// there on. With 3 files and 2 folders, 4 is the second folder. Each flush writes its own slot in
// errors, where an empty text means success.
bool FolderCommit::flush_all(const std::vector<std::string>& files, const std::set<std::string>& folders,
                             unsigned jobs, std::string* err) {
  (void)jobs;
  const std::vector<std::string> all_folders(folders.begin(), folders.end());
  const size_t n = files.size() + all_folders.size();
  const auto place = [&](size_t i) -> const std::string& {
    return i < files.size() ? files[i] : all_folders[i - files.size()];
  };
  std::vector<std::string> errors(n);
  FileOps& ops = file_ops();
  // Where the system makes them all last in one go, it does. Otherwise
  // each is flushed on its own, the files and the folders all at once:
  // nothing names a staged file before every flush here has ended, so a
  // folder may last before the bytes of the files in it.
  if (!ops.flush_together(root_, files, all_folders, &errors)) {
    run_in_order(
        n, kFlushThreads,
        [&](size_t i) {
          errors[i].clear();
          const bool flushed = i < files.size() ? ops.flush_file(root_, files[i], &errors[i])
                                                : ops.flush_folder(root_, place(i), &errors[i]);
          // A failure without words would pass for success in the loop below, so it is given some.
          if (flushed) errors[i].clear();
          else if (errors[i].empty()) errors[i] = "the system gave no reason";
        },
        [](size_t) {}, [] {});
  }
  for (size_t i = 0; i < n; ++i) {
    if (!errors[i].empty()) {
      *err = "cannot flush " + shown(place(i)) + ": " + errors[i];
      return false;
    }
  }
  return true;
}

// The stage calls must have ended before this one: the list is copied here, and staged_ is later
// cleared or cut by position on the strength of that copy. With nothing staged it succeeds without
// writing a journal.
bool FolderCommit::commit(unsigned jobs, std::string* err) {
  std::vector<Staged> staged;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    staged = staged_;
  }
  if (staged.empty()) return true;
  FileOps& ops = file_ops();
  // What no file can replace (a folder, a link) would stop the renames
  // half way: it is refused first.
  std::vector<char> replaces(staged.size(), 0);
  for (size_t i = 0; i < staged.size(); ++i) {
    PlaceStatus place;
    if (!get_place_status(root_, staged[i].place, &place, err)) {
      *err = "cannot put " + quoted(shown(staged[i].place)) + " in place: " + *err;
      discard();
      return false;
    }
    if (place.exists && !place.regular) {
      *err = "cannot put " + quoted(shown(staged[i].place)) + " in place: it is a " +
             (place.link ? "link" : place.folder ? "folder" : "special file");
      discard();
      return false;
    }
    // Tells the undoing below what to do with a place: bring an older file back, or remove the new
    // one.
    replaces[i] = place.exists;
  }

  // Every staged file lasts, and so does its name, before the journal
  // names it.
  std::vector<std::string> files;
  std::set<std::string> folders;
  for (const Staged& s : staged) {
    files.push_back(s.temporary);
    folders.insert(folder_of_place(s.place));
  }
  // A new folder's own name is kept in the folder above it, so that one is flushed as well: for
  // a/b made here, a.
  for (const std::string& made : made_folders_) folders.insert(folder_of_place(made));
  if (!flush_all(files, folders, jobs, err)) {
    discard();
    return false;
  }
  std::vector<JournalEntry> entries;
  for (const Staged& s : staged) entries.push_back(JournalEntry{s.temporary, s.place, s.size, s.hash});
  const std::string journal = journal_text(entries);
  std::string error;
  // Once the journal lasts, a stop is answered by completing the run, so this comes after the
  // staged files were flushed and before the first rename.
  if (!ops.create_file(root_, kJournalName, reinterpret_cast<const unsigned char*>(journal.data()),
                       journal.size(), &error) ||
      !ops.flush_file(root_, kJournalName, &error) || !ops.flush_folder(root_, "", &error)) {
    *err = "cannot write the journal " + quoted(shown(kJournalName)) + ": " + error;
    ops.remove_file(root_, kJournalName, &error);
    discard();
    return false;
  }

  // The renames. Each older file keeps a second name until all are in
  // place, so that a rename the system refuses (a file another program
  // holds open) can be taken back while the run still goes on.
  std::vector<std::string> kept(staged.size());
  for (size_t i = 0; i < staged.size(); ++i) {
    if (replaces[i] && ops.link_file(root_, staged[i].place, staged[i].temporary + ".old", &error)) {
      kept[i] = staged[i].temporary + ".old";
    }
  }
  size_t placed = 0;
  bool ok = true;
  for (; placed < staged.size(); ++placed) {
    if (!ops.rename_file(root_, staged[placed].temporary, staged[placed].place, &error)) {
      *err = "cannot put " + quoted(shown(staged[placed].place)) + " in place: " + error;
      ok = false;
      break;
    }
  }
  if (!ok) {
    // Entries 0 to placed - 1 were renamed. Renaming the .old name over the place brings the older
    // file back, and a place that was empty before is emptied again.
    for (size_t i = 0; i < placed; ++i) {
      std::string ignored;
      if (!kept[i].empty()) {
        if (!ops.rename_file(root_, kept[i], staged[i].place, &ignored)) {
          *err += "; and the older " + quoted(shown(staged[i].place)) + " cannot be put back: " + ignored;
        }
        // Cleared even when putting back failed, so that the loop below does not remove what may
        // be the older file's only copy.
        kept[i].clear();
      } else if (!replaces[i]) {
        ops.remove_file(root_, staged[i].place, &ignored);
      }
    }
    for (const std::string& k : kept) {
      if (!k.empty()) ops.remove_file(root_, k, &error);
    }
    ops.remove_file(root_, kJournalName, &error);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(placed));
    }
    discard();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared as soon as the renames are done, so that a later discard, even after a failed flush
    // below, leaves the files and their folders alone.
    staged_.clear();
    made_folders_.clear();
  }
  std::set<std::string> renamed;
  for (const Staged& s : staged) renamed.insert(folder_of_place(s.place));
  // The renames must last before the journal and the .old names go. If this fails both stay, and
  // the next run's open settles them.
  if (!flush_all({}, renamed, jobs, err)) return false;
  for (const std::string& k : kept) {
    if (!k.empty()) ops.remove_file(root_, k, &error);
  }
  // The journal's removal needs no flush of its own: a journal found
  // again names files that are all in their places, and goes.
  ops.remove_file(root_, kJournalName, &error);
  return true;
}

// Takes back what was staged for path, each entry if it was staged more than once; a path outside
// root_ is ignored. The files are removed after the lock is let go.
void FolderCommit::drop(const std::string& path) {
  std::string relative, ignored;
  if (!relative_of(path, &relative, &ignored)) return;
  std::vector<Staged> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < staged_.size();) {
      if (staged_[i].place == relative) {
        dropped.push_back(staged_[i]);
        staged_.erase(staged_.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (const Staged& s : dropped) file_ops().remove_file(root_, s.temporary, &ignored);
}

// Undoes what was not committed. staged_ and made_folders_ are swapped out under the lock, so a
// second call finds them empty. Folders go in reverse, a/b before a, since a parent is not empty
// until its children are gone.
void FolderCommit::discard() {
  std::vector<Staged> staged;
  std::vector<std::string> made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    staged.swap(staged_);
    made.swap(made_folders_);
    known_folders_.clear();
  }
  std::string ignored;
  for (const Staged& s : staged) file_ops().remove_file(root_, s.temporary, &ignored);
  for (auto folder = made.rbegin(); folder != made.rend(); ++folder) remove_empty_folder(shown(*folder));
  for (auto folder = made_roots_.rbegin(); folder != made_roots_.rend(); ++folder) remove_empty_folder(*folder);
}

FolderCommit commit_for(const std::string& path, bool folder) {
  if (folder) return FolderCommit(path);
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return FolderCommit("", path);
  return FolderCommit(path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1));
}

}  // namespace quarlen
