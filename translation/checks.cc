/*
 * Pairs each entry of a script with what a translation file gives for it, and warns where the two
 * disagree in ways a translator should look at. checked_entries() reads both sides and joins them
 * by label into CheckedEntry records. run_checks() works on those records alone, so it needs
 * neither the script nor the file. The helpers before them reduce a text to something that can be
 * compared: a count of breaks, a sorted list of numbers, one ending mark. The table of checks ties
 * kinds, names and settings together by position.
 */
#include "translation/checks.h"

#include <algorithm>
#include <unordered_map>

#include "base/utf.h"
#include "codepage/cp932.h"
#include "script/entries.h"
#include "translation/file_encoding.h"
#include "translation/insertion.h"
#include "translation/merge.h"

namespace quarlen {
namespace {

// The rows must stand in the order of CheckKind: check_row() and CheckSettings::on are both
// indexed by the kind's value, so a row out of place would give a warning another check's name.
const NamedCheck kChecks[kCheckCount] = {
    {CheckKind::kSourceLeft, "source-left", "kana of the source left in a translation"},
    {CheckKind::kBreaks, "breaks", "line breaks lost or added"},
    {CheckKind::kNumbers, "numbers", "numbers that differ between the source and the translation"},
    {CheckKind::kPunctuation, "punctuation", "the punctuation that ends the source changed"},
    {CheckKind::kUntranslatedAmongTranslated, "untranslated-among-translated",
     "an entry left as the source while the entries beside it are translated"},
    {CheckKind::kGlossary, "glossary",
     "a term of the glossary without its translation, or with one the glossary forbids"},
};

std::string utf8(std::u16string_view units) {
  std::string out;
  append_utf8(units.data(), units.size(), &out);
  return out;
}

// The katakana range stops before '・' (U+30FB) and 'ー' (U+30FC), so a translation that keeps only
// those marks is not taken to hold kana.
bool is_kana(char16_t c) {
  return (c >= 0x3041 && c <= 0x309F) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0xFF66 && c <= 0xFF9D);
}

bool holds_kana(std::u16string_view text) { return std::any_of(text.begin(), text.end(), is_kana); }

// Kanji count here but not in holds_kana(): a source of kanji alone still needs translating, while
// kanji in a translation may be Chinese.
bool holds_japanese(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return is_kana(c) || (c >= 0x4E00 && c <= 0x9FFF); });
}

size_t breaks_in(std::u16string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), u'\n')); }

// The runs of digits, fullwidth ones as ASCII, in order.
std::vector<std::u16string> numbers_in(std::u16string_view text) {
  std::vector<std::u16string> numbers;
  std::u16string run;
  for (char16_t c : text) {
    // Folded before the test for a digit, so '１０' and '10' give the same run.
    if (c >= u'０' && c <= u'９') c = static_cast<char16_t>(c - u'０' + u'0');
    if (c >= u'0' && c <= u'9') {
      run.push_back(c);
    } else if (!run.empty()) {
      // A string moved from has an unspecified value, so clear() is needed before the next run
      // starts.
      numbers.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) numbers.push_back(std::move(run));
  // Sorted because a translation may name the numbers in another order: "１０時と5分" and "5 past 10"
  // both give "10", "5". The order is that of text, and repeats are kept, so a number said twice
  // must appear twice. Runs compare as written: "07" is not "7", and "1,000" gives "000" and "1".
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string listed(const std::vector<std::u16string>& numbers) {
  if (numbers.empty()) return "none";
  std::string out;
  for (const std::u16string& n : numbers) out += (out.empty() ? "" : ", ") + utf8(n);
  return out;
}

// The punctuation a text ends with, past closing quotes and brackets, as
// one mark whatever its width: '.', '!', '?', '…', '~', or 0 for none.
char16_t ending(std::u16string_view text) {
  size_t end = text.size();
  // Closing marks and blanks are stepped over from the end, so 「行く？」 is judged by its '？'.
  while (end > 0 && std::u16string_view(u" \t\r\n　」』）)\"'”’】〉》").find(text[end - 1]) != std::u16string_view::npos) {
    --end;
  }
  if (end == 0) return 0;
  const char16_t c = text[end - 1];
  switch (c) {
    // Three periods in a row count as an ellipsis, so "Um..." matches a source ending in '…'. Two
    // periods give only '.'.
    case u'.': return end >= 3 && text[end - 2] == u'.' && text[end - 3] == u'.' ? u'…' : u'.';
    case u'。': case u'．': return u'.';
    case u'!': case u'！': return u'!';
    case u'?': case u'？': return u'?';
    case u'…': case u'‥': return u'…';
    case u'~': case u'～': case u'〜': return u'~';
    default: return 0;
  }
}

bool contains_ignoring_case(std::u16string_view text, std::u16string_view part) {
  // std::search() finds an empty part at the start, which in an empty text is also its end and
  // would read as not found.
  if (part.empty()) return true;
  // Only ASCII letters are folded; an accented capital matches only itself.
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char16_t a, char16_t b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

const NamedCheck (&named_checks())[kCheckCount] { return kChecks; }

const NamedCheck& check_row(CheckKind kind) { return kChecks[static_cast<size_t>(kind)]; }

// The match is exact, case included, and `kind` is left as it was when no name matches.
bool parse_check_name(std::string_view name, CheckKind* kind) {
  for (const NamedCheck& check : kChecks) {
    if (name == check.name) {
      *kind = check.kind;
      return true;
    }
  }
  return false;
}

bool CheckSettings::set(std::string_view name, bool value) {
  CheckKind kind;
  if (!parse_check_name(name, &kind)) return false;
  on[static_cast<size_t>(kind)] = value;
  return true;
}

bool checked_entries(TranslationFormat format, std::string_view file, const unsigned char* data, size_t size,
                     std::vector<CheckedEntry>* entries, std::string* err) {
  const std::vector<ScriptEntry> script = collect_entries(data, size);
  ReferenceRecord record = record_of_script(data, size, script);
  // Done before `hints` is built, since that is made from the record passed here.
  if (format == TranslationFormat::kText) join_speakers(data, script, &record);
  const KeySet hints(&record.full);
  TranslationText units;
  TranslationModel model;
  const Format& row = format_row(format);
  // The text format is decoded to units first and its reader gets an empty file; the other readers
  // take the file's bytes. A failure returns before `entries` is cleared, so the caller's list
  // stays as it was.
  if (format == TranslationFormat::kText) {
    if (!decode_translation_bytes(file, &units, err) || !row.read_model({}, units, hints, &model, err)) return false;
  } else if (!row.read_model(file, units, hints, &model, err)) {
    return false;
  }
  std::unordered_map<std::string, const ModelEntry*> by_label;
  // emplace() keeps the first entry of a label that occurs twice. The map points into
  // model.entries, which must not change while it is in use.
  for (const ModelEntry& e : model.entries) by_label.emplace(e.label, &e);
  entries->clear();
  entries->reserve(script.size());
  for (size_t i = 0; i < script.size(); ++i) {
    CheckedEntry c;
    c.label = entry_label(script, i);
    append_wide(entry_text(data, script[i]), &c.source);
    if (script[i].has_speaker) append_wide(entry_name(data, script[i]), &c.speaker);
    const auto found = by_label.find(c.label);
    if (found != by_label.end()) {
      const ModelEntry& e = *found->second;
      c.line = e.line;
      if (e.translation.has_text) {
        std::u16string_view text = e.translation.text;
        // The text file's whole line holds "[name]" before the text.
        if (e.translation.whole_line && script[i].has_speaker && !text.empty() && text[0] == u'[') {
          // "[Misa]Bonjour" becomes "Bonjour". With no closing bracket the text is kept whole.
          const size_t close = text.find(u']');
          if (close != std::u16string_view::npos) text.remove_prefix(close + 1);
        }
        // A text equal to the source counts as untranslated and leaves `translation` empty. An
        // empty text given for a source that is not empty counts as translated.
        c.translated = text != c.source;
        if (c.translated) c.translation.assign(text);
      }
    }
    entries->push_back(std::move(c));
  }
  return true;
}

void run_checks(const CheckSettings& settings, const std::vector<GlossaryTerm>& glossary,
                const std::vector<CheckedEntry>& entries, std::vector<CheckWarning>* out) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const CheckedEntry& e = entries[i];
    const auto warn = [&](CheckKind kind, std::string message) {
      Problem p{e.line, e.label, std::move(message)};
      p.reference = utf8(e.source);
      p.translation = utf8(e.translation);
      out->push_back(CheckWarning{kind, std::move(p)});
    };
    // An untranslated entry gets this one check and then leaves the loop's body, since the others
    // would compare the source with an empty text.
    if (!e.translated) {
      if (!settings.is_on(CheckKind::kUntranslatedAmongTranslated) || !holds_japanese(e.source)) continue;
      // The file's start and end count as translated neighbours, so a first or last entry needs
      // only one real one. Two untranslated entries side by side silence each other, and the size
      // test keeps a lone entry quiet.
      const bool before = i == 0 || entries[i - 1].translated;
      const bool after = i + 1 == entries.size() || entries[i + 1].translated;
      if (before && after && entries.size() > 1) {
        warn(CheckKind::kUntranslatedAmongTranslated,
             "left as the script has it, while the entries beside it are translated");
      }
      continue;
    }
    const std::u16string_view s = e.source, t = e.translation;
    // Looks at the translation alone; the kana need not occur in the source.
    if (settings.is_on(CheckKind::kSourceLeft) && holds_kana(t)) {
      warn(CheckKind::kSourceLeft, "the translation still holds kana of the source");
    }
    if (settings.is_on(CheckKind::kBreaks) && breaks_in(s) != breaks_in(t)) {
      warn(CheckKind::kBreaks, "the source has " + std::to_string(breaks_in(s)) + " line breaks, the translation " +
                                   std::to_string(breaks_in(t)));
    }
    if (settings.is_on(CheckKind::kNumbers)) {
      const std::vector<std::u16string> ns = numbers_in(s), nt = numbers_in(t);
      if (ns != nt) warn(CheckKind::kNumbers, "the numbers differ: the source has " + listed(ns) + ", the translation " + listed(nt));
    }
    if (settings.is_on(CheckKind::kPunctuation)) {
      const char16_t a = ending(s), b = ending(t);
      // A source without an ending mark asks for nothing. For "行く？" and "Let's go." the marks are
      // '?' and '.', which differ and warn.
      if (a != 0 && a != b) {
        warn(CheckKind::kPunctuation, "the source ends with '" + utf8(std::u16string(1, a)) + "', the translation " +
                                          (b == 0 ? std::string("without it") : "with '" + utf8(std::u16string(1, b)) + "'"));
      }
    }
    if (settings.is_on(CheckKind::kGlossary)) {
      for (const GlossaryTerm* term : terms_in(glossary, s, e.speaker)) {
        // A term with no translation yet asks for nothing.
        if (term->translation.empty() || contains_ignoring_case(t, term->translation)) continue;
        warn(CheckKind::kGlossary, "'" + utf8(term->term) + "' is '" + utf8(term->translation) +
                                       "' in the glossary, which the translation does not hold");
      }
      // Forbidden rows are matched here over the whole glossary. A row with a speaker applies only
      // to that speaker's entries, one without to everybody's.
      for (const GlossaryTerm& term : glossary) {
        if (!term.forbidden || term.translation.empty() || s.find(term.term) == std::u16string_view::npos) continue;
        if (!term.speaker.empty() && term.speaker != e.speaker) continue;
        if (contains_ignoring_case(t, term.translation)) {
          warn(CheckKind::kGlossary, "the translation uses '" + utf8(term.translation) + "' for '" + utf8(term.term) +
                                         "', which the glossary forbids");
        }
      }
    }
  }
}

std::string format_check_warning(const CheckWarning& warning) {
  const Problem& p = warning.problem;
  // The new Problem leaves out the reference and the translation, so the printed line carries only
  // the place, the check's name and the message.
  return format_problem(
      Problem{p.line, p.label, std::string("warning (") + check_row(warning.check).name + "): " + p.message});
}

}  // namespace quarlen
