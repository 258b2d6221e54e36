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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/encode.h"
#include "translation/file_state.h"
#include "translation/translation_format.h"

namespace quarlen {

// The key a text is filled by: its kind, then its text. A speaker's name
// has the key of its own kind, the speaker's name in the script. Each is
// put after what `key` holds.
void append_text_key(const unsigned char* data, const ScriptEntry& entry, std::u16string* key);
void append_name_key(const unsigned char* data, const ScriptEntry& entry, std::u16string* key);
// The key of the speaker's name `name`, as decoded from the script.
void append_speaker_key(std::u16string_view name, std::u16string* key);

// Whether a key is a speaker's, and what it shows: the text or the name.
bool is_name_key(std::u16string_view key);
std::u16string_view key_content(std::u16string_view key);

// The hash a key is looked up by before it is compared.
uint64_t fill_hash(std::u16string_view key);

// One translation found in a file: what it translates, where it stands.
struct FillSource {
  uint64_t hash = 0;  // of its key
  std::u16string_view key;
  std::u16string_view translation;
  size_t line = 0;    // in the file, from 1
  std::string label;  // its entry's
};

class FillTable;

// Reads the translation file of `format` (held as for
// insert_translation_file) against the script at `data`, and adds what it
// translates to `table` as file `file` (its place in the game's order);
// `wanted` gets the hashes of the keys of what it lacks (`table` may be
// null: then only `wanted` is made). False, with `err`, when it cannot be
// read, or reads with problems: then nothing of it is trusted, nothing is
// added, and it is left as it is.
bool read_fill_file(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                    size_t size, size_t file, FillTable* table, std::vector<uint64_t>* wanted,
                    std::string* err);
// The same, the file's reading left in `state` for fill_read_file, so
// that a file to fill is read once.
bool read_fill_file(TranslationFormat format, FileMemory buffer, size_t bytes, const unsigned char* data,
                    size_t size, size_t file, FillTable* table, std::vector<uint64_t>* wanted,
                    FileState* state, std::string* err);

// Where a translation stands: the file (its place in the game's order),
// its line and its entry's label.
struct FillPlace {
  size_t file = 0;
  size_t line = 0;
  std::string label;
};

// One of the translations of a key: where it stands first, and in how many
// places in all.
struct FillChoice {
  std::u16string_view translation;  // held by the table
  FillPlace first;                  // in the game's order
  size_t places = 0;
  uint64_t order = 0;  // of its first place: the file's, then the source's in the file
};

// Every translation of the game, by key: what it holds does not hang on
// the order files are added in. Its texts lie in blocks that never move, a
// key and each of its translations once.
class FillTable {
 public:
  FillTable();
  ~FillTable();
  FillTable(const FillTable&) = delete;
  FillTable& operator=(const FillTable&) = delete;

  // Adds what file `file` (its place in the game's order) gives, in the
  // file's order; files may be added from several threads at once, in any
  // order.
  void add(size_t file, const std::vector<FillSource>& sources);
  // Makes the lookups below ready; called once, after the last add.
  void finish();
  // The one translation of `key` (of hash `hash`); null when it has none,
  // or more than one.
  const std::u16string_view* only(std::u16string_view key, uint64_t hash) const;
  // Whether some key of hash `hash` has one translation.
  bool offers(uint64_t hash) const;
  // Whether a file that lacks `wanted` may be filled.
  bool offers_any(const std::vector<uint64_t>& wanted) const;
  // The same by what the files added so far give, while others may be
  // added at once (before finish): a guess of what offers_any will say.
  bool offers_any_so_far(const std::vector<uint64_t>& wanted) const;

  // A key with more than one translation.
  struct Conflict {
    std::u16string_view key;
    const std::vector<FillChoice>* choices;  // in order of their first place
    uint64_t order;                          // of the key's first place
  };
  // Every conflict, in the order of their keys' first places.
  const std::vector<Conflict>& conflicts() const { return conflicts_; }

 private:
  struct Shard;
  // The shard that holds the keys of hash `hash`.
  Shard& shard_of(uint64_t hash) const;
  // Whether some key of hash `hash` in `shard` has one translation.
  static bool offered_in(const Shard& shard, uint64_t hash);

  std::unique_ptr<Shard[]> shards_;
  std::vector<Conflict> conflicts_;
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
// The same, for the file that read_fill_file read into `state` against the
// script at `data`, with the hashes it gave in `wanted`: only the keys of
// those the table offers are made again.
bool fill_read_file(TranslationFormat format, FileState* state, const std::vector<uint64_t>& wanted,
                    const unsigned char* data, size_t size, std::string_view script_name, Codepage cp,
                    const FillTable& table, FillResult* result, std::string* err);

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_FILL_H_
