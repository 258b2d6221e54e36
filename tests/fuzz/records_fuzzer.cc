// Fuzz target: the two small files a run keeps beside the translator's own,
// read back from whatever a disk or a person left in them. An input is
//
//   mode (1 byte) | bytes
//
// Mode 0 reads the bytes as a commit's journal (app/journal.h), mode 1 as
// a JSON file's record of references (translation/merge.h): whatever
// reads must read the same when written again. Mode 2 builds journal
// entries from the bytes (names split at 0xFF, sizes and hashes from the
// bytes after them) and mode 3 a record, with or without each entry's
// kind and text: written and read back, they must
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

// Takes the bytes up to the next 0xFF (or the end) of `rest` as a text:
// ASCII as it is (a backslash, LF and CR among it), the rest as kana.
std::u16string take_text(std::string_view* rest) {
  std::u16string text;
  for (char c : take_name(rest)) {
    const unsigned char b = static_cast<unsigned char>(c);
    text.push_back(static_cast<char16_t>(b < 0x80 ? b : 0x3000 + b));
  }
  return text;
}

bool same_record(const ReferenceRecord& a, const ReferenceRecord& b) {
  return a.full == b.full && a.text_only == b.text_only && a.bare == b.bare && a.tied == b.tied &&
         a.file_size == b.file_size && a.file_hash == b.file_hash && a.kinds == b.kinds &&
         a.sources == b.sources;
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
  // With texts, each entry's kind and text, whose key the text-only one is.
  const bool texts = !rest.empty() && (rest.front() & 2);
  if (!rest.empty()) rest.remove_prefix(1);
  record.file_size = record.tied ? take_number(&rest) : 0;
  record.file_hash = record.tied ? take_number(&rest) : 0;
  constexpr RecordKind kKinds[] = {RecordKind::kShowWord, RecordKind::kShowEmail, RecordKind::kShowLoadGoto};
  while (!rest.empty() && record.full.size() < 256) {
    if (texts) {
      const RecordKind kind = kKinds[static_cast<unsigned char>(rest.front()) % 3];
      rest.remove_prefix(1);
      record.kinds.push_back(kind);
      record.sources.push_back(take_text(&rest));
      record.full.push_back(take_number(&rest));
      record.text_only.push_back(reference_key(kind, record.sources.back()));
      record.bare.push_back(take_number(&rest));
      continue;
    }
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
