#pragma once
// A master stack that records what the agent asks of it and completes commands as a test scripts.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dnp3stack/master.h"

class FakeScan final : public dnp3::IMasterScan {
 public:
  void Demand() override { ++demands; }
  int demands = 0;
};

// A command result with the given items.
class FakeCommandResult final : public dnp3::ICommandTaskResult {
 public:
  FakeCommandResult(dnp3::TaskCompletion summary, std::vector<dnp3::CommandPointResult> items)
      : ICommandTaskResult(summary), items(std::move(items)) {}
  size_t Count() const override { return items.size(); }
  void Foreach(dnp3::IVisitor<dnp3::CommandPointResult>& visitor) const override {
    for (const auto& item : items) visitor.OnValue(item);
  }
  std::vector<dnp3::CommandPointResult> items;
};

class FakeStack final : public dnp3::IMaster {
 public:
  struct Operate {
    std::string command;  // "LATCH_ON", "LATCH_OFF" or "AO32"
    uint16_t index;
    int32_t value;  // the analog value
    bool operator==(const Operate&) const = default;
  };

  // Completes every command at once with this outcome; silent leaves the callback pending.
  bool silent = false;
  dnp3::CommandPointState state = dnp3::CommandPointState::SUCCESS;
  dnp3::CommandStatus status = dnp3::CommandStatus::SUCCESS;

  std::vector<Operate> operated;
  std::vector<dnp3::CommandCallbackT> pending;
  std::vector<std::pair<int, int>> all_objects_scans;
  int disables = 0;

  bool Enable() override { return true; }
  bool Disable() override {
    ++disables;
    return true;
  }
  void Shutdown() override {}
  void SetLogFilters(uint32_t) override {}
  // What GetStatistics reports; tests set it.
  dnp3::MasterStatistics statistics;
  dnp3::MasterStatistics GetStatistics() const override { return statistics; }
  // Reads `statistics` as the test sets them: the fake lives as long as the test.
  StatisticsReader GetStatisticsReader() const override {
    return [this] { return statistics; };
  }
  std::shared_ptr<dnp3::IMasterScan> AddClassScan(const dnp3::ClassField&, dnp3::TimeDuration,
                                                  const dnp3::TaskConfig&) override {
    return std::make_shared<FakeScan>();
  }
  std::shared_ptr<dnp3::IMasterScan> AddAllObjectsScan(dnp3::GroupVariationID, dnp3::TimeDuration,
                                                       const dnp3::TaskConfig&) override {
    return std::make_shared<FakeScan>();
  }
  void ScanClasses(const dnp3::ClassField&, const dnp3::TaskConfig&) override {}
  void ScanAllObjects(dnp3::GroupVariationID gv, const dnp3::TaskConfig&) override {
    all_objects_scans.emplace_back(gv.group, gv.variation);
  }
  void ScanRange(dnp3::GroupVariationID, uint16_t, uint16_t, const dnp3::TaskConfig&) override {}

  void DirectOperate(const dnp3::ControlRelayOutputBlock& command, uint16_t index, dnp3::CommandCallbackT callback,
                     const dnp3::TaskConfig&) override {
    operated.push_back({dnp3::ControlCodeToString(command.functionCode), index, 0});
    complete(index, std::move(callback));
  }
  void DirectOperate(const dnp3::AnalogOutputInt32& command, uint16_t index, dnp3::CommandCallbackT callback,
                     const dnp3::TaskConfig&) override {
    operated.push_back({"AO32", index, command.value});
    complete(index, std::move(callback));
  }
  void DirectOperate(const dnp3::AnalogOutputInt16&, uint16_t, dnp3::CommandCallbackT,
                     const dnp3::TaskConfig&) override {}
  void DirectOperate(const dnp3::AnalogOutputFloat32&, uint16_t, dnp3::CommandCallbackT,
                     const dnp3::TaskConfig&) override {}
  void DirectOperate(const dnp3::AnalogOutputDouble64&, uint16_t, dnp3::CommandCallbackT,
                     const dnp3::TaskConfig&) override {}

 private:
  void complete(uint16_t index, dnp3::CommandCallbackT callback) {
    if (silent) {
      pending.push_back(std::move(callback));
      return;
    }
    callback(FakeCommandResult(dnp3::TaskCompletion::SUCCESS, {{0, index, state, status}}));
  }
};
