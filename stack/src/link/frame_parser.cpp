#include "link/frame_parser.h"

#include <algorithm>
#include <cstring>

#include "link/crc.h"

namespace dnp3::link {

size_t FrameParser::Write(std::span<const uint8_t> bytes) {
  if (BUFFER_SIZE - end_ < bytes.size()) Compact();
  const size_t n = std::min(bytes.size(), BUFFER_SIZE - end_);
  if (n > 0) std::memcpy(buffer_.data() + end_, bytes.data(), n);
  end_ += n;
  return n;
}

void FrameParser::Compact() {
  if (begin_ == 0) return;
  std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
}

void FrameParser::Reset() {
  begin_ = 0;
  end_ = 0;
}

std::optional<Frame> FrameParser::Next() {
  while (true) {
    // Skip to the next start pair; a lone trailing 05 may be the first half of one.
    while (end_ - begin_ >= 2 && !(buffer_[begin_] == START1 && buffer_[begin_ + 1] == START2)) {
      ++begin_;
      ++stats_.garbageBytes;
    }
    if (end_ - begin_ == 1 && buffer_[begin_] != START1) {
      ++begin_;
      ++stats_.garbageBytes;
    }
    if (end_ - begin_ < HEADER_SIZE) return std::nullopt;

    const uint8_t* p = buffer_.data() + begin_;
    // A failed header check drops only the start pair: the real frame may start inside it.
    if (!CrcMatches({p, 8}, p + 8)) {
      ++stats_.badHeaderCrc;
      begin_ += 2;
      continue;
    }
    if (p[2] < MIN_LENGTH) {
      ++stats_.badLength;
      begin_ += 2;
      continue;
    }
    const size_t userBytes = p[2] - MIN_LENGTH;
    const size_t size = FrameSize(userBytes);
    if (end_ - begin_ < size) return std::nullopt;  // the buffer always holds a whole frame

    // The header is trusted from here on, so a bad block drops the whole frame.
    bool bodyOk = true;
    size_t pos = HEADER_SIZE;
    size_t out = 0;
    while (out < userBytes) {
      const size_t n = std::min(BLOCK_SIZE, userBytes - out);
      if (!CrcMatches({p + pos, n}, p + pos + n)) {
        bodyOk = false;
        break;
      }
      std::memcpy(userData_.data() + out, p + pos, n);
      out += n;
      pos += n + 2;
    }
    const auto header = LinkHeader::FromControl(p[3], static_cast<uint16_t>(p[4] | p[5] << 8),
                                                static_cast<uint16_t>(p[6] | p[7] << 8));
    begin_ += size;
    if (!bodyOk) {
      ++stats_.badBodyCrc;
      continue;
    }
    if (!IsWellFormed(header, userBytes)) {
      ++stats_.malformed;
      continue;
    }
    ++stats_.frames;
    return Frame{header, std::span<const uint8_t>(userData_.data(), userBytes)};
  }
}

}  // namespace dnp3::link
