// Writes the translation file of a finished translation for the
// whole-process comparisons:
//   make_edited_translation SCRIPT.s EXTRACTED.txt EDITED.txt
// EXTRACTED.txt is what quarlen-extract wrote for SCRIPT.s; in EDITED.txt
// every entry has a new text that fits its room (see edited_translation.h).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/edited_translation.h"

namespace {

bool read_whole(const char* path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SCRIPT.s EXTRACTED.txt EDITED.txt\n", argv[0]);
    return 2;
  }
  std::string script, extracted, err;
  if (!read_whole(argv[1], &script) || !read_whole(argv[2], &extracted)) {
    std::fprintf(stderr, "cannot read '%s' or '%s'\n", argv[1], argv[2]);
    return 1;
  }
  quarlen::TranslationText text;
  if (!quarlen::decode_translation_bytes(extracted, &text, &err)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], err.c_str());
    return 1;
  }
  extracted = std::string();  // the units hold their own copy
  std::string edited;
  quarlen::bench::EditCounts counts;
  if (!quarlen::bench::edit_translation(reinterpret_cast<const unsigned char*>(script.data()),
                                        script.size(), text, &edited, &counts, &err)) {
    std::fprintf(stderr, "%s: %s\n", argv[2], err.c_str());
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(edited.data(), static_cast<std::streamsize>(edited.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write '%s'\n", argv[3]);
    return 1;
  }
  std::printf("%zu texts, %zu names kept, %zu names changed\n", counts.texts, counts.names_kept,
              counts.names_changed);
  return 0;
}
