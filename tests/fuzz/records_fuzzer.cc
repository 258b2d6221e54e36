// Fuzz target: the two small files a run keeps beside the translator's own,
// read back from whatever a disk or a person left in them. An input is
//
//   mode (1 byte) | bytes
//
// Mode 0 reads the bytes as a commit's journal (app/journal.h), mode 1 as
// a JSON file's record of references (translation/merge.h): whatever
// reads must read the same when written again. Mode 2 builds journal
// entries from the bytes (names split at 0xFF, sizes and hashes from the
// bytes after them) and mode 3 a record: written and read back, they must
// be what was written, and a journal cut anywhere short of its end, or
// with any one byte changed, must not read at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/journal.h"
#include "tests/fuzz/invariant.h"
#include "translation/merge.h"

namespace quarlen {
namespace {

// Takes up to eight bytes of `rest` as a number.
uint64_t take_number(std::string_view* rest) {
  uint64_t value = 0;
  for (int i = 0; i < 8 && !rest->empty(); ++i) {
    value = value << 8 | static_cast<unsigned char>(rest->front());
    rest->remove_prefix(1);
  }
  return value;
}

// Takes the bytes up to the next 0xFF (or the end) of `rest`.
std::string take_name(std::string_view* rest) {
  const size_t stop = rest->find('\xFF');
  std::string name(rest->substr(0, stop));
  rest->remove_prefix(stop == std::string_view::npos ? rest->size() : stop + 1);
  return name;
}

bool same_record(const ReferenceRecord& a, const ReferenceRecord& b) {
  return a.full == b.full && a.text_only == b.text_only && a.bare == b.bare && a.tied == b.tied &&
         a.file_size == b.file_size && a.file_hash == b.file_hash;
}

void journal_reads_again(std::string_view bytes) {
  std::vector<JournalEntry> entries, again;
  if (!read_journal(bytes, &entries)) {
    check(entries.empty(), "a journal that does not read leaves no entries");
    return;
  }
  check(read_journal(journal_text(entries), &again) && again == entries, "a journal read reads again");
}

void record_reads_again(std::string_view bytes) {
  ReferenceRecord record, again;
  if (!read_record(bytes, &record)) return;
  check(read_record(write_record(record), &again) && same_record(again, record), "a record read reads again");
}

void journal_round_trip(std::string_view rest) {
  std::vector<JournalEntry> entries;
  while (!rest.empty() && entries.size() < 64) {
    JournalEntry e;
    e.temporary = take_name(&rest);
    e.place = take_name(&rest);
    e.size = take_number(&rest);
    e.hash = take_number(&rest);
    entries.push_back(e);
  }
  const std::string text = journal_text(entries);
  std::vector<JournalEntry> read;
  check(read_journal(text, &read) && read == entries, "a journal reads as written");
  for (size_t cut = 0; cut < text.size(); ++cut) {
    check(!read_journal(std::string_view(text).substr(0, cut), &read), "a journal cut short reads as none");
  }
  for (size_t at = 0; at < text.size(); at += 1 + text.size() / 64) {
    std::string changed = text;
    changed[at] = static_cast<char>(changed[at] ^ 0x20);
    check(!read_journal(changed, &read), "a journal with a byte changed reads as none");
  }
}

void record_round_trip(std::string_view rest) {
  ReferenceRecord record;
  record.tied = !rest.empty() && (rest.front() & 1);
  if (!rest.empty()) rest.remove_prefix(1);
  record.file_size = record.tied ? take_number(&rest) : 0;
  record.file_hash = record.tied ? take_number(&rest) : 0;
  while (!rest.empty() && record.full.size() < 256) {
    record.full.push_back(take_number(&rest));
    record.text_only.push_back(take_number(&rest));
    record.bare.push_back(take_number(&rest));
  }
  ReferenceRecord read;
  check(read_record(write_record(record), &read) && same_record(read, record), "a record reads as written");
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: quarlen::journal_reads_again(rest); break;
    case 1: quarlen::record_reads_again(rest); break;
    case 2: quarlen::journal_round_trip(rest); break;
    default: quarlen::record_round_trip(rest); break;
  }
  return 0;
}
