// The extractor's scan: the console lines of every record and the entry
// blocks of the translation text file, composed as the scanner reports them.
#ifndef QUARLEN_TRANSLATION_TXT_EXTRACTION_H_
#define QUARLEN_TRANSLATION_TXT_EXTRACTION_H_

#include <cstddef>
#include <ostream>

#include "base/line_sink.h"
#include "script/scanner.h"

namespace quarlen {

// Where the extractor sends what a scan finds.
struct ScanOutput {
  std::ostream& translation;  // entry blocks of the translation text file
  LineSink& console_err;      // one "... at N" report line per record
  LineSink& console_out;      // the "Cho_len =" line of each choice
};

// The extractor's scan: hands each console line to its sink in one piece,
// and writes the entry block of each text. Stops early when a write to the
// translation stream fails. Returns the number of entry blocks written.
int scan_records(const unsigned char* data, size_t size, const ScanOutput& output);

// The same onto streams, each line flushed as it is written.
struct ScanStreams {
  std::ostream& translation;  // entry blocks of the translation text file
  std::ostream& console_err;  // one "... at N" report line per record
  std::ostream& console_out;  // the "Cho_len =" line of each choice
};

int scan_records(const unsigned char* data, size_t size, const ScanStreams& streams);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_TXT_EXTRACTION_H_
