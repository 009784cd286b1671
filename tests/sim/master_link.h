// SPDX-License-Identifier: Apache-2.0
#pragma once
// A bare DNP3 master end for tests: a TCP connection that frames request fragments the way a
// master does and hands back the outstation's bytes, frames or reassembled fragments, each wait
// bounded in time.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hex.h"
#include "link/frame_parser.h"
#include "link/link_frame.h"
#include "loopback.h"
#include "transport/reassembler.h"
#include "transport/segmenter.h"

namespace sim_test {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

using test_support::hex;
using test_support::to_hex;

class MasterLink {
 public:
  MasterLink(uint16_t port, uint16_t master = 1, uint16_t outstation = 10)
      : fd_(test_support::connect_loopback(port)), master_(master), outstation_(outstation) {}
  ~MasterLink() {
    if (fd_ >= 0) close(fd_);
  }
  MasterLink(const MasterLink&) = delete;
  MasterLink& operator=(const MasterLink&) = delete;

  bool connected() const { return fd_ >= 0; }

  // Raw bytes, e.g. a captured frame.
  void send_raw(const Bytes& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // One application fragment, in transport segments and unconfirmed user data frames.
  void send_apdu(const Bytes& apdu) {
    const auto header = dnp3::link::LinkHeader::unconfirmed_user_data(true, outstation_, master_);
    Bytes frames;
    segmenter_.segment(apdu, [&](std::span<const uint8_t> seg) { dnp3::link::encode_frame(header, seg, frames); });
    send_raw(frames);
  }

  // Every byte that arrives until the line has been quiet for `quiet` (or `limit` has passed).
  Bytes raw(std::chrono::milliseconds quiet = 200ms, std::chrono::milliseconds limit = 3000ms) {
    Bytes out(pending_.begin(), pending_.end());
    pending_.clear();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (!fill(quiet)) break;
      out.insert(out.end(), pending_.begin(), pending_.end());
      pending_.clear();
    }
    return out;
  }

  // Exactly `n` bytes (or fewer if they do not come within `timeout`).
  Bytes raw_exact(size_t n, std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (pending_.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms || !fill(left)) break;
    }
    const size_t take = std::min(n, pending_.size());
    Bytes out(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    return out;
  }

  // The next whole application fragment the outstation sends, or nullopt after `timeout`.
  std::optional<Bytes> apdu(std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (!fragments_.empty()) {
        Bytes f = std::move(fragments_.front());
        fragments_.pop_front();
        return f;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms || !fill(left)) return std::nullopt;
      Bytes chunk(pending_.begin(), pending_.end());
      pending_.clear();
      parser_.feed(chunk, [&](const dnp3::link::Frame& frame) {
        if (auto whole = reassembler_.push(frame.user_data, frame.header.src))
          fragments_.emplace_back(whole->begin(), whole->end());
      });
    }
  }

  // True when the outstation closed the connection within `timeout`.
  bool closed_by_peer(std::chrono::milliseconds timeout = 3000ms) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      uint8_t buf[512];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return true;
    }
    return false;
  }

  const dnp3::link::ParserStats& link_stats() const { return parser_.stats(); }

 private:
  // Waits up to `timeout` for bytes and appends them to pending_; false on timeout or close.
  bool fill(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    uint8_t buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.insert(pending_.end(), buf, buf + n);
    return true;
  }

  int fd_ = -1;
  uint16_t master_;
  uint16_t outstation_;
  dnp3::transport::Segmenter segmenter_;
  dnp3::link::FrameParser parser_;
  dnp3::transport::Reassembler reassembler_{65536};
  std::deque<uint8_t> pending_;
  std::deque<Bytes> fragments_;
};

}  // namespace sim_test
