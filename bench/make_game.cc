// Writes a generated game for bench/game_compare.sh:
//   make_game GAME [--translated TRANSLATIONS] [--changed CHANGED] [--scripts N]
//             [--max-size BYTES]
// GAME gets 2,000 dialogue scripts in nested folders, of 4 KiB to 1 MiB,
// most of them small, about 200 MiB in all; with --scripts, the first N of
// them (the page's benchmark takes a smaller game); with --max-size, only
// those of at most BYTES, each keeping its name and bytes (a game of small
// scripts, where the cost per file shows). With --translated, TRANSLATIONS
// gets each script's translation file with every entry translated (see
// edited_translation.h), where quarlen looks for it. With --changed,
// CHANGED gets the same game with a few records taken out of and put into
// every script, as a new version of the game would have them. Every size,
// name and byte comes from fixed seeds.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_data.h"
#include "bench/edited_translation.h"
#include "translation/translation_format.h"

namespace {

constexpr size_t kScripts = 2000;
constexpr size_t kSmallest = 4 << 10;
constexpr size_t kLargest = 1 << 20;
constexpr uint32_t kLayoutSeed = 1998;
constexpr uint32_t kChangeSeed = 77;

// Where one script goes and how large it is.
struct Planned {
  std::string name;  // within the game, "/" between its parts, without ".s"
  size_t bytes = 0;
  uint32_t seed = 0;
};

// Sizes 4 KiB × 256^(u²) for a uniform u: half the scripts below 16 KiB, a
// mean of about 100 KiB. The first script is the largest, 1 MiB.
std::vector<Planned> plan_game() {
  std::mt19937 rng(kLayoutSeed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<Planned> plan(kScripts);
  for (size_t i = 0; i < kScripts; ++i) {
    const double u = i == 0 ? 1.0 : uniform(rng);
    plan[i].bytes = static_cast<size_t>(static_cast<double>(kSmallest) * std::pow(256.0, u * u));
    plan[i].bytes = std::min(std::max(plan[i].bytes, kSmallest), kLargest);
    plan[i].seed = static_cast<uint32_t>(1000 + i);
    // Folders one to three deep, a few scripts at the top, one chapter
    // with a Japanese name.
    char scene[32];
    std::snprintf(scene, sizeof scene, "scene%04zu", i);
    if (i % 100 == 7) {
      plan[i].name = scene;
      continue;
    }
    const unsigned chapter = static_cast<unsigned>(rng() % 12);
    std::string name = chapter == 7 ? "\xE7\xAC\xAC" "07\xE7\xAB\xA0" : "chapter" + std::to_string(chapter);
    const unsigned depth = 1 + static_cast<unsigned>(rng() % 3);
    if (depth >= 2) name += "/part" + std::to_string(rng() % 5);
    if (depth >= 3) name += "/take" + std::to_string(rng() % 3);
    plan[i].name = name + "/" + scene;
  }
  return plan;
}

// The script with one to three records taken out and one to three new
// ones put in, at places drawn from the script's seed.
std::string changed_script(const Planned& planned) {
  std::vector<std::string> records = quarlen::bench::dialogue_records(planned.bytes, planned.seed);
  std::mt19937 rng(planned.seed ^ kChangeSeed);
  const size_t removals = 1 + rng() % 3;
  for (size_t k = 0; k < removals && records.size() > 1; ++k) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(rng() % records.size()));
  }
  const std::vector<std::string> fresh =
      quarlen::bench::dialogue_records(1 + rng() % 600, planned.seed + 7919u * 1000u);
  const size_t insertions = std::min<size_t>(1 + rng() % 3, fresh.size());
  for (size_t k = 0; k < insertions; ++k) {
    records.insert(records.begin() + static_cast<std::ptrdiff_t>(rng() % (records.size() + 1)),
                   fresh[k]);
  }
  return quarlen::bench::join_records(records);
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::u8path(path).parent_path(), ignored);
  std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "cannot write '%s'\n", path.c_str());
  return static_cast<bool>(out);
}

// The translation file of `script` with every entry translated, as UTF-16LE.
bool translated_file(const Planned& planned, const std::string& script, std::string* out) {
  const auto* data = reinterpret_cast<const unsigned char*>(script.data());
  std::string extracted, err;
  quarlen::write_translation_file(quarlen::TranslationFormat::kText, data, script.size(),
                                  planned.name + ".s", &extracted);
  quarlen::TranslationText text;
  quarlen::bench::EditCounts counts;
  if (!quarlen::decode_translation_bytes(extracted, &text, &err) ||
      !quarlen::bench::edit_translation(data, script.size(), text, out, &counts, &err)) {
    std::fprintf(stderr, "%s: %s\n", planned.name.c_str(), err.c_str());
    return false;
  }
  return true;
}

bool make_one(const Planned& planned, const std::string& game, const std::string& translations,
              const std::string& changed) {
  const std::string script = quarlen::bench::dialogue_script(planned.bytes, planned.seed);
  if (!write_file(game + "/" + planned.name + ".s", script)) return false;
  if (!translations.empty()) {
    std::string file;
    if (!translated_file(planned, script, &file) ||
        !write_file(translations + "/" + planned.name + ".txt", file)) {
      return false;
    }
  }
  return changed.empty() || write_file(changed + "/" + planned.name + ".s", changed_script(planned));
}

}  // namespace

int main(int argc, char** argv) {
  std::string game, translations, changed;
  size_t scripts = kScripts;
  size_t max_size = kLargest;
  bool usage = false;
  for (int i = 1; i < argc && !usage; ++i) {
    if (std::strcmp(argv[i], "--scripts") == 0 && i + 1 < argc) {
      scripts = std::strtoul(argv[++i], nullptr, 10);
      usage = scripts == 0 || scripts > kScripts;
    } else if (std::strcmp(argv[i], "--max-size") == 0 && i + 1 < argc) {
      max_size = std::strtoul(argv[++i], nullptr, 10);
      usage = max_size < kSmallest;
    } else if (std::strcmp(argv[i], "--translated") == 0 && i + 1 < argc) {
      translations = argv[++i];
    } else if (std::strcmp(argv[i], "--changed") == 0 && i + 1 < argc) {
      changed = argv[++i];
    } else if (game.empty() && argv[i][0] != '-') {
      game = argv[i];
    } else {
      usage = true;
    }
  }
  if (usage || game.empty()) {
    std::fprintf(stderr,
                 "usage: %s GAME [--translated TRANSLATIONS] [--changed CHANGED] [--scripts 1..2000]"
                 " [--max-size BYTES]\n",
                 argv[0]);
    return 2;
  }
  std::vector<Planned> plan = plan_game();
  plan.erase(std::remove_if(plan.begin(), plan.end(), [&](const Planned& p) { return p.bytes > max_size; }),
             plan.end());
  if (plan.size() > scripts) plan.resize(scripts);
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> pool;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < plan.size() && ok; i = next++) {
        if (!make_one(plan[i], game, translations, changed)) ok = false;
      }
    });
  }
  for (std::thread& thread : pool) thread.join();
  if (!ok) return 1;
  uint64_t total = 0;
  for (const Planned& planned : plan) total += planned.bytes;
  std::printf("%zu scripts, %.1f MiB\n", plan.size(), static_cast<double>(total) / 1048576.0);
  return 0;
}
