// SPDX-License-Identifier: Apache-2.0
#include "control_link.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace client {
namespace {

// The agent refuses frames over 1 MiB; a reply is allowed more, but not without end.
constexpr size_t MAX_REPLY_BYTES = 256u << 20;
// Pushed frames kept while a reply is awaited (the agent bounds what it pushes unread to 1 MiB).
constexpr size_t MAX_PUSHED_KEPT = 100000;

}  // namespace

// fd_ stays -1 until connect() succeeds, so an unconnected link closes nothing. Copying is deleted
// in the header, which leaves one owner for the descriptor.
ControlLink::~ControlLink() {
  if (fd_ >= 0) ::close(fd_);
}

// Call this on a link that is not connected yet: success is judged by fd_ no longer being -1.
bool ControlLink::connect(const std::string& host, const std::string& port) {
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are wanted; fixing the socket type keeps an address from being
  // listed once per type.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    error_ = "cannot resolve " + host + ": " + gai_strerror(rc);
    return false;
  }
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error_ = std::strerror(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      fd_ = fd;
      break;
    }
    // Read errno before close(), which may change it. Each failed address overwrites the text, so
    // the final message carries the last failure.
    error_ = std::strerror(errno);
    ::close(fd);
  }
  freeaddrinfo(found);
  if (fd_ < 0) error_ = "cannot connect to " + host + " port " + port + ": " + error_;
  return fd_ >= 0;
}

// A reply is matched to its request by order alone, so requests must go out one at a time, each
// after the previous reply.
std::optional<std::string> ControlLink::exchange(const std::string& request, std::chrono::milliseconds timeout) {
  const std::string frame = "\x02" + request + "\x03";
  for (size_t sent = 0; sent < frame.size();) {
    // send() may take part of the frame, hence the loop. MSG_NOSIGNAL turns a connection closed by
    // the agent into an error return; otherwise SIGPIPE would end the process.
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::string("send failed: ") + std::strerror(errno);
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  // One deadline covers the whole wait, so a stream of pushed frames cannot keep extending it.
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Pushed frames that come first wait for next_push(); the reply is the first other frame.
  for (;;) {
    auto next = next_frame(end, timeout);
    if (!next || !is_push(*next)) return next;
    if (pushed_.size() >= MAX_PUSHED_KEPT) {
      error_ = "more than " + std::to_string(MAX_PUSHED_KEPT) + " pushed frames before a reply";
      return std::nullopt;
    }
    pushed_.push_back(std::move(*next));
  }
}

std::optional<std::string> ControlLink::next_push(std::chrono::milliseconds timeout) {
  // Frames set aside by exchange() arrived before anything still in the buffer, so they go first
  // to keep the order.
  if (!pushed_.empty()) {
    std::string frame = std::move(pushed_.front());
    pushed_.pop_front();
    return frame;
  }
  return next_frame(std::chrono::steady_clock::now() + timeout, timeout);
}

// Compares the exact text, including the space after the colon; a frame spaced differently would
// be taken for a reply.
bool ControlLink::is_push(const std::string& frame) {
  return frame.starts_with("{\"event\": ") || frame.starts_with("{\"lost\": ");
}

std::optional<std::string> ControlLink::next_frame(std::chrono::steady_clock::time_point end,
                                                   std::chrono::milliseconds timeout) {
  for (;;) {
    const size_t stx = buffer_.find('\x02');
    // Looking for ETX from the STX onwards ignores stray bytes before the frame; the erase below
    // drops them with it. For "ab", STX, "{}", ETX the positions are 2 and 5, giving "{}" and
    // removing six bytes.
    const size_t etx = stx == std::string::npos ? std::string::npos : buffer_.find('\x03', stx);
    if (etx != std::string::npos) {
      std::string reply = buffer_.substr(stx + 1, etx - stx - 1);
      buffer_.erase(0, etx + 1);
      return reply;
    }
    if (buffer_.size() > MAX_REPLY_BYTES) {
      error_ = "a reply longer than " + std::to_string(MAX_REPLY_BYTES >> 20) + " MiB";
      return std::nullopt;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    // Past the deadline poll() is skipped and the result counts as a timeout. A partly received
    // frame stays in the buffer for the next call to complete.
    const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    // Set before recv(), so a closed connection leaves it false; run_events relies on this to tell
    // a quiet link from a lost one.
    timed_out_ = ready == 0;
    if (ready <= 0) {
      // Rounds up to whole seconds: 1500 ms is reported as 2 s, and 1 ms as 1 s rather than 0.
      error_ = "no reply within " + std::to_string((timeout.count() + 999) / 1000) + " s";
      return std::nullopt;
    }
    char chunk[65536];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = "the agent closed the connection";
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace client
