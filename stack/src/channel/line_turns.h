// SPDX-License-Identifier: Apache-2.0
#pragma once
// Who may send a request on a line shared by several masters: one request outstanding at a time
// (half-duplex), commands before polls that wait, and otherwise the masters served in the order they
// asked, so that none starves. Pure bookkeeping over opaque master identities.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dnp3 {

class LineTurns {
 public:
  using Id = const void*;

  // True when `who` holds the turn now (it was free, or already its own); otherwise `who` waits
  // for it, at `priority` (a lower number goes first; COMMAND-level ones before the rest).
  bool acquire(Id who, int priority);
  // `who` gives the turn back, or stops waiting for it. Returns the master the turn passed to, which
  // holds it from now on and should be woken; nullptr when none waits or `who` did not hold it.
  Id release(Id who);
  // Every claim dropped (the link went down).
  void clear();

  Id holder() const { return holder_; }
  size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiter {
    Id who;
    int priority;
  };
  Id holder_ = nullptr;
  // In the order they asked; bounded by the number of masters on the line (one entry each).
  std::vector<Waiter> waiting_;
};

}  // namespace dnp3
