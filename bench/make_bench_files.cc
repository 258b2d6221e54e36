// Writes a generated input for the whole-process comparisons:
//   make_bench_files text <MiB> <file>      Japanese text, no NUL
//   make_bench_files message <MiB> <file>   a script of one message that long
//   make_bench_files script <MiB> <file>    a dialogue-like script that long
//   make_bench_files changed <MiB> <file>   that script after an update of a few records
//   make_bench_files retouched <MiB> <file> that update, with one character changed in every
//                                           50th record: lines a merge keeps for review
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_data.h"

namespace {

// The dialogue script of `bytes` with three records taken out and three
// new ones put in, at places of a fixed seed: a game's update.
std::string changed_script(size_t bytes) {
  std::vector<std::string> records = quarlen::bench::dialogue_records(bytes);
  std::mt19937 rng(0x5eed);
  for (int k = 0; k < 3 && records.size() > 1; ++k) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(rng() % records.size()));
  }
  const std::vector<std::string> fresh = quarlen::bench::dialogue_records(600, 7919u);
  for (size_t k = 0; k < 3 && k < fresh.size(); ++k) {
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(rng() % (records.size() + 1)),
                   fresh[k]);
  }
  return quarlen::bench::join_records(records);
}

// The records of changed_script, one hiragana changed for another in
// every 50th: the same length, so nothing else of the record moves.
std::string retouched_script(size_t bytes) {
  std::vector<std::string> records = quarlen::bench::dialogue_records(bytes);
  std::mt19937 rng(0x5eed);
  for (int k = 0; k < 3 && records.size() > 1; ++k) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(rng() % records.size()));
  }
  for (size_t i = 0; i < records.size(); i += 50) {
    std::string& r = records[i];
    for (size_t at = r.size(); at-- > 1;) {
      const unsigned char lead = static_cast<unsigned char>(r[at - 1]);
      const unsigned char trail = static_cast<unsigned char>(r[at]);
      if (lead == 0x82 && trail >= 0x9F && trail < 0xF1) {
        r[at] = static_cast<char>(trail + 1);
        break;
      }
    }
  }
  return quarlen::bench::join_records(records);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s text|message|script|changed|retouched <MiB> <file>\n", argv[0]);
    return 2;
  }
  size_t bytes = static_cast<size_t>(std::strtoull(argv[2], nullptr, 10)) << 20;
  std::string data;
  if (std::strcmp(argv[1], "text") == 0) {
    data = quarlen::bench::japanese_text(bytes);
  } else if (std::strcmp(argv[1], "message") == 0) {
    data = quarlen::bench::message_script(bytes);
  } else if (std::strcmp(argv[1], "script") == 0) {
    data = quarlen::bench::dialogue_script(bytes);
  } else if (std::strcmp(argv[1], "changed") == 0) {
    data = changed_script(bytes);
  } else if (std::strcmp(argv[1], "retouched") == 0) {
    data = retouched_script(bytes);
  } else {
    std::fprintf(stderr, "unknown kind '%s'\n", argv[1]);
    return 2;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write '%s'\n", argv[3]);
    return 1;
  }
  return 0;
}
