// Filling in what a game's translation files leave untranslated with what
// they translate elsewhere: a text whose reference (kind and text) has one
// translation in the game takes it, and a speaker's record without a new
// name takes the one name the speaker has. Two or more translations of one
// reference are a conflict, and none of them goes anywhere. An entry that
// is translated, or marked for review, never changes; a text or name goes
// in only where its record has room for it in the game's code page.
#ifndef QUARLEN_TRANSLATION_FILL_H_
#define QUARLEN_TRANSLATION_FILL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codepage/encode.h"
#include "translation/translation_format.h"

namespace quarlen {

// The key a text is filled by: its kind, then its text. A speaker's name
// has the key of its own kind, the speaker's name in the script.
std::u16string fill_text_key(RecordKind kind, std::u16string_view text);
std::u16string fill_name_key(std::u16string_view speaker);

// Whether a key is a speaker's, and what it shows: the text or the name.
bool is_name_key(std::u16string_view key);
std::u16string_view key_content(std::u16string_view key);

// The hash a key is looked up by before it is compared.
uint64_t fill_hash(std::u16string_view key);

// One translation found in a file: what it translates, where it stands.
struct FillSource {
  std::u16string key;
  std::u16string translation;
  size_t line = 0;    // in the file, from 1
  std::string label;  // its entry's
};

// What one translation file gives and lacks.
struct FillRead {
  std::vector<FillSource> sources;  // its translated texts and renamed records, in order
  std::vector<uint64_t> wanted;     // the hashes of the keys of what it lacks
};

// Reads the translation file of `format` (held as for
// insert_translation_file) against the script at `data`. False, with
// `err`, when it cannot be read, or reads with problems: then nothing of it
// is trusted and it is left as it is.
bool read_fill_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                    const unsigned char* data, size_t size, FillRead* read, std::string* err);

// Where a translation stands: the file (its place in the game's order),
// its line and its entry's label.
struct FillPlace {
  size_t file = 0;
  size_t line = 0;
  std::string label;
};

// One of the translations of a key, with each place that holds it.
struct FillChoice {
  std::u16string translation;
  std::vector<FillPlace> places;  // in the game's order
};

// Every translation of the game, by key.
class FillTable {
 public:
  // Adds what file `file` gives; files are added in the game's order.
  void add(size_t file, const FillRead& read);
  // Makes the lookups below ready; called once, after the last add.
  void finish();
  // The one translation of `key`; null when it has none, or more than one.
  const std::u16string* only(const std::u16string& key) const;
  // Whether some key of hash `hash` has one translation.
  bool offers(uint64_t hash) const { return offered_.count(hash) > 0; }
  // Whether a file that lacks `wanted` may be filled.
  bool offers_any(const std::vector<uint64_t>& wanted) const;

  // A key with more than one translation.
  struct Conflict {
    const std::u16string* key;
    const std::vector<FillChoice>* choices;  // in order of their first place
  };
  // Every conflict, in the order of their keys' first places.
  std::vector<Conflict> conflicts() const;

 private:
  struct Key {
    std::u16string key;
    std::vector<FillChoice> choices;
  };
  std::vector<Key> keys_;  // in the order they were first found
  std::unordered_map<std::u16string, size_t> index_;
  std::unordered_set<uint64_t> offered_;
};

// What filling one file did.
struct FillResult {
  size_t texts = 0;        // texts filled
  size_t names = 0;        // records given their speaker's name
  size_t no_room = 0;      // left: too long for their record's room
  size_t no_code = 0;      // left: a character the code page has no code for
  size_t not_carried = 0;  // left: the file's format cannot hold it
  std::string file;        // the new file; empty when nothing was filled
};

// Fills the translation file of `format` (held as for
// insert_translation_file) of the script at `data` from `table`, each text
// and name put as the game would take it in `cp`. Every other entry of the
// file keeps what it says. False, with `err`, when the file cannot be read
// or could not be written again without changing anything else.
bool fill_translation_file(TranslationFormat format, FileMemory buffer, size_t bytes,
                           const unsigned char* data, size_t size, std::string_view script_name,
                           Codepage cp, const FillTable& table, FillResult* result,
                           std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_FILL_H_
