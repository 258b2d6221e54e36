#include "script/patch.h"

#include <cstring>

#include "script/records.h"

namespace quarlen {

bool text_fits(const unsigned char* data, size_t size, Room room, size_t bytes) {
  if (bytes < room.size()) return true;
  return bytes == room.size() && room.end < size && data[room.end] == 0;
}

bool opens_with_name_marker(std::string_view text) {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == kNameMarker[0] &&
         static_cast<unsigned char>(text[1]) == kNameMarker[1];
}

void put_text(unsigned char* data, Room room, std::string_view text) {
  unsigned char* at = data + room.begin;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  std::memset(at + text.size(), 0, room.size() - text.size());
}

}  // namespace quarlen
