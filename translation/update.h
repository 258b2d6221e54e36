// Saving new translations into the translation file they were read from,
// in its place: only the entries whose translation changed are written
// again, so that what else the file holds (a translator's comments, a
// header as a team filled it in, what a tool added) stays as it was.
#ifndef QUARLEN_TRANSLATION_UPDATE_H_
#define QUARLEN_TRANSLATION_UPDATE_H_

#include <string>
#include <string_view>
#include <vector>

#include "translation/model.h"
#include "translation/translation_format.h"

namespace quarlen {

// Writes to `out` the translation file of `format` whose bytes are `file`
// with `translations` (one per entry of the script at `data`, as
// compose_translation_file takes them, a mark of review included) in it:
// each entry whose text, name or mark of review changed is written again
// as the format's writer writes it, with the comments and what else the
// file kept of it, and every other byte of the file stays as it was. An
// entry `as_read` marks (by entry; it may be empty) stays as the file has
// it. The file's lines that change are those the writer writes otherwise
// with the new translations: each stretch of them must stand in the file
// as the writer writes it. False, with `why`, when that cannot be done
// exactly: the file does not read without problems, or some stretch that
// changes stands otherwise in it, or it would not read back as
// `translations`.
bool update_translation_file(TranslationFormat format, std::string_view file, const unsigned char* data,
                             size_t size, std::string_view script_name,
                             const std::vector<Translation>& translations, const std::vector<char>& as_read,
                             std::string* out, std::string* why);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_UPDATE_H_
