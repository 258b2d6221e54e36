// The inserter's work in memory, insert_translation on a generated dialogue
// script: with its translation file as the extractor wrote it, and with
// every entry translated. Bytes of translation file per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>
#include <string>

#include "bench/bench_data.h"
#include "bench/edited_translation.h"
#include "script/scanner.h"
#include "translation/insertion.h"
#include "translation/txt_extraction.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace bench {
namespace {

// A stream buffer that keeps none of what it is given.
class NullBuffer : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// The translation file the extractor writes for `script`.
std::string extracted_file(const std::string& script) {
  std::ostringstream text;
  NullBuffer err_buffer, out_buffer;
  std::ostream err(&err_buffer), out(&out_buffer);
  write_file_opening(text);
  scan_records(reinterpret_cast<const unsigned char*>(script.data()), script.size(),
               ScanStreams{text, err, out});
  return text.str();
}

void run(benchmark::State& state, const std::string& script, const std::string& file) {
  TranslationText text;
  std::string err;
  if (!decode_translation_bytes(file, &text, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  std::string work = script;
  Insertion insertion;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(&work[0], script.data(), script.size());  // the texts as the file's ● lines have them
    state.ResumeTiming();
    insertion = insert_translation(reinterpret_cast<unsigned char*>(&work[0]), work.size(), text,
                                   Codepage::kCp932);
  }
  if (!insertion.problems.empty()) state.SkipWithError(format_problem(insertion.problems[0]).c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["entries"] = static_cast<double>(insertion.entries);
  state.counters["changed"] = static_cast<double>(insertion.changed);
}

void BM_insert_unchanged(benchmark::State& state) {
  const std::string script = dialogue_script(static_cast<size_t>(state.range(0)) << 20);
  run(state, script, extracted_file(script));
}

void BM_insert_translated(benchmark::State& state) {
  const std::string script = dialogue_script(static_cast<size_t>(state.range(0)) << 20);
  TranslationText extracted;
  std::string err, edited;
  EditCounts counts;
  if (!decode_translation_bytes(extracted_file(script), &extracted, &err) ||
      !edit_translation(reinterpret_cast<const unsigned char*>(script.data()), script.size(),
                        extracted, &edited, &counts, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  run(state, script, edited);
}

BENCHMARK(BM_insert_unchanged)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_insert_translated)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace quarlen

BENCHMARK_MAIN();
