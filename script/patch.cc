/*
 * Decides whether a new text may replace an old one in place, and overwrites the room. `room_fit`
 * builds on `text_fits` and `text_budget`; `put_text` checks nothing itself.
 */
#include "script/patch.h"

#include <cstring>

#include "script/records.h"

namespace quarlen {

namespace {

bool nul_follows(const unsigned char* data, size_t size, Room room) {
  return room.end < size && data[room.end] == 0;
}

}  // namespace

bool text_fits(const unsigned char* data, size_t size, Room room, size_t bytes) {
  // The budget of 0 would let an empty text through, though its NUL has no place here.
  if (room.size() == 0 && !nul_follows(data, size, room)) return false;
  return bytes <= text_budget(data, size, room);
}

size_t text_budget(const unsigned char* data, size_t size, Room room) {
  // For a room from 10 to 20, the budget is 10 if byte 20 is NUL, otherwise 9.
  if (nul_follows(data, size, room)) return room.size();
  return room.size() > 0 ? room.size() - 1 : 0;
}

bool opens_with_name_marker(std::string_view text) {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == kNameMarker[0] &&
         static_cast<unsigned char>(text[1]) == kNameMarker[1];
}

void put_text(unsigned char* data, Room room, std::string_view text) {
  unsigned char* at = data + room.begin;
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  // Clears the tail of a longer old text; a text larger than the room would wrap this size.
  std::memset(at + text.size(), 0, room.size() - text.size());
}

RoomFit room_fit(const unsigned char* data, size_t size, Room room, std::string_view bytes,
                 bool message_text) {
  if (!text_fits(data, size, room, bytes.size())) return RoomFit::kTooLong;
  if (message_text && opens_with_name_marker(bytes)) return RoomFit::kNameMarker;
  return RoomFit::kFits;
}

}  // namespace quarlen
