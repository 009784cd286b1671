// SPDX-License-Identifier: Apache-2.0
#include "dnp3/soe.h"

#include <chrono>
#include <string>
#include <vector>

#include "console/console.h"
#include "dnp3/value_text.h"
#include "dnp3/visitors.h"

namespace {

// Collects one header's values, stores them under the lock, then logs them outside it.
template <class Collector, class Item, class V>
void file(std::mutex& lock, PointTable<V>& table, const char* data_type, const dnp3::HeaderInfo& info,
          const dnp3::ICollection<Item>& values, const std::shared_ptr<const console::Source>& source) {
  Collector collector;
  values.Foreach(collector);
  const HeaderFacts header = HeaderFacts::of(info);
  {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [index, vf] : collector.value_flags) table.put({header, index, vf.flags, vf.value, vf.time});
  }
  if (!console::detailed()) return;
  const console::Scope scope(source);
  const std::string prefix = std::string("Data_type=") + data_type + "\tindex=";
  for (const auto& [index, vf] : collector.value_flags) {
    console::debug(prefix + std::to_string(index) + "\tvalue=" + value_text(vf.value) +
                   "\tflag=" + flags_text(vf.flags));
  }
}

}  // namespace

SOEHandler::SOEHandler(std::shared_ptr<PointTables> tables, EventSink events)
    : tables(std::move(tables)), events(std::move(events)) {
  if (this->events.durable) resends = this->events.durable->resends(this->events.oid);
}

void SOEHandler::Start() {
  const console::Scope scope(log_source);
  console::detail_debug(std::string(59, '=') + "In SOEHandler.Start");
}

void SOEHandler::End() {
  const console::Scope scope(log_source);
  console::detail_debug("In SOEHandler.End");
}

void SOEHandler::Process(const dnp3::HeaderInfo& info, const dnp3::ICollection<dnp3::Indexed<dnp3::Binary>>& values) {
  file<visitors::VisitorIndexedBinary>(tables->lock, tables->binary, "ICollectionIndexedBinary", info, values,
                                       log_source);
}

void SOEHandler::Process(const dnp3::HeaderInfo& info,
                         const dnp3::ICollection<dnp3::Indexed<dnp3::DoubleBitBinary>>& values) {
  file<visitors::VisitorIndexedDoubleBitBinary>(tables->lock, tables->double_bit_binary,
                                                "ICollectionIndexedDoubleBitBinary", info, values, log_source);
}

void SOEHandler::Process(const dnp3::HeaderInfo& info, const dnp3::ICollection<dnp3::Indexed<dnp3::Analog>>& values) {
  file<visitors::VisitorIndexedAnalog>(tables->lock, tables->analog, "ICollectionIndexedAnalog", info, values,
                                       log_source);
}

void SOEHandler::Process(const dnp3::HeaderInfo& info, const dnp3::ICollection<dnp3::Indexed<dnp3::Counter>>& values) {
  file<visitors::VisitorIndexedCounter>(tables->lock, tables->counter, "ICollectionIndexedCounter", info, values,
                                        log_source);
}

void SOEHandler::Process(const dnp3::HeaderInfo& info,
                         const dnp3::ICollection<dnp3::Indexed<dnp3::FrozenCounter>>& values) {
  file<visitors::VisitorIndexedFrozenCounter>(tables->lock, tables->frozen_counter, "ICollectionIndexedFrozenCounter",
                                              info, values, log_source);
}

void SOEHandler::Process(const dnp3::HeaderInfo& info,
                         const dnp3::ICollection<dnp3::Indexed<dnp3::BinaryOutputStatus>>& values) {
  file<visitors::VisitorIndexedBinaryOutputStatus>(tables->lock, tables->binary_output_status,
                                                   "ICollectionIndexedBinaryOutputStatus", info, values, log_source);
}

void SOEHandler::Process(const dnp3::HeaderInfo& info,
                         const dnp3::ICollection<dnp3::Indexed<dnp3::AnalogOutputStatus>>& values) {
  file<visitors::VisitorIndexedAnalogOutputStatus>(tables->lock, tables->analog_output_status,
                                                   "ICollectionIndexedAnalogOutputStatus", info, values, log_source);
}

void SOEHandler::Process(const dnp3::HeaderInfo& info,
                         const dnp3::ICollection<dnp3::Indexed<dnp3::TimeAndInterval>>& values) {
  file<visitors::VisitorIndexedTimeAndInterval>(tables->lock, tables->time_and_interval,
                                                "ICollectionIndexedTimeAndInterval", info, values, log_source);
}

void SOEHandler::OnEvents(const dnp3::EventBatch& batch) {
  if (!events.store) return;
  // A stack that confirms on its own still has the records stored.
  if (events.durable) return OnEvents(batch, nullptr);
  events.store->append(events.oid, batch, wall_clock_ms());
}

void SOEHandler::OnConfirmsLost() {
  if (!resends) return;
  std::lock_guard<std::mutex> guard(resends->lock);
  ++resends->links_down;
  resends->records.not_confirmed();
}

void SOEHandler::OnEvents(const dnp3::EventBatch& batch, std::shared_ptr<dnp3::IConfirmHold> hold) {
  const bool held = hold != nullptr;
  std::vector<StoredEvent> records = stored_events(batch, wall_clock_ms());
  QueuedFragment fragment{events.oid, 0, {}, std::move(hold), {}, {}};
  uint64_t through = 0;
  uint64_t link = 0;  // the link it came on
  {
    std::lock_guard<std::mutex> guard(resends->lock);
    link = resends->links_down;
    // The overflow marker is the agent's own: it is never a resend.
    const size_t marker = batch.overflow ? 1 : 0;
    const auto match = resends->records.match(std::span(records).subspan(marker));
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(marker),
                  records.begin() + static_cast<std::ptrdiff_t>(marker + match.count));
    through = match.last_seq;
    fragment.first_seq = events.store->append(events.oid, records);
    if (fragment.first_seq != 0) {
      if (held) resends->records.add(fragment.first_seq, records);
      through = fragment.first_seq + records.size() - 1;
      fragment.records = std::move(records);
    }
  }
  const auto state = resends;
  const std::shared_ptr<DurableEvents> durable = events.durable;
  const int64_t oid = events.oid;
  if (!held) {
    // Its CONFIRM went out already.
    if (through) durable->writer().confirmed(oid, through);
    durable->writer().enqueue(std::move(fragment));
    return;
  }
  // Weak: the writer thread may drop this (a given-up CONFIRM) and must not end its own store.
  fragment.done = [state, weak = std::weak_ptr<DurableEvents>(durable), oid, through, link](bool sent) {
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
  events.durable->writer().enqueue(std::move(fragment));
}
