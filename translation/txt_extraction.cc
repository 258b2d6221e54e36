// The extractor's consumer of a scan: a console line for every record, the
// "Cho_len =" line of every choice and the entry block of every text.
#include "translation/txt_extraction.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "translation/txt_writer.h"

namespace quarlen {
namespace {

// The longest console line without its info: "tabShowLoadGoto at ", a
// 64-bit offset, "; info: " and the line break.
constexpr size_t kLineRoom = 64;

class Extraction : public ScanConsumer {
 public:
  explicit Extraction(const ScanOutput& output) : output_(output), line_(kLineRoom) {}

  void record(const RecordReport& report) override {
    bool has_info = report.kind != RecordKind::kShowWord;
    if (has_info && line_.size() < kLineRoom + report.info.size()) {
      line_.resize(kLineRoom + report.info.size());
    }
    char* at = line_.data();
    at = put(at, kind_name(report.kind));
    at = put(at, " at ");
    at += format_decimal(report.at, 1, at);
    if (has_info) {
      at = put(at, "; info: ");
      at = put(at, report.info);
    }
    write_line(output_.console_err, at);
  }

  bool entry(const ScannedEntry& entry) override {
    if (entry.kind == RecordKind::kShowLoadGoto) {
      char* at = put(line_.data(), "Cho_len =");
      at += format_decimal(entry.length, 1, at);
      write_line(output_.console_out, at);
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
  static std::string_view kind_name(RecordKind kind) {
    switch (kind) {
      case RecordKind::kShowWord: return "tabShowWord";
      case RecordKind::kShowEmail: return "tabShowEmail";
      case RecordKind::kShowLoadGoto: return "tabShowLoadGoto";
    }
    return "";
  }

  // Copies `bytes` to `at` and returns the end of the copy.
  static char* put(char* at, std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
  }

  // Ends the line in `line_` at `end` with a line break and hands it over
  // in one piece, written at once, so that the report lines and the choice
  // lengths keep their order on a shared pipe.
  void write_line(LineSink& console, char* end) {
    *end++ = '\n';
    console.write_line(std::string_view(line_.data(), static_cast<size_t>(end - line_.data())));
  }

  const ScanOutput& output_;
  std::vector<char> line_;  // the console line being composed, as large as the longest yet
  BlockBuffer block_;       // the entry block being composed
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
