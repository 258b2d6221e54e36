// The extractor's consumer of a scan: a console line for every record, the
// "Cho_len =" line of every choice and the entry block of every text.
#include <string>

#include "script/scanner.h"
#include "translation/translation_file.h"

namespace quarlen {
namespace {

class Extraction : public ScanConsumer {
 public:
  explicit Extraction(const ScanOutput& output) : output_(output) {}

  void record(const RecordReport& report) override {
    line_ = kind_name(report.kind);
    line_ += " at ";
    line_ += std::to_string(report.at);
    if (report.kind != RecordKind::kShowWord) {
      line_ += "; info: ";
      line_.append(report.info.data(), report.info.size());
    }
    write_line(output_.console_err);
  }

  bool entry(const ScannedEntry& entry) override {
    if (entry.kind == RecordKind::kShowLoadGoto) {
      line_ = "Cho_len =";
      line_ += std::to_string(entry.length);
      write_line(output_.console_out);
    }
    char label[kLabelRoom];
    size_t n = format_label(entry.kind, entry.number, label);
    write_entry(output_.translation,
                Entry{std::string_view(label, n), entry.text,
                      entry.speaker ? &entry.speaker->wide : nullptr},
                &block_);
    // A failed write to the translation text file ends the scan: the run
    // is lost then, and the caller reports it with the system's reason intact.
    return static_cast<bool>(output_.translation);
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

  // Hands `line_` and a line break over in one piece, written at once, so
  // that the report lines and the choice lengths keep their order on a
  // shared pipe.
  void write_line(LineSink& console) {
    line_.push_back('\n');
    console.write_line(line_);
  }

  const ScanOutput& output_;
  std::string line_;    // the console line being composed, kept for its memory
  BlockBuffer block_;   // the entry block being composed
};

}  // namespace

int scan_records(const unsigned char* data, size_t size, const ScanOutput& output) {
  if (!output.translation) return 0;
  Extraction extraction(output);
  return scan_records(data, size, &extraction);
}

int scan_records(const unsigned char* data, size_t size, const ScanStreams& streams) {
  StreamLineSink err(streams.console_err), out(streams.console_out);
  return scan_records(data, size, ScanOutput{streams.translation, err, out});
}

}  // namespace quarlen
