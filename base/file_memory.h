// Memory that a whole file is read into.
#ifndef QUARLEN_BASE_FILE_MEMORY_H_
#define QUARLEN_BASE_FILE_MEMORY_H_

#include <cstddef>
#include <memory>

namespace quarlen {

// Gives back the memory of a FileMemory; `bytes` is what was asked for.
struct FileMemoryRelease {
  size_t bytes = 0;
  void (*release)(char16_t* memory, size_t bytes) = nullptr;
  void operator()(char16_t* memory) const { release(memory, bytes); }
};

// Memory that a whole file is read into, aligned for UTF-16 units. The
// programs take it from the system in large pages where it can give them,
// which makes reading a file of hundreds of MiB several times cheaper.
using FileMemory = std::unique_ptr<char16_t[], FileMemoryRelease>;

// `units` units from the heap, as a FileMemory.
FileMemory heap_file_memory(size_t units);

}  // namespace quarlen

#endif  // QUARLEN_BASE_FILE_MEMORY_H_
