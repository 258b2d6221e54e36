/*
 * Flattens a scan into fixed-size entries of offsets. `collect_entries` passes a Collector to
 * `scan_records`, which calls it back for each entry. The accessors turn offsets back into views,
 * so they need the same script bytes, alive as long as the view.
 */
#include "script/entries.h"

namespace quarlen {
namespace {

class Collector : public ScanConsumer {
 public:
  explicit Collector(std::vector<ScriptEntry>* entries) : entries_(entries) {}

  void record(const RecordReport&) override {}

  bool entry(const ScannedEntry& e) override {
    // Zeroed first, so an entry without a speaker has an empty name at offset 0.
    ScriptEntry entry{};
    entry.kind = e.kind;
    entry.text_begin = static_cast<uint32_t>(e.room.begin);
    // A message's text runs to its NUL, so this can exceed the room.
    entry.text_size = static_cast<uint32_t>(e.text.size());
    entry.room_end = static_cast<uint32_t>(e.room.end);
    if (e.speaker) {
      entry.has_speaker = true;
      entry.name_begin = static_cast<uint32_t>(e.speaker->room.begin);
      entry.name_size = static_cast<uint32_t>(e.speaker->name.size());
      entry.name_room_end = static_cast<uint32_t>(e.speaker->room.end);
    }
    entries_->push_back(entry);
    return true;
  }

 private:
  std::vector<ScriptEntry>* entries_;
};

}  // namespace

std::vector<ScriptEntry> collect_entries(const unsigned char* data, size_t size) {
  std::vector<ScriptEntry> entries;
  Collector collector(&entries);
  scan_records(data, size, &collector);
  return entries;
}

uint32_t record_offset(const ScriptEntry& entry) {
  // With a choice's text at 108, the record is at 100; for other kinds, at 104.
  return entry.text_begin - (entry.kind == RecordKind::kShowLoadGoto ? 8 : 4);
}

std::string_view entry_text(const unsigned char* data, const ScriptEntry& entry) {
  return {reinterpret_cast<const char*>(data) + entry.text_begin, entry.text_size};
}

std::string_view entry_name(const unsigned char* data, const ScriptEntry& entry) {
  return {reinterpret_cast<const char*>(data) + entry.name_begin, entry.name_size};
}

}  // namespace quarlen
