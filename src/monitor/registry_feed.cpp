// SPDX-License-Identifier: Apache-2.0
#include "monitor/registry_feed.h"

#include <algorithm>
#include <utility>

namespace {

// Keeps the outstations in a sorted listing that is replaced as a whole, not edited, once readers
// can hold it. put() and erase() find their place by binary search on oid, build a new vector of
// shared pointers around the change and hand it to publish(), which swaps it in under the lock.
// While a Batch lives they and clear() edit pending_ in place instead, and the Batch's end
// publishes the result. The search relies on ascending oids without duplicates, so an insertion
// has to go exactly where the search points.
RegistryView::const_iterator position_of(const RegistryView& view, int64_t oid) {
  return std::lower_bound(view.begin(), view.end(), oid,
                          [](const auto& entry, int64_t key) { return entry->oid < key; });
}

}  // namespace

std::shared_ptr<const RegistryView> RegistryFeed::current() const {
  std::lock_guard<std::mutex> guard(lock);
  return view;
}

// A copy of the pointers per change: 10,000 outstations cost tens of microseconds, and readers
// holding the old listing are not disturbed.
void RegistryFeed::put(std::shared_ptr<const OutstationView> entry) {
  // pending_ is not shared with readers, so it can be changed without a copy and without the lock.
  if (pending_) {
    // The search gives a const_iterator, and the assignment below needs a mutable one, so the
    // distance from the start is carried over to begin().
    const auto at = pending_->begin() + (position_of(*pending_, entry->oid) - pending_->cbegin());
    if (at != pending_->end() && (*at)->oid == entry->oid) *at = std::move(entry);
    else pending_->insert(at, std::move(entry));
    return;
  }
  // Holding this pointer keeps the old listing, and the iterators into it, valid until the new one
  // is built.
  const auto old = current();
  RegistryView next;
  next.reserve(old->size() + 1);
  const auto at = position_of(*old, entry->oid);
  next.insert(next.end(), old->begin(), at);
  // This has to be worked out before entry is moved from in the next line.
  const bool replaces = at != old->end() && (*at)->oid == entry->oid;
  next.push_back(std::move(entry));
  // With oids 1, 3, 5, putting 3 finds the old 3 and copies on from 5, giving 1, 3, 5 with a new
  // 3. Putting 4 finds 5, which is kept, giving 1, 3, 4, 5.
  next.insert(next.end(), replaces ? at + 1 : at, old->end());
  publish(std::move(next));
}

void RegistryFeed::erase(int64_t oid) {
  if (pending_) {
    const auto at = position_of(*pending_, oid);
    if (at != pending_->end() && (*at)->oid == oid) pending_->erase(at);
    return;
  }
  const auto old = current();
  const auto at = position_of(*old, oid);
  // An unknown oid publishes nothing, so readers keep the same listing. Past this point old holds
  // at least one entry, so size() - 1 below cannot wrap.
  if (at == old->end() || (*at)->oid != oid) return;
  RegistryView next;
  next.reserve(old->size() - 1);
  next.insert(next.end(), old->begin(), at);
  next.insert(next.end(), at + 1, old->end());
  publish(std::move(next));
}

void RegistryFeed::clear() {
  if (pending_) {
    pending_->clear();
    return;
  }
  // Readers get a new empty listing, not a null pointer.
  publish({});
}

void RegistryFeed::publish(RegistryView next) {
  // Built before the lock is taken, so that the allocation does not hold readers up. It is also
  // declared before the guard: after the swap it owns the old listing, and locals are destroyed in
  // reverse order, so the lock goes first.
  auto made = std::make_shared<const RegistryView>(std::move(next));
  std::lock_guard<std::mutex> guard(lock);
  view.swap(made);
  // The old listing is released after the lock, by whichever thread drops it last.
}
