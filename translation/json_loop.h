// What a JSON file carries for a machine-translation step, beside each
// entry's own keys: the glossary entries its text holds, its budget in
// characters of the target language, and the texts before and after it.
// The reader takes none of them for a translation, so that a step that
// drops them, or hands them back as they were, changes nothing: the file
// pairs by its labels and its record, as any JSON file does.
#ifndef QUARLEN_TRANSLATION_JSON_LOOP_H_
#define QUARLEN_TRANSLATION_JSON_LOOP_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/encode.h"
#include "translation/glossary.h"

namespace quarlen {

// The keys of the loop, as an object holds them.
constexpr const char* kJsonLoopKeys[] = {"glossary", "max_chars", "before", "after"};

// Whether `key` is one of the loop's keys.
bool is_json_loop_key(std::string_view key);

// `text` as a JSON string, quotes and escapes as the JSON file's writer
// writes them.
std::string json_string(std::u16string_view text);

// What the loop's keys are made from: the team's glossary, and the code
// page the game reads the translation in (a character of a Chinese
// translation takes two bytes in cp936, one of an English one in cp932).
struct JsonLoop {
  std::vector<GlossaryTerm> glossary;
  Codepage cp = Codepage::kCp932;
};

// Adds the loop's keys to each object of `file`, a JSON file as
// write_translation_file writes it for the script of `size` bytes at
// `data` (an object a line, one per entry, in order): "max_chars", the
// budget in characters of the target language, an upper bound a prompt
// can use; "before" and "after", the script's texts of the entries before
// and after it, where there are; "glossary", the terms its text holds
// (term, translation, note), where there are. False, `file` left, when
// its objects are not the script's entries line by line.
bool add_json_loop_keys(const unsigned char* data, size_t size, const JsonLoop& loop, std::string* file);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_JSON_LOOP_H_
