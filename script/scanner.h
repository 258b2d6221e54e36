// The record scanner: walks a script file's bytes once, reports every record
// on the console and writes an entry block for each text it carries.
#ifndef QUARLEN_SCRIPT_SCANNER_H_
#define QUARLEN_SCRIPT_SCANNER_H_

#include <cstddef>
#include <ostream>

namespace quarlen {

// Where a scan sends what it finds.
struct ScanStreams {
  std::ostream& translation;  // entry blocks of the translation text file
  std::ostream& console_err;  // one "... at N" report line per record
  std::ostream& console_out;  // the "Cho_len =" line of each choice
};

// Scans `size` bytes of a script file from offset 4 to the end, writing each
// console line in one piece and flushing it. Stops early when a write to the
// translation stream fails. Returns the number of entry blocks written.
int scan_records(const unsigned char* data, size_t size, const ScanStreams& streams);

}  // namespace quarlen

#endif  // QUARLEN_SCRIPT_SCANNER_H_
