// SPDX-License-Identifier: Apache-2.0
#pragma once
// One TCP connection to the agent: requests go out as STX/ETX frames, replies come back whole.
#include <chrono>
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
  // Sends one request and waits up to `timeout` for its reply.
  std::optional<std::string> exchange(const std::string& request, std::chrono::milliseconds timeout);
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string buffer_;  // bytes received after the last reply taken
  std::string error_;
};

}  // namespace client
