// Generated inputs for the benchmarks: code page 932 text of several kinds
// and dialogue-like script files. Every generator is seeded, so a run and the
// run after it see the same bytes.
#ifndef QUARLEN_BENCH_BENCH_DATA_H_
#define QUARLEN_BENCH_BENCH_DATA_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarlen {
namespace bench {

// Dialogue in code page 932: mostly hiragana and kanji, some katakana,
// punctuation and ASCII. About `bytes` long, never a NUL, never a cut pair.
std::string japanese_text(size_t bytes);

// Printable ASCII with spaces, `bytes` long.
std::string ascii_text(size_t bytes);

// Halfwidth katakana (single bytes 0xA1..0xDF), `bytes` long.
std::string halfwidth_text(size_t bytes);

// A script file of about `bytes`: speaker names, messages, e-mail messages
// and choices with other commands' bytes in between, as a story has them.
std::string dialogue_script(size_t bytes);

// The same from another seed: each seed gives a script of its own.
std::string dialogue_script(size_t bytes, uint32_t seed);

// The records of dialogue_script(bytes, seed), each with the other
// commands' bytes before it, so that a changed version of the script can
// be made by taking some out and putting others in.
std::vector<std::string> dialogue_records(size_t bytes, uint32_t seed);

// The records of dialogue_script(bytes).
std::vector<std::string> dialogue_records(size_t bytes);

// A script of `records` in their order, after the script's opening bytes.
std::string join_records(const std::vector<std::string>& records);

// A script file holding one message of `text_bytes` of Japanese text.
std::string message_script(size_t text_bytes);

}  // namespace bench
}  // namespace quarlen

#endif  // QUARLEN_BENCH_BENCH_DATA_H_
