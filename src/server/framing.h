// SPDX-License-Identifier: Apache-2.0
#pragma once
// The STX/ETX frame assembler of one connection: bytes in, frames and discard reports out. It works
// on buffers only, so it is tested and fuzzed without sockets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class FrameAssembler {
 public:
  enum class Kind {
    FRAME,        // `payload` views a complete frame's payload, until the next call
    DISCARDED,    // `count` bytes were skipped outside any frame before this STX
    NEW_START,    // an STX inside an open frame abandoned that frame
    WITHOUT_STX,  // an ETX arrived with no frame open; everything before it was dropped
  };
  struct Event {
    Kind kind;
    std::string_view payload;
    uint64_t count = 0;
  };

  // Appends received bytes; call next() until it returns nothing before pushing more.
  void push(std::string_view bytes);
  // The next event found in the bytes pushed so far, or nothing when they are used up. A frame's
  // payload is not copied out: it views the buffer, and the next call of any member may move it.
  std::optional<Event> next();

  // Gives up the open frame; its bytes, and those of it still to come, count as skipped.
  void abandon();

  // Bytes held: the open frame only, since skipped bytes are counted and let go.
  size_t buffered() const { return in_buf.size(); }
  bool frame_open() const { return in_msg_start >= 0; }

 private:
  // Drops what lies before the open frame (or everything examined, when none is open); those bytes
  // are never looked at again, only counted.
  void trim();
  // The position of the first STX or ETX at or after `from`, or the end of the buffer.
  size_t next_marker(size_t from) const;

  std::string in_buf;
  std::ptrdiff_t in_msg_start = -1;
  size_t in_msg_index = 0;
  uint64_t discard_count = 0;
};
