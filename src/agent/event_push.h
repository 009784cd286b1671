// SPDX-License-Identifier: Apache-2.0
#pragma once
// Subscriptions to event records: which connection follows which outstations, from which seq, and
// the delivery of new records to them as frames. Runs on the control thread; the store tells it of
// new records through the loop's wake-up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/event_records.h"
#include "server/push_target.h"

// Pushed frames one subscriber may leave unread; past it, the records of an outstation are replaced
// by one {"lost": ...} frame until there is room again.
inline constexpr size_t MAX_PUSH_PENDING = 1 << 20;

class EventPush {
 public:
  // `soon`: makes deliver() run on the control thread soon, after the current request's reply.
  EventPush(EventRecords& records, std::function<void()> soon);

  // Replaces `client`'s subscription: `oids` with, for each, the seq after which its frames begin
  // (none given: only records still to come). With `all`, outstations that get records later are
  // followed from their first record.
  void subscribe(PushTarget& client, const std::map<int64_t, uint64_t>& starts, bool all);
  void unsubscribe(const PushTarget* client);

  // Pushes every followed record not yet pushed; lets go of outstations that were deleted.
  void deliver();

  size_t subscribers() const { return subscriptions_.size(); }

 private:
  struct Follow {
    uint64_t cursor = 0;  // the last seq pushed or passed over
    bool losing = false;  // a "lost" frame went out and no record since
  };
  struct Subscription {
    PushTarget* client = nullptr;  // null once it went away during a delivery
    bool all = false;
    bool fresh = true;  // its backlog is still to be pushed
    std::map<int64_t, Follow> follows;
  };
  // Pushes `oid`'s records after the follow's cursor; stops early when the client goes away.
  void catch_up(Subscription& subscription, int64_t oid, Follow& follow);

  EventRecords& records_;
  std::function<void()> soon_;
  std::unordered_map<const PushTarget*, Subscription> subscriptions_;
  std::string frames_;  // room reused from one delivery to the next
  // A client may close while frames are pushed to it: it is let go after the delivery.
  bool delivering_ = false;
};
