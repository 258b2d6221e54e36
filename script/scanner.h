// The record scanner: walks a script file's bytes once and tells a consumer
// about every record it finds and every text that becomes an entry. Both
// programs scan through it, so the inserter sees exactly the entries,
// labels and speakers that the extractor writes.
#ifndef QUARLEN_SCRIPT_SCANNER_H_
#define QUARLEN_SCRIPT_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarlen {

// The three kinds of record; a tabShowWord record is a message or a name.
enum class RecordKind { kShowWord, kShowEmail, kShowLoadGoto };

// Where the bytes that a record gives one of its texts lie in the script:
// from the text's first byte to where the scan goes on after the record,
// cut at the end of the file. A new text must fit in here.
struct Room {
  uint64_t begin = 0;
  uint64_t end = 0;
  uint64_t size() const { return end - begin; }
};

// A record as the console reports it, whether or not it makes an entry.
struct RecordReport {
  RecordKind kind;
  uint64_t at;            // the record's offset in the script
  std::string_view info;  // e-mail and choice: the whole text at its place
};

// The speaker name that a name record gives the next message.
struct Speaker {
  std::string_view name;  // code page 932, without the "＃" marker
  Room room;              // where the name lies
  std::u16string wide;    // "[" + name + "]", decoded as one text
};

// A text that becomes one block of the translation text file.
struct ScannedEntry {
  RecordKind kind;
  int number;                       // 1 for the first entry of the scan
  uint64_t at;                      // the record's offset in the script
  unsigned length;                  // the record's length field (W for a choice)
  std::string_view text;            // code page 932, NUL-free, a choice cut to W
  Room room;                        // where the text lies
  const Speaker* speaker = nullptr; // the name a message carries, if any
};

// What a scan reports to. Records come in file order, each before its entry.
class ScanConsumer {
 public:
  virtual ~ScanConsumer() = default;
  // Called for every record found, entry or not.
  virtual void record(const RecordReport& report) = 0;
  // Called for every entry; returning false ends the scan.
  virtual bool entry(const ScannedEntry& entry) = 0;
};

// Scans `size` bytes of a script file from offset 4 to the end. Returns
// the number of entries reported.
int scan_records(const unsigned char* data, size_t size, ScanConsumer* consumer);

// The label of an entry in the translation text file: the number, padded
// with zeros to four digits or more, plus " Msg" for an e-mail message and " Cho" for a
// choice. Writes it to `out`, which holds at least kLabelRoom bytes, and
// returns its length.
constexpr size_t kLabelRoom = 32;
size_t format_label(RecordKind kind, int number, char* out);

// The kind a label names by its suffix: digits alone a message, " Msg" an
// e-mail message, " Cho" a choice; false for anything else.
bool label_kind(std::string_view label, RecordKind* kind);

// Writes `value` in decimal, padded with zeros to `min_digits` (at most 20),
// to `out`, which holds at least kDecimalRoom bytes; returns the length.
// Done by hand: the console and the labels print one or two numbers per
// record, and the C library's formatting costs more than the rest of a line.
constexpr size_t kDecimalRoom = 20;
size_t format_decimal(uint64_t value, size_t min_digits, char* out);

}  // namespace quarlen

#endif  // QUARLEN_SCRIPT_SCANNER_H_
