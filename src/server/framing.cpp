// SPDX-License-Identifier: Apache-2.0
#include "server/framing.h"

#include <cstring>

#include "server/api.h"

void FrameAssembler::push(std::string_view bytes) { in_buf.append(bytes); }

size_t FrameAssembler::next_marker(size_t from) const {
  const char* start = in_buf.data() + from;
  const size_t left = in_buf.size() - from;
  // A byte search over the buffer, not a C string: no terminator is involved.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  const auto* etx = static_cast<const char*>(std::memchr(start, api::ETX, left));
  const size_t before_etx = etx ? static_cast<size_t>(etx - start) : left;
  const auto* stx = static_cast<const char*>(std::memchr(start, api::STX, before_etx));
  return from + (stx ? static_cast<size_t>(stx - start) : before_etx);
}

std::optional<FrameAssembler::Event> FrameAssembler::next() {
  // The usual case, a whole frame starting right here with nothing skipped before it, in one
  // search; anything else goes the long way from the same state.
  if (in_msg_start < 0 && discard_count == 0 && in_msg_index < in_buf.size() && in_buf[in_msg_index] == api::STX) {
    const size_t open = in_msg_index + 1;
    const size_t marker = next_marker(open);
    if (marker < in_buf.size() && in_buf[marker] == api::ETX) {
      in_msg_index = marker + 1;
      return Event{Kind::FRAME, std::string_view(in_buf).substr(open, marker - open), 0};
    }
  }
  while (in_msg_index < in_buf.size()) {
    // The bytes between markers are only counted (outside a frame) or kept (inside one).
    const size_t marker = next_marker(in_msg_index);
    if (in_msg_start < 0) discard_count += marker - in_msg_index;
    in_msg_index = marker;
    if (in_msg_index == in_buf.size()) break;
    const char byte = in_buf[in_msg_index++];
    if (byte == api::STX) {
      std::optional<Event> report;
      if (in_msg_start >= 0) {
        report = Event{Kind::NEW_START, {}, 0};
      } else if (discard_count > 0) {
        report = Event{Kind::DISCARDED, {}, discard_count};
        discard_count = 0;
      }
      in_msg_start = static_cast<std::ptrdiff_t>(in_msg_index);
      if (report) return report;
    } else if (byte == api::ETX) {
      std::optional<Event> found;
      if (in_msg_start >= 0) {
        const auto start = static_cast<size_t>(in_msg_start);
        found = Event{Kind::FRAME, std::string_view(in_buf).substr(start, in_msg_index - 1 - start), 0};
      } else {
        found = Event{Kind::WITHOUT_STX, {}, 0};
      }
      // Everything up to this ETX is done with; trim() lets it go once the read is used up.
      in_msg_start = -1;
      return found;
    }
  }
  trim();
  return std::nullopt;
}

void FrameAssembler::trim() {
  const size_t keep_from = in_msg_start >= 0 ? static_cast<size_t>(in_msg_start) : in_msg_index;
  if (keep_from == 0) return;
  in_buf.erase(0, keep_from);
  in_msg_index -= keep_from;
  if (in_msg_start >= 0) in_msg_start = 0;
}

void FrameAssembler::abandon() {
  in_buf.clear();
  in_msg_start = -1;
  in_msg_index = 0;
}
