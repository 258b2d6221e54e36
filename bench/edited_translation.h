// A translation file with every entry translated, made from the script and
// the file the extractor wrote for it, for timing the inserter on the work
// a finished translation gives it.
#ifndef QUARLEN_BENCH_EDITED_TRANSLATION_H_
#define QUARLEN_BENCH_EDITED_TRANSLATION_H_

#include <cstddef>
#include <string>

#include "translation/file_encoding.h"

namespace quarlen {
namespace bench {

// Counts of what edit_translation wrote.
struct EditCounts {
  size_t texts = 0;          // ○ lines given a new text
  size_t names_kept = 0;     // speakers whose "[name]" stayed as it was
  size_t names_changed = 0;  // speakers given a new short name
};

// Rewrites every ○ line of `text` (the extractor's file for the script of
// `size` bytes at `data`) with ASCII that fills the entry's room up to one
// byte before its end, so that it fits with its NUL. Every other entry that
// has a speaker keeps its name, the rest get a new one that fits the name's
// room. Returns the new file as UTF-16LE bytes with a byte-order mark, or
// false with `err` when a ○ line names no entry.
bool edit_translation(const unsigned char* data, size_t size, const TranslationText& text,
                      std::string* out, EditCounts* counts, std::string* err);

}  // namespace bench
}  // namespace quarlen

#endif  // QUARLEN_BENCH_EDITED_TRANSLATION_H_
