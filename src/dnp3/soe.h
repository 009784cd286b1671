// SPDX-License-Identifier: Apache-2.0
#pragma once
// The measurement handler of one master: files every value the stack delivers into the master's
// point tables and logs each one, and hands every event object to its outstation's event records.
#include <cstdint>
#include <memory>

#include "console/console.h"
#include "dnp3/point_tables.h"
#include "dnp3stack/soe_handler.h"
#include "records/outstation_records.h"

class SOEHandler final : public dnp3::ISOEHandler {
 public:
  // Shares the tables (and the records) so they outlive a call that is running while the master is
  // deleted. Without records, events only reach the tables.
  explicit SOEHandler(std::shared_ptr<PointTables> tables, std::shared_ptr<OutstationRecords> events = nullptr);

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
  // With durable records, CONFIRMs wait for their commit (OutstationRecords::take).
  bool HoldsConfirms() const override { return events && events->holds_confirms(); }
  void OnEvents(const dnp3::EventBatch& batch, std::shared_ptr<dnp3::IConfirmHold> hold) override;
  void OnConfirmsLost() override;
  // Every other kind keeps the base class's no-op: not stored, not logged.
  using dnp3::ISOEHandler::Process;

 private:
  std::shared_ptr<PointTables> tables;
  std::shared_ptr<OutstationRecords> events;
};
