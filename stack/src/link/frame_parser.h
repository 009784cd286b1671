// SPDX-License-Identifier: Apache-2.0
#pragma once
// Streaming link frame parser: bytes in any split, good frames out, garbage and bad frames counted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "link/link_frame.h"

namespace dnp3::link {

// A decoded frame; userData points into the parser and is valid until its next call.
struct Frame {
  LinkHeader header;
  std::span<const uint8_t> user_data;
};

struct ParserStats {
  uint64_t frames = 0;         // good frames handed out
  uint64_t garbage_bytes = 0;  // bytes skipped while looking for 05 64
  uint64_t bad_header_crc = 0;
  uint64_t bad_length = 0;  // LENGTH < 5
  uint64_t bad_body_crc = 0;
  uint64_t malformed = 0;  // function, FCV/FCB and user data disagree
};

class FrameParser {
 public:
  // Room for one whole frame plus the start of the next.
  static constexpr size_t BUFFER_SIZE = 2 * MAX_FRAME_SIZE;

  // Copies as many bytes as fit into the parser; returns how many were taken (call Next() to make room).
  size_t write(std::span<const uint8_t> bytes);

  // Returns the next good frame in the buffered bytes, or nothing if more bytes are needed.
  std::optional<Frame> next();

  // Feeds all of `bytes`, calling onFrame(const Frame&) for every good frame; returns the number of frames.
  template <class OnFrame>
  size_t feed(std::span<const uint8_t> bytes, OnFrame&& on_frame) {
    size_t count = 0;
    while (true) {
      const size_t taken = write(bytes);
      bytes = bytes.subspan(taken);
      while (auto frame = next()) {
        on_frame(*frame);
        ++count;
      }
      if (bytes.empty()) return count;
    }
  }

  // Drops every buffered byte (e.g. when the connection closes); counters are kept.
  void reset();

  // Bytes still to come before the frame begun in the buffer is whole: 0 with nothing buffered,
  // the rest of the header while its length is unknown. For pacing a slow line.
  size_t bytes_to_complete() const;

  const ParserStats& stats() const { return stats_; }
  size_t buffered() const { return end_ - begin_; }

 private:
  void compact();

  std::array<uint8_t, BUFFER_SIZE> buffer_{};
  std::array<uint8_t, MAX_USER_DATA> user_data_{};
  size_t begin_ = 0;
  size_t end_ = 0;
  ParserStats stats_;
};

}  // namespace dnp3::link
