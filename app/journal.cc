/*
 * Turns a list of journal entries into sealed text and back. Writing escapes both names, so that a
 * space or line feed in them cannot pass for a separator, then appends a hash of all the text
 * before the last line. Reading checks that seal before it parses a single line, then splits each
 * line into words and decodes them, giving either the full list or an empty one.
 */
#include "app/journal.h"

#include "base/hash.h"

namespace quarlen {
namespace {

constexpr std::string_view kHeading = "quarlen journal 1\n";

std::string escaped(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // The escape sign is escaped too, or a name holding "%20" would come back with a space. Bytes
    // from 0x80 up, as in UTF-8 names, stay as they are.
    if (c <= ' ' || c == '%' || c == 0x7F) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool unescaped(std::string_view word, std::string* text) {
  text->clear();
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      *text += word[i];
      continue;
    }
    // Both digits must lie inside the word: "%2" has size 2, so 0 + 2 >= 2 refuses it.
    if (i + 2 >= word.size()) return false;
    int value = 0;
    for (size_t k = i + 1; k <= i + 2; ++k) {
      const char c = word[k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      value = value * 16 + d;
    }
    *text += static_cast<char>(value);
    i += 2;
  }
  return true;
}

// A size in decimal digits, at most twenty of them.
bool parse_size(std::string_view word, uint64_t* size) {
  if (word.empty() || word.size() > 20) return false;
  uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, as the product could wrap: with digit 6, value may be at most
    // (UINT64_MAX - 6) / 10.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *size = value;
  return true;
}

// The words of a line, split at single spaces.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  for (;;) {
    const size_t space = line.find(' ');
    // Two spaces in a row give an empty word, so an empty name still counts as one of a line's
    // five.
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) return words;
    line.remove_prefix(space + 1);
  }
}

}  // namespace

std::string journal_text(const std::vector<JournalEntry>& entries) {
  std::string text(kHeading);
  for (const JournalEntry& e : entries) {
    text += "file " + std::to_string(e.size) + " " + hex16(e.hash) + " " + escaped(e.temporary) + " " +
            escaped(e.place) + "\n";
  }
  return text + "end " + hex16(hash_bytes(text.data(), text.size())) + "\n";
}

bool read_journal(std::string_view text, std::vector<JournalEntry>* entries) {
  entries->clear();
  constexpr size_t kSeal = 4 + 16 + 1;  // "end " and the hash's digits, then a line feed
  // The length test comes first: it keeps the subtraction below from wrapping.
  if (text.size() < kHeading.size() + kSeal || text.substr(0, kHeading.size()) != kHeading) return false;
  const size_t end = text.size() - kSeal;
  uint64_t seal = 0;
  // The line feed required before the seal means that each find() in the loop below succeeds.
  if (text.substr(end, 4) != "end " || text.back() != '\n' || text[end - 1] != '\n' ||
      !parse_hex16(std::string(text.substr(end + 4, 16)), &seal) || seal != hash_bytes(text.data(), end)) {
    return false;
  }
  size_t at = kHeading.size();
  while (at < end) {
    const size_t stop = text.find('\n', at);
    const std::vector<std::string_view> words = words_of(text.substr(at, stop - at));
    at = stop + 1;
    JournalEntry e;
    if (words.size() != 5 || words[0] != "file" || !parse_size(words[1], &e.size) ||
        !parse_hex16(std::string(words[2]), &e.hash) || !unescaped(words[3], &e.temporary) ||
        !unescaped(words[4], &e.place)) {
      // Drops the entries of earlier lines.
      entries->clear();
      return false;
    }
    entries->push_back(e);
  }
  return true;
}

}  // namespace quarlen
