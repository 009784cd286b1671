// SPDX-License-Identifier: Apache-2.0
#include "records/outstation_records.h"

#include <vector>

OutstationRecords::OutstationRecords(std::shared_ptr<EventStore> store, int64_t oid,
                                     std::shared_ptr<DurableEvents> durable)
    : store_(std::move(store)), oid_(oid), durable_(std::move(durable)) {
  if (durable_) resends_ = durable_->resends(oid_);
}

void OutstationRecords::take(const dnp3::EventBatch& batch) {
  // A stack that confirms on its own still has the records stored.
  if (durable_) return take(batch, nullptr);
  store_->append(oid_, batch, wall_clock_ms());
}

void OutstationRecords::confirms_lost() {
  if (!resends_) return;
  std::lock_guard<std::mutex> guard(resends_->lock);
  ++resends_->links_down;
  resends_->records.not_confirmed();
}

void OutstationRecords::take(const dnp3::EventBatch& batch, std::shared_ptr<dnp3::IConfirmHold> hold) {
  const bool held = hold != nullptr;
  std::vector<StoredEvent> records = stored_events(batch, wall_clock_ms());
  QueuedFragment fragment{oid_, 0, {}, std::move(hold), {}, {}};
  uint64_t through = 0;
  uint64_t link = 0;  // the link it came on
  {
    std::lock_guard<std::mutex> guard(resends_->lock);
    link = resends_->links_down;
    // The overflow marker is the agent's own: it is never a resend.
    const size_t marker = batch.overflow ? 1 : 0;
    const auto match = resends_->records.match(std::span(records).subspan(marker));
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(marker),
                  records.begin() + static_cast<std::ptrdiff_t>(marker + match.count));
    through = match.last_seq;
    fragment.first_seq = store_->append(oid_, records);
    if (fragment.first_seq != 0) {
      if (held) resends_->records.add(fragment.first_seq, records);
      through = fragment.first_seq + records.size() - 1;
      fragment.records = std::move(records);
    }
  }
  const auto state = resends_;
  const int64_t oid = oid_;
  if (!held) {
    // Its CONFIRM went out already.
    if (through) durable_->writer().confirmed(oid, through);
    durable_->writer().enqueue(std::move(fragment));
    return;
  }
  // Weak: the writer thread may drop this (a given-up CONFIRM) and must not end its own store.
  fragment.done = [state, weak = std::weak_ptr<DurableEvents>(durable_), oid, through, link](bool sent) {
    std::lock_guard<std::mutex> guard(state->lock);
    if (!sent) {
      // Matching started at the drop already, and resends may be half matched by now.
      if (state->links_down == link) state->records.not_confirmed();
      return;
    }
    state->records.confirmed_through(through);
    if (const auto store = weak.lock(); store && through) store->writer().confirmed(oid, through);
  };
  fragment.given_up = [state] {
    std::lock_guard<std::mutex> guard(state->lock);
    state->records.not_confirmed();
  };
  durable_->writer().enqueue(std::move(fragment));
}
