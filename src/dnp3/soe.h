// SPDX-License-Identifier: Apache-2.0
#pragma once
// The measurement handler of one master: files every value the stack delivers into the master's
// point tables and logs each one, and hands every event object to the event records.
#include <cstdint>
#include <memory>

#include "console/console.h"
#include "dnp3/durable_events.h"
#include "dnp3/event_store.h"
#include "dnp3/point_tables.h"
#include "dnp3stack/soe_handler.h"

// Where one outstation's event records go: its run in the agent's store, and with -events FILE
// the durable store too (the CONFIRMs of its fragments are then held until they are committed).
struct EventSink {
  std::shared_ptr<EventStore> store;
  int64_t oid = 0;
  std::shared_ptr<DurableEvents> durable;
};

class SOEHandler final : public dnp3::ISOEHandler {
 public:
  // Shares the tables (and the store) so they outlive a call that is running while the master is
  // deleted. Without a store, events only reach the tables.
  explicit SOEHandler(std::shared_ptr<PointTables> tables, EventSink events = {});

  // The outstation its lines concern; set before the master exists.
  std::shared_ptr<const console::Source> log_source;

  void Start() override;
  void End() override;

  void Process(const dnp3::HeaderInfo& info, const dnp3::ICollection<dnp3::Indexed<dnp3::Binary>>& values) override;
  void Process(const dnp3::HeaderInfo& info,
               const dnp3::ICollection<dnp3::Indexed<dnp3::DoubleBitBinary>>& values) override;
  void Process(const dnp3::HeaderInfo& info, const dnp3::ICollection<dnp3::Indexed<dnp3::Analog>>& values) override;
  void Process(const dnp3::HeaderInfo& info, const dnp3::ICollection<dnp3::Indexed<dnp3::Counter>>& values) override;
  void Process(const dnp3::HeaderInfo& info,
               const dnp3::ICollection<dnp3::Indexed<dnp3::FrozenCounter>>& values) override;
  void Process(const dnp3::HeaderInfo& info,
               const dnp3::ICollection<dnp3::Indexed<dnp3::BinaryOutputStatus>>& values) override;
  void Process(const dnp3::HeaderInfo& info,
               const dnp3::ICollection<dnp3::Indexed<dnp3::AnalogOutputStatus>>& values) override;
  void Process(const dnp3::HeaderInfo& info,
               const dnp3::ICollection<dnp3::Indexed<dnp3::TimeAndInterval>>& values) override;
  void OnEvents(const dnp3::EventBatch& batch) override;
  bool HoldsConfirms() const override { return events.durable != nullptr; }
  // With a durable store only (HoldsConfirms): resends of records still unconfirmed are passed
  // over; the rest are numbered, queued for the file, and the CONFIRM goes out once they are
  // committed.
  void OnEvents(const dnp3::EventBatch& batch, std::shared_ptr<dnp3::IConfirmHold> hold) override;
  // The link went down: no CONFIRM still held goes out, and the outstation sends those records
  // again, perhaps before their commit has released them.
  void OnConfirmsLost() override;
  // Every other kind keeps the base class's no-op: not stored, not logged.
  using dnp3::ISOEHandler::Process;

 private:
  std::shared_ptr<PointTables> tables;
  EventSink events;
  std::shared_ptr<OutstationResends> resends;  // with a durable store
};
