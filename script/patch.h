// Putting a new text into the bytes that its record gives it now. The
// length fields stay as they are, and so does every byte outside the rooms
// of the texts that change: the script's jump offsets, which nothing here
// can know, stay right.
#ifndef QUARLEN_SCRIPT_PATCH_H_
#define QUARLEN_SCRIPT_PATCH_H_

#include <cstddef>
#include <string_view>

#include "script/scanner.h"

namespace quarlen {

// Whether a new text of `bytes` bytes fits `room` in a script of `size`
// bytes: with its NUL inside the room, or filling it exactly when the byte
// right after the room is a NUL already.
bool text_fits(const unsigned char* data, size_t size, Room room, size_t bytes);

// The budget of a text: the most bytes a new text may take in `room`, its
// room less the NUL, or the whole room when a NUL follows it in the script.
// It does not depend on the code page. 0 for a room cut to nothing at the
// end of the file, where not even an empty text fits.
size_t text_budget(const unsigned char* data, size_t size, Room room);

// Whether `text`, put at the start of a message record's room, would open
// with the name marker and so turn the message into a speaker name.
bool opens_with_name_marker(std::string_view text);

// Whether the new text `bytes` may go into `room`, or which rule it
// breaks: it must fit (text_fits), and a message's text must not open
// with the name marker (`message_text`).
enum class RoomFit { kFits, kTooLong, kNameMarker };
RoomFit room_fit(const unsigned char* data, size_t size, Room room, std::string_view bytes,
                 bool message_text);

// Writes `text` at the start of `room`, then NULs to the room's end. The
// caller has checked that it fits.
void put_text(unsigned char* data, Room room, std::string_view text);

}  // namespace quarlen

#endif  // QUARLEN_SCRIPT_PATCH_H_
