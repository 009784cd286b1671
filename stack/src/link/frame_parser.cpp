// SPDX-License-Identifier: Apache-2.0
#include "link/frame_parser.h"

#include <algorithm>
#include <cstring>

#include "link/crc.h"

namespace dnp3::link {

size_t FrameParser::write(std::span<const uint8_t> bytes) {
  if (BUFFER_SIZE - end_ < bytes.size()) compact();
  const size_t n = std::min(bytes.size(), BUFFER_SIZE - end_);
  if (n > 0) std::memcpy(buffer_.data() + end_, bytes.data(), n);
  end_ += n;
  return n;
}

void FrameParser::compact() {
  if (begin_ == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

void FrameParser::reset() {
  begin_ = 0;
  end_ = 0;
}

size_t FrameParser::bytes_to_complete() const {
  const size_t held = end_ - begin_;
  if (held == 0) return 0;
  if (held < 3 || buffer_[begin_ + 2] < MIN_LENGTH) return held < HEADER_SIZE ? HEADER_SIZE - held : 0;
  const size_t size = frame_size(buffer_[begin_ + 2] - MIN_LENGTH);
  return size > held ? size - held : 0;
}

std::optional<Frame> FrameParser::next() {
  while (true) {
    // Skip to the next start pair; a lone trailing 05 may be the first half of one.
    while (end_ - begin_ >= 2 && !(buffer_[begin_] == START1 && buffer_[begin_ + 1] == START2)) {
      ++begin_;
      ++stats_.garbage_bytes;
    }
    if (end_ - begin_ == 1 && buffer_[begin_] != START1) {
      ++begin_;
      ++stats_.garbage_bytes;
    }
    if (end_ - begin_ < HEADER_SIZE) return std::nullopt;

    const uint8_t* p = buffer_.data() + begin_;
    // A failed header check drops only the start pair: the real frame may start inside it.
    if (!crc_matches({p, 8}, p + 8)) {
      ++stats_.bad_header_crc;
      begin_ += 2;
      continue;
    }
    if (p[2] < MIN_LENGTH) {
      ++stats_.bad_length;
      begin_ += 2;
      continue;
    }
    const size_t user_bytes = p[2] - MIN_LENGTH;
    const size_t size = frame_size(user_bytes);
    if (end_ - begin_ < size) return std::nullopt;  // the buffer always holds a whole frame

    // The header is trusted from here on, so a bad block drops the whole frame.
    bool body_ok = true;
    size_t pos = HEADER_SIZE;
    size_t out = 0;
    while (out < user_bytes) {
      const size_t n = std::min(BLOCK_SIZE, user_bytes - out);
      if (!crc_matches({p + pos, n}, p + pos + n)) {
        body_ok = false;
        break;
      }
      std::memcpy(user_data_.data() + out, p + pos, n);
      out += n;
      pos += n + 2;
    }
    const auto header = LinkHeader::from_control(p[3], static_cast<uint16_t>(p[4] | p[5] << 8),
                                                 static_cast<uint16_t>(p[6] | p[7] << 8));
    begin_ += size;
    if (!body_ok) {
      ++stats_.bad_body_crc;
      continue;
    }
    if (!is_well_formed(header, user_bytes)) {
      ++stats_.malformed;
      continue;
    }
    ++stats_.frames;
    return Frame{header, std::span<const uint8_t>(user_data_.data(), user_bytes)};
  }
}

}  // namespace dnp3::link
