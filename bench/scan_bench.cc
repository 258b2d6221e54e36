// The whole scan of a generated dialogue script, with the translation text
// file and the console going to memory: bytes of script per second.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "bench/bench_data.h"
#include "script/scanner.h"
#include "translation/txt_extraction.h"
#include "translation/txt_writer.h"

namespace quarlen {
namespace bench {
namespace {

// A stream buffer that counts what it is given and keeps none of it.
class CountingBuffer : public std::streambuf {
 public:
  size_t count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++count;
    return traits_type::not_eof(c);
  }
};

void BM_scan_dialogue(benchmark::State& state) {
  const std::string script = dialogue_script(static_cast<size_t>(state.range(0)) << 20);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(script.data());
  int entries = 0;
  size_t written = 0;
  for (auto _ : state) {
    CountingBuffer text_buffer, err_buffer, out_buffer;
    std::ostream text(&text_buffer), err(&err_buffer), out(&out_buffer);
    write_file_opening(text);
    entries = scan_records(data, script.size(), ScanStreams{text, err, out});
    written = text_buffer.count;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
  state.counters["entries"] = entries;
  state.counters["out_MiB"] = static_cast<double>(written) / (1 << 20);
}

BENCHMARK(BM_scan_dialogue)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace quarlen

BENCHMARK_MAIN();
