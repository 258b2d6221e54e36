// Fuzz target: three versions of one translation file merged as git's
// merge driver merges them. An input is
//
//   format (1 byte) | control bytes | any bytes
//
// The format byte picks the text file, PO, JSON or XLIFF. The control bytes
// build a script of records (messages with and without speakers, e-mails,
// choices) and, for each entry, what the base, ours and theirs translate
// it as: nothing, or a word of a pool that no reference and no other word
// holds. What is left of the input after the control bytes is a base of
// any bytes, spliced over the written base. Beyond what the sanitizers
// catch, every input must satisfy these, or the target aborts:
//
//  - Ours merged with itself, over any base, is ours, byte for byte, with
//    no conflict.
//  - The three files written for one script always merge; over a
//    base of any bytes the merge may refuse, and loses nothing when not; the merged
//    file reads back into the model, holds no conflict marker, and every
//    translation that ours or theirs changed stands in it: on its entry, or
//    where the format keeps notes or theirs of a conflict. An entry that
//    only one side changed has that side's translation, and the counts of
//    conflicts are those of the entries both changed differently.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "base/utf.h"
#include "script/entries.h"
#include "tests/fuzz/invariant.h"
#include "tests/fuzz/plain_script.h"
#include "tests/test_util.h"
#include "translation/file_encoding.h"
#include "translation/merge_file.h"
#include "translation/translation_format.h"

namespace quarlen {
namespace {

const char* const kTexts[] = {"It rains.", "Good morning", "Hm", "Lend it", "See you"};
const char* const kSpeakers[] = {"Misa", "Taku"};
// The translations: no one is part of another, nor of any reference.
const char16_t* const kWords[] = {u"Quokka", u"Zebu", u"Vireo", u"Xerus", u"Jacana"};

std::string script_of(Cursor* in) {
  std::string s = testing::script_head();
  for (size_t count = in->next() % 12; count > 0; --count) {
    const uint8_t b = in->next();
    const std::string text = kTexts[in->next() % std::size(kTexts)];
    if ((b & 3) == 1) s += testing::name(kSpeakers[(b >> 2) % std::size(kSpeakers)]);
    s += (b & 3) == 2 ? testing::email(text) : (b & 3) == 3 ? testing::choice(text) : testing::word(text);
  }
  return s;
}

// A side's translation of one entry: none, or a word of the pool.
int pick(Cursor* in) {
  const uint8_t b = in->next();
  return b % 3 == 0 ? -1 : static_cast<int>(b / 3 % std::size(kWords));
}

std::string file_for(TranslationFormat format, const std::string& script, const std::vector<int>& words) {
  std::vector<Translation> translations(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] < 0) continue;
    translations[i].has_text = true;
    translations[i].text = kWords[words[i]];
  }
  std::string out;
  std::vector<Problem> problems;
  check(compose_translation_file(format, reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                                 "a.s", translations, &out, &problems),
        "the file of a side is written");
  return out;
}

// The file as text, whatever its encoding, to look for the words in.
std::u16string text_of(const std::string& file) {
  TranslationText units;
  std::string err;
  if (!decode_translation_bytes(file, &units, &err)) return std::u16string();
  return std::u16string(units.units, units.size);
}

}  // namespace
}  // namespace quarlen

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarlen;
  if (size < 1) return 0;
  static const TranslationFormat kFormats[] = {TranslationFormat::kText, TranslationFormat::kPo,
                                               TranslationFormat::kJson, TranslationFormat::kXliff};
  const TranslationFormat format = kFormats[data[0] % std::size(kFormats)];
  Cursor in{data + 1, size - 1};
  const std::string script = script_of(&in);
  const size_t n = collect_entries(reinterpret_cast<const unsigned char*>(script.data()), script.size()).size();
  std::vector<int> base(n), ours(n), theirs(n);
  for (size_t i = 0; i < n; ++i) {
    base[i] = pick(&in);
    ours[i] = in.next() & 1 ? base[i] : pick(&in);
    theirs[i] = in.next() & 1 ? base[i] : pick(&in);
  }
  const std::string rest(reinterpret_cast<const char*>(in.p), in.n);
  const std::string base_file = file_for(format, script, base);
  const std::string ours_file = file_for(format, script, ours);
  const std::string theirs_file = file_for(format, script, theirs);

  // Ours with itself, over the base written and over any bytes.
  for (const std::string& any_base : {base_file, rest, spliced(base_file, rest)}) {
    FileMerge merge;
    std::string err;
    check(merge_translation_versions(format, any_base, ours_file, ours_file, &merge, &err),
          "ours merges with itself");
    check(merge.file == ours_file && merge.conflicts == 0, "ours merged with itself is ours");
  }

  FileMerge merge;
  std::string err;
  if (!merge_translation_versions(format, base_file, ours_file, theirs_file, &merge, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    broken("the three files of one script merge");
  }
  const std::u16string merged = text_of(merge.file);
  check(merged.find(u"<<<<<<<") == std::u16string::npos, "no conflict marker");
  size_t conflicts = 0;
  for (size_t i = 0; i < n; ++i) {
    for (int word : {ours[i], theirs[i]}) {
      if (word >= 0 && word != base[i] && merged.find(kWords[word]) == std::u16string::npos) {
        std::fprintf(stderr, "entry %zu: base %d ours %d theirs %d\n%s\n", i, base[i], ours[i], theirs[i], merge.file.c_str());
        broken("no translation of a side is lost");
      }
    }
    if (ours[i] != base[i] && theirs[i] != base[i] && ours[i] != theirs[i]) ++conflicts;
  }
  check(merge.conflicts == conflicts, "the conflicts are the entries both sides changed differently");
  // Each entry that one side alone changed is that side's.
  TranslationModel model;
  TranslationText units;
  const std::vector<uint64_t> none;
  const KeySet hints(&none);
  const Format& row = format_row(format);
  bool read = format == TranslationFormat::kText
                  ? decode_translation_bytes(merge.file, &units, &err) && row.read_model({}, units, hints, &model, &err)
                  : row.read_model(merge.file, units, hints, &model, &err);
  check(read, "the merged file reads back");
  check(model.entries.size() == n, "the merged file has every entry");
  for (size_t i = 0; i < n; ++i) {
    const int wanted = ours[i] != base[i] ? ours[i] : theirs[i];
    const Translation& t = model.entries[i].translation;
    if (wanted < 0) {
      check(!t.has_text, "an entry left or taken back untranslated stays so");
      continue;
    }
    check(t.has_text && t.text.find(kWords[wanted]) != std::u16string::npos, "a side's change is on its entry");
  }
  // Over a base of any bytes the merge may refuse; when it does not, it
  // loses nothing either.
  FileMerge over_any;
  if (merge_translation_versions(format, rest, ours_file, theirs_file, &over_any, &err)) {
    const std::u16string text = text_of(over_any.file);
    for (size_t i = 0; i < n; ++i) {
      for (int word : {ours[i], theirs[i]}) {
        if (word >= 0 && word != base[i]) check(text.find(kWords[word]) != std::u16string::npos, "no translation is lost over any base");
      }
    }
  }
  return 0;
}
