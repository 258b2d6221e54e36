// The decoder against glibc's iconv ("CP932" to "UTF-16LE") on the same
// buffers, in the same process. After the table of runs, one line per kind
// of text gives how many times faster to_wide is than iconv, timed call by
// call in alternation.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "codepage/cp932.h"

namespace quarlen {
namespace bench {
namespace {

constexpr size_t kTextBytes = size_t{1} << 20;

const std::string& text_of(int kind) {
  static const std::string texts[] = {japanese_text(kTextBytes), ascii_text(kTextBytes),
                                      halfwidth_text(kTextBytes)};
  return texts[kind];
}

const char* const kKindNames[] = {"japanese", "ascii", "halfwidth"};

void BM_to_wide(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::u16string wide = to_wide(text);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kKindNames[state.range(0)]);
}

// append_wide into a string that keeps its capacity, as a writer reusing its
// buffer would call it.
void BM_append_wide_reused(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  std::u16string wide;
  for (auto _ : state) {
    wide.clear();
    append_wide(text, &wide);
    benchmark::DoNotOptimize(wide.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kKindNames[state.range(0)]);
}

// Converts all of `text` with `cd` into `out`, which has room for it;
// false when iconv fails on it.
bool convert_with_iconv(iconv_t cd, const std::string& text, std::vector<char>* out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = out->data();
  size_t out_left = out->size();
  return iconv(cd, &in, &in_left, &to, &out_left) != static_cast<size_t>(-1);
}

// iconv into a buffer allocated once: the reference gets no allocation cost.
void BM_iconv(benchmark::State& state) {
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("iconv has no CP932 converter");
    return;
  }
  std::vector<char> out(2 * text.size());
  for (auto _ : state) {
    if (!convert_with_iconv(cd, text, &out)) {
      state.SkipWithError("iconv failed on the text");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kKindNames[state.range(0)]);
}

BENCHMARK(BM_to_wide)->DenseRange(0, 2);
BENCHMARK(BM_append_wide_reused)->DenseRange(0, 2);
BENCHMARK(BM_iconv)->DenseRange(0, 2);

// Times to_wide and iconv on the same buffer call by call, alternately, and
// returns how many times faster the fastest to_wide call was than the
// fastest iconv call. Noise on a shared machine that lasts longer than a
// call slows both alike, so the ratio holds steadier than one taken from
// benchmarks that ran one after the other.
double interleaved_ratio(const std::string& text) {
  using Clock = std::chrono::steady_clock;
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  std::vector<char> out(2 * text.size());
  double ours = 1e30, theirs = 1e30;
  for (int round = 0; round < 300; ++round) {
    Clock::time_point start = Clock::now();
    std::u16string wide = to_wide(text);
    benchmark::DoNotOptimize(wide.data());
    Clock::time_point middle = Clock::now();
    convert_with_iconv(cd, text, &out);
    benchmark::DoNotOptimize(out.data());
    Clock::time_point end = Clock::now();
    ours = std::min(ours, std::chrono::duration<double>(middle - start).count());
    theirs = std::min(theirs, std::chrono::duration<double>(end - middle).count());
  }
  iconv_close(cd);
  return theirs / ours;
}

}  // namespace
}  // namespace bench
}  // namespace quarlen

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nto_wide against iconv on the same 1 MiB buffers, calls alternating,"
              " fastest of 300 each (times faster):\n");
  for (int kind = 0; kind < 3; ++kind) {
    std::printf("  %-10s %6.1fx\n", quarlen::bench::kKindNames[kind],
                quarlen::bench::interleaved_ratio(quarlen::bench::text_of(kind)));
  }
  return 0;
}
