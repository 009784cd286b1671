// SPDX-License-Identifier: Apache-2.0
#pragma once
// One outstation's stored records whose fragment's CONFIRM has not gone out (yet), and the
// recognition of their resends: an outstation that was not confirmed sends the same events again,
// oldest first, after a reconnect or the agent's restart. The first records received then are
// matched in order against these; the first that differs ends the matching, and it and all after
// it are new. Overflow markers are the agent's own and take no part.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "records/event_db.h"

class UnconfirmedRecords {
 public:
  // Records left unconfirmed by an earlier run of the agent: its next records are matched.
  void restore(std::span<const SeqEvent> records);

  // How many leading records of a received fragment are resends; the seq of the last of them
  // (0 when none). Matching ends at the first that differs, or when none are left to match.
  struct Match {
    size_t count = 0;
    uint64_t last_seq = 0;
  };
  Match match(std::span<const StoredEvent> received);
  // Records just stored, numbered from `first_seq`, whose CONFIRM is held.
  void add(uint64_t first_seq, std::span<const StoredEvent> records);
  // The CONFIRM that covered every record through `seq` went out.
  void confirmed_through(uint64_t seq);
  // The CONFIRM did not go out: the outstation sends those records again.
  void not_confirmed();

  size_t size() const { return records_.size(); }
  bool matching() const { return matching_; }

 private:
  std::deque<SeqEvent> records_;
  bool matching_ = false;
  size_t next_ = 0;  // while matching: the next record a resend would repeat
};

// The fields a resend repeats: kind, index, value, flags and the outstation's time.
bool same_event(const StoredEvent& a, const StoredEvent& b);
