// What the JSON file's writer and reader share: the document type of
// nlohmann-json and what they ask of an object. Only translation/json_*.cc
// include it.
#ifndef QUARLEN_TRANSLATION_JSON_COMMON_H_
#define QUARLEN_TRANSLATION_JSON_COMMON_H_

#include <string>

#include <nlohmann/json.hpp>

namespace quarlen {

// Objects keep their members in the order the file gives them.
using Json = nlohmann::ordered_json;

// A string member of `object`, or null.
inline const std::string* string_member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                     : nullptr;
}

// An object dumped as the writer dumps it, on one line.
inline std::string dumped(const Json& object) {
  return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quarlen

#endif  // QUARLEN_TRANSLATION_JSON_COMMON_H_
