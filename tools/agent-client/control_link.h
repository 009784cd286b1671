// SPDX-License-Identifier: Apache-2.0
#pragma once
// One TCP connection to the agent: requests go out as STX/ETX frames, replies come back whole.
#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace client {

class ControlLink {
 public:
  ControlLink() = default;
  ControlLink(const ControlLink&) = delete;
  ControlLink& operator=(const ControlLink&) = delete;
  ~ControlLink();

  // Tries every address `host` resolves to; on failure `error()` says why.
  bool connect(const std::string& host, const std::string& port);
  // Sends one request and waits up to `timeout` for its reply; frames the agent pushes meanwhile
  // (after "subscribe") are kept for next_push().
  std::optional<std::string> exchange(const std::string& request, std::chrono::milliseconds timeout);
  // The next pushed frame ({"event": ...} or {"lost": ...}), waiting up to `timeout`.
  std::optional<std::string> next_push(std::chrono::milliseconds timeout);
  static bool is_push(const std::string& frame);
  // Whether the last wait ended for want of a frame (the connection is still good).
  bool timed_out() const { return timed_out_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::optional<std::string> next_frame(std::chrono::steady_clock::time_point end, std::chrono::milliseconds timeout);

  std::string buffer_;  // bytes received after the last reply taken
  std::deque<std::string> pushed_;
  bool timed_out_ = false;
  std::string error_;
};

}  // namespace client
