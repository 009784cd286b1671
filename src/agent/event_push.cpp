// SPDX-License-Identifier: Apache-2.0
#include "agent/event_push.h"

#include "agent/event_text.h"
#include "server/api.h"

namespace {

// Records copied from the store at a time: the store's lock is held for the copy only.
constexpr size_t DELIVERY_CHUNK = 1024;
// Past this much text, frames built for one subscriber go out before more are built.
constexpr size_t FRAMES_FLUSH = 64 << 10;

}  // namespace

EventPush::EventPush(EventRecords& records, std::function<void()> soon) : records_(records), soon_(std::move(soon)) {}

void EventPush::subscribe(PushTarget& client, const std::map<int64_t, uint64_t>& starts, bool all) {
  // The third member marks it fresh: the next deliver() then reads its backlog even if no
  // outstation it follows has changed.
  Subscription subscription{&client, all, true, {}};
  for (const auto& [oid, after] : starts) subscription.follows.emplace(oid, Follow{after, false});
  subscriptions_.insert_or_assign(&client, std::move(subscription));
  if (soon_) soon_();
}

void EventPush::unsubscribe(const PushTarget* client) {
  const auto it = subscriptions_.find(client);
  if (it == subscriptions_.end()) return;
  // deliver() is walking the map and catch_up() holds a reference into this entry, so erasing it
  // here would leave both dangling. The null client marks it for removal afterwards.
  if (delivering_) it->second.client = nullptr;
  else subscriptions_.erase(it);
}

void EventPush::deliver() {
  const EventStore::Changes changes = records_.take_changes();
  delivering_ = true;
  for (auto& [key, subscription] : subscriptions_) {
    for (int64_t oid : changes.closed) subscription.follows.erase(oid);
    if (subscription.fresh) {
      subscription.fresh = false;
      for (auto& [oid, follow] : subscription.follows) catch_up(subscription, oid, follow);
    }
    for (int64_t oid : changes.grown) {
      auto it = subscription.follows.find(oid);
      if (it == subscription.follows.end()) {
        if (!subscription.all) continue;
        // An outstation first seen now starts at cursor 0, so its records are read from the first
        // one.
        it = subscription.follows.emplace(oid, Follow{}).first;
      }
      catch_up(subscription, oid, it->second);
    }
  }
  delivering_ = false;
  std::erase_if(subscriptions_, [](const auto& entry) { return entry.second.client == nullptr; });
}

void EventPush::catch_up(Subscription& subscription, int64_t oid, Follow& follow) {
  if (!subscription.client) return;
  PushTarget& client = *subscription.client;
  const uint64_t epoch = records_.epoch();
  const auto frame_lost = [&](uint64_t after) {
    frames_ += api::STX;
    write_lost_frame(oid, after, frames_);
    frames_ += api::ETX;
  };
  while (true) {
    frames_.clear();
    const EventSlice slice = records_.read(oid, follow.cursor, DELIVERY_CHUNK);
    if (!slice.known) return;
    // Retention let records go before they were pushed.
    if (slice.dropped > 0) {
      frame_lost(follow.cursor);
      // With the cursor at 10 and first_seq 15, the subscriber is told of a loss after 10 and the
      // cursor moves to 14, just before the first record still held.
      follow.cursor = slice.first_seq - 1;
    }
    bool full = false;
    uint64_t seq = slice.first_seq;
    for (const StoredEvent& record : slice.records) {
      // Counts what the client has not read, what is built here and room for one more record. With
      // 1048000 pending and 400 built, 192 more make 1048592, over the 1048576 allowed, so the
      // record is not built.
      if (client.push_pending() + frames_.size() + EVENT_TEXT_SIZE > MAX_PUSH_PENDING) {
        full = true;
        break;
      }
      frames_ += api::STX;
      write_event_frame(record, seq, oid, epoch, frames_);
      frames_ += api::ETX;
      follow.cursor = seq++;
      follow.losing = false;
      if (frames_.size() > FRAMES_FLUSH) {
        client.push(frames_);
        frames_.clear();
        // The push may have ended in unsubscribe(), after which `client` must not be used again.
        if (!subscription.client) return;
      }
    }
    if (full) {
      // What the client cannot take now it gets from "events": it resumes with newer records.
      if (!follow.losing) frame_lost(follow.cursor);
      follow.losing = true;
      follow.cursor = slice.last_seq;
    }
    client.push(frames_);
    // A full chunk may have more behind it, so the loop reads on; a shorter one means the follow
    // has caught up.
    if (!subscription.client || full || slice.records.size() < DELIVERY_CHUNK) return;
  }
}
