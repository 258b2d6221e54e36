// The floor under the extractor's console: writes the lines that a run of
// the extractor wrote, as captured in two files, with one write call per
// line, standard error's to descriptor 2 and standard output's to 1. No
// program that makes those calls can be faster, so compare.sh times the
// extractor against it.
//   console_floor <stderr lines> <stdout lines>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool read_all(const char* path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *bytes = all.str();
  return true;
}

// One write call per line, as the extractor makes them.
void write_lines(int fd, const std::string& bytes) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    if (write(fd, bytes.data() + start, end - start) < 0) return;
    start = end;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string err, out;
  if (argc != 3 || !read_all(argv[1], &err) || !read_all(argv[2], &out)) {
    std::fprintf(stderr, "usage: console_floor <stderr lines> <stdout lines>\n");
    return 2;
  }
  write_lines(2, err);
  write_lines(1, out);
  return 0;
}
