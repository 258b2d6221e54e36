// What the XLIFF file's writer and reader share: the ids and notes it
// writes, and its texts to and from XML. Only translation/xliff_*.cc
// include it.
#ifndef QUARLEN_TRANSLATION_XLIFF_COMMON_H_
#define QUARLEN_TRANSLATION_XLIFF_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarlen {

// The id of a speaker name's unit is this and its number from 1: "name 1".
constexpr std::string_view kXliffNamePrefix = "name ";
// What follows a label in the id of a record's own name's unit: "0002 name".
constexpr std::string_view kXliffRecordNameSuffix = " name";
// The id of the group of notes, and the start of its units' ids ("note 1").
constexpr std::string_view kXliffNotesGroup = "quarlen-notes";
constexpr std::string_view kXliffNotePrefix = "note ";
// The `from` of the notes the writer makes, and of a review's earlier
// reference and label.
constexpr std::string_view kXliffFrom = "quarlen";
constexpr std::string_view kXliffPreviousFrom = "quarlen-previous";
constexpr std::string_view kXliffPreviousLabelFrom = "quarlen-previous-label";
// How a note of the writer's names the speaker of a text.
constexpr std::string_view kXliffSpeakerNote = "speaker: ";
// The state of a target kept for review.
constexpr std::string_view kXliffReviewState = "needs-review-translation";
// The first of the control pictures that stand for U+0000..U+001F.
constexpr char16_t kControlPicture = 0x2400;

// Appends `units` as the content of an element (or, with `attribute`, of
// an attribute in double quotes) in UTF-8: "&", "<", ">" and the quote
// escaped, a CR as "&#13;" (a tab and a LF too in an attribute), each
// other control character as its picture. A lone surrogate becomes U+FFFD.
inline void append_xml(std::u16string_view units, bool attribute, std::string* out) {
  // Composed in a small buffer of its own, in runs, rather than a byte at
  // a time onto the string: no unit takes more than six bytes.
  char piece[1024];
  size_t n = 0;
  const auto put = [&](const char* text, size_t size) {
    std::memcpy(piece + n, text, size);
    n += size;
  };
  for (size_t i = 0; i < units.size(); ++i) {
    if (n > sizeof piece - 8) {
      out->append(piece, n);
      n = 0;
    }
    const char16_t c = units[i];
    if (c < 0x80) {
      switch (c) {
        case u'&': put("&amp;", 5); break;
        case u'<': put("&lt;", 4); break;
        case u'>': put("&gt;", 4); break;
        case u'"': attribute ? put("&quot;", 6) : put("\"", 1); break;
        case u'\r': put("&#13;", 5); break;
        case u'\n': attribute ? put("&#10;", 5) : put("\n", 1); break;
        case u'\t': attribute ? put("&#9;", 4) : put("\t", 1); break;
        default:
          if (c < 0x20) {
            const char16_t picture = static_cast<char16_t>(kControlPicture + c);
            piece[n++] = static_cast<char>(0xE0 | (picture >> 12));
            piece[n++] = static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
            piece[n++] = static_cast<char>(0x80 | (picture & 0x3F));
          } else {
            piece[n++] = static_cast<char>(c);
          }
      }
      continue;
    }
    uint32_t code = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((c - 0xD800u) << 10) + (units[++i] - 0xDC00u);
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      code = 0xFFFD;  // nothing XML holds; check_xliff_carries refuses them first
    }
    if (code < 0x800) {
      piece[n++] = static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
      piece[n++] = static_cast<char>(0xE0 | (code >> 12));
      piece[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
      piece[n++] = static_cast<char>(0xF0 | (code >> 18));
      piece[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      piece[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    piece[n++] = static_cast<char>(0x80 | (code & 0x3F));
  }
  out->append(piece, n);
}

// Turns each control picture of `units`, decoded from `utf8`, back into
// its character. The UTF-8 of each picture opens with the byte 0xE2: a
// text without one has none to look for.
inline void take_pictures_back(std::string_view utf8, std::u16string* units) {
  if (!std::memchr(utf8.data(), 0xE2, utf8.size())) return;
  for (char16_t& c : *units) {
    if (c >= kControlPicture && c < kControlPicture + 0x20) c = static_cast<char16_t>(c - kControlPicture);
  }
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_XLIFF_COMMON_H_
