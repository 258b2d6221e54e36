// The checks a translator relies on beyond bytes and the code page, each
// with its short name: what quarlen check lists as warnings, its report
// writes in its kind column, and a team turns on or off by name in
// TRANSLATIONS/quarlen.toml's [checks]. This table is the only list of
// them; the page reads it too.
#ifndef QUARLEN_TRANSLATION_CHECKS_H_
#define QUARLEN_TRANSLATION_CHECKS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "translation/glossary.h"
#include "translation/translation_format.h"
#include "translation/txt_reader.h"

namespace quarlen {

// The checks, in the order of the table.
enum class CheckKind {
  kSourceLeft,                   // kana of the source left in a translation
  kBreaks,                       // line breaks lost or added
  kNumbers,                      // numbers that differ between source and translation
  kPunctuation,                  // the ending punctuation changed
  kUntranslatedAmongTranslated,  // left as the source while the entries beside it are translated
  kGlossary,                     // a term without its glossary translation, or with a forbidden one
};
constexpr size_t kCheckCount = 6;

// One row of the table of checks.
struct NamedCheck {
  CheckKind kind;
  const char* name;     // as quarlen.toml and the report spell it: "source-left"
  const char* summary;  // what it looks for, for the help and the page
};

// Every check, in order.
const NamedCheck (&named_checks())[kCheckCount];

// The row of `kind`.
const NamedCheck& check_row(CheckKind kind);

// The check named `name`; false for no check's name.
bool parse_check_name(std::string_view name, CheckKind* kind);

// Which checks a run makes: all of them, unless quarlen.toml's [checks]
// turns some off (app/game_settings fills it). They run where the team
// asks for them: quarlen check --checks, a [checks] section
// (`asked`), or a glossary in TRANSLATIONS.
struct CheckSettings {
  bool on[kCheckCount] = {true, true, true, true, true, true};
  bool asked = false;  // quarlen.toml has a [checks] section

  bool is_on(CheckKind kind) const { return on[static_cast<size_t>(kind)]; }
  // Turns the check named `name` on or off; false for no check's name.
  bool set(std::string_view name, bool value);
};

// One entry as the checks see it: its text in the script and what the
// file gives for it, without the speaker's name.
struct CheckedEntry {
  std::string label;
  size_t line = 0;              // in the translation file, from 1; 0 when unknown
  std::u16string source;        // the script's text
  bool translated = false;      // the file gives a text other than the source
  std::u16string translation;   // that text
  std::u16string speaker;       // the speaker's name in the script, or empty
};

// The entries of the script at `data` as the translation file `file` of
// `format` gives them, read alone into the model and taken by label. False,
// with `err`, when the file does not read so.
bool checked_entries(TranslationFormat format, std::string_view file, const unsigned char* data, size_t size,
                     std::vector<CheckedEntry>* entries, std::string* err);

// What a check found: the check, and the problem as the report shows it.
struct CheckWarning {
  CheckKind check;
  Problem problem;
};

// Runs the checks of `settings` over the entries of one file, in their
// order, `glossary` for the glossary's. Appends what they find to `out`,
// entry by entry, each entry's in the order of the table.
void run_checks(const CheckSettings& settings, const std::vector<GlossaryTerm>& glossary,
                const std::vector<CheckedEntry>& entries, std::vector<CheckWarning>* out);

// A warning's line as check prints it: "line 5, 0002: warning (numbers): ...".
std::string format_check_warning(const CheckWarning& warning);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_CHECKS_H_
