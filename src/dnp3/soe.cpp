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
  // Gathers the whole header into a private collector first, so no stack code runs under the lock.
  // An index that occurs twice keeps only its last item: analog index 5 with 1.0 and then 2.0
  // gives one put of 2.0 and one log line.
  Collector collector;
  values.Foreach(collector);
  const HeaderFacts header = HeaderFacts::of(info);
  {
    // Held across the whole loop, so a reader taking the same lock sees either none or all of this
    // header's values.
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [index, vf] : collector.value_flags) table.put({header, index, vf.flags, vf.value, vf.time});
  }
  // Checked before any text is built, so without detailed logging a header costs only the filing.
  // The lines below read the collector's own copies, not the table, and so need no lock.
  if (!console::detailed()) return;
  const console::Scope scope(source);
  const std::string prefix = std::string("Data_type=") + data_type + "\tindex=";
  for (const auto& [index, vf] : collector.value_flags) {
    console::debug(prefix + std::to_string(index) + "\tvalue=" + value_text(vf.value) +
                   "\tflag=" + flags_text(vf.flags));
  }
}

}  // namespace

// `tables` must not be null, since each Process overload dereferences it unchecked; `events` may
// be null.
SOEHandler::SOEHandler(std::shared_ptr<PointTables> tables, std::shared_ptr<OutstationRecords> events)
    : tables(std::move(tables)), events(std::move(events)) {}

// Start and End only log and open no transaction over the tables. Each Process call takes the lock
// for itself, so between them a reader can see some headers of a response filed and others not
// yet.
void SOEHandler::Start() {
  const console::Scope scope(log_source);
  console::detail_debug(std::string(59, '=') + "In SOEHandler.Start");
}

void SOEHandler::End() {
  const console::Scope scope(log_source);
  console::detail_debug("In SOEHandler.End");
}

// Each overload pairs a collector with a table, and file() deduces V from the table. The compiler
// does not catch every mix-up: `binary` and `binary_output_status` have the same type, as do the
// two analog and the two counter tables.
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
  // These records are stored without flags, and mark_comm_lost() passes over their table.
  file<visitors::VisitorIndexedTimeAndInterval>(tables->lock, tables->time_and_interval,
                                                "ICollectionIndexedTimeAndInterval", info, values, log_source);
}

// Without records the batch is dropped here; the tables are filled by Process alone.
void SOEHandler::OnEvents(const dnp3::EventBatch& batch) {
  if (events) events->take(batch);
}

// The hold is handed on to the records, and this handler keeps no reference to it. Without records
// HoldsConfirms() answers false, and the hold passed in is simply let go when the call ends.
void SOEHandler::OnEvents(const dnp3::EventBatch& batch, std::shared_ptr<dnp3::IConfirmHold> hold) {
  if (events) events->take(batch, std::move(hold));
}

void SOEHandler::OnConfirmsLost() {
  if (events) events->confirms_lost();
}
