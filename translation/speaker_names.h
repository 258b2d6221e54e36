// The new speaker names of a file that has one entry per speaker name and
// one per record named apart (PO, XLIFF, the workbook), as its reader
// gathers them: each record takes its own name, else its speaker's. Only
// those formats' readers and writers include it.
#ifndef QUARLEN_TRANSLATION_SPEAKER_NAMES_H_
#define QUARLEN_TRANSLATION_SPEAKER_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/entries.h"
#include "translation/edit_collector.h"
#include "translation/model.h"
#include "translation/po_common.h"

namespace quarlen {

// The speakers of a script and the new names a file gives them.
class SpeakerNames {
 public:
  SpeakerNames(const unsigned char* data, size_t size, const std::vector<ScriptEntry>& entries)
      : speakers_(speakers_of(data, size, entries, &index_)),
        seen_(speakers_.size(), false),
        names_(speakers_.size()),
        own_names_(entries.size()),
        speaker_of_entry_(entries.size(), SIZE_MAX) {
    for (size_t s = 0; s < speakers_.size(); ++s) {
      for (size_t i : speakers_[s].entries) speaker_of_entry_[i] = s;
    }
  }

  // The speaker whose name is `name`, or SIZE_MAX for none of the script's.
  size_t speaker(const std::u16string& name) const {
    const auto found = index_.find(name);
    return found == index_.end() ? SIZE_MAX : found->second;
  }

  // Counts speaker `s`'s entry as read; false when it was read before.
  bool see(size_t s) {
    if (seen_[s]) return false;
    seen_[s] = true;
    return true;
  }

  // Speaker `s`'s new name, and record `index`'s own, from line `line`.
  void name(size_t s, size_t line, Span kept) { names_[s] = NewName{true, line, kept}; }
  void own_name(size_t index, size_t line, Span kept) { own_names_[index] = NewName{true, line, kept}; }

  // Once the whole file is read: a problem for each speaker without an
  // entry (`name_before` NAME `name_after`) and for each entry of the
  // script the file does not hold (`held`, by entry; `no_entry` says so),
  // then each record held takes its new name, whatever order a client
  // left the entries in.
  void finish(const std::vector<bool>& held, const char* name_before, const char* name_after,
              const char* no_entry, EditCollector* collector) const {
    for (size_t s = 0; s < speakers_.size(); ++s) {
      if (!seen_[s]) collector->problem(0, "", name_before + utf8(speakers_[s].name) + name_after);
    }
    for (size_t i = 0; i < held.size(); ++i) {
      if (!held[i]) collector->problem(0, collector->label(i), no_entry);
    }
    for (size_t i = 0; i < held.size(); ++i) {
      if (!held[i]) continue;
      const size_t s = speaker_of_entry_[i];
      const NewName* name = own_names_[i].given            ? &own_names_[i]
                            : s != SIZE_MAX && names_[s].given ? &names_[s]
                                                               : nullptr;
      if (name) collector->name(i, name->line, name->kept);
    }
  }

 private:
  // A new name, from the line of its entry.
  struct NewName {
    bool given = false;
    size_t line = 0;
    Span kept;
  };
  std::unordered_map<std::u16string, size_t> index_;
  std::vector<PoSpeaker> speakers_;
  std::vector<bool> seen_;
  std::vector<NewName> names_;
  std::vector<NewName> own_names_;        // a record's own new name, by entry
  std::vector<size_t> speaker_of_entry_;  // index into speakers_, or SIZE_MAX
};

// Records' own new names as a file read alone gives them, by label: the
// name and whether it is marked for review.
using OwnNames = std::unordered_map<std::string, std::pair<std::u16string, bool>>;

// Gives each entry of `model` its own name from `own`.
inline void give_own_names(const OwnNames& own, TranslationModel* model) {
  for (ModelEntry& e : model->entries) {
    const auto found = own.find(e.label);
    if (found == own.end()) continue;
    e.translation.has_name = true;
    e.translation.name = found->second.first;
    e.translation.name_review = found->second.second;
  }
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_SPEAKER_NAMES_H_
