#include "textout/translation_file.h"

#include "textout/cp932.h"

namespace quarlen {

// "The upper line of each pair is the reference, change the lower one; two
// slashes mark a comment, like this line."
const char16_t kTranslationHeader[] =
    u"// 文件上面一行作为参照，下面一行进行修改，两个斜杠代表注释，就像本句\r\n\r\n";

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;
constexpr char16_t kReferenceMarker = 0x25CF;  // ●
constexpr char16_t kEditMarker = 0x25CB;       // ○

void append_line(char16_t marker, std::u16string_view label, const std::u16string* speaker,
                 std::u16string_view text, std::u16string* block) {
  block->push_back(marker);
  block->append(label);
  block->push_back(marker);
  if (speaker) block->append(*speaker);
  block->append(text);
  block->append(u"\r\n");
}

void write_units(std::ostream& out, std::u16string_view units) {
  std::string bytes;
  append_utf16le(units, &bytes);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void append_utf16le(std::u16string_view units, std::string* bytes) {
  size_t at = bytes->size();
  bytes->resize(at + 2 * units.size());
  for (char16_t unit : units) {
    (*bytes)[at++] = static_cast<char>(unit & 0xFF);
    (*bytes)[at++] = static_cast<char>(unit >> 8);
  }
}

void write_file_opening(std::ostream& out) {
  std::u16string opening(1, kByteOrderMark);
  opening.append(kTranslationHeader);
  write_units(out, opening);
}

void write_entry(std::ostream& out, const Entry& entry) {
  std::u16string label = to_wide(entry.label);
  std::u16string text = to_wide(entry.text);
  std::u16string block;
  block.reserve(2 * (label.size() + text.size() + (entry.speaker ? entry.speaker->size() : 0) + 4) + 2);
  append_line(kReferenceMarker, label, entry.speaker, text, &block);
  append_line(kEditMarker, label, entry.speaker, text, &block);
  block.append(u"\r\n");
  write_units(out, block);
}

}  // namespace quarlen
