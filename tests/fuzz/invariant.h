// How the fuzz targets fail: a broken invariant names itself on standard
// error and aborts, which libFuzzer takes as a finding.
#ifndef QUARLEN_TESTS_FUZZ_INVARIANT_H_
#define QUARLEN_TESTS_FUZZ_INVARIANT_H_

#include <cstdio>
#include <cstdlib>

namespace quarlen {

// Reports `what` as broken and aborts.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Aborts, naming `what`, unless `holds`.
inline void check(bool holds, const char* what) {
  if (!holds) broken(what);
}

}  // namespace quarlen

#endif  // QUARLEN_TESTS_FUZZ_INVARIANT_H_
