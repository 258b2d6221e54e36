// Names compared as the file systems of translators' machines compare
// them: ASCII letters in either case.
#ifndef QUARLEN_BASE_ASCII_CASE_H_
#define QUARLEN_BASE_ASCII_CASE_H_

#include <string_view>

namespace quarlen {

// Whether `text` ends with `lower_suffix`, which is written in lower case,
// with the ASCII capitals of `text` taken as their small letters.
bool ends_with_ignoring_case(std::string_view text, std::string_view lower_suffix);

}  // namespace quarlen

#endif  // QUARLEN_BASE_ASCII_CASE_H_
