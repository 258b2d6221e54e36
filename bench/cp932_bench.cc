// The decoder against glibc's iconv ("CP932" to "UTF-16LE") on the same
// buffers, in the same process. After the table of runs, one line per kind
// of text gives how many times faster to_wide is than iconv.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "textout/cp932.h"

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
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* to = out.data();
    size_t out_left = out.size();
    if (iconv(cd, &in, &in_left, &to, &out_left) == static_cast<size_t>(-1)) {
      state.SkipWithError("iconv failed on the text");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kKindNames[state.range(0)]);
}

// Repeated, and compared by their fastest repetition: on a shared machine
// the slow ones measure the neighbours.
double fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

void repeated(benchmark::internal::Benchmark* b) {
  b->DenseRange(0, 2)->Repetitions(7)->ReportAggregatesOnly(true)->ComputeStatistics("min", fastest);
}

BENCHMARK(BM_to_wide)->Apply(repeated);
BENCHMARK(BM_append_wide_reused)->Apply(repeated);
BENCHMARK(BM_iconv)->Apply(repeated);

// Keeps the fastest time per iteration of every benchmark, to print the
// ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min" && !run.error_occurred) {
        seconds_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
      }
    }
  }

  void PrintRatios() const {
    std::printf("\nto_wide against iconv on the same 1 MiB buffers, fastest repetitions"
                " (times faster):\n");
    for (int kind = 0; kind < 3; ++kind) {
      std::string arg = "/" + std::to_string(kind);
      auto ours = seconds_.find("BM_to_wide" + arg);
      auto reused = seconds_.find("BM_append_wide_reused" + arg);
      auto theirs = seconds_.find("BM_iconv" + arg);
      if (ours == seconds_.end() || theirs == seconds_.end() || reused == seconds_.end()) continue;
      std::printf("  %-10s to_wide %6.1fx   append_wide, reused buffer %6.1fx\n", kKindNames[kind],
                  theirs->second / ours->second, theirs->second / reused->second);
    }
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace bench
}  // namespace quarlen

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  quarlen::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
