#include "translation/read_cost.h"

#if QUARLEN_XLSX
#include "translation/xlsx_file.h"
#endif

namespace quarlen {
namespace {

// How many times the bytes read each work holds at its peak, by format:
// for the four text formats of the file's own bytes, for a workbook of
// what its parts unpack to (its own bytes come on top). Each is 1.2 to 1.5
// times the highest peak of resident memory measured over the script
// loaded, on bench/'s 64 MiB dialogue script, a 16 MiB script of lines of
// a few characters and an 8 MiB one of lines of one character each spoken
// by a name (the text file both in UTF-16 and in UTF-8, a workbook with
// inline and with shared strings; a merge also against a changed script
// and against one of twice the entries):
//
//             insert  fill's read  merge  fill
//   text       3.2       8.1        16.0  16.6   (UTF-8; in UTF-16 2.5, 6.2, 12.3, 14.2)
//   PO         3.5       5.1         9.6  10.2
//   JSON       2.9       4.1         9.9  12.3
//   XLIFF      2.7       3.7         8.0   9.1
//   workbook   0.94      5.6         5.8   9.7   (shared strings; inline 0.59)
//
// The finely cut scripts cost the most: on the dialogue script the text
// file's reading costs 1.3 times its bytes, its merge 4.4. Reading holds
// the file, what it decodes to (the text's units, the reader's tree, or
// the workbook's part and its tree) and what is read from it; a merge and
// a fill also hold the model of the file while they write the new one,
// and a fill then reads that back beside the old. There a sheet of shared
// strings costs more than one of inline strings, each cell taking a copy
// of its string. A workbook's insertion reads the rows as the sheet is
// unpacked and keeps none of them, only the shared strings and the new
// texts: the dialogue script costs it the most (0.45 and 0.60 on the
// 8 MiB script).
struct Factors {
  TranslationFormat format;
  uint64_t insert, fill_read, merge, fill;
};
constexpr Factors kFactors[] = {
    {TranslationFormat::kText, 4, 10, 20, 20},  {TranslationFormat::kPo, 5, 7, 12, 13},
    {TranslationFormat::kJson, 4, 6, 13, 16},   {TranslationFormat::kXliff, 4, 5, 10, 12},
    {TranslationFormat::kXlsx, 2, 7, 7, 12},
};

uint64_t factor_of(TranslationFormat format, FileWork work) {
  for (const Factors& f : kFactors) {
    if (f.format != format) continue;
    switch (work) {
      case FileWork::kInsert: return f.insert;
      case FileWork::kFillRead: return f.fill_read;
      case FileWork::kMerge: return f.merge;
      case FileWork::kFill: return f.fill;
    }
  }
  return kFactors[0].fill;
}

// a * b + c, or UINT64_MAX past it.
uint64_t saturated(uint64_t a, uint64_t b, uint64_t c) {
  if (b != 0 && a > UINT64_MAX / b) return UINT64_MAX;
  const uint64_t product = a * b;
  return product > UINT64_MAX - c ? UINT64_MAX : product + c;
}

}  // namespace

uint64_t read_cost(TranslationFormat format, const unsigned char* file, size_t size, FileWork work) {
  const uint64_t factor = factor_of(format, work);
#if QUARLEN_XLSX
  if (format == TranslationFormat::kXlsx) {
    uint64_t unpacked = 0;
    if (!file || !xlsx_inflated_size(file, size, &unpacked)) return size;
    return saturated(unpacked, factor, size);
  }
#else
  (void)file;
#endif
  return saturated(size, factor, 0);
}

}  // namespace quarlen
