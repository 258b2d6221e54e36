/*
 * Pairs a heap array with the `delete[]` that frees it; its units start uninitialized.
 */
#include "base/file_memory.h"

namespace quarlen {

FileMemory heap_file_memory(size_t units) {
  FileMemoryRelease release;
  release.bytes = units * sizeof(char16_t);
  release.release = [](char16_t* memory, size_t) { delete[] memory; };
  return FileMemory(new char16_t[units], release);
}

}  // namespace quarlen
