// Carries a translation file over to a new version of its script, as
// quarlen extract does for a script that has one, as a whole process for
// the comparisons of the merge with a fresh extraction:
//   merge_translation txt|po|json SCRIPT.s OLD OUT
// OUT gets the merged file, or stays empty when the old file is untouched.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/system.h"
#include "translation/translation_format.h"

int main(int argc, char** argv) {
  using namespace quarlen;
  TranslationFormat format;
  if (argc != 5 || !parse_format(argv[1], &format)) {
    std::fprintf(stderr, "usage: %s txt|po|json|xliff SCRIPT.s OLD OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The old file, read into memory as quarlen extract holds it.
  std::ifstream old_in(argv[3], std::ios::binary | std::ios::ate);
  const size_t bytes = static_cast<size_t>(old_in.tellg());
  old_in.seekg(0);
  FileMemory buffer = file_memory(bytes / 2 + 1);
  old_in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(bytes));
  Merge merge;
  std::string err;
  if (!merge_translation_file(format, std::move(buffer), bytes,
                              reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                              "script.s", nullptr, &merge, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }
  std::fprintf(stderr, "%zu entries, %zu carried over, %zu new, %zu kept for review, %zu kept as notes",
               merge.entries, merge.carried, merge.fresh, merge.review, merge.notes);
  std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
  file.write(merge.file.data(), static_cast<std::streamsize>(merge.file.size()));
  file.close();
  return file ? 0 : 1;
}
