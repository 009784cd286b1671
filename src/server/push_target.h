// SPDX-License-Identifier: Apache-2.0
#pragma once
// A client that takes frames the agent sends of its own accord (pushed, not replies), interleaved
// with its replies whole frame by whole frame.
#include <cstddef>
#include <string_view>

class PushTarget {
 public:
  virtual ~PushTarget() = default;
  // Bytes of earlier pushes not yet sent.
  virtual size_t push_pending() const = 0;
  // Whole frames, each STX..ETX, sent after what is queued; written at once where the socket takes
  // them, even while a request waits.
  virtual void push(std::string_view frames) = 0;
};
