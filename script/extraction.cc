// The extractor's consumer of a scan: a console line for every record, the
// "Cho_len =" line of every choice and the entry block of every text.
#include <string>

#include "script/scanner.h"
#include "translation/translation_file.h"

namespace quarlen {
namespace {

class Extraction : public ScanConsumer {
 public:
  explicit Extraction(const ScanStreams& streams) : streams_(streams) {}

  void record(const RecordReport& report) override {
    line_ = kind_name(report.kind);
    line_ += " at ";
    line_ += std::to_string(report.at);
    if (report.kind != RecordKind::kShowWord) {
      line_ += "; info: ";
      line_.append(report.info.data(), report.info.size());
    }
    write_line(streams_.console_err);
  }

  bool entry(const ScannedEntry& entry) override {
    if (entry.kind == RecordKind::kShowLoadGoto) {
      line_ = "Cho_len =";
      line_ += std::to_string(entry.length);
      write_line(streams_.console_out);
    }
    char label[kLabelRoom];
    size_t n = format_label(entry.kind, entry.number, label);
    write_entry(streams_.translation,
                Entry{std::string_view(label, n), entry.text,
                      entry.speaker ? &entry.speaker->wide : nullptr},
                &block_);
    // A failed write to the translation text file ends the scan: the run
    // is lost then, and the caller reports it with the system's reason intact.
    return static_cast<bool>(streams_.translation);
  }

 private:
  static const char* kind_name(RecordKind kind) {
    switch (kind) {
      case RecordKind::kShowWord: return "tabShowWord";
      case RecordKind::kShowEmail: return "tabShowEmail";
      case RecordKind::kShowLoadGoto: return "tabShowLoadGoto";
    }
    return "";
  }

  // Writes `line_` and a line break in one piece and flushes it, so that
  // the report lines and the choice lengths keep their order on a shared pipe.
  void write_line(std::ostream& console) {
    line_.push_back('\n');
    console.write(line_.data(), static_cast<std::streamsize>(line_.size()));
    console.flush();
  }

  const ScanStreams& streams_;
  std::string line_;    // the console line being composed, kept for its memory
  BlockBuffer block_;   // the entry block being composed
};

}  // namespace

int scan_records(const unsigned char* data, size_t size, const ScanStreams& streams) {
  if (!streams.translation) return 0;
  Extraction extraction(streams);
  return scan_records(data, size, &extraction);
}

}  // namespace quarlen
