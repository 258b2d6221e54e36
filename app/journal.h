// The journal of a folder's commit (app/folder_commit.h) as text: a line
// for each staged file with its size, its hash, its name and its place,
// then a line that seals all before it with their hash, so that a journal
// cut short or torn reads as none.
//
//   quarlen journal 1
//   file 1234 0123456789abcdef scenario/ch01.txt.quarlen-77-0 scenario/ch01.txt
//   end 0123456789abcdef
//
// Names are relative to the folder; '%', spaces and control characters in
// them are written as %XX.
#ifndef QUARLEN_APP_JOURNAL_H_
#define QUARLEN_APP_JOURNAL_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarlen {

// One file that a journal names.
struct JournalEntry {
  std::string temporary;  // the staged file
  std::string place;      // where it goes
  uint64_t size = 0;
  uint64_t hash = 0;      // hash_bytes of its bytes

  bool operator==(const JournalEntry& other) const {
    return temporary == other.temporary && place == other.place && size == other.size && hash == other.hash;
  }
};

// The journal of `entries`.
std::string journal_text(const std::vector<JournalEntry>& entries);

// The entries of the journal `text`; false, with `entries` empty, for a
// text that is not a whole journal.
bool read_journal(std::string_view text, std::vector<JournalEntry>* entries);

}  // namespace quarlen

#endif  // QUARLEN_APP_JOURNAL_H_
